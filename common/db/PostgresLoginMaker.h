#pragma once

#include <QString>

class QSqlDatabase;

namespace zendrik
{

// The program's administrative login owns the schemas and may make no role itself (a role that
// may make roles can, on PostgreSQL 15, grant itself running programs on the server). The
// restricted logins are made by one function that the server's administrator installs once;
// it runs with the rights of a role of its own that may make roles and does nothing else.

// Installs or renews that function in the database `db` is connected to, as the server's
// administrator (a superuser), takes the right to make roles from the administrative login,
// the right to make temporary tables from everyone who does not own the database, the
// advisory-lock functions from everyone but the administrative login, and the functions that
// write or signal (large objects, logical messages, notify, ...) from everyone. Run again on a
// server installed earlier, it adds what is missing and changes nothing else.
bool InstallPostgresLoginMaker(QSqlDatabase &db, const QString &adminRole, QString *error);

// True when the administrative login can call the function in `db`'s database.
bool PostgresLoginMakerInstalled(QSqlDatabase &db);

// True when no one but the administrative login may run the advisory locks and no one the
// functions that write or signal in `db`'s database: the installation above is current.
bool PostgresServerFunctionsClosed(QSqlDatabase &db);

// Makes or renews the reader role and the restricted login of `schema` and, when given, of
// `partner` (the other schema of the same group): the login's password, its limits on the
// server, and membership of each login in the readers of both. Both schemas must be the
// caller's own.
bool CallPostgresLoginMaker(QSqlDatabase &db, const QString &schema, const QString &partner,
    const QString &password, int statementSeconds, QString *error);

// The schema that holds the function: not a database of the program.
inline const QString kLoginMakerSchema = QStringLiteral("zendrik_server");

} // namespace zendrik
