#pragma once

#include "common/db/ConnectionString.h"
#include "common/db/SqlEngine.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlDriver;
class QSqlField;

namespace zendrik
{

// Text form of every stored and literal date-time: whole seconds, so that text comparison and
// BETWEEN order correctly. Never bind a QDateTime itself.
inline const QString kSqlDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
QString SqlDateTimeText(const QDateTime &time);
// Reads a stored date-time (text in the form above, with or without 'T', or a QDateTime);
// invalid when it is neither.
QDateTime SqlDateTimeValue(const QVariant &value);

// Everything that differs between database engines. Code above asks for intents; only the
// dialects know the statements and files behind them.
class Dialect
{
public:
    virtual ~Dialect() = default;

    virtual QString engineName() const = 0;
    // Whose rules read the statements of this engine.
    SqlEngine engine() const
    {
        return engineName() == u"PostgreSQL" ? SqlEngine::PostgreSQL : SqlEngine::SQLite;
    }
    virtual QString driverName() const = 0;
    // The engine's SQL template file, relative to the program folder.
    virtual QString templateFile() const = 0;

    // Opens `db` (already added with driverName()) for the connection described by `info`:
    // files, read-only mode and limits of the restricted login, attached database, WAL. An
    // empty database (or kServerDatabase) connects to the server alone, for the admin login.
    virtual bool open(QSqlDatabase &db, const ConnectionInfo &info, QString *error) const = 0;
    // Whether a connection for `info` is kept after use for the next open() of the same
    // connection in the same thread. Worth it where making one costs a login on a server.
    virtual bool keepsConnections(const ConnectionInfo &) const { return false; }
    // Whether `db`, given back after use, is idle (no transaction, no unread rows) and may be kept.
    virtual bool idleForKeeping(const QSqlDatabase &) const { return false; }
    // Readies a kept connection for `info` as open() readies a new one; false when it is gone or
    // does not fit any more, and then the caller opens a new one.
    virtual bool resume(QSqlDatabase &, const ConnectionInfo &) const { return false; }
    // Whether the session of `db`, once open, is gone (the server or the network ended it):
    // nothing more runs on it, its transaction is lost.
    virtual bool sessionLost(const QSqlDatabase &) const { return false; }
    // Whether a transaction is open on the session of `db` (also one a failed statement left
    // to be rolled back): false once the engine ended it by itself.
    virtual bool inTransaction(const QSqlDatabase &) const = 0;
    // Tells the session how long its statements wait for what another session holds (0: no
    // bound of the program's own); false when it could not. Open and resume tell it
    // LockWaitMs() themselves.
    virtual bool setLockWait(QSqlDatabase &, int) const { return true; }
    // Whether a statement of `db` was given up since the last call because what it waited for
    // stayed held past that bound; the call forgets it.
    virtual bool lockWaitRanOut(const QSqlDatabase &) const { return false; }
    // Who holds what a statement of `db` (for `info`) waited for, as far as the engine tells:
    // "数据表X（…）被…锁定" or empty.
    virtual QString lockHolder(const QSqlDatabase &, const ConnectionInfo &) const { return {}; }

