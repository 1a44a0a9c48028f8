#include "common/db/DbMessages.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/PostgresDialect.h"

#include <QDir>
#include <QHash>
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

namespace
{

// What a statement met, told by the engine's code: PostgreSQL's SQLSTATE (the server's words
// come in the language of its lc_messages) or SQLite's result code. SQLite says which of its
// errors is a missing table or column, and which CHECK is a length's, only in its words, which
// are its own and never translated.
enum class Cause {
    Other,
    NoTable,
    NoColumn,
    NoRight,
    Locked,
    Cancelled,
    Resources,
    Full,
    Lost,
    Taken,
    TooLong,
    NotNull,
    Constraint,
    Plants
};

Cause postgresCause(const QString &code)
{
    static const QHash<QString, Cause> causes {
        // 3F000: the schema that holds the group's tables is not there.
        { QStringLiteral("42P01"), Cause::NoTable },
        { QStringLiteral("3F000"), Cause::NoTable },
        { QStringLiteral("42703"), Cause::NoColumn },
        { QStringLiteral("42501"), Cause::NoRight },
        { QStringLiteral("55P03"), Cause::Locked },
        { QStringLiteral("57014"), Cause::Cancelled },
        { QStringLiteral("53100"), Cause::Full },
        { QStringLiteral("25006"), Cause::Full },
        { QStringLiteral("23505"), Cause::Taken },
        { QStringLiteral("22001"), Cause::TooLong },
        { QStringLiteral("22003"), Cause::TooLong },
        { QStringLiteral("23502"), Cause::NotNull },
        { QStringLiteral("23503"), Cause::Constraint },
        { QStringLiteral("23514"), Cause::Constraint },
        // RAISE EXCEPTION in a trigger of the plant's own: its words are the plant's.
        { QStringLiteral("P0001"), Cause::Plants },
    };
    if (const auto it = causes.constFind(code); it != causes.cend())
        return *it;
    if (code.startsWith(u"08") || code.startsWith(u"57P"))
        return Cause::Lost;
    if (code.startsWith(u"53"))
        return Cause::Resources;
    return Cause::Other;
}

Cause sqliteCause(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt();
    const QString words = error.databaseText();
    switch (code & 0xff) {
    case SQLITE_ERROR:
        if (words.startsWith(QLatin1String("no such table")))
            return Cause::NoTable;
        if (words.startsWith(QLatin1String("no such column")))
            return Cause::NoColumn;
        return Cause::Other;
    case SQLITE_AUTH:
    case SQLITE_PERM:
        return Cause::NoRight;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Cause::Locked;
    case SQLITE_INTERRUPT:
        return Cause::Cancelled;
    case SQLITE_NOMEM:
        return Cause::Resources;
    case SQLITE_FULL:
    case SQLITE_READONLY:
        return Cause::Full;
    case SQLITE_CONSTRAINT:
        // A RAISE in a trigger of the plant's own has the plant's words alone.
        if (words.startsWith(QLatin1String("UNIQUE constraint")))
            return Cause::Taken;
        if (words.startsWith(QLatin1String("NOT NULL constraint")))
            return Cause::NotNull;
        // The tables' text columns hold their length by a CHECK on length().
        if (words.startsWith(QLatin1String("CHECK constraint")))
            return words.contains(QLatin1String("length(")) ? Cause::TooLong : Cause::Constraint;
        if (words.contains(QLatin1String("constraint failed")))
            return Cause::Constraint;
        return Cause::Plants;
    default:
        return Cause::Other;
    }
}

bool inFolder(const DbConnection &connection)
{
    const Dialect *dialect = connection.dialect();
    return !dialect || dialect->keepsDatabasesInFolder();
}

// The message of a plant's own trigger, without the engine's severity, position or code.
QString plantsWords(const QSqlError &error, bool server)
{
    QString words = error.databaseText().section(u'\n', 0, 0).trimmed();
    const QString code = QStringLiteral("(%1)").arg(error.nativeErrorCode());
    if (words.endsWith(code))
        words.chop(code.size());
    // "ERROR:  …", "错误:  …": a PostgreSQL server's severity before an ASCII colon.
    if (const qsizetype colon = words.indexOf(u':'); server && colon > 0)
        words = words.mid(colon + 1);
    return words.simplified();
}

// Why a statement failed, for users, never in the engine's words (a server may speak any
// language): `doing` is what the statement did ("读取", "读写").
QString failureText(const DbConnection &connection, const QSqlError &error, const QString &doing)
{
    const QString text = error.text().simplified();
    const QString code = error.nativeErrorCode();
    // Sentences of the program's own (a connection that could not open, a work that ended)
    // carry no engine code; a server that speaks Chinese begins its own texts with a Chinese
    // word too.
    if (code.isEmpty() && IsProgramSentence(text))
        return text;
    const ConnectionInfo &info = connection.info();
    const QString place = DatabasePlaceText(info);
    const Cause cause = code.isEmpty()
        ? Cause::Other
        : (inFolder(connection) ? sqliteCause(error) : postgresCause(code));
    // The driver's words about a session that is gone tell the user nothing more.
    if (sessionGone(connection) || cause == Cause::Lost)
        return QStringLiteral("与%1的连接已断开，请确认数据库服务器正在运行后重新运行。")
            .arg(place);
    switch (cause) {
    case Cause::NoTable:
        return QStringLiteral("数据库“%1”（%2）中没有该数据表，请用 ZendrikSetup 检查或恢复该数据组"
                              "的数据库后重新运行")
            .arg(info.database, place);
    case Cause::NoColumn:
        return QStringLiteral("数据表中没有该字段，请检查指标设置或恢复该字段后重新运行");
    case Cause::NoRight:
        return QStringLiteral("数据库账户“%1”没有%3权限，请数据库管理员在%2上授予%3权限后重新"
                              "运行")
            .arg(info.userId, place, doing);
    case Cause::Locked:
        return QStringLiteral("要%2的数据被另一会话锁定，等待%1秒后仍未释放，请等占用它的工作站或"
                              "程序结束后重新运行")
            .arg(qMax(1, LockWaitMs() / 1000))
            .arg(doing);
    case Cause::Cancelled:
        return QStringLiteral("%1在时限内没有完成%2，请稍后重新运行").arg(place, doing);
    case Cause::Resources:
        return QStringLiteral("%1的磁盘、内存或连接数不足，请数据库管理员检查后重新运行")
            .arg(place);
    case Cause::Full:
        return QStringLiteral("%1的磁盘已满或数据库只能读取，请数据库管理员腾出空间或允许写入后"
                              "重新运行")
            .arg(place);
    case Cause::Taken:
        return QStringLiteral("数据表中已有相同关键字的行（可能刚由其他工作站写入），请检查后重新"
                              "运行");
    case Cause::TooLong:
        return QStringLiteral("要写入的值过长或超出字段的范围，请检查输入的内容或指标设置后重新"
                              "运行");
    case Cause::NotNull:
        return QStringLiteral("数据表的某个字段不允许为空，请填写该字段或检查指标设置后重新运行");
    case Cause::Constraint:
        return QStringLiteral("要写入的值不符合数据表的约束（关联或检查条件），请检查输入的内容或"
                              "数据表的定义后重新运行");
    case Cause::Plants:
        if (const QString words = plantsWords(error, !inFolder(connection)); !words.isEmpty())
            return words;
        break;
    default:
        break;
    }
    if (code.isEmpty() && text.isEmpty())
        return QStringLiteral("数据库没有说明原因，请检查%1后重试。").arg(place);
    // Nothing more of the engine's words: its code, for the one who looks into it.
    const QString coded = code.isEmpty() ? QString() : QStringLiteral("（错误代码 %1）").arg(code);
    if (inFolder(connection))
        return QStringLiteral("数据库“%1”（%2）无法%3%4，请检查数据库文件后重新运行")
            .arg(info.database, place, doing, coded);
    return QStringLiteral("%1拒绝了%2%3，请数据库管理员在服务器日志中查看该错误后重新运行")
        .arg(place, doing, coded);
}

} // namespace

bool IsUniqueViolation(const QSqlError &error)
{
    // Either engine's reading: SQLite's words never begin as a PostgreSQL message does.
    return postgresCause(error.nativeErrorCode()) == Cause::Taken
        || sqliteCause(error) == Cause::Taken;
}

QString StatementFailureText(const DbConnection &connection, const QSqlError &error)
{
    return failureText(connection, error, QStringLiteral("读写"));
}

QString ReadFailureText(const DbConnection &connection, const QSqlError &error)
{
    return failureText(connection, error, QStringLiteral("读取"));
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
