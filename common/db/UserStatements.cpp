#include "common/db/UserStatements.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <future>
#include <libpq-fe.h>
#include <mutex>
#include <sqlite3.h>

namespace zendrik
{

namespace
{

using Clock = std::chrono::steady_clock;

// The ordinary scalar, date, string, mathematical, aggregate and window functions. Everything
// else (fts3_tokenizer, load_extension, sqlite_*, the JSON and change-count functions, ...) is
// refused.
const char *const kAllowedFunctions[] = { "abs", "acos", "acosh", "asin", "asinh", "atan", "atan2",
    "atanh", "avg", "ceil", "ceiling", "char", "coalesce", "concat", "concat_ws", "cos", "cosh",
    "count", "cume_dist", "current_date", "current_time", "current_timestamp", "date", "datetime",
    "degrees", "dense_rank", "exp", "first_value", "floor", "format", "glob", "group_concat", "hex",
    "ifnull", "iif", "instr", "julianday", "lag", "last_value", "lead", "length", "like",
    "likelihood", "likely", "ln", "log", "log10", "log2", "lower", "ltrim", "max", "min", "mod",
    "nth_value", "ntile", "nullif", "octet_length", "percent_rank", "pi", "pow", "power", "printf",
    "quote", "radians", "random", "randomblob", "rank", "replace", "round", "row_number", "rtrim",
    "sign", "sin", "sinh", "soundex", "sqrt", "strftime", "string_agg", "substr", "substring",
    "sum", "tan", "tanh", "time", "timediff", "total", "trim", "trunc", "typeof", "unhex",
    "unicode", "unixepoch", "unlikely", "upper", "zeroblob" };

const char *const kReadOnlyPragmas[] = { "table_info", "table_xinfo", "index_list", "index_info",
    "index_xinfo", "foreign_key_list" };

// How often the time limit and the stop are checked: SQLite instructions between checks, and
// the least time between two questions to the stop (which may pump window events).
constexpr int kCheckInstructions = 1000;
constexpr auto kStopInterval = std::chrono::milliseconds(100);

struct Guard {
    Clock::duration limit;
    Clock::time_point start = Clock::now();
    Clock::time_point lastStopCheck = Clock::now();
    std::function<bool()> stop;
    StatementEnd end = StatementEnd::Normal;
    QString refused;
};

std::mutex registryMutex;
QHash<sqlite3 *, Guard *> &registry()
{
    static QHash<sqlite3 *, Guard *> guards;
    return guards;
}

Guard *guardOf(sqlite3 *handle)
{
    std::lock_guard lock(registryMutex);
    return handle ? registry().value(handle) : nullptr;
}

bool listed(const char *name, const auto &list)
{
    for (const char *entry : list) {
        if (name && sqlite3_stricmp(name, entry) == 0)
            return true;
    }
    return false;
}

// The restricted login may read, nothing else: no ATTACH (it would reach other files), no
// writes, no schema changes, no settings.
int authorize(
    void *data, int action, const char *arg1, const char *arg2, const char *, const char *)
{
    auto *guard = static_cast<Guard *>(data);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (listed(arg2, kAllowedFunctions))
            return SQLITE_OK;
        guard->end = StatementEnd::RefusedFunction;
        guard->refused = QString::fromUtf8(arg2);
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        return listed(arg1, kReadOnlyPragmas) ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

// A server connection has no hooks inside the driver: its statements are watched from
// ExecUserStatement, which keeps what it found here, by the connection's handle.
struct ServerGuard {
    std::function<bool()> stop;
    StatementEnd end = StatementEnd::Normal;
};

QHash<const void *, ServerGuard> &serverGuards()
{
    static QHash<const void *, ServerGuard> guards;
    return guards;
}

PGconn *postgresHandle(const QSqlDriver *driver)
{
    const QVariant v = driver ? driver->handle() : QVariant();
    if (v.isValid()
        && (qstrcmp(v.typeName(), "pg_conn*") == 0 || qstrcmp(v.typeName(), "PGconn*") == 0))
        return *static_cast<PGconn *const *>(v.constData());
    return nullptr;
}

// The server's code for a statement that it cancelled: on request or at statement_timeout.
const QString kQueryCanceled = QStringLiteral("57014");

int progress(void *data)
{
    auto *guard = static_cast<Guard *>(data);
    const Clock::time_point now = Clock::now();
    if (now - guard->start > guard->limit) {
        guard->end = StatementEnd::TimeLimit;
        return 1;
    }
    if (guard->stop && now - guard->lastStopCheck >= kStopInterval) {
        guard->lastStopCheck = now;
        if (guard->stop()) {
            guard->end = StatementEnd::Stopped;
            return 1;
        }
    }
    return 0;
}

int trace(unsigned event, void *data, void *, void *)
{
    auto *guard = static_cast<Guard *>(data);
    if (event == SQLITE_TRACE_STMT) {
        guard->start = guard->lastStopCheck = Clock::now();
        guard->end = StatementEnd::Normal;
        guard->refused.clear();
    } else if (event == SQLITE_TRACE_CLOSE) {
        {
            std::lock_guard lock(registryMutex);
            for (auto it = registry().begin(); it != registry().end(); ++it) {
                if (it.value() == guard) {
                    registry().erase(it);
                    break;
                }
            }
        }
        delete guard;
    }
    return 0;
}

} // namespace

sqlite3 *SqliteHandle(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.constData());
    return nullptr;
}

void RestrictSqliteConnection(sqlite3 *handle, int timeLimitSeconds)
{
    auto *guard = new Guard;
    guard->limit = std::chrono::seconds(
        timeLimitSeconds > 0 ? timeLimitSeconds : kDefaultStatementTimeLimit);
    {
        std::lock_guard lock(registryMutex);
        delete registry().take(handle);
        registry().insert(handle, guard);
    }
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, kUserValueMaxBytes);
    sqlite3_set_authorizer(handle, authorize, guard);
    sqlite3_progress_handler(handle, kCheckInstructions, progress, guard);
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT | SQLITE_TRACE_CLOSE, trace, guard);
}

