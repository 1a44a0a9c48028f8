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
#include <sqlite3.h>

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
    // The drivers' own texts may end in translated words ("QPSQL: 无法连接"), never begin so. A
    // server that speaks Chinese begins its texts with its severity and an ASCII colon ("错误:",
    // "致命错误:"), where the program's sentences have none.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const auto chinese = [](char16_t c) { return c >= 0x4E00 && c <= 0x9FFF; };
    const char16_t c = t.front().unicode();
    if (chinese(c)) {
        qsizetype i = 1;
        while (i < t.size() && chinese(t.at(i).unicode()))
            ++i;
        return i == t.size() || t.at(i) != u':';
    }
    return c == u'“' || c == u'（';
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

namespace
{

// What a read met, told by the engine's code: PostgreSQL's SQLSTATE (the server's words come in
// the language of its lc_messages) or SQLite's result code. SQLite says which of its errors is
// a missing table or column only in its words, which are its own and never translated.
enum class ReadCause { Other, NoTable, NoColumn, NoRight, Locked, Cancelled, Resources, Lost };

ReadCause readCause(const DbConnection &connection, const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    const Dialect *dialect = connection.dialect();
    if (dialect && !dialect->keepsDatabasesInFolder()) {
        // 3F000: the schema that holds the group's tables is not there.
        if (code == u"42P01" || code == u"3F000")
            return ReadCause::NoTable;
        if (code == u"42703")
            return ReadCause::NoColumn;
        if (code == u"42501")
            return ReadCause::NoRight;
        if (code == u"55P03")
            return ReadCause::Locked;
        if (code == u"57014")
            return ReadCause::Cancelled;
        if (code.startsWith(u"08") || code.startsWith(u"57P"))
            return ReadCause::Lost;
        if (code.startsWith(u"53"))
            return ReadCause::Resources;
        return ReadCause::Other;
    }
    switch (code.toInt() & 0xff) {
    case SQLITE_ERROR: {
        const QString words = error.databaseText();
        if (words.startsWith(QLatin1String("no such table")))
            return ReadCause::NoTable;
        if (words.startsWith(QLatin1String("no such column")))
            return ReadCause::NoColumn;
        return ReadCause::Other;
    }
    case SQLITE_AUTH:
    case SQLITE_PERM:
        return ReadCause::NoRight;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ReadCause::Locked;
    case SQLITE_INTERRUPT:
        return ReadCause::Cancelled;
    case SQLITE_NOMEM:
    case SQLITE_FULL:
        return ReadCause::Resources;
    default:
        return ReadCause::Other;
    }
}

} // namespace

QString ReadFailureText(const DbConnection &connection, const QSqlError &error)
{
    const QString text = error.text().simplified();
    // Sentences of the program's own (a connection that could not open) carry no engine code; a
    // server that speaks Chinese begins its own texts with a Chinese word too.
    if (error.nativeErrorCode().isEmpty() && IsProgramSentence(text))
        return text;
    const ConnectionInfo &info = connection.info();
    const QString place = DatabasePlaceText(info);
    const ReadCause cause = readCause(connection, error);
    // The driver's words about a session that is gone tell the user nothing more.
    if (sessionGone(connection) || cause == ReadCause::Lost)
        return QStringLiteral("与%1的连接已断开，请确认数据库服务器正在运行后重新运行。")
            .arg(place);
    if (text.isEmpty() && error.nativeErrorCode().isEmpty())
        return StatementFailureText(connection, text);
    switch (cause) {
    case ReadCause::NoTable:
        return QStringLiteral("数据库“%1”（%2）中没有该数据表，请用 ZendrikSetup 检查或恢复该数据组"
                              "的数据库后重新运行")
            .arg(info.database, place);
    case ReadCause::NoColumn:
        return QStringLiteral("数据表中没有该字段，请检查指标设置或恢复该字段后重新运行");
    case ReadCause::NoRight:
        return QStringLiteral("数据库账户“%1”没有读取权限，请数据库管理员在%2上授予读取权限后重新"
                              "运行")
            .arg(info.userId, place);
    case ReadCause::Locked:
        return QStringLiteral("要读取的数据被另一会话锁定，等待%1秒后仍未释放，请等占用它的工作站或"
                              "程序结束后重新运行")
            .arg(qMax(1, LockWaitMs() / 1000));
    case ReadCause::Cancelled:
        return QStringLiteral("%1在时限内没有完成读取，请稍后重新运行").arg(place);
    case ReadCause::Resources:
        return QStringLiteral("%1的磁盘、内存或连接数不足，请数据库管理员检查后重新运行")
            .arg(place);
    default:
        break;
    }
    // Nothing more of the engine's words: its code, for the one who looks into it.
    const QString code = error.nativeErrorCode();
    const QString coded = code.isEmpty() ? QString() : QStringLiteral("（错误代码 %1）").arg(code);
    if (connection.dialect() && connection.dialect()->keepsDatabasesInFolder())
        return QStringLiteral("数据库“%1”（%2）无法读取%3，请检查数据库文件后重新运行")
            .arg(info.database, place, coded);
    return QStringLiteral("%1拒绝了读取%2，请数据库管理员在服务器日志中查看该错误后重新运行")
        .arg(place, coded);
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
