#include "common/db/PostgresDialect.h"

#include "common/db/BracketNames.h"
#include "common/db/Connection.h"
#include "common/db/PostgresLoginMaker.h"

#include "common/ini/Config.h"
#include "common/text/TextRoutines.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <functional>
#include <libpq-events.h>
#include <libpq-fe.h>
#include <poll.h>

namespace zendrik
{

namespace
{

// A text as an escape-string literal, which reads the same whatever the server's
// standard_conforming_strings says.
QString textLiteral(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("E'") + text + u'\'';
}

// The restricted login of a database is a role of its own (see grantReading).
bool readsAsOwnLogin(const ConnectionInfo &info)
{
    return info.isRestricted() && !info.database.isEmpty()
        && info.database.compare(kServerDatabase, Qt::CaseInsensitive) != 0;
}

bool schemaExists(QSqlDatabase &db, const QString &schema)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select count(*) from pg_namespace where nspname = ?"));
    q.addBindValue(AsciiLower(schema));
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

// Roles belong to the whole server, so the names of a schema's roles also carry the database
// that holds it; the hash keeps them within the server's 63 bytes for any schema name.
QString schemaRole(const char *kind, const QString &serverDatabase, const QString &schema)
{
    const QByteArray key = (AsciiLower(serverDatabase) + u'/' + AsciiLower(schema)).toUtf8();
    return QStringLiteral("zendrik%1_").arg(QLatin1String(kind))
        + QString::fromLatin1(
            QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex().left(16));
}

// The role that may read `schema` (it logs in nowhere) and the login that restricted
// connections to `schema` use: it reads the schema and, once its group is made, the group's
// other schema, and nothing else.
QString readerRole(const QString &serverDatabase, const QString &schema)
{
    return schemaRole("read", serverDatabase, schema);
}

QString readerLogin(const QString &serverDatabase, const QString &schema)
{
    return schemaRole("user", serverDatabase, schema);
}

QString serverDatabaseOf(const ConnectionInfo &info)
{
    PostgresDialect::Server server;
    PostgresDialect::parseDataSource(info.dataSource, server);
    return server.database;
}

bool roleExists(QSqlDatabase &db, const QString &role)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select count(*) from pg_roles where rolname = ?"));
    q.addBindValue(role);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

// `text` as a literal quoted by the server itself, so that nothing typed is ever pasted into a
// statement as it stands.
bool serverLiteral(QSqlDatabase &db, const QString &text, QString &literal, QString *error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select quote_literal(?)"));
    q.addBindValue(text);
    if (!q.exec() || !q.next())
        return FailWith(error, q.lastError().text());
    literal = q.value(0).toString();
    return true;
}

// Runs `work` on a connection of the server's own (no schema chosen) with `server`'s login.
bool withServer(const PostgresDialect &dialect, const ConnectionInfo &server,
    const std::function<bool(QSqlDatabase &)> &work, QString *error = nullptr)
{
    static QAtomicInteger<quint64> counter;
    const QString name = QStringLiteral("zendrik-pg-%1").arg(counter.fetchAndAddRelaxed(1));
    ConnectionInfo info = server;
    info.database.clear();
    info.attach.clear();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(dialect.driverName(), name);
        ok = db.isValid() && dialect.open(db, info, error) && work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A workstation that vanishes (power, network) says nothing to the server, which would keep its
// sessions, and every lock they hold, for hours. Each session asks the server, and libpq on
// this side, to probe a quiet connection after `idle` seconds, `count` times `interval` apart:
// a dead peer's session ends within a minute. Probes go only while nothing sent waits for its
// acknowledgement; data that does (a statement, its rows) is retransmitted for many minutes
// instead, so both ends also give up on data unacknowledged for as long as the probes take.
// Over a Unix socket there is nothing to probe and the settings do nothing.
struct Keepalives {
    int idle = 20;
    int interval = 10;
    int count = 3;
    int userTimeoutMs() const { return (idle + interval * count) * 1000; }
};

Keepalives keepalives()
{
    Keepalives k;
    // "idle,interval,count", for tests that cannot wait a minute.
    const QStringList given = qEnvironmentVariable("ZENDRIK_TEST_PG_KEEPALIVES").split(u',');
    if (given.size() == 3) {
        bool ok[3] = {};
        const Keepalives set { given[0].toInt(&ok[0]), given[1].toInt(&ok[1]),
            given[2].toInt(&ok[2]) };
        if (ok[0] && ok[1] && ok[2] && set.idle > 0 && set.interval > 0 && set.count > 0)
            k = set;
    }
    return k;
}

// A session of the program idle inside a transaction this long is ended by the server: no
// transaction of the program waits that long between its statements (a generation writes a
// stretch's rows right after computing them; a sampling chunk's rows right after its one
// history request), so such a session belongs to a program that hangs.
int idleInTransactionSeconds()
{
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("ZENDRIK_TEST_PG_IDLE_IN_TRANSACTION", &ok);
    return ok && given > 0 ? given : 120;
}

// Remembers on each session that a statement was given up at lock_timeout, whichever code ran
// it, for the work to end there instead of meeting the same wait again in its next steps; and
// that the server said it ends the session.
struct LockWaits {
    bool ranOut = false;
    bool ending = false;
};

int lockWaitEvents(PGEventId id, void *event, void *)
{
    switch (id) {
    case PGEVT_REGISTER: {
        auto *e = static_cast<PGEventRegister *>(event);
        PQsetInstanceData(e->conn, lockWaitEvents, new LockWaits);
        break;
    }
    case PGEVT_CONNDESTROY: {
        auto *e = static_cast<PGEventConnDestroy *>(event);
        delete static_cast<LockWaits *>(PQinstanceData(e->conn, lockWaitEvents));
        PQsetInstanceData(e->conn, lockWaitEvents, nullptr);
        break;
    }
    case PGEVT_RESULTCREATE: {
        auto *e = static_cast<PGEventResultCreate *>(event);
        const char *state = PQresultErrorField(e->result, PG_DIAG_SQLSTATE);
        // lock_not_available: lock_timeout ran out.
        if (state && qstrcmp(state, "55P03") == 0)
            if (auto *waits = static_cast<LockWaits *>(PQinstanceData(e->conn, lockWaitEvents)))
                waits->ranOut = true;
        break;
    }
    default:
        break;
    }
    return 1;
}

// A session the server ends while it sits idle is told so before the socket closes: the FATAL
// comes as a notice, and the session is known gone only once the close is read too, which may
// come later than the next statement.
void endingNotice(void *server, const PGresult *notice)
{
    const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0))
        if (auto *marks = static_cast<LockWaits *>(
                PQinstanceData(static_cast<PGconn *>(server), lockWaitEvents)))
            marks->ending = true;
}

} // namespace

