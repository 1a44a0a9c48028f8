#pragma once

#include "common/db/Connection.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace zendrik
{

// The shared SQL routines. Each catches every failure and returns the empty value, 0 or false;
// only ExecuteSQLScript reports its failure (through the Notifier). The overloads taking a
// connection string run on a connection of their own, so a script's "USE" never moves the
// caller's connection.

// Value := first column of the first row; a failure leaves it null and returns false.
bool QueryScalar(
    DbConnection &connection, const QString &sql, QVariant &value, const SqlParams &params = {});
bool QueryScalar(const QString &connectionString, const QString &sql, QVariant &value,
    const SqlParams &params = {});

// Number of rows of the statement's result; 0 on any failure.
int QueryRecordCount(DbConnection &connection, const QString &sql, const SqlParams &params = {});
int QueryRecordCount(
    const QString &connectionString, const QString &sql, const SqlParams &params = {});

// Runs one statement that returns no rows; false (with the driver's text in *error) on failure.
bool ExecuteSQL(DbConnection &connection, const QString &sql, const SqlParams &params = {},
    QString *error = nullptr);

// Runs a whole script of statements separated by ';' in order, stopping at the first failure.
// "USE [db]" (ended by ';' or its line) switches the database of the statements that follow.
// A failure shows its text (error icon) and returns false.
bool ExecuteSQLScript(const QString &connectionString, const QString &script);
// As ExecuteSQLScript, showing nothing: a failure's text goes into *error, so that the caller
// can say where the script came from.
bool RunSQLScript(const QString &connectionString, const QString &script, QString *error);
// As ExecuteSQLScript in one transaction on one connection, showing nothing: a failure leaves
// nothing of the script behind and puts its text into *error. A USE of the database already in
// use is skipped; a USE that switches after the first statement fails the script.
bool ExecuteSQLScriptAtomically(
    const QString &connectionString, const QString &script, QString *error = nullptr);

// A LIKE pattern matching any text that contains `text`, its %, _ and \ taken literally; use it
// as "... like ? escape '\'" (one backslash in the SQL text).
QString LikeContainsPattern(const QString &text);

// The database named by "USE name", "USE [name]" or "USE \"name\""; empty for other statements.
QString UseStatementTarget(const QString &statement);

// Splits a script into statements at ';' outside quotes, brackets, comments and trigger bodies.
// Statements holding only blanks and comments are dropped; the ';' is not kept.
QStringList SplitSQLScript(const QString &script);

// The dialect of a connection string's engine, with the string's settings in `info`; nullptr
// for a string that does not parse or an engine this build does not know. The server-level
// routines need no more than that.
const Dialect *ServerDialect(const QString &connectionString, ConnectionInfo &info);

// Sets aside, renamed "….stray-yyyyMMdd-hhmmss" beside themselves, the journals of a database
// `database` to be made in `folder` whose own file is not there, and tells the user of each.
// False, with the reason, when one cannot be moved; the database must not be made then.
bool SetAsideStrayJournals(const QString &connectionString, const QString &database,
    const QString &folder, QString *error);
// Tells the user, one message each, of journals set aside (old and new path).
void TellStrayJournalsSetAside(
    const QString &database, const QList<QPair<QString, QString>> &moved);

bool DatabaseIsOnline(const QString &connectionString, const QString &database);
bool DatabaseUserExists(
    const QString &connectionString, const QString &database, const QString &user);
// Lets the restricted login read `database` and `partner` (the group's other database, or
// empty), with `password` or else the restricted password of Config.ini; false, with the
// message shown, when the server refuses.
bool GrantDatabaseReading(const QString &connectionString, const QString &database,
    const QString &partner = {}, const std::optional<QString> &password = std::nullopt);
// Column 0: a file at `path`; 1: a folder. False when the check cannot run.
bool ServerFileExists(const QString &connectionString, const QString &path, int column);
// Full path of the database's file; empty when none.
QString GetDatabaseFileName(const QString &connectionString, const QString &database);
// Column names of `table` in table order; false (names empty) when the table cannot be read.
bool GetTableFieldNames(const QString &connectionString, const QString &table, QStringList &names);
// The same on a connection that is open already.
bool GetTableFieldNames(DbConnection &connection, const QString &table, QStringList &names);
// Drops the column through ExecuteSQLScript; false when that fails (its message shown).
bool DropTableColumn(const QString &connectionString, const QString &database, const QString &table,
    const QString &field);

} // namespace zendrik
