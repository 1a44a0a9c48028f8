#include "common/db/UserStatements.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/PostgresDialect.h"
#include "common/db/ServerStatementCheck.h"
#include "common/db/SqliteUserBounds.h"
#include "common/db/StatementText.h"
#include "common/db/UserFunctions.h"
#include "common/ini/Config.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <libpq-fe.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>

namespace zendrik
{

namespace
{

using Clock = std::chrono::steady_clock;

const char *const kReadOnlyPragmas[] = { "table_info", "table_xinfo", "index_list", "index_info",
    "index_xinfo", "foreign_key_list" };

// How often the progress handler checks the time limit and the stop (SQLite instructions), the
// least time between two questions to the stop (which may pump window events), and how often
// the watchdog looks at the running statements.
constexpr int kCheckInstructions = 1000;
constexpr auto kStopInterval = std::chrono::milliseconds(100);
constexpr auto kWatchInterval = std::chrono::milliseconds(50);

thread_local const std::function<bool()> *currentStop = nullptr;

struct Guard {
    sqlite3 *handle = nullptr;
    Clock::duration limit;
    // Set by the trace while a statement runs (from its first step until it is done or reset).
    std::atomic<bool> running { false };
    std::atomic<Clock::rep> start { 0 };
    Clock::time_point lastStopCheck = Clock::now();
    std::atomic<StatementEnd> end { StatementEnd::Normal };
    QString refused;
    // The LIKE and GLOB calls of the statement being prepared.
    int searchCalls = 0;
    // Table-valued functions (json_each, dbstat, ...): the engine's modules, read as tables.
    QSet<QByteArray> modules;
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

Clock::time_point startOf(const Guard &guard)
{
    return Clock::time_point(Clock::duration(guard.start.load()));
}

// Ends, at their deadline, statements that the progress handler cannot reach: one long function
// call or sort step runs no instructions in between.
class Watchdog
{
public:
    static void ensure() { static Watchdog dog; }

private:
    Watchdog()
        : m_thread([this] { run(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, kWatchInterval, [this] { return m_quit; })) {
            const Clock::time_point now = Clock::now();
            // Held while interrupting: a connection closes only after leaving the registry.
            std::lock_guard guards(registryMutex);
            for (Guard *guard : std::as_const(registry())) {
                if (guard->running && now - startOf(*guard) > guard->limit
                    && guard->end != StatementEnd::TimeLimit) {
                    guard->end = StatementEnd::TimeLimit;
                    sqlite3_interrupt(guard->handle);
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    std::thread m_thread;
};

bool listed(const char *name, const auto &list)
{
    for (const char *entry : list) {
        if (name && sqlite3_stricmp(name, entry) == 0)
            return true;
    }
    return false;
}

// The restricted login may read, nothing else: no ATTACH (it would reach other files), no
// writes, no schema changes or temporary objects, no settings, no transaction that would keep
// a read open on the connection.
int authorize(
    void *data, int action, const char *arg1, const char *arg2, const char *, const char *)
{
    auto *guard = static_cast<Guard *>(data);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        if (arg1 && guard->modules.contains(QByteArray(arg1).toLower())) {
            guard->end = StatementEnd::RefusedFunction;
            guard->refused = QString::fromUtf8(arg1);
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    case SQLITE_UPDATE:
        // The engine's own entry of a table-valued function on its first use in a query; a
        // statement of the user's that writes the schema table is refused before it is asked.
        if (arg1
            && (sqlite3_stricmp(arg1, "sqlite_master") == 0
                || sqlite3_stricmp(arg1, "sqlite_schema") == 0
                || sqlite3_stricmp(arg1, "sqlite_temp_master") == 0))
            return SQLITE_OK;
        break;
    case SQLITE_FUNCTION:
        if (!SqliteFunctionListed(arg2)) {
            guard->end = StatementEnd::RefusedFunction;
            guard->refused = QString::fromUtf8(arg2);
            return SQLITE_DENY;
        }
        // The engine interrupts no expression of a row between its calls.
        if ((sqlite3_stricmp(arg2, "like") == 0 || sqlite3_stricmp(arg2, "glob") == 0)
            && ++guard->searchCalls > kUserLikeCallsMax) {
            guard->end = StatementEnd::LikeCalls;
            guard->refused = QString::fromUtf8(arg2).toUpper();
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        if (listed(arg1, kReadOnlyPragmas))
            return SQLITE_OK;
        break;
    default:
        break;
    }
    guard->end = StatementEnd::RefusedChange;
    return SQLITE_DENY;
}

int progress(void *data)
{
    auto *guard = static_cast<Guard *>(data);
    const Clock::time_point now = Clock::now();
    if (now - startOf(*guard) > guard->limit) {
        guard->end = StatementEnd::TimeLimit;
        return 1;
    }
    if (currentStop && now - guard->lastStopCheck >= kStopInterval) {
        guard->lastStopCheck = now;
        if ((*currentStop)()) {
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
        const Clock::time_point now = Clock::now();
        guard->lastStopCheck = now;
        guard->start = now.time_since_epoch().count();
        guard->end = StatementEnd::Normal;
        guard->refused.clear();
        guard->searchCalls = 0;
        guard->running = true;
    } else if (event == SQLITE_TRACE_PROFILE) {
        guard->running = false;
        guard->searchCalls = 0;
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

// What a user statement ended with where the engine cannot tell afterwards (server
// connections, refusals before the engine saw the text), by the connection's driver.
struct Outcome {
    StatementEnd end = StatementEnd::Normal;
    QString engineText;
    QString function; // for RefusedFunction
};

QHash<const QSqlDriver *, Outcome> &outcomes()
{
    static QHash<const QSqlDriver *, Outcome> kept;
    return kept;
}

void setOutcome(const QSqlDriver *driver, StatementEnd end, const QString &engineText = {},
    const QString &function = {})
{
    std::lock_guard lock(registryMutex);
    if (end == StatementEnd::Normal && engineText.isEmpty())
        outcomes().remove(driver);
    else
        outcomes().insert(driver, { end, engineText, function });
}

sqlite3 *sqliteHandleOf(const QSqlDriver *driver)
{
    const QVariant v = driver ? driver->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.constData());
    return nullptr;
}

// The server's codes for what a user statement may run into.
StatementEnd serverEnd(const QString &state, bool stopped, const QString &why)
{
    if (state == u"57014") // cancelled: on request or at statement_timeout
        return stopped ? StatementEnd::Stopped : StatementEnd::TimeLimit;
    if (state == u"25006") // read-only transaction
        return StatementEnd::RefusedChange;
    if (state == u"42501") // insufficient privilege
        return StatementEnd::NoRight;
    if (state == u"53100" || state == u"53400") // disk full, temp_file_limit
        return StatementEnd::TempSpace;
    if (state == u"53200")
        return StatementEnd::OutOfMemory;
    if (state == u"54000") { // one of the server's limits, told by its text
        if (why.contains(QLatin1String("array dimensions")))
            return StatementEnd::ArrayDimensions;
        if (why.contains(QLatin1String("size")) || why.contains(QLatin1String("length"))
            || why.contains(QLatin1String("too long")) || why.contains(QLatin1String("too large")))
            return StatementEnd::ServerValueTooLarge;
        return StatementEnd::ServerLimit;
    }
    if (state == u"54001") // stack depth
        return StatementEnd::TooComplex;
    return StatementEnd::Normal;
}

// The engine's code for what a user statement may run into, where the guard did not see it.
StatementEnd sqliteEnd(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == SQLITE_FULL)
        return StatementEnd::TempSpace;
    if (code == SQLITE_TOOBIG)
        return StatementEnd::ValueTooLarge;
    if (code == SQLITE_NOMEM)
        return StatementEnd::OutOfMemory;
    if (error.databaseText().contains(QLatin1String("pattern too complex")))
        return StatementEnd::LikePattern;
    if (error.databaseText().contains(QLatin1String("Expression tree is too large"))
        || error.databaseText().contains(QLatin1String("parser stack overflow")))
        return StatementEnd::TooComplex;
    if (code == SQLITE_AUTH)
        return StatementEnd::RefusedChange;
    return StatementEnd::Normal;
}

void cancel(PGconn *server)
{
    if (PGcancel *c = PQgetCancel(server)) {
        char why[256];
        PQcancel(c, why, sizeof why);
        PQfreeCancel(c);
    }
}

// Runs `work` beside this thread while the stop is asked here; `interrupt` ends the work when
// the stop answers true or, when `deadline` is set, at that time. Which of the two ended it is
// told back. Where the work does not end soon after, `abandon` (when given) makes it end.
bool runBeside(const std::function<bool()> &work, const std::function<void()> &interrupt,
    std::optional<Clock::time_point> deadline, bool &stopped, bool &timedOut,
    const std::function<void()> &abandon = {})
{
    constexpr auto kGrace = std::chrono::milliseconds(500);
    std::optional<Clock::time_point> interruptedAt;
    bool abandoned = false;
    stopped = timedOut = false;
    // The caller does not touch the connection while it waits, so the driver is used by one
    // thread at a time.
    std::future<bool> done = std::async(std::launch::async, work);
    Clock::time_point lastStopCheck = Clock::now();
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const Clock::time_point now = Clock::now();
        if (deadline && !timedOut && !stopped && now > *deadline) {
            timedOut = true;
            interruptedAt = now;
            interrupt();
        }
        if (interruptedAt && abandon && !abandoned && now - *interruptedAt > kGrace) {
            abandoned = true;
            abandon();
        }
        if (stopped || timedOut || !currentStop || now - lastStopCheck < kStopInterval)
            continue;
        lastStopCheck = now;
        if ((*currentStop)()) {
            stopped = true;
            interruptedAt = Clock::now();
            interrupt();
        }
    }
    return done.get();
}

QString resultError(PGresult *r, PGconn *server)
{
    return QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(server)).trimmed();
}

QString resultState(PGresult *r)
{
    return QString::fromLatin1(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr);
}

// Runs a fixed text of the program's own on `server`; false when it failed.
bool serverCommand(PGconn *server, const char *sql)
{
    PGresult *r = PQexec(server, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
}

const char kServerStatement[] = "zendrik_user_statement";

// The bound values of a statement as literals of an EXECUTE; the server converts each to the
// type that its place in the statement asks for.
QByteArray executeArguments(PGconn *server, const SqlParams &params)
{
    QByteArrayList literals;
    for (const QVariant &value : params) {
        const QVariant v = BindableValue(value);
        if (v.isNull()) {
            literals << QByteArrayLiteral("NULL");
            continue;
        }
        const QByteArray text = v.toString().toUtf8();
        char *quoted = PQescapeLiteral(server, text.constData(), size_t(text.size()));
        literals << QByteArray(quoted ? quoted : "NULL");
        PQfreemem(quoted);
    }
    return literals.isEmpty() ? QByteArray() : '(' + literals.join(',') + ')';
}

// What the check asks of the server's catalogue (ServerCatalog): the functions and aggregates
// of one argument of a row's type, a record or any type, which the server calls for a name
// written as a column of a row (a window function there is an error of the server's own), the
// operators, on the session's search path, and the relations of pg_catalog. Asked by a text of the
// program's own, kept a minute per login.
struct CatalogNames {
    QSet<QString> callsAsColumn;
    QSet<QString> operators;
    QSet<QString> relations; // of pg_catalog
};

std::optional<CatalogNames> catalogNames(PGconn *server)
{
    static std::mutex mutex;
    static QHash<QString, std::pair<Clock::time_point, CatalogNames>> kept;
    const QString login = QString::fromUtf8(PQhost(server)) + u'|'
        + QString::fromUtf8(PQport(server)) + u'|' + QString::fromUtf8(PQdb(server)) + u'|'
        + QString::fromUtf8(PQuser(server));
    {
        std::lock_guard lock(mutex);
        const auto found = kept.constFind(login);
        if (found != kept.constEnd() && Clock::now() - found->first < std::chrono::minutes(1))
            return found->second;
    }
    PGresult *r = PQexec(server,
        "SELECT 'f', p.proname FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_type a ON a.oid = "
        "p.proargtypes[0] WHERE p.prokind IN ('f', 'a') AND p.pronargs >= 1 AND p.pronargs - "
        "p.pronargdefaults <= 1 AND (a.typtype IN ('c', 'd') OR a.oid IN "
        "('pg_catalog.record'::pg_catalog.regtype, 'pg_catalog.\"any\"'::pg_catalog.regtype, "
        "'pg_catalog.anyelement'::pg_catalog.regtype, "
        "'pg_catalog.anynonarray'::pg_catalog.regtype, "
        "'pg_catalog.anycompatible'::pg_catalog.regtype, "
        "'pg_catalog.anycompatiblenonarray'::pg_catalog.regtype)) AND p.pronamespace IN (SELECT "
        "n.oid FROM pg_catalog.pg_namespace n WHERE n.nspname = ANY "
        "(pg_catalog.current_schemas(true))) UNION SELECT 'o', o.oprname FROM "
        "pg_catalog.pg_operator o WHERE o.oprnamespace IN (SELECT n.oid FROM "
        "pg_catalog.pg_namespace n WHERE n.nspname = ANY (pg_catalog.current_schemas(true))) "
        "UNION SELECT 'r', c.relname FROM pg_catalog.pg_class c WHERE c.relnamespace = "
        "'pg_catalog'::pg_catalog.regnamespace");
    std::optional<CatalogNames> names;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        names.emplace();
        for (int row = 0; row < PQntuples(r); ++row) {
            const char kind = *PQgetvalue(r, row, 0);
            (kind == 'f'          ? names->callsAsColumn
                    : kind == 'o' ? names->operators
                                  : names->relations)
                .insert(QString::fromUtf8(PQgetvalue(r, row, 1)));
        }
        std::lock_guard lock(mutex);
        kept.insert(login, { Clock::now(), *names });
    }
    PQclear(r);
    return names;
}

StatementEnd refusedEnd(StatementRefusal::Kind kind)
{
    switch (kind) {
    case StatementRefusal::Change:
        return StatementEnd::RefusedChange;
    case StatementRefusal::Function:
        return StatementEnd::RefusedFunction;
    case StatementRefusal::SearchTotal:
        return StatementEnd::SearchTotal;
    case StatementRefusal::Catalogue:
        return StatementEnd::CatalogueRead;
    default:
        return StatementEnd::SearchPattern;
    }
}

bool runOnServer(QSqlQuery &query, PGconn *server, const QString &sql, const SqlParams &params)
{
    const QSqlDriver *driver = query.driver();
    if (PQtransactionStatus(server) == PQTRANS_ACTIVE) {
        setOutcome(driver, StatementEnd::RefusedChange, QStringLiteral("connection busy"));
        return false;
    }
    // What an earlier statement may have changed for the session comes back first. Literals
    // are read with standard_conforming_strings on, as the function check reads them.
    const int limit = programconfig::statementTimeLimit();
    // The same round trip tells whether an earlier statement's name is still taken (its run was
    // cut short), so that nothing is deallocated that is not there.
    const QByteArray session
        = QByteArrayLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY; "
                            "SET standard_conforming_strings = on; SET statement_timeout = ")
        + QByteArray::number(qint64(limit) * 1000)
        + QByteArrayLiteral(
            "; SELECT count(*) FROM pg_catalog.pg_prepared_statements WHERE name = '")
        + kServerStatement + '\'';
    PGresult *left = PQexec(server, session.constData());
    if (PQresultStatus(left) != PGRES_TUPLES_OK) {
        PQclear(left);
        // A session that is gone refused nothing.
        setOutcome(driver,
            PQstatus(server) == CONNECTION_OK ? StatementEnd::RefusedChange : StatementEnd::Normal,
            QString::fromUtf8(PQerrorMessage(server)));
        return false;
    }
    const bool taken = PQntuples(left) == 1 && qstrcmp(PQgetvalue(left, 0, 0), "0") != 0;
    PQclear(left);
    if (taken)
        serverCommand(server, "DEALLOCATE zendrik_user_statement");

    // Nothing of the statement reaches the server before the check: the server's parse already
    // runs functions (a literal's type makes its value) and some of it cannot be cancelled.
    const QString text = params.isEmpty() ? sql : NumberedParameters(sql);
    // The server ends it at statement_timeout; this is the end if that was changed anyway. A
    // server busy in one long call (a parse, a LIKE over long texts) sees no cancel until the
    // call returns: the connection is then cut, and the statement ends for the user. The
    // check's question to the catalogue runs under the same stop and limit.
    const Clock::time_point deadline
        = Clock::now() + std::chrono::seconds(limit) + std::chrono::milliseconds(100);
    const auto cut = [server] { shutdown(PQsocket(server), SHUT_RDWR); };
    // The check itself ends at the stop or the limit too, and then nothing reaches the server.
    std::atomic<bool> halted { false };
    bool stopped = false;
    bool timedOut = false;
    // Asked once, when the check has a question; a catalogue that cannot be read answers yes.
    std::optional<std::optional<CatalogNames>> names;
    const auto catalog = [&]() -> const std::optional<CatalogNames> & {
        if (!names)
            names = catalogNames(server);
        return *names;
    };
    StatementRefusal refused;
    // Parse takes exactly one statement and runs nothing.
    const QByteArray utf8 = text.toUtf8();
    QString state;
    QString why;
    bool givesRows = false;
    const bool prepared = runBeside(
        [&] {
            refused = CheckServerStatement(text,
                { [&](const QString &name) {
                     return !catalog() || catalog()->callsAsColumn.contains(name);
                 },
                    [&](const QString &op) {
                        return !catalog() || catalog()->operators.contains(op);
                    },
                    [&](const QString &name) {
                        return !catalog() || catalog()->relations.contains(name);
                    } },
                &halted);
            if (refused.kind != StatementRefusal::None || halted)
                return false;
            PGresult *r = PQprepare(server, kServerStatement, utf8.constData(), 0, nullptr);
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                state = resultState(r);
                why = resultError(r, server);
                PQclear(r);
                return false;
            }
            PQclear(r);
            r = PQdescribePrepared(server, kServerStatement);
            givesRows = PQresultStatus(r) == PGRES_COMMAND_OK && PQnfields(r) > 0;
            PQclear(r);
            return true;
        },
        [server, &halted] {
            halted = true;
            cancel(server);
        },
        deadline, stopped, timedOut, cut);
    if (refused.kind != StatementRefusal::None && !stopped && !timedOut) {
        setOutcome(driver, refusedEnd(refused.kind), {}, refused.name);
        return false;
    }
    // A parse that ended by itself after the stop or the limit ends the statement all the same.
    if (!prepared || stopped || timedOut) {
        StatementEnd end = prepared ? StatementEnd::Normal : serverEnd(state, stopped, why);
        if (state == u"42601" && why.contains(QLatin1String("multiple commands")))
            end = StatementEnd::SeveralStatements;
        if (end == StatementEnd::Normal && (stopped || timedOut))
            end = stopped ? StatementEnd::Stopped : StatementEnd::TimeLimit;
        setOutcome(driver, end, stopped || timedOut ? QString() : why);
        if (prepared && PQtransactionStatus(server) == PQTRANS_IDLE)
            serverCommand(server, "DEALLOCATE zendrik_user_statement");
        return false;
    }
    if (!givesRows) {
        serverCommand(server, "DEALLOCATE zendrik_user_statement");
        setOutcome(driver, StatementEnd::RefusedChange);
        return false;
    }

    const QString execute = QStringLiteral("EXECUTE zendrik_user_statement")
        + QString::fromUtf8(executeArguments(server, params));
    const bool ok = runBeside([&query, &execute] { return query.exec(execute); },
        [server] { cancel(server); }, deadline, stopped, timedOut, cut);
    if (!ok) {
        StatementEnd end = serverEnd(
            query.lastError().nativeErrorCode(), stopped, query.lastError().databaseText());
        if (end == StatementEnd::Normal && (stopped || timedOut))
            end = stopped ? StatementEnd::Stopped : StatementEnd::TimeLimit;
        setOutcome(driver, end);
    }
    if (PQtransactionStatus(server) == PQTRANS_INTRANS
        || PQtransactionStatus(server) == PQTRANS_INERROR)
        serverCommand(server, "ROLLBACK");
    if (PQtransactionStatus(server) == PQTRANS_IDLE)
        serverCommand(server, "DEALLOCATE zendrik_user_statement");
    return ok;
}

bool runOnSqlite(QSqlQuery &query, sqlite3 *handle, const QString &sql, const SqlParams &params)
{
    Guard *guard = guardOf(handle);
    if (guard) {
        guard->end = StatementEnd::Normal;
        guard->refused.clear();
        guard->searchCalls = 0;
    }
    if (!PrepareQuery(query, sql, params)) {
        // The authorizer has checked every function the engine knows; one it does not know is
        // named as on a server.
        if (!guard || guard->end == StatementEnd::Normal) {
            if (const QString function = FunctionOffTheList(sql, SqlEngine::SQLite);
                !function.isEmpty())
                setOutcome(query.driver(), StatementEnd::RefusedFunction, {}, function);
        }
        return false;
    }
    // A placeholder left in the text would run as an unbound, null value.
    if (query.boundValues().size() != params.size()) {
        setOutcome(query.driver(), StatementEnd::Normal);
        return false;
    }
    const auto work = [&query] {
        if (!query.exec())
            return false;
        if (query.isForwardOnly())
            return true;
        // Every row is read now, under the limit and the stop; the caller reads them back.
        while (query.next()) { }
        const bool whole = !query.lastError().isValid();
        query.seek(QSql::BeforeFirstRow);
        return whole;
    };
    if (!currentStop)
        return work() && (!guard || guard->end == StatementEnd::Normal);
    bool stopped = false;
    bool timedOut = false;
    // The stop is asked here; the statement's thread has none of its own.
    const bool ok = runBeside(
        work,
        [guard, handle] {
            std::lock_guard lock(registryMutex);
            if (guard)
                guard->end = StatementEnd::Stopped;
            sqlite3_interrupt(handle);
        },
        std::nullopt, stopped, timedOut);
    return ok && (!guard || guard->end == StatementEnd::Normal);
}

} // namespace

sqlite3 *SqliteHandle(const QSqlDatabase &db)
{
    return sqliteHandleOf(db.driver());
}

QString RestrictedSqliteFileName(const QString &path)
{
    return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"))
        + QStringLiteral("?vfs=") + QString::fromLatin1(UserStatementVfs());
}

void RestrictSqliteConnection(sqlite3 *handle, int timeLimitSeconds)
{
    auto *guard = new Guard;
    guard->handle = handle;
    const auto addModule = [](void *data, int, char **values, char **) {
        if (values[0])
            static_cast<QSet<QByteArray> *>(data)->insert(QByteArray(values[0]).toLower());
        return 0;
    };
    sqlite3_exec(handle, "PRAGMA module_list", addModule, &guard->modules, nullptr);
    // Where the engine does not list them, those it builds in.
    for (const char *name : { "json_each", "json_tree", "jsonb_each", "jsonb_tree", "dbstat",
             "sqlite_dbpage", "sqlite_stmt", "fts3tokenize", "fts4aux", "fts5vocab",
             "generate_series", "carray", "completion", "zipfile" })
        guard->modules.insert(name);
    guard->limit = std::chrono::seconds(
        timeLimitSeconds > 0 ? timeLimitSeconds : kDefaultStatementTimeLimit);
    // Sorting and grouping spill to files, where the file layer counts them, not to memory.
    sqlite3_exec(handle, "PRAGMA temp_store = FILE", nullptr, nullptr, nullptr);
    InstallLinearTextFunctions(handle);
    {
        std::lock_guard lock(registryMutex);
        delete registry().take(handle);
        registry().insert(handle, guard);
    }
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, kUserValueMaxBytes);
    sqlite3_limit(handle, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kUserLikePatternMax);
    sqlite3_set_authorizer(handle, authorize, guard);
    sqlite3_progress_handler(handle, kCheckInstructions, progress, guard);
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE | SQLITE_TRACE_CLOSE, trace, guard);
    Watchdog::ensure();
}

StatementEnd LastStatementEnd(const QSqlDatabase &db, QString *function)
{
    if (function)
        function->clear();
    {
        std::lock_guard lock(registryMutex);
        const auto kept = outcomes().constFind(db.driver());
        if (kept != outcomes().constEnd() && kept->end != StatementEnd::Normal) {
            if (function)
                *function = kept->function;
            return kept->end;
        }
    }
    const Guard *guard = guardOf(SqliteHandle(db));
    if (!guard)
        return StatementEnd::Normal;
    if (function)
        *function = guard->refused;
    return guard->end;
}

StatementStopScope::StatementStopScope(std::function<bool()> stop)
    : m_stop(std::move(stop))
    , m_outer(currentStop)
{
    currentStop = m_stop ? &m_stop : nullptr;
}

StatementStopScope::~StatementStopScope()
{
    currentStop = m_outer;
}

bool RunUserStatement(QSqlQuery &query, const QString &sql, const SqlParams &params)
{
    const QSqlDriver *driver = query.driver();
    setOutcome(driver, StatementEnd::Normal);
    // Both engines would read the text only up to a NUL, and the check would read past it.
    if (sql.contains(QChar(0))) {
        setOutcome(driver, StatementEnd::NulCharacter);
        return false;
    }
    if (sql.size() > kUserStatementMaxChars) {
        setOutcome(driver, StatementEnd::TooLong);
        return false;
    }
    const Dialect *dialect = DialectForDriver(driver);
    // A bracket that may be a name or the server's own is not guessed at.
    QString doubtful;
    const QString native = dialect ? dialect->nativeSql(sql, &doubtful) : sql;
    if (!doubtful.isEmpty()) {
        setOutcome(driver, StatementEnd::UnclearBracket, {}, doubtful);
        return false;
    }
    if (StatementCount(native) > 1) {
        setOutcome(driver, StatementEnd::SeveralStatements);
        return false;
    }
    if (PGconn *server = PostgresHandle(driver))
        return runOnServer(query, server, native, params);
    return runOnSqlite(query, sqliteHandleOf(driver), sql, params);
}

QString UserStatementFailure(const QSqlQuery &query)
{
    QString engineText = query.lastError().text().trimmed();
    StatementEnd end = StatementEnd::Normal;
    QString function;
    {
        std::lock_guard lock(registryMutex);
        const auto kept = outcomes().constFind(query.driver());
        if (kept != outcomes().constEnd()) {
            end = kept->end;
            function = kept->function;
            if (!kept->engineText.isEmpty())
                engineText = kept->engineText;
        }
    }
    if (end == StatementEnd::Normal) {
        if (const Guard *guard = guardOf(sqliteHandleOf(query.driver()))) {
            end = guard->end;
            function = guard->refused;
        }
    }
    if (end == StatementEnd::Normal)
        end = PostgresHandle(query.driver()) ? serverEnd(
                  query.lastError().nativeErrorCode(), false, query.lastError().databaseText())
                                             : sqliteEnd(query.lastError());
    if (end == StatementEnd::Stopped)
        return {};
    if (end == StatementEnd::Normal && !query.boundValues().isEmpty()
        && !PostgresHandle(query.driver()))
        return QStringLiteral("语句中有未替换的参数，无法执行。请检查语句中以冒号开头的名称。");
    QString message = StatementEndMessage(end, function, programconfig::statementTimeLimit());
    if (message.isEmpty())
        message = QStringLiteral("语句执行失败。请检查语句的写法和其中的表名、列名。");
    return engineText.isEmpty() ? message : message + u'\r' + engineText;
}

} // namespace zendrik