bool PostgresDialect::parseDataSource(const QString &dataSource, Server &server)
{
    const QString text = dataSource.trimmed();
    const qsizetype slash = text.lastIndexOf(u'/');
    if (slash <= 0 || slash == text.size() - 1)
        return false;
    server.database = text.mid(slash + 1);
    QString host = text.left(slash);
    const qsizetype colon = host.lastIndexOf(u':');
    server.port = 5432;
    if (colon > host.lastIndexOf(u'/')) {
        bool ok = false;
        server.port = host.mid(colon + 1).toInt(&ok);
        if (!ok || server.port <= 0 || server.port > 65535)
            return false;
        host.truncate(colon);
    }
    server.host = host;
    return !host.isEmpty();
}

PGconn *PostgresHandle(const QSqlDriver *driver)
{
    const QVariant v = driver ? driver->handle() : QVariant();
    if (v.isValid()
        && (qstrcmp(v.typeName(), "pg_conn*") == 0 || qstrcmp(v.typeName(), "PGconn*") == 0))
        return *static_cast<PGconn *const *>(v.constData());
    return nullptr;
}

bool PostgresDialect::open(QSqlDatabase &db, const ConnectionInfo &info, QString *error) const
{
    Server server;
    if (!parseDataSource(info.dataSource, server))
        return FailWith(error,
            QStringLiteral("PostgreSQL server \"%1\" is not of the form host[:port]/database")
                .arg(info.dataSource));
    db.setHostName(server.host);
    db.setPort(server.port);
    db.setDatabaseName(server.database);
    db.setUserName(readsAsOwnLogin(info) ? readerLogin(server.database, info.database)
                                         : AsciiLower(info.userId));
    db.setPassword(info.password);
    const Keepalives k = keepalives();
    db.setConnectOptions(QStringLiteral("connect_timeout=10;keepalives=1;keepalives_idle=%1;"
                                        "keepalives_interval=%2;keepalives_count=%3;"
                                        "tcp_user_timeout=%4")
                             .arg(k.idle)
                             .arg(k.interval)
                             .arg(k.count)
                             .arg(k.userTimeoutMs()));
    if (!db.open())
        return FailWith(error, db.lastError().text());

    if (!readySession(db, info, false, error)) {
        db.close();
        return false;
    }
    return true;
}

