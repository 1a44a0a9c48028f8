#include "common/db/Connection.h"

#include "common/db/Dialect.h"

#include <QAtomicInteger>
#include <QDate>
#include <QSqlError>

namespace zendrik
{

namespace
{

QString uniqueConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zendrik-db-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

QVariant BindableValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.isNull() ? QVariant(QMetaType(QMetaType::QString))
                              : QVariant(SqlDateTimeText(value.toDateTime()));
    case QMetaType::QDate:
        return value.isNull() ? QVariant(QMetaType(QMetaType::QString))
                              : QVariant(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    case QMetaType::Bool:
        // The driver would store the words true/false; the columns hold 0 and 1.
        return value.isNull() ? QVariant(QMetaType(QMetaType::Int))
                              : QVariant(value.toBool() ? 1 : 0);
    default:
        return value;
    }
}

DbConnection::DbConnection() = default;

DbConnection::DbConnection(const QString &connectionString)
    : m_connectionString(connectionString)
{
}

DbConnection::~DbConnection()
{
    release();
}

DbConnection::DbConnection(DbConnection &&other) noexcept
    : m_connectionString(std::move(other.m_connectionString))
    , m_name(std::move(other.m_name))
    , m_info(std::move(other.m_info))
    , m_dialect(other.m_dialect)
    , m_lastError(std::move(other.m_lastError))
{
    other.m_name.clear();
}

DbConnection &DbConnection::operator=(DbConnection &&other) noexcept
{
    if (this != &other) {
        release();
        m_connectionString = std::move(other.m_connectionString);
        m_name = std::move(other.m_name);
        m_info = std::move(other.m_info);
        m_dialect = other.m_dialect;
        m_lastError = std::move(other.m_lastError);
        other.m_name.clear();
    }
    return *this;
}

void DbConnection::setConnectionString(const QString &connectionString)
{
    release();
    m_connectionString = connectionString;
}

bool DbConnection::open()
{
    if (isOpen())
        return true;
    release();
    m_lastError.clear();
    if (m_connectionString.isEmpty()) {
        m_lastError = QStringLiteral("未设置数据库连接，请在系统配置中设置数据库！");
        return false;
    }
    if (!ParseConnectionString(m_connectionString, m_info, &m_lastError))
        return false;
    m_dialect = DialectForEngine(m_info.engine);
    if (!m_dialect) {
        m_lastError = QStringLiteral("不支持数据库引擎“%1”，请在系统配置中选择SQLite或PostgreSQL！")
                          .arg(m_info.engine);
        return false;
    }
    m_name = uniqueConnectionName();
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect->driverName(), m_name);
        ok = db.isValid() && m_dialect->open(db, m_info, &m_lastError);
        if (!db.isValid())
            m_lastError = db.lastError().text();
    }
    if (!ok)
        release();
    return ok;
}

bool DbConnection::isOpen() const
{
    return !m_name.isEmpty() && QSqlDatabase::database(m_name, false).isOpen();
}

void DbConnection::close()
{
    release();
}

QSqlDatabase DbConnection::database() const
{
    return m_name.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(m_name, false);
}

void DbConnection::release()
{
    if (m_name.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}

QSqlQuery NewQuery(DbConnection &connection)
{
    connection.open();
    QSqlQuery query(connection.database());
    const Dialect *dialect = connection.dialect();
    query.setForwardOnly(!dialect || dialect->forwardReadsOutliveOtherStatements());
    return query;
}

bool PrepareQuery(QSqlQuery &query, const QString &sql, const SqlParams &params)
{
    const Dialect *dialect = DialectForDriver(query.driver());
    if (!query.prepare(dialect ? dialect->nativeSql(sql) : sql))
        return false;
    BindParams(query, params);
    return true;
}

void BindParams(QSqlQuery &query, const SqlParams &params)
{
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, BindableValue(params[i]));
}

bool ExecQuery(QSqlQuery &query, const QString &sql)
{
    const Dialect *dialect = DialectForDriver(query.driver());
    return query.exec(dialect ? dialect->nativeSql(sql) : sql);
}

} // namespace zendrik
