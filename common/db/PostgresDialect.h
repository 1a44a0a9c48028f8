#pragma once

#include "common/db/Dialect.h"

struct pg_conn;

namespace zendrik
{

// A database N is the schema N in one PostgreSQL database. The connection's Data Source is
// "host[:port]/database", where host may be the folder of the server's Unix socket.
class PostgresDialect : public Dialect
{
public:
    QString engineName() const override { return QStringLiteral("PostgreSQL"); }
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    QString templateFile() const override { return QStringLiteral("postgresql/SQLCode.zdr"); }

    bool open(QSqlDatabase &db, const ConnectionInfo &info, QString *error) const override;
    bool keepsConnections(const ConnectionInfo &info) const override;
    bool idleForKeeping(const QSqlDatabase &db) const override;
    bool resume(QSqlDatabase &db, const ConnectionInfo &info) const override;
    bool sessionLost(const QSqlDatabase &db) const override;
    bool inTransaction(const QSqlDatabase &db) const override;
    bool setLockWait(QSqlDatabase &db, int ms) const override;
    bool lockWaitRanOut(const QSqlDatabase &db) const override;
    QString lockHolder(const QSqlDatabase &db, const ConnectionInfo &info) const override;
    bool checksLogins() const override { return true; }
    bool keepsDatabasesInFolder() const override { return false; }
    bool serverNameValid(const QString &server) const override;
    bool serverAnswers(const ConnectionInfo &info) const override;
    bool databaseFolderValid(const ConnectionInfo &server, const QString &folder) const override;
    bool databaseIsOnline(const ConnectionInfo &server, const QString &database) const override;
    bool databaseUserExists(
        const ConnectionInfo &server, const QString &database, const QString &user) const override;
    bool createDatabase(const ConnectionInfo &server, const QString &database,
        const QString &folder, QString *error) const override;
    bool databaseTracesExist(const ConnectionInfo &server, const QString &database,
        const QString &folder) const override;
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
    int identifierByteLimit() const override { return 63; }
    using Dialect::nativeSql;
    QString nativeSql(const QString &sql, QString *doubtful) const override;
    bool shrink(QSqlDatabase &db, QString *error) const override;
    bool grantReading(const ConnectionInfo &server, const QString &database, const QString &partner,
        const QString &password, QString *error) const override;
    bool installLoginMaker(const ConnectionInfo &serverAdmin, QString *error) const override;
    // Installed as this version installs it, with the server's limits on what the restricted
    // logins may call: a server set up by an earlier version is not.
    bool loginMakerInstalled(const ConnectionInfo &server) const override;
    QString sameName(const QString &column) const override;
    // The driver streams a forward-only result and drops its rest when another statement runs.
    bool forwardReadsOutliveOtherStatements() const override { return false; }
    bool setLoginPassword(const ConnectionInfo &server, const QString &login,
        const QStringList &databases, const QString &password, QString *error) const override;
    QString containsText(const QString &column) const override;
    QString storedName(const QString &name) const override;
    QString declaredType(const QSqlField &field) const override;
    QString nameKey(const QString &column) const override;

    struct Server {
        QString host;
        int port = 5432;
        QString database;
    };
    // False for a Data Source without a database name or with a port that is not a number.
    static bool parseDataSource(const QString &dataSource, Server &server);

private:
    bool readySession(
        QSqlDatabase &db, const ConnectionInfo &info, bool resumed, QString *error) const;
};

// The server connection under a QPSQL driver; null for any other driver.
pg_conn *PostgresHandle(const QSqlDriver *driver);

} // namespace zendrik