bool PostgresDialect::keepsConnections(const ConnectionInfo &info) const
{
    // A restricted session runs what users typed, which may change its settings for good.
    return !info.isRestricted();
}

bool PostgresDialect::idleForKeeping(const QSqlDatabase &db) const
{
    PGconn *server = PostgresHandle(db.driver());
    return db.isOpen() && server && PQstatus(server) == CONNECTION_OK
        && PQtransactionStatus(server) == PQTRANS_IDLE;
}

bool PostgresDialect::sessionLost(const QSqlDatabase &db) const
{
    PGconn *server = PostgresHandle(db.driver());
    if (!server)
        return false;
    // A session between statements has nothing to say: what waits to be read is the server
    // ending it, or the error of a link that timed out. Read, it shows in the status. A
    // session with a statement under way (on another thread, or rows still coming) is left
    // to that statement.
    const PGTransactionStatusType state = PQtransactionStatus(server);
    if (state == PQTRANS_IDLE || state == PQTRANS_INTRANS || state == PQTRANS_INERROR) {
        for (int reads = 0; reads < 4 && PQstatus(server) == CONNECTION_OK; ++reads) {
            pollfd socket { PQsocket(server), POLLIN, 0 };
            if (socket.fd < 0 || ::poll(&socket, 1, 0) <= 0 || PQconsumeInput(server) == 0)
                break;
            while (PGnotify *notice = PQnotifies(server))
                PQfreemem(notice);
        }
    }
    const auto *marks = static_cast<LockWaits *>(PQinstanceData(server, lockWaitEvents));
    return PQstatus(server) != CONNECTION_OK || (marks && marks->ending);
}

bool PostgresDialect::inTransaction(const QSqlDatabase &db) const
{
    const PGconn *server = PostgresHandle(db.driver());
    if (!server || PQstatus(server) != CONNECTION_OK)
        return false;
    const PGTransactionStatusType state = PQtransactionStatus(server);
    return state == PQTRANS_INTRANS || state == PQTRANS_INERROR || state == PQTRANS_ACTIVE;
}

bool PostgresDialect::setLockWait(QSqlDatabase &db, int ms) const
{
    // A setting made inside a transaction goes with its rollback: told again once it ended.
    PGconn *server = PostgresHandle(db.driver());
    if (!server || PQtransactionStatus(server) != PQTRANS_IDLE)
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SET lock_timeout = %1").arg(ms));
}

bool PostgresDialect::lockWaitRanOut(const QSqlDatabase &db) const
{
    PGconn *server = PostgresHandle(db.driver());
    auto *waits
        = server ? static_cast<LockWaits *>(PQinstanceData(server, lockWaitEvents)) : nullptr;
    if (!waits || !waits->ranOut)
        return false;
    waits->ranOut = false;
    return true;
}

