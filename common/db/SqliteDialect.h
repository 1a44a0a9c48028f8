/*
 * Declares the SQLite flavour of Dialect, which drives Qt's QSQLITE driver and treats each
 * database as a file in a data folder rather than as an object on a server. Its overrides fall
 * into three groups. The first opens a connection and handles locks and transactions. The second
 * checks names, folders and files, and creates, sets aside or drops database files. The third
 * builds SQL text such as quoting, literals, conditions and table listings. The static
 * databasePath turns a folder and a database name into a file path, and returns empty for names
 * that would leave the folder.
 */
#pragma once

#include "common/db/Dialect.h"

namespace zendrik
{

// A database N is the file N.sqlite in the data folder (the connection's Data Source).
class SqliteDialect : public Dialect
{
public:
    QString engineName() const override { return QStringLiteral("SQLite"); }
    // The Qt driver name passed when a QSqlDatabase is added for this engine.
    QString driverName() const override { return QStringLiteral("QSQLITE"); }
    QString templateFile() const override { return QStringLiteral("SQLCode.zdr"); }

    bool open(QSqlDatabase &db, const ConnectionInfo &info, QString *error) const override;
    bool inTransaction(const QSqlDatabase &db) const override;
    bool setLockWait(QSqlDatabase &db, int ms) const override;
    bool lockWaitRanOut(const QSqlDatabase &db) const override;
    // There are no server logins to verify, since the database is a plain file.
    bool checksLogins() const override { return false; }
    // True because each database lives as a file inside a folder, not on a server.
    bool keepsDatabasesInFolder() const override { return true; }
    bool serverNameValid(const QString &server) const override;
    bool databaseFolderValid(const ConnectionInfo &server, const QString &folder) const override;
    bool databaseIsOnline(const ConnectionInfo &server, const QString &database) const override;
    bool databaseUserExists(
        const ConnectionInfo &server, const QString &database, const QString &user) const override;
    bool beforeScriptStatement(
        const ConnectionInfo &info, const QString &statement, QString *error) const override;
    bool createDatabase(const ConnectionInfo &server, const QString &database,
        const QString &folder, QString *error) const override;
    bool databaseTracesExist(const ConnectionInfo &server, const QString &database,
        const QString &folder) const override;
    bool setAsideStrayJournals(const ConnectionInfo &server, const QString &database,
        const QString &folder, QList<QPair<QString, QString>> &moved,
        QString *error) const override;
    bool dropUnfinishedDatabase(const ConnectionInfo &server, const QString &database,
        const QString &folder, QString *error) const override;
    QString databaseFileName(const ConnectionInfo &server, const QString &database) const override;
    bool serverFileExists(
        const ConnectionInfo &server, const QString &path, int column) const override;
    bool useDatabase(QSqlDatabase &db, const ConnectionInfo &info, const QString &database,
        QString *error) const override;

    QString quoteIdentifier(const QString &name) const override;
    QString qualifiedTable(const QString &database, const QString &table) const override;
    QString dateLiteral(const QDateTime &time) const override;
    QString serverNow() const override;
    QString identityColumn() const override;
    QString booleanType() const override;
    QString listTables() const override;
    QString holdsValue(const QString &column) const override
    {
        // "IS" rather than "=" makes a bound NULL match NULL rows as well: with ? bound to NULL,
        // "x IS ?" is true where x is NULL, while "x = ?" would give NULL.
        return column + QStringLiteral(" IS ?");
    }
    QString wholeMonthCondition(
        const QString &startColumn, const QString &endColumn) const override;
    QString wallSeconds(const QString &column) const override;
    bool checkIntegrity(QSqlDatabase &db, QString *error) const override;
    bool shrink(QSqlDatabase &db, QString *error) const override;
    QStringList databaseNames(QSqlDatabase &db, const ConnectionInfo &server) const override;

    // The file of `database` in `folder`; empty when the name could leave the folder.
    static QString databasePath(const QString &folder, const QString &database);

private:
    // Resolves the file of `database` in `folder` into `path`; the bool result and `error` report
    // the outcome.
    static bool existingFile(
        const QString &folder, const QString &database, QString &path, QString *error);
};

} // namespace zendrik