    // True when the server itself checks a login's name and password; false when anyone who
    // can open the files gets in, and the program checks the password it keeps.
    virtual bool checksLogins() const = 0;
    // True when a database is a file in a folder that the user names (the server is that
    // folder); false when the server keeps its databases itself.
    virtual bool keepsDatabasesInFolder() const = 0;
    // Whether `server` (a connection's Data Source) has the engine's form and can be used.
    virtual bool serverNameValid(const QString &server) const = 0;
    // Whether the databases made on `server` can be kept in `folder` (ending with '/').
    virtual bool databaseFolderValid(const ConnectionInfo &server, const QString &folder) const = 0;
    virtual bool databaseIsOnline(const ConnectionInfo &server, const QString &database) const = 0;
    virtual bool databaseUserExists(
        const ConnectionInfo &server, const QString &database, const QString &user) const = 0;
    // `folder` empty: the server's default place.
    virtual bool createDatabase(const ConnectionInfo &server, const QString &database,
        const QString &folder, QString *error) const = 0;
    // Whether anything of a database `database` made in `folder` is there (a file of it, or
    // its schema), so that one made after a failure may be taken away again.
    virtual bool databaseTracesExist(
        const ConnectionInfo &server, const QString &database, const QString &folder) const = 0;
    // Sets aside, renamed beside themselves, the journals of a database `database` in `folder`
    // whose own file is not there: a database made under that name would take them for its own.
    // `moved` gets each old and new path. False, with the reason, when one cannot be moved.
    virtual bool setAsideStrayJournals(const ConnectionInfo &, const QString &, const QString &,
        QList<QPair<QString, QString>> &, QString *) const
    {
        return true; // a server keeps its databases' files itself
    }
    // Takes away all that a making of `database` in `folder` left when it failed: its files, or
    // its schema with everything in it. For a database that did not exist before the making.
    virtual bool dropUnfinishedDatabase(const ConnectionInfo &server, const QString &database,
        const QString &folder, QString *error) const = 0;
    // Full path of the database's file; empty when there is none.
    virtual QString databaseFileName(
        const ConnectionInfo &server, const QString &database) const = 0;
    // Column 0: `path` is an existing file; 1: an existing folder.
    virtual bool serverFileExists(
        const ConnectionInfo &server, const QString &path, int column) const = 0;
    // Makes the statements that follow in a script run in `database` (a script's "USE").
    virtual bool useDatabase(QSqlDatabase &db, const ConnectionInfo &info, const QString &database,
        QString *error) const = 0;

    virtual QString quoteIdentifier(const QString &name) const = 0;
    virtual QString qualifiedTable(const QString &database, const QString &table) const = 0;
    virtual QString dateLiteral(const QDateTime &time) const = 0;
    // dateValue, limitOne, dropColumn and addColumn have standard forms that both engines use.
    // A date-time bound as its whole-seconds text; a null text for an invalid one.
    virtual QVariant dateValue(const QDateTime &time) const;
    // `select` with its result cut to the first row.
    virtual QString limitOne(const QString &select) const;
    // A statement whose single value is the server's local date and time.
    virtual QString serverNow() const = 0;
    virtual QString dropColumn(const QString &table, const QString &column) const;
    virtual QString identityColumn() const = 0;
    virtual QString booleanType() const = 0;
    // Longest identifier the engine keeps whole, in UTF-8 bytes; 0 when it keeps any length.
    virtual int identifierByteLimit() const { return 0; }
    // `sql` as the engine reads it: identifiers written in square brackets quoted its way.
    QString nativeSql(const QString &sql) const { return nativeSql(sql, nullptr); }
    // The same; where a bracket could be a name or the engine's own bracket, it is taken as a
    // name, and the first such bracket goes to `doubtful` as written.
    virtual QString nativeSql(const QString &sql, QString *doubtful) const
    {
        Q_UNUSED(doubtful);
        return sql;
    }
    // Adds a nullable column of `type`.
    virtual QString addColumn(
        const QString &table, const QString &column, const QString &type) const;