QString PostgresDialect::lockHolder(const QSqlDatabase &db, const ConnectionInfo &info) const
{
    // The wait is over by now: the holder is found by what it still holds on the group's
    // tables, the strongest lock first; a session that wrote or locked rows there (select for
    // update) and has not ended its transaction may hold the row that was waited for. Such a
    // session holds its transaction's number, which every login sees (pg_stat_activity hides
    // another login's transaction start). Asked on a session of its own, since
    // the one that waited may stand in a transaction the failure spoiled.
    PGconn *waited = PostgresHandle(db.driver());
    const int own = waited ? PQbackendPID(waited) : 0;
    QStringList schemas;
    for (const QString &schema : { info.database, info.attach })
        if (!schema.isEmpty())
            schemas << textLiteral(AsciiLower(schema));
    if (schemas.isEmpty())
        return {};
    QString said;
    withServer(*this, info, [&](QSqlDatabase &asking) {
        QSqlQuery q(asking);
        if (!q.exec(QStringLiteral(
                "select c.relname, l.pid, coalesce(a.usename, ''), coalesce(a.application_name, "
                "''), coalesce(host(a.client_addr), ''), l.mode from pg_locks l join pg_class c on "
                "c.oid = l.relation join pg_namespace n on n.oid = c.relnamespace left join "
                "pg_stat_activity a on a.pid = l.pid where l.granted and l.pid <> "
                "pg_backend_pid() and l.pid <> %1 and n.nspname in (%2) and c.relkind in "
                "('r', 'p') and l.mode <> 'AccessShareLock' and (l.mode not in "
                "('RowExclusiveLock', 'RowShareLock') or exists (select 1 from pg_locks x where "
                "x.pid = l.pid and x.locktype = 'transactionid')) order by case l.mode when "
                "'AccessExclusiveLock' then 0 when 'ExclusiveLock' then 1 when "
                "'ShareRowExclusiveLock' then 2 when 'ShareLock' then 3 when 'RowShareLock' then "
                "4 else 5 end, a.xact_start, l.pid limit 1")
                        .arg(own)
                        .arg(schemas.join(u','))))
            return true;
        if (!q.next())
            return true;
        QStringList who { QStringLiteral("进程 %1").arg(q.value(1).toString()) };
        if (!q.value(2).toString().isEmpty())
            who << QStringLiteral("登录 %1").arg(q.value(2).toString());
        if (!q.value(3).toString().isEmpty())
            who << QStringLiteral("程序 %1").arg(q.value(3).toString());
        if (!q.value(4).toString().isEmpty())
            who << QStringLiteral("来自 %1").arg(q.value(4).toString());
        const QString mode = q.value(5).toString();
        said = QStringLiteral("数据表%1%2被另一会话（%3）锁定")
                   .arg(q.value(0).toString(),
                       mode == QLatin1String("RowExclusiveLock")
                               || mode == QLatin1String("RowShareLock")
                           ? QStringLiteral("中的行")
                           : QString(),
                       who.join(QStringLiteral("，")));
        return true;
    });
    return said;
}

bool PostgresDialect::resume(QSqlDatabase &db, const ConnectionInfo &info) const
{
    if (!idleForKeeping(db))
        return false;
    // An idle session has nothing to say: anything waiting is the server ending it.
    pollfd socket { PQsocket(PostgresHandle(db.driver())), POLLIN, 0 };
    if (socket.fd < 0 || ::poll(&socket, 1, 0) != 0)
        return false;
    return readySession(db, info, true, nullptr);
}

// What every session gets before use: the schemas checked again (a kept session may outlive
// one), the search path, and the restricted login's limits.
bool PostgresDialect::readySession(
    QSqlDatabase &db, const ConnectionInfo &info, bool resumed, QString *error) const
{
    const bool restricted = readsAsOwnLogin(info);
    bool ok = true;
    if (!resumed) {
        const Keepalives k = keepalives();
        if (PGconn *server = PostgresHandle(db.driver());
            server && !PQinstanceData(server, lockWaitEvents)) {
            PQregisterEventProc(server, lockWaitEvents, "zendrik lock waits", nullptr);
            // Also keeps the server's notices off the standard error stream.
            PQsetNoticeReceiver(server, endingNotice, server);
        }
        // A session kept idle for the next step, or one that waits while the progress window
        // asks, is the program's own: a server's idle_session_timeout would end it under a
        // run, which no rerun mends.
        QString settings
            = QStringLiteral("SET client_min_messages TO warning; SET tcp_keepalives_idle = %1; "
                             "SET tcp_keepalives_interval = %2; SET tcp_keepalives_count = %3; "
                             "SET tcp_user_timeout = %4; SET idle_session_timeout = 0")
                  .arg(k.idle)
                  .arg(k.interval)
                  .arg(k.count)
                  .arg(k.userTimeoutMs());
        // A restricted login keeps the limit set on its role.
        if (!info.isRestricted())
            settings += QStringLiteral("; SET idle_in_transaction_session_timeout = %1")
                            .arg(qint64(idleInTransactionSeconds()) * 1000);
        ok = ExecOrFail(db, settings, error);
    }
    const bool serverOnly = info.database.isEmpty()
        || info.database.compare(kServerDatabase, Qt::CaseInsensitive) == 0;
    // A session of a database is told the wait with its search path, below.
    if (ok && serverOnly)
        ok = setLockWait(db, LockWaitMs());
    if (ok && serverOnly && info.isRestricted())
        ok = FailWith(error, QStringLiteral("%1 needs a database").arg(info.userId));
    if (ok && !serverOnly) {
        // One round trip: the path is set and the schemas looked up together; a session whose
        // schema is missing is closed by the caller, so the path it got does not matter.
        QStringList path;
        QStringList names;
        for (const QString &schema : { info.database, info.attach }) {
            if (schema.isEmpty())
                continue;
            path << quoteIdentifier(schema);
            names << textLiteral(AsciiLower(schema));
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select set_config('search_path', %1, false), "
                                   "set_config('lock_timeout', '%3', false), nspname from "
                                   "pg_namespace where nspname in (%2)")
                        .arg(textLiteral(path.join(u',')), names.join(u','),
                            QString::number(LockWaitMs())))) {
            ok = FailWith(error, q.lastError().text());
        } else {
            QStringList found;
            while (q.next())
                found << q.value(2).toString();
            for (const QString &schema : { info.database, info.attach }) {
                if (!schema.isEmpty() && !found.contains(AsciiLower(schema))) {
                    ok = FailWith(error, QStringLiteral("database %1 does not exist").arg(schema));
                    break;
                }
            }
        }
    }
    // The role's grants are what keeps the restricted login from writing; this only makes the
    // refusal come early and read the same everywhere.
    if (ok && restricted && !info.attach.isEmpty()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select has_schema_privilege(?, 'USAGE')"));
        q.addBindValue(AsciiLower(info.attach));
        if (!q.exec() || !q.next() || !q.value(0).toBool())
            ok = FailWith(error,
                QStringLiteral("受限登录不能读取数据库“%1”。请以管理员在数据组设置中对该数据组"
                               "执行“创建数据表”，以授予读取权限。")
                    .arg(info.attach));
    }
    if (ok && info.isRestricted())
        ok = ExecOrFail(
                 db, QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"), error)
            && ExecOrFail(db,
                QStringLiteral("SET statement_timeout = %1")
                    .arg(qint64(programconfig::statementTimeLimit()) * 1000),
                error);
    return ok;
}

