/*
 * Implements the shared SQL routines on top of DbConnection and the engine's Dialect. The query
 * routines open the given connection, run the statement through runQuery and turn every failure
 * into an empty value, 0 or false. The three script routines all go through runScript, which opens
 * a connection of its own from the connection string, runs the split script in order, follows USE
 * statements by reopening through the dialect and, when asked, wraps the rest in one transaction.
 * The server-level routines parse the connection string with ServerDialect and hand the work to
 * that engine's dialect; with no dialect they return false or empty.
 */
#include "common/db/SqlRoutines.h"

#include "common/db/Dialect.h"
#include "common/ini/Config.h"
#include "common/seams/Notifier.h"

#include <QDir>
#include <QSqlError>
#include <QSqlRecord>

namespace zendrik
{

namespace
{

// Prefers the driver's own message and falls back to Qt's general text only when the driver gave
// none.
QString errorText(const QSqlError &e)
{
    const QString db = e.databaseText().trimmed();
    return db.isEmpty() ? e.text().trimmed() : db;
}

// With no parameters the statement runs unprepared through ExecQuery; otherwise it is prepared and
// bound first, and a failed prepare stops before exec.
bool runQuery(QSqlQuery &q, const QString &sql, const SqlParams &params)
{
    if (params.isEmpty())
        return ExecQuery(q, sql);
    return PrepareQuery(q, sql, params) && q.exec();
}

// Strips one enclosing pair of square brackets, so "[orders]" gives "orders"; a name bracketed on
// one side only, or a lone "[", comes back unchanged for the dialect to quote.
QString bareName(const QString &name)
{
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']')
        return name.mid(1, name.size() - 2);
    return name;
}

// Stops at the first failing statement with its text in *error. With atomic set, the statements
// run inside one transaction that any later failure rolls back.
bool runScript(
    const QString &connectionString, const QString &script, QString *error, bool atomic = false)
{
    DbConnection connection(connectionString);
    if (!connection.open()) {
        *error = connection.lastError();
        return false;
    }
    ConnectionInfo info = connection.info();
    QSqlDatabase db = connection.database();
    bool inTransaction = false;
    // Every failure after the transaction has begun goes through here, so that a partly run script
    // is rolled back before false is returned.
    const auto failed = [&](const QString &why) {
        *error = why;
        if (inTransaction)
            db.rollback();
        return false;
    };
    for (const QString &statement : SplitSQLScript(script)) {
        const QString target = UseStatementTarget(statement);
        if (!target.isEmpty()) {
            // In atomic mode a USE of the database already open, compared case-insensitively, does
            // nothing, so it may appear even inside the transaction.
            if (atomic && info.database.compare(target, Qt::CaseInsensitive) == 0)
                continue;
            // Switching reopens the file on SQLite: a transaction would not survive it.
            if (inTransaction)
                return failed(QStringLiteral("USE %1 inside a transaction").arg(target));
            // useDatabase writes *error itself; no transaction can be open here, because the check
            // above has already returned.
            if (!connection.dialect()->useDatabase(db, info, target, error))
                return false;
            // Keeps info in step with the reopened connection, so that later USE comparisons and
            // dialect hooks see the new database and the attached one is not carried over.
            info.database = target;
            info.attach.clear();
            continue;
        }
        // The transaction starts only at the first statement that is not a USE, so leading USE
        // lines can still switch databases in atomic mode.
        if (atomic && !inTransaction) {
            if (!db.transaction())
                return failed(errorText(db.lastError()));
            inTransaction = true;
        }
        // The dialect may prepare for a statement before it runs (SQLite makes the file that an
        // ATTACH names); its text is already in *error, so only the rollback is left to do here.
        if (!connection.dialect()->beforeScriptStatement(info, statement, error)) {
            if (inTransaction)
                db.rollback();
            return false;
        }
        QSqlQuery q(db);
        if (!ExecQuery(q, statement))
            return failed(errorText(q.lastError()));
    }
    // A failed commit makes the whole script fail, with the driver's text.
    if (inTransaction && !db.commit())
        return failed(errorText(db.lastError()));
    return true;
}

} // namespace

const Dialect *ServerDialect(const QString &connectionString, ConnectionInfo &info)
{
    if (!ParseConnectionString(connectionString, info))
        return nullptr;
    return DialectForEngine(info.engine);
}