    // Upkeep of a group's databases. The plain forms are standard SQL; engines override them.
    // One row: the row count, the smallest and the largest value of `timeColumn`.
    virtual QString tableSummary(const QString &table, const QString &timeColumn) const;
    // The user tables of the connected database, one name a row, by name.
    virtual QString listTables() const;
    // True when the rows of `startColumn`..`endColumn` cover a calendar month: both ends, half a
    // day later, fall on a month's first day, more than 25 days apart.
    virtual QString wholeMonthCondition(const QString &startColumn, const QString &endColumn) const;
    // Whole seconds from 1970-01-01 00:00 to the date-time of `column` as written, no time zone
    // applied; NULL when it holds no date-time.
    virtual QString wallSeconds(const QString &column) const;
    // True when the engine finds the connected database sound; `error` gets its findings.
    virtual bool checkIntegrity(QSqlDatabase &db, QString *error) const;
    // Gives the free space of the connected database back to the system.
    virtual bool shrink(QSqlDatabase &db, QString *error) const;
    // The databases of the server that `db` (connected to `server`) reaches, by name.
    virtual QStringList databaseNames(QSqlDatabase &db, const ConnectionInfo &server) const;
    // Lets the restricted login of connections to `database` read it, and also `partner` (the
    // other database of the same group; empty for none), with `password` as the login's. True
    // where the engine keeps no logins of its own.
    virtual bool grantReading(const ConnectionInfo &server, const QString &database,
        const QString &partner, const QString &password, QString *error) const;
    // Runs before each statement of a script on a connection of `info`, so that what the
    // statement would make comes into being as the engine should have made it.
    virtual bool beforeScriptStatement(const ConnectionInfo &, const QString &, QString *) const
    {
        return true;
    }
    // Installs, as the server's administrator `serverAdmin`, what grantReading needs on the
    // server to make restricted logins; true where the engine keeps no logins of its own.
    virtual bool installLoginMaker(const ConnectionInfo &, QString *) const { return true; }
    virtual bool loginMakerInstalled(const ConnectionInfo &) const { return true; }
    // True when the server of `info` answers at its address, whatever it would say of a login.
    virtual bool serverAnswers(const ConnectionInfo &) const { return true; }
    // A condition that the text key `column` holds the bound name, ASCII letters compared without
    // regard to case, as the unique keys compare them.
    virtual QString sameName(const QString &column) const
    {
        return column + QStringLiteral(" = ?");
    }
    // True when a forward-only result may still be read after other statements ran on the same
    // connection; where it may not, readers that nest statements need the whole result fetched.
    virtual bool forwardReadsOutliveOtherStatements() const { return true; }
    // Gives `login` the password `password` on the server: for the restricted login, its login
    // of each of `databases` (those not made yet are left to be made with it). All or none
    // change. True where the engine keeps no logins of its own.
    virtual bool setLoginPassword(const ConnectionInfo &server, const QString &login,
        const QStringList &databases, const QString &password, QString *error) const;
    // A condition that the text `column` contains the bound pattern of LikeContainsPattern, ASCII
    // letters compared without regard to case, as sameName compares them.
    virtual QString containsText(const QString &column) const
    {
        return column + QStringLiteral(" like ? escape '\\'");
    }
    // The name under which the engine keeps an identifier that the program writes as `name`,
    // and which it hands back in a record's field names.
    virtual QString storedName(const QString &name) const { return name; }
    // The declared type of a result column as the engine names it ("smallint", "varchar"); empty
    // when the engine does not say.
    virtual QString declaredType(const QSqlField &field) const;
    // A condition that `column` holds the bound value, a null holding a null.
    virtual QString holdsValue(const QString &column) const
    {
        return column + QStringLiteral(" IS NOT DISTINCT FROM ?");
    }
    // The text key `column` as the unique keys compare it (ASCII letters without regard to
    // case), for grouping; SQLite's key columns compare so by their collation.
    virtual QString nameKey(const QString &column) const { return column; }
};

// False, with `why` in `error` when one is wanted.
bool FailWith(QString *error, const QString &why);
// Runs `sql` on `db`; false with the engine's text in `error` when it fails.
bool ExecOrFail(QSqlDatabase &db, const QString &sql, QString *error);

// The dialect of an engine name as written in the Engine key (case ignored; empty = SQLite);
// nullptr for an engine this build does not know.
const Dialect *DialectForEngine(const QString &engine);
// The dialect whose driver made `driver`; nullptr for none.
const Dialect *DialectForDriver(const QSqlDriver *driver);

} // namespace zendrik
