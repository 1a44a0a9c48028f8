#pragma once

#include <QString>

class QSqlDatabase;
class QSqlError;

namespace zendrik
{

class DbConnection;

// Why the configuration database cannot be used, in one line that names the file or the
// server and the reason (the system's own words where it gave some): Config.ini missing,
// unreadable or without the settings, or the database not reachable. Empty when nothing is
// found wrong.
QString ConfigurationProblem(const DbConnection &config);

// A database error in one line, with the system's text for the error behind it (a full disk,
// a refused file) when the engine knows one.
QString DatabaseErrorText(const QSqlDatabase &db, const QSqlError &error);

} // namespace zendrik
