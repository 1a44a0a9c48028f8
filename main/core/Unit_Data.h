#pragma once

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/SqlRoutines.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zendrik
{

class Session;

// The data module: the configuration connection, every connection string of the program, the
// factories and the SQL routines bound to the configuration connection. Made once, before the
// main window; widget-free.
class TDataModule_Data : public QObject
{
    Q_OBJECT
public:
    // Reads ServerName of the program-folder Config.ini (and nothing else) at creation.
    explicit TDataModule_Data(Session &session, QObject *parent = nullptr);
    ~TDataModule_Data() override;

    // The most recently created data module (the program has one).
    static TDataModule_Data *instance();

    Session &session() const { return m_session; }
    // ServerName as read at creation: with SQLite, the folder of the database files.
    QString serverName() const { return m_serverName; }

    // Opened on first use by NewQuery and kept open.
    DbConnection &ADOConnection_Config() { return m_config; }
    // Rebuilds the configuration connection's string with the program's own login
    // (configuration database, level below -1). Empty string: no configuration.
    void ResetConfigConnection();
    // The SQL Server login of the login dialog sets a string of its own.
    void SetConfigConnectionString(const QString &connectionString);

    // Column 0 configuration database, 2 main and 3 assist database of `group` (empty: the
    // current group). Level -1: the restricted login; below -1: the session's rights value.
    QString BuildConnectionString(const QString &group, int column, int level,
        bool noPassword = false, const QString &server = {}, const QString &userId = {},
        const QString &password = {}, const QString &database = {}) const;

    // A new query on the configuration connection.
    QSqlQuery NewQuery();
    // A new, unopened connection with the configuration connection's string.
    std::unique_ptr<DbConnection> NewConnection() const;

    // The shared routines on the configuration connection's string.
    bool QueryScalar(const QString &sql, QVariant &value, const SqlParams &params = {});
    int QueryRecordCount(const QString &sql, const SqlParams &params = {});
    bool ExecuteSQLScript(const QString &script);
    bool DatabaseIsOnline(const QString &database);
    bool DatabaseUserExists(const QString &database, const QString &user);
    bool ServerFileExists(const QString &path, int column);
    QString GetDatabaseFileName(const QString &database);
    bool DropTableColumn(const QString &database, const QString &table, const QString &field);

    // Server time as the database engine tells it (local time when it cannot); tests fix it.
    QDateTime ServerNow();
    void SetServerClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Value of a key of section SQLServerLogin of the program-folder Config.ini, as stored.
    QString ReadLoginSetting(const QString &key) const;

private:
    ConnectionStringSources sources() const;

    Session &m_session;
    QString m_serverName;
    DbConnection m_config;
    std::function<QDateTime()> m_clock;
};

} // namespace zendrik