bool PostgresDialect::serverNameValid(const QString &server) const
{
    Server parsed;
    return parseDataSource(server, parsed);
}

// A refused login and an unreachable server fail to open alike; the ping tells them apart.
bool PostgresDialect::serverAnswers(const ConnectionInfo &info) const
{
    Server server;
    if (!parseDataSource(info.dataSource, server))
        return false;
    const QByteArray host = server.host.toUtf8();
    const QByteArray port = QByteArray::number(server.port);
    const QByteArray database = server.database.toUtf8();
    const char *const keys[] = { "host", "port", "dbname", "connect_timeout", nullptr };
    const char *const values[]
        = { host.constData(), port.constData(), database.constData(), "10", nullptr };
    return PQpingParams(keys, values, 0) == PQPING_OK;
}

// The server keeps its files itself; a folder, when one is given, is not used.
bool PostgresDialect::databaseFolderValid(const ConnectionInfo &, const QString &) const
{
    return true;
}

bool PostgresDialect::databaseIsOnline(const ConnectionInfo &server, const QString &database) const
{
    return !database.isEmpty()
        && withServer(*this, server, [&](QSqlDatabase &db) { return schemaExists(db, database); });
}

bool PostgresDialect::databaseUserExists(
    const ConnectionInfo &server, const QString &database, const QString &user) const
{
    return withServer(*this, server, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select count(*) from pg_roles r join pg_namespace n on "
                                 "n.nspname = ? where r.rolname = ? "
                                 "and has_schema_privilege(r.oid, n.oid, 'USAGE')"));
        q.addBindValue(AsciiLower(database));
        q.addBindValue(user.compare(kRestrictedLogin, Qt::CaseInsensitive) == 0
                ? readerLogin(serverDatabaseOf(server), database)
                : AsciiLower(user));
        return q.exec() && q.next() && q.value(0).toInt() > 0;
    });
}

bool PostgresDialect::createDatabase(
    const ConnectionInfo &server, const QString &database, const QString &, QString *error) const
{
    if (database.trimmed().isEmpty())
        return FailWith(error, QStringLiteral("invalid database name \"%1\"").arg(database));
    return withServer(
        *this, server,
        [&](QSqlDatabase &db) {
            return ExecOrFail(
                db, QStringLiteral("CREATE SCHEMA ") + quoteIdentifier(database), error);
        },
        error);
}