// Each backslash, % and _ gets a backslash before it, then the text is wrapped in %. Example:
// 50%_a\b becomes %50\%\_a\\b%.
QString LikeContainsPattern(const QString &text)
{
    QString escaped;
    for (QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

bool QueryScalar(
    DbConnection &connection, const QString &sql, QVariant &value, const SqlParams &params)
{
    // Cleared first, so every failure path, an empty result included, leaves the value null.
    value = QVariant();
    if (!connection.open())
        return false;
    QSqlQuery q = NewQuery(connection);
    // A result with no rows counts as a failure.
    if (!runQuery(q, sql, params) || !q.next())
        return false;
    value = q.value(0);
    return true;
}

bool QueryScalar(
    const QString &connectionString, const QString &sql, QVariant &value, const SqlParams &params)
{
    DbConnection connection(connectionString);
    return QueryScalar(connection, sql, value, params);
}

int QueryRecordCount(DbConnection &connection, const QString &sql, const SqlParams &params)
{
    if (!connection.open())
        return 0;
    QSqlQuery q = NewQuery(connection);
    if (!runQuery(q, sql, params))
        return 0;
    // Counts by stepping through every row; a failure to open or run gives 0, the same as an empty
    // result.
    int count = 0;
    while (q.next())
        ++count;
    return count;
}

int QueryRecordCount(const QString &connectionString, const QString &sql, const SqlParams &params)
{
    DbConnection connection(connectionString);
    return QueryRecordCount(connection, sql, params);
}

bool ExecuteSQL(
    DbConnection &connection, const QString &sql, const SqlParams &params, QString *error)
{
    if (!connection.open()) {
        if (error)
            *error = connection.lastError();
        return false;
    }
    QSqlQuery q = NewQuery(connection);
    if (runQuery(q, sql, params))
        return true;
    if (error)
        *error = errorText(q.lastError());
    return false;
}

bool ExecuteSQLScript(const QString &connectionString, const QString &script)
{
    QString error;
    if (runScript(connectionString, script, &error))
        return true;
    // Of the script routines, only this one shows its failure, as an error message.
    notifier().error(error);
    return false;
}

bool RunSQLScript(const QString &connectionString, const QString &script, QString *error)
{
    // The text is gathered locally so that runScript always has somewhere to write, even when
    // error is null.
    QString why;
    const bool done = runScript(connectionString, script, &why);
    if (error)
        *error = why;
    return done;
}

bool ExecuteSQLScriptAtomically(
    const QString &connectionString, const QString &script, QString *error)
{
    QString why;
    const bool done = runScript(connectionString, script, &why, true);
    if (error)
        *error = why;
    return done;
}

bool SetAsideStrayJournals(
    const QString &connectionString, const QString &database, const QString &folder, QString *error)
{
    ConnectionInfo info;
    const Dialect *d = ServerDialect(connectionString, info);
    QList<QPair<QString, QString>> moved;
    // An unparsable connection string gives no dialect; that counts as success with nothing moved
    // and nothing told.
    if (d && !d->setAsideStrayJournals(info, database, folder, moved, error))
        return false;
    TellStrayJournalsSetAside(database, moved);
    return true;
}

void TellStrayJournalsSetAside(const QString &database, const QList<QPair<QString, QString>> &moved)
{
    // One information message for each file moved, old and new path in native separators.
    for (const auto &[from, to] : moved)
        notifier().information(
            QStringLiteral("数据库“%1”的文件不存在，其旁遗留的日志文件 %2 已改名为 %3，"
                           "以免新建的数据库把它当作自己的日志。确认无用后可删除该文件。")
                .arg(database, QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
}

bool DatabaseIsOnline(const QString &connectionString, const QString &database)
{
    ConnectionInfo info;
    const Dialect *d = ServerDialect(connectionString, info);
    return d && d->databaseIsOnline(info, database);
}

bool DatabaseUserExists(
    const QString &connectionString, const QString &database, const QString &user)
{
    ConnectionInfo info;
    const Dialect *d = ServerDialect(connectionString, info);
    return d && d->databaseUserExists(info, database, user);
}

bool GrantDatabaseReading(const QString &connectionString, const QString &database,
    const QString &partner, const std::optional<QString> &password)
{
    ConnectionInfo info;
    const Dialect *d = ServerDialect(connectionString, info);
    QString error;
    // Without a password, the restricted password from the configuration is used. An unknown
    // engine and a refusal by the server both end in the message below; the error text is empty
    // when no dialect was found.
    if (d
        && d->grantReading(info, database, partner,
            password ? *password : programconfig::sqlUserPassword(), &error))
        return true;
    notifier().error(QStringLiteral("无法为受限登录授予数据库“%1”的读取权限：%2\r请确认服务器"
                                    "上已在安装工具中“配置权限”，且该数据库由管理员登录建立。")
                         .arg(database, error));
    return false;
}

bool ServerFileExists(const QString &connectionString, const QString &path, int column)
{
    ConnectionInfo info;
    const Dialect *d = ServerDialect(connectionString, info);
    return d && d->serverFileExists(info, path, column);
}

QString GetDatabaseFileName(const QString &connectionString, const QString &database)
{
    ConnectionInfo info;
    const Dialect *d = ServerDialect(connectionString, info);
    return d ? d->databaseFileName(info, database) : QString();
}

bool GetTableFieldNames(const QString &connectionString, const QString &table, QStringList &names)
{
    names.clear();
    DbConnection connection(connectionString);
    return GetTableFieldNames(connection, table, names);
}

bool GetTableFieldNames(DbConnection &connection, const QString &table, QStringList &names)
{
    names.clear();
    if (!connection.open())
        return false;
    QSqlQuery q = NewQuery(connection);
    // "Where 1=0" returns no rows, but the result's record still carries the column names in table
    // order.
    const QString sql = QStringLiteral(" Select * From %1 Where 1=0")
                            .arg(connection.dialect()->quoteIdentifier(bareName(table)));
    if (!q.exec(sql))
        return false;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return true;
}

bool DropTableColumn(const QString &connectionString, const QString &database, const QString &table,
    const QString &field)
{
    ConnectionInfo info;
    const Dialect *d = ServerDialect(connectionString, info);
    // Reports the engine under the name parsed into info.
    if (!d) {
        notifier().error(
            QStringLiteral("不支持数据库引擎“%1”，请在系统配置中选择SQLite或PostgreSQL！")
                .arg(info.engine));
        return false;
    }
    // The USE line makes runScript switch to that database before the dialect's drop statement
    // runs; ExecuteSQLScript shows any failure.
    const QString script = QStringLiteral("USE %1;\n%2")
                               .arg(d->quoteIdentifier(bareName(database)),
                                   d->dropColumn(bareName(table), bareName(field)));
    return ExecuteSQLScript(connectionString, script);
}

} // namespace zendrik
