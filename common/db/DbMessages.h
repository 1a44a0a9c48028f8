#pragma once

#include "common/db/ConnectionString.h"

#include <QSqlQuery>
#include <QString>

class QSqlDatabase;
class QSqlError;

namespace zendrik
{

class DbConnection;

// Where the databases of `info` are, as users name it: "数据库服务器 host:port",
// "数据库服务器（套接字目录 …，端口 …）" or, for files, "数据目录 …".
QString DatabasePlaceText(const ConnectionInfo &info);

// Why opening failed, said in a Chinese sentence that names the server (or file) before the
// driver's own words. `reached` tells whether the server (or file) answered at all.
QString OpenFailureText(const ConnectionInfo &info, const QString &reason, bool reached);

// Why a statement on `connection` failed, for users: the cause told by the engine's code (a
// session that is gone, a lock, a right, a key already taken, a value too long, a full disk…)
// and what to do, never the engine's words; an unknown cause as its code. The program's own
// sentences pass as they are, and so do the words of a plant's own trigger that refused.
QString StatementFailureText(const DbConnection &connection, const QSqlError &error);

// Why a table or setting could not be read, for users: the cause in the program's words (a
// table or column that is not there, a read the server refused), told by the engine's error
// code and never by its words (a server may speak any language), and what to do; a lost
// session is said as StatementFailureText says it. Never calls the content wrong.
QString ReadFailureText(const DbConnection &connection, const QSqlError &error);

// True when a write failed because a unique key of the table already holds the value, on any
// engine.
bool IsUniqueViolation(const QSqlError &error);

// True when `text` begins as the program's own Chinese sentences do, not as a driver's text.
bool IsProgramSentence(const QString &text);

// A group that another workstation may have deleted meanwhile.
QString GroupGoneText(const QString &group);

// Why the connection string that BuildConnectionString made last on this thread came out
// empty; empty when nothing was said (then no database is set at all).
QString EmptyConnectionReason();
void SetEmptyConnectionReason(const QString &reason);

// A query that fails at once with `reason` as its error, whatever is run on it: what a
// connection that could not open hands out instead of the toolkit's "Driver not loaded".
QSqlQuery FailedOpenQuery(const QString &reason);

// Keeps the server's asynchronous notices (a FATAL line when the server ends the session)
// off the standard error stream; the statement that meets the ended session reports it.
void QuietServerNotices(const QSqlDatabase &db);

} // namespace zendrik