bool PostgresDialect::grantReading(const ConnectionInfo &server, const QString &database,
    const QString &partner, const QString &password, QString *error) const
{
    const QString serverDatabase = serverDatabaseOf(server);
    return withServer(
        *this, server,
        [&](QSqlDatabase &db) {
            QStringList schemas { database };
            if (!partner.isEmpty() && AsciiLower(partner) != AsciiLower(database))
                schemas << partner;
            for (const QString &schema : schemas) {
                if (!schemaExists(db, schema))
                    return FailWith(error, QStringLiteral("数据库“%1”不存在。").arg(schema));
            }
            // All or nothing: a login made without its rights would outlive a failed making.
            if (!db.transaction())
                return FailWith(error, db.lastError().text());
            const auto failed = [&] {
                db.rollback();
                return false;
            };
            if (!CallPostgresLoginMaker(db, AsciiLower(database),
                    schemas.size() > 1 ? AsciiLower(partner) : QString(), password,
                    programconfig::statementTimeLimit(), error))
                return failed();
            // The schemas are this login's own: it grants reading them itself.
            for (const QString &schema : schemas) {
                const QString reader = readerRole(serverDatabase, schema);
                const QString name = quoteIdentifier(schema);
                if (!ExecOrFail(db,
                        QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(name, reader), error)
                    || !ExecOrFail(db,
                        QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2")
                            .arg(name, reader),
                        error)
                    || !ExecOrFail(db,
                        QStringLiteral("ALTER DEFAULT PRIVILEGES IN SCHEMA %1 GRANT SELECT ON "
                                       "TABLES TO %2")
                            .arg(name, reader),
                        error))
                    return failed();
            }
            return db.commit() || FailWith(error, db.lastError().text());
        },
        error);
}

bool PostgresDialect::setLoginPassword(const ConnectionInfo &server, const QString &login,
    const QStringList &databases, const QString &password, QString *error) const
{
    // A role without a password cannot log in at all.
    if (password.isEmpty())
        return FailWith(
            error, QStringLiteral("PostgreSQL 服务器上的登录名不能没有密码，请输入新密码！"));
    const bool restricted = login.compare(kRestrictedLogin, Qt::CaseInsensitive) == 0;
    const QString serverDatabase = serverDatabaseOf(server);
    return withServer(
        *this, server,
        [&](QSqlDatabase &db) {
            if (!db.transaction())
                return FailWith(error, db.lastError().text());
            bool ok = true;
            if (!restricted) {
                // Any login may change its own password, and this one may change no other.
                QString literal;
                ok = serverLiteral(db, password, literal, error)
                    && ExecOrFail(db,
                        QStringLiteral("ALTER ROLE %1 PASSWORD %2")
                            .arg(quoteIdentifier(login), literal),
                        error);
            }
            for (const QString &database : restricted ? databases : QStringList()) {
                if (!ok)
                    break;
                // Logins not made yet are made with the new password later.
                if (roleExists(db, readerLogin(serverDatabase, database))
                    && schemaExists(db, database))
                    ok = CallPostgresLoginMaker(db, AsciiLower(database), {}, password,
                        programconfig::statementTimeLimit(), error);
            }
            if (!ok) {
                db.rollback();
                return false;
            }
            return db.commit() || FailWith(error, db.lastError().text());
        },
        error);
}

bool PostgresDialect::installLoginMaker(const ConnectionInfo &serverAdmin, QString *error) const
{
    return withServer(
        *this, serverAdmin,
        [&](QSqlDatabase &db) {
            return InstallPostgresLoginMaker(db, AsciiLower(kAdminLogin), error);
        },
        error);
}

bool PostgresDialect::loginMakerInstalled(const ConnectionInfo &server) const
{
    return withServer(*this, server, [](QSqlDatabase &db) {
        return PostgresLoginMakerInstalled(db) && PostgresServerFunctionsClosed(db);
    });
}

bool PostgresDialect::databaseTracesExist(
    const ConnectionInfo &server, const QString &database, const QString &) const
{
    return databaseIsOnline(server, database);
}

// The restricted logins are made last and in one transaction (grantReading), so a failed
// making leaves none of them: the schema is all there is to take away.
bool PostgresDialect::dropUnfinishedDatabase(
    const ConnectionInfo &server, const QString &database, const QString &, QString *error) const
{
    if (database.trimmed().isEmpty())
        return true;
    return withServer(
        *this, server,
        [&](QSqlDatabase &db) {
            return ExecOrFail(db,
                QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(quoteIdentifier(database)),
                error);
        },
        error);
}

