#include "common/db/DbMessages.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/PostgresDialect.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <libpq-fe.h>

namespace zendrik
{

namespace
{

thread_local QString tEmptyReason;

bool keepsFiles(const ConnectionInfo &info)
{
    const Dialect *dialect = DialectForEngine(info.engine);
    return !dialect || dialect->keepsDatabasesInFolder();
}

QString withReason(const QString &sentence, const QString &reason)
{
    const QString why = reason.simplified();
    return why.isEmpty() ? sentence + u'。' : sentence + u'：' + why;
}

// Stands in for the driver of a connection that could not open: every statement fails with
// the reason it could not.
class FailedOpenDriver : public QSqlDriver
{
public:
    FailedOpenDriver()
    {
        setOpen(true);
        setOpenError(false);
    }
    bool hasFeature(DriverFeature) const override { return false; }
    bool open(const QString &, const QString &, const QString &, const QString &, int,
        const QString &) override
    {
        return false;
    }
    void close() override { }
    QSqlResult *createResult() const override { return nullptr; }
};

class FailedOpenResult : public QSqlResult
{
public:
    FailedOpenResult(const QSqlDriver *driver, const QString &reason)
        : QSqlResult(driver)
    {
        QSqlResult::setLastError(QSqlError(reason, QString(), QSqlError::ConnectionError));
    }

protected:
    void setLastError(const QSqlError &) override { }
    QVariant data(int) override { return {}; }
    bool isNull(int) override { return true; }
    bool reset(const QString &) override { return false; }
    bool prepare(const QString &) override { return false; }
    bool exec() override { return false; }
    bool fetch(int) override { return false; }
    bool fetchFirst() override { return false; }
    bool fetchLast() override { return false; }
    int size() override { return -1; }
    int numRowsAffected() override { return -1; }
    QSqlRecord record() const override { return {}; }
};

void dropNotice(void *, const char *) { }

bool sessionGone(const DbConnection &connection)
{
    const QSqlDatabase db = connection.database();
    const pg_conn *server = PostgresHandle(db.driver());
    return !db.isOpen() || (server && PQstatus(server) != CONNECTION_OK);
}

} // namespace

bool IsProgramSentence(const QString &text)
{
    // The drivers' own texts may end in translated words ("QPSQL: 无法连接"), never begin so.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const char16_t c = t.front().unicode();
    return (c >= 0x4E00 && c <= 0x9FFF) || c == u'“' || c == u'（';
}

QString DatabasePlaceText(const ConnectionInfo &info)
{
    if (keepsFiles(info))
        return QStringLiteral("数据目录 %1").arg(QDir::toNativeSeparators(info.dataSource));
    PostgresDialect::Server server;
    if (!PostgresDialect::parseDataSource(info.dataSource, server))
        return QStringLiteral("数据库服务器 %1").arg(info.dataSource);
    if (server.host.startsWith(u'/'))
        return QStringLiteral("数据库服务器（套接字目录 %1，端口 %2）")
            .arg(server.host)
            .arg(server.port);
    return QStringLiteral("数据库服务器 %1:%2").arg(server.host).arg(server.port);
}

QString OpenFailureText(const ConnectionInfo &info, const QString &reason, bool reached)
{
    if (keepsFiles(info)) {
        return withReason(QStringLiteral("无法打开数据库“%1”（%2），请检查数据库文件是否存在、"
                                         "可以读写")
                              .arg(info.database, DatabasePlaceText(info)),
            reason);
    }
    if (!reached)
        return withReason(QStringLiteral("无法连接%1，请确认数据库服务器正在运行并且可以访问")
                              .arg(DatabasePlaceText(info)),
            reason);
    return withReason(
        QStringLiteral("%1上的数据库“%2”无法使用").arg(DatabasePlaceText(info), info.database),
        reason);
}

bool IsUniqueViolation(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("23505") || code == QLatin1String("1555")
        || code == QLatin1String("2067")
        || error.databaseText().contains(QLatin1String("UNIQUE constraint"));
}

QString StatementFailureText(const DbConnection &connection, const QString &driverText)
{
    const bool lost = sessionGone(connection);
    const QString text = driverText.simplified();
    if (lost && !IsProgramSentence(text)) {
        return withReason(QStringLiteral("与%1的连接已断开，请确认数据库服务器正在运行后重试")
                              .arg(DatabasePlaceText(connection.info())),
            text);
    }
    if (text.isEmpty())
        return QStringLiteral("数据库没有说明原因，请检查%1后重试。")
            .arg(DatabasePlaceText(connection.info()));
    return text;
}

QString ReadFailureText(const DbConnection &connection, const QString &driverText)
{
    const QString text = driverText.simplified();
    if (IsProgramSentence(text))
        return text;
    // The driver's words about a session that is gone tell the user nothing more.
    if (sessionGone(connection))
        return QStringLiteral("与%1的连接已断开，请确认数据库服务器正在运行后重新运行。")
            .arg(DatabasePlaceText(connection.info()));
    if (text.isEmpty())
        return StatementFailureText(connection, text);
    const QString lower = text.toLower();
    const ConnectionInfo &info = connection.info();
    const QString place = DatabasePlaceText(info);
    const auto has = [&lower](const char *words) { return lower.contains(QLatin1String(words)); };
    QString cause;
    if (has("no such table") || (has("relation") && has("does not exist")))
        cause
            = QStringLiteral("数据库“%1”（%2）中没有该数据表，请用 ZendrikSetup 检查或恢复该数据组"
                             "的数据库后重新运行")
                  .arg(info.database, place);
    else if (has("no such column") || (has("column") && has("does not exist")))
        cause = QStringLiteral("数据表中没有该字段，请检查指标设置或恢复该字段后重新运行");
    else if (has("permission denied") || has("not authorized") || has("access denied"))
        cause = QStringLiteral("数据库账户“%1”没有读取权限，请数据库管理员在%2上授予读取权限后重新"
                               "运行")
                    .arg(info.userId, place);
    else
        cause = QStringLiteral("%1拒绝了读取，请按下面的原因检查后重新运行").arg(place);
    return cause + QStringLiteral("（") + text + QStringLiteral("）");
}

QString GroupGoneText(const QString &group)
{
    return QStringLiteral("数据组“%1”已不存在（可能已在其他工作站上删除），请重新选择数据组！")
        .arg(group);
}

QString EmptyConnectionReason()
{
    return tEmptyReason;
}

void SetEmptyConnectionReason(const QString &reason)
{
    tEmptyReason = reason;
}

QSqlQuery FailedOpenQuery(const QString &reason)
{
    // One per thread: the result only asks it whether it is open.
    thread_local FailedOpenDriver driver;
    return QSqlQuery(new FailedOpenResult(&driver, reason));
}

void QuietServerNotices(const QSqlDatabase &db)
{
    if (pg_conn *server = PostgresHandle(db.driver()))
        PQsetNoticeProcessor(server, dropNotice, nullptr);
}

} // namespace zendrik
