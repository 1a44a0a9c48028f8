/*
 * Implements the data module, which holds the session and the configuration connection. Each SQL
 * routine forwards to the shared routine, using that connection's string. Connection strings are
 * built from callbacks that read the login settings, decode stored text and ask the session for
 * rights and the current group. The constructor registers the object as the process-wide instance,
 * and only that same object's destructor clears the registration.
 */
#include "core/Unit_Data.h"

#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/ini/Config.h"
#include "common/scrambler/Scrambler.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"

namespace zendrik
{

namespace
{
TDataModule_Data *s_instance = nullptr;
}

TDataModule_Data::TDataModule_Data(Session &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    // The built-in host is used when Config.ini has no ServerName.
    m_serverName = ReadConfigValue(QString::fromLatin1(ini::SQLServerLogin),
        QString::fromLatin1(ini::ServerName), QString::fromLatin1(ini::BuiltInHost),
        IniWhere::Program);
    s_instance = this;
}

TDataModule_Data::~TDataModule_Data()
{
    // A newer module may have replaced the pointer; only the module still registered clears it.
    if (s_instance == this)
        s_instance = nullptr;
}

TDataModule_Data *TDataModule_Data::instance()
{
    return s_instance;
}

QString TDataModule_Data::ReadLoginSetting(const QString &key) const
{
    return ReadConfigValue(
        QString::fromLatin1(ini::SQLServerLogin), key, QString(), IniWhere::Program);
}

ConnectionStringSources TDataModule_Data::sources() const
{
    ConnectionStringSources s;
    s.loginSetting = [this](const QString &key) { return ReadLoginSetting(key); };
    s.decode = [](const QString &text) { return DecodeText(text); };
    s.rights = [this] { return m_session.rights(); };
    s.currentGroup = [this] { return m_session.groupId(); };
    // GetGroupInfo needs a non-const module, so the const is cast away. All the lambdas capture
    // this, so the returned sources must not outlive the module.
    auto *self = const_cast<TDataModule_Data *>(this);
    s.groupInfo = [self](const QString &group, int column) {
        QString failure;
        const QString value = GetGroupInfo(*self, group, column, &failure);
        // A failed lookup is recorded as the reason for an empty connection string, and the empty
        // value is still returned.
        if (!failure.isEmpty())
            SetEmptyConnectionReason(failure);
        return value;
    };
    return s;
}

QString TDataModule_Data::BuildConnectionString(const QString &group, int column, int level,
    bool noPassword, const QString &server, const QString &userId, const QString &password,
    const QString &database) const
{
    return zendrik::BuildConnectionString(
        sources(), group, column, level, noPassword, server, userId, password, database);
}

void TDataModule_Data::ResetConfigConnection()
{
    m_config.setConnectionString(BuildConnectionString(QString(), 0, -2));
}

void TDataModule_Data::SetConfigConnectionString(const QString &connectionString)
{
    m_config.setConnectionString(connectionString);
}

QSqlQuery TDataModule_Data::NewQuery()
{
    return zendrik::NewQuery(m_config);
}

std::unique_ptr<DbConnection> TDataModule_Data::NewConnection() const
{
    // The caller owns the new connection; later changes to the configuration string do not reach
    // it.
    return std::make_unique<DbConnection>(m_config.connectionString());
}

bool TDataModule_Data::QueryScalar(const QString &sql, QVariant &value, const SqlParams &params)
{
    // Unlike NewQuery and ServerNow, these routines pass only the connection string, not m_config
    // itself.
    return zendrik::QueryScalar(m_config.connectionString(), sql, value, params);
}

int TDataModule_Data::QueryRecordCount(const QString &sql, const SqlParams &params)
{
    return zendrik::QueryRecordCount(m_config.connectionString(), sql, params);
}

bool TDataModule_Data::ExecuteSQLScript(const QString &script)
{
    return zendrik::ExecuteSQLScript(m_config.connectionString(), script);
}

bool TDataModule_Data::DatabaseIsOnline(const QString &database)
{
    return zendrik::DatabaseIsOnline(m_config.connectionString(), database);
}

bool TDataModule_Data::DatabaseUserExists(const QString &database, const QString &user)
{
    return zendrik::DatabaseUserExists(m_config.connectionString(), database, user);
}

bool TDataModule_Data::ServerFileExists(const QString &path, int column)
{
    return zendrik::ServerFileExists(m_config.connectionString(), path, column);
}

QString TDataModule_Data::GetDatabaseFileName(const QString &database)
{
    return zendrik::GetDatabaseFileName(m_config.connectionString(), database);
}

bool TDataModule_Data::DropTableColumn(
    const QString &database, const QString &table, const QString &field)
{
    return zendrik::DropTableColumn(m_config.connectionString(), database, table, field);
}

QDateTime TDataModule_Data::ServerNow()
{
    // A clock set by SetServerClock takes precedence over asking the database.
    if (m_clock)
        return m_clock();
    QVariant value;
    // A closed configuration connection is opened here in order to ask the server for its time.
    if (m_config.open() && m_config.dialect()) {
        if (zendrik::QueryScalar(m_config, m_config.dialect()->serverNow(), value)) {
            const QDateTime t = SqlDateTimeValue(value);
            if (t.isValid())
                return t;
        }
    }
    const QDateTime now = QDateTime::currentDateTime();
    // The local fallback is cut to whole seconds, so 10:15:30.750 gives 10:15:30.
    return QDateTime(
        now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

} // namespace zendrik