// Schemas have no files of their own, and the server's files are out of the client's reach.
QString PostgresDialect::databaseFileName(const ConnectionInfo &, const QString &) const
{
    return {};
}

bool PostgresDialect::serverFileExists(const ConnectionInfo &, const QString &, int) const
{
    return false;
}

bool PostgresDialect::useDatabase(
    QSqlDatabase &db, const ConnectionInfo &info, const QString &database, QString *error) const
{
    if (info.isRestricted())
        return FailWith(error, QStringLiteral("USE is not permitted to %1").arg(info.userId));
    if (!schemaExists(db, database))
        return FailWith(error, QStringLiteral("database %1 does not exist").arg(database));
    return ExecOrFail(db, QStringLiteral("SET search_path TO ") + quoteIdentifier(database), error);
}

QString PostgresDialect::quoteIdentifier(const QString &name) const
{
    QString quoted = storedName(name);
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString PostgresDialect::qualifiedTable(const QString &database, const QString &table) const
{
    return database.isEmpty() ? quoteIdentifier(table)
                              : quoteIdentifier(database) + u'.' + quoteIdentifier(table);
}

QString PostgresDialect::dateLiteral(const QDateTime &time) const
{
    return QStringLiteral("TIMESTAMP '") + SqlDateTimeText(time) + u'\'';
}

QString PostgresDialect::serverNow() const
{
    return QStringLiteral("select LOCALTIMESTAMP(0)");
}

QString PostgresDialect::identityColumn() const
{
    return QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
}

QString PostgresDialect::sameName(const QString &column) const
{
    return nameKey(column) + QStringLiteral(" = lower(Cast(? As Text) COLLATE ucs_basic)");
}

// ucs_basic folds ASCII letters only, like the keys' index expressions.
QString PostgresDialect::nameKey(const QString &column) const
{
    return QStringLiteral("lower(%1 COLLATE ucs_basic)").arg(column);
}

QString PostgresDialect::containsText(const QString &column) const
{
    return nameKey(column)
        + QStringLiteral(" like lower(Cast(? As Text) COLLATE ucs_basic) escape '\\'");
}

// Every name is quoted in its folded form, so the server keeps it folded.
QString PostgresDialect::storedName(const QString &name) const
{
    return AsciiLower(name);
}

// The driver gives a result column's type as the server's type number.
QString PostgresDialect::declaredType(const QSqlField &field) const
{
    switch (field.typeID()) {
    case 16:
        return QStringLiteral("boolean");
    case 20:
        return QStringLiteral("bigint");
    case 21:
        return QStringLiteral("smallint");
    case 23:
        return QStringLiteral("integer");
    case 25:
        return QStringLiteral("text");
    case 700:
        return QStringLiteral("real");
    case 701:
        return QStringLiteral("double precision");
    case 1042:
        return QStringLiteral("char");
    case 1043:
        return QStringLiteral("varchar");
    case 1114:
    case 1184:
        return QStringLiteral("timestamp");
    default:
        return {};
    }
}

// A bit column holds 0 and 1, as on SQLite, so that statements written for one engine compare
// and sum it alike on the other.
QString PostgresDialect::booleanType() const
{
    return QStringLiteral("SMALLINT");
}

// The program writes identifiers in square brackets; PostgreSQL quotes them in double quotes.
QString PostgresDialect::nativeSql(const QString &sql, QString *doubtful) const
{
    return PostgresBracketNames(sql, doubtful);
}

// VACUUM FULL gives a table's free pages back to the system. It needs the table to itself: one
// that another session holds is waited for briefly and then reported as in use.
bool PostgresDialect::shrink(QSqlDatabase &db, QString *error) const
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("Select table_schema, table_name From information_schema.tables "
                               "Where table_type = 'BASE TABLE' And table_schema = "
                               "current_schema")))
        return FailWith(error, q.lastError().text());
    QStringList tables;
    while (q.next())
        tables << qualifiedTable(q.value(0).toString(), q.value(1).toString());
    q.finish();
    if (!ExecOrFail(db, QStringLiteral("SET lock_timeout TO '5s'"), error))
        return false;
    bool ok = true;
    for (const QString &table : tables) {
        ok = ExecOrFail(db, QStringLiteral("VACUUM FULL ") + table, error);
        if (!ok)
            break;
    }
    // Back to the program's bound: the session may be kept and used again.
    setLockWait(db, LockWaitMs());
    return ok;
}

} // namespace zendrik