StatementEnd LastStatementEnd(const QSqlDatabase &db, QString *function)
{
    if (const PGconn *server = postgresHandle(db.driver())) {
        if (function)
            function->clear();
        std::lock_guard lock(registryMutex);
        return serverGuards().value(server).end;
    }
    const Guard *guard = guardOf(SqliteHandle(db));
    if (!guard)
        return StatementEnd::Normal;
    if (function)
        *function = guard->refused;
    return guard->end;
}

StatementStopScope::StatementStopScope(const QSqlDatabase &db, std::function<bool()> stop)
    : m_handle(SqliteHandle(db))
    , m_server(postgresHandle(db.driver()))
{
    if (m_server) {
        // What an earlier statement on this connection ended with does not tell about this one,
        // which may fail before it runs.
        std::lock_guard lock(registryMutex);
        ServerGuard &guard = serverGuards()[m_server];
        guard.stop = std::move(stop);
        guard.end = StatementEnd::Normal;
    } else if (Guard *guard = guardOf(m_handle)) {
        guard->stop = std::move(stop);
    }
}

StatementStopScope::~StatementStopScope()
{
    if (m_server) {
        // Kept only while it has something to tell, as connections come and go.
        std::lock_guard lock(registryMutex);
        auto it = serverGuards().find(m_server);
        if (it != serverGuards().end() && it->end == StatementEnd::Normal)
            serverGuards().erase(it);
        else if (it != serverGuards().end())
            it->stop = nullptr;
    } else if (Guard *guard = guardOf(m_handle)) {
        guard->stop = nullptr;
    }
}

bool ExecUserStatement(QSqlQuery &query)
{
    PGconn *server = postgresHandle(query.driver());
    if (!server)
        return query.exec();
    std::function<bool()> stop;
    {
        std::lock_guard lock(registryMutex);
        auto it = serverGuards().find(server);
        if (it != serverGuards().end()) {
            it->end = StatementEnd::Normal;
            stop = it->stop;
        }
    }
    bool stopped = false;
    bool ok = false;
    if (!stop) {
        ok = query.exec();
    } else {
        // The caller does not touch the connection while it waits, so the driver is used by
        // one thread at a time.
        std::future<bool> done = std::async(std::launch::async, [&query] { return query.exec(); });
        Clock::time_point lastStopCheck = Clock::now();
        while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (stopped || Clock::now() - lastStopCheck < kStopInterval)
                continue;
            lastStopCheck = Clock::now();
            if (stop()) {
                stopped = true;
                if (PGcancel *cancel = PQgetCancel(server)) {
                    char why[256];
                    PQcancel(cancel, why, sizeof why);
                    PQfreeCancel(cancel);
                }
            }
        }
        ok = done.get();
    }
    if (!ok && query.lastError().nativeErrorCode() == kQueryCanceled) {
        std::lock_guard lock(registryMutex);
        serverGuards()[server].end = stopped ? StatementEnd::Stopped : StatementEnd::TimeLimit;
    }
    return ok;
}

QString StatementEndMessage(StatementEnd end, const QString &function, int timeLimitSeconds)
{
    switch (end) {
    case StatementEnd::TimeLimit:
        return QStringLiteral("查询超过 %1 秒的时间限制，已停止。请缩短查询时段或简化语句；"
                              "确需更长时间时，请在程序目录 Config.ini 的 [SQLServerLogin] 节"
                              "加大 StatementTimeLimit（秒）。")
            .arg(timeLimitSeconds);
    case StatementEnd::RefusedFunction:
        return QStringLiteral("语句中的函数 %1 不允许在查询中使用。请改用普通的数值、日期、"
                              "字符串或统计函数。")
            .arg(function);
    default:
        return {};
    }
}

} // namespace zendrik
