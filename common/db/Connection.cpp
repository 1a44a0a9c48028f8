#include "common/db/Connection.h"

#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QThread>
#include <unistd.h>
#include <vector>

namespace zendrik
{

namespace
{

QString uniqueConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zendrik-db-%1").arg(counter.fetchAndAddRelaxed(1));
}

void removeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Idle sessions of one thread (a QtSql connection belongs to the thread that made it), keyed by
// the connection string they were opened with, password included, so a session is only handed
// to the login that made it.
class KeptSessions
{
public:
    ~KeptSessions() { clear(); }

    void keep(const QString &key, const QString &name)
    {
        dropStale();
        m_owner = ::getpid();
        if (m_idle.size() >= kMost) {
            removeConnection(m_idle.front().name);
            m_idle.erase(m_idle.begin());
        }
        QElapsedTimer since;
        since.start();
        m_idle.push_back({ key, name, since });
        if (!m_cleanupAdded && QCoreApplication::instance()
            && QCoreApplication::instance()->thread() == QThread::currentThread()) {
            // The application's thread outlives the drivers otherwise.
            qAddPostRoutine(CloseKeptConnections);
            m_cleanupAdded = true;
        }
    }
    // The most recently kept session for `key`, taken out; empty when there is none.
    QString take(const QString &key)
    {
        dropStale();
        for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
            if (it->key == key) {
                const QString name = it->name;
                m_idle.erase(std::next(it).base());
                return name;
            }
        }
        return {};
    }
    void clear()
    {
        dropStale();
        for (const Idle &idle : m_idle)
            removeConnection(idle.name);
        m_idle.clear();
    }

private:
    // Bounds what a workstation holds on the server when it is left open.
    static constexpr size_t kMost = 8;
    static constexpr qint64 kIdleMs = 60'000;
    struct Idle {
        QString key;
        QString name;
        QElapsedTimer since;
    };
    void dropStale()
    {
        if (m_owner != ::getpid()) {
            // A forked child shares the parent's sockets: it must neither use nor end them.
            m_idle.clear();
            m_owner = ::getpid();
        }
        while (!m_idle.empty() && m_idle.front().since.hasExpired(kIdleMs)) {
            removeConnection(m_idle.front().name);
            m_idle.erase(m_idle.begin());
        }
    }
    std::vector<Idle> m_idle;
    pid_t m_owner = 0;
    bool m_cleanupAdded = false;
};

thread_local KeptSessions tKept;
thread_local int tLockWaitMs = WindowLockWaitMs();

QString lostReason(const ConnectionInfo &info)
{
    return QStringLiteral("与%1的连接已断开，本次运行已在此中止，其后的数据没有写入；请确认数据库"
                          "服务器可以访问后重新运行。")
        .arg(DatabasePlaceText(info));
}

QString transactionEndedReason(const ConnectionInfo &info, const QString &engineText)
{
    const QString why = engineText.simplified();
    return QStringLiteral("数据库“%1”（%2）自行结束了正在写入的事务%3，本次运行已在此中止，其后的"
                          "数据没有写入；请检查磁盘空间和数据库文件后重新运行。")
        .arg(info.database, DatabasePlaceText(info),
            why.isEmpty() ? QString() : QStringLiteral("（%1）").arg(why));
}

QString lockWaitReason(const ConnectionInfo &info, const QString &holder, bool waited = true)
{
    QString what = holder;
    if (what.isEmpty()) {
        QStringList databases;
        for (const QString &database : { info.database, info.attach })
            if (!database.isEmpty())
                databases << QStringLiteral("“%1”").arg(database);
        what = QStringLiteral("数据库%1（%2）中要写入或读取的数据被另一会话锁定")
                   .arg(databases.join(QStringLiteral("或")), DatabasePlaceText(info));
    }
    const QString rest = QStringLiteral("本次运行已在此中止，其后的数据没有写入；请等占用它的工作站"
                                        "或程序结束（或在服务器上结束该会话）后重新运行。");
    if (!waited)
        return QStringLiteral("%1，无法写入，%2").arg(what, rest);
    return QStringLiteral("%1，等待%2秒后仍未释放，%3")
        .arg(what)
        .arg(qMax(1, LockWaitMs() / 1000))
        .arg(rest);
}

} // namespace

struct DbWorkState {
    bool ended = false;
    bool closed = false; // the work is over: its sessions are anybody's again
    bool lost = false; // ended for a lost session
    QString reason;
    QHash<QString, ConnectionInfo> sessions; // the work's open sessions, by connection name
    // Every session the work has used, also those it let go to be kept for reuse: one of them
    // found lost when it is taken up again went while the work stood.
    QSet<QString> used;

    void end(const QString &why)
    {
        if (!ended) {
            ended = true;
            reason = why;
        }
    }
    void endForLoss(const ConnectionInfo &info)
    {
        if (!ended)
            lost = true;
        end(lostReason(info));
    }
    bool check()
    {
        if (ended)
            return true;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            const QSqlDatabase db = QSqlDatabase::database(it.key(), false);
            const Dialect *dialect = DialectForDriver(db.driver());
            if (dialect && dialect->sessionLost(db)) {
                endForLoss(it.value());
                return true;
            }
            if (dialect && noteLockWait(*dialect, db, it.value()))
                return true;
        }
        return false;
    }
    // A statement of the session gave up waiting: the next steps would wait as long again.
    bool noteLockWait(const Dialect &dialect, const QSqlDatabase &db, const ConnectionInfo &info)
    {
        if (!dialect.lockWaitRanOut(db))
            return false;
        end(lockWaitReason(info, dialect.lockHolder(db, info)));
        return true;
    }
};

namespace
{

thread_local std::shared_ptr<DbWorkState> tWork;

} // namespace

DbWork::DbWork()
{
    if (!tWork) {
        tWork = std::make_shared<DbWorkState>();
        m_outer = true;
    }
    m_state = tWork;
}

DbWork::~DbWork()
{
    if (m_outer) {
        m_state->closed = true;
        m_state->sessions.clear();
        tWork.reset();
    }
}

bool DbWork::ended() const
{
    return m_state->check();
}

bool DbWork::endedSoFar() const
{
    return m_state->ended;
}

QString DbWork::endReason() const
{
    return m_state->reason;
}

bool DbWork::sessionLost() const
{
    return m_state->lost;
}

bool DbWorkEnded()
{
    return tWork && tWork->check();
}

bool DbWorkEndedSoFar()
{
    return tWork && tWork->ended;
}

void EndDbWork(const QString &why)
{
    if (tWork && !tWork->closed)
        tWork->end(why);
}

QString DbWorkEndReason()
{
    return tWork && tWork->check() ? tWork->reason : QString();
}

int LockWaitMs()
{
    return tLockWaitMs;
}

int WorkLockWaitMs()
{
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("ZENDRIK_TEST_LOCK_WAIT_MS", &ok);
    return ok && given > 0 ? given : kWorkLockWaitMs;
}

int WindowLockWaitMs()
{
    return qBound(1, WorkLockWaitMs() / 6, kWindowLockWaitMs);
}

LongLockWaits::LongLockWaits()
    : m_saved(tLockWaitMs)
{
    tLockWaitMs = WorkLockWaitMs();
}

LongLockWaits::~LongLockWaits()
{
    tLockWaitMs = m_saved;
}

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
    releaseLostSessions();
}

DbConnection::DbConnection(DbConnection &&other) noexcept
    : m_connectionString(std::move(other.m_connectionString))
    , m_name(std::move(other.m_name))
    , m_info(std::move(other.m_info))
    , m_dialect(other.m_dialect)
    , m_lastError(std::move(other.m_lastError))
    , m_keepable(other.m_keepable)
    , m_lockWaitMs(other.m_lockWaitMs)
    , m_lost(other.m_lost)
    , m_lostSessions(std::move(other.m_lostSessions))
    , m_work(std::move(other.m_work))
{
    other.m_name.clear();
    other.m_lostSessions.clear();
}

DbConnection &DbConnection::operator=(DbConnection &&other) noexcept
{
    if (this != &other) {
        release();
        releaseLostSessions();
        m_connectionString = std::move(other.m_connectionString);
        m_name = std::move(other.m_name);
        m_info = std::move(other.m_info);
        m_dialect = other.m_dialect;
        m_lastError = std::move(other.m_lastError);
        m_keepable = other.m_keepable;
        m_lockWaitMs = other.m_lockWaitMs;
        m_lost = other.m_lost;
        m_lostSessions = std::move(other.m_lostSessions);
        m_work = std::move(other.m_work);
        other.m_name.clear();
        other.m_lostSessions.clear();
    }
    return *this;
}

void DbConnection::setConnectionString(const QString &connectionString)
{
    release();
    releaseLostSessions();
    m_connectionString = connectionString;
}

bool DbConnection::open()
{
    const std::shared_ptr<DbWorkState> work = tWork;
    // Also when this session is the work's and lost: the check sees it.
    if (work && work->check()) {
        m_lastError = work->reason;
        return false;
    }
    // Held idle, outside any transaction, until the server's word that it ended it was read
    // here: the session held nothing.
    const bool idle = !m_name.isEmpty() && m_dialect && m_dialect->idleForKeeping(database());
    if (!m_name.isEmpty() && m_dialect && m_dialect->sessionLost(database())) {
        // Lost before the work took it up, while it sat idle between works (the
        // configuration's, held since start-up), or after a work that said so: nothing of it
        // is missed, and a new session takes its place now.
        const bool told = work || idle || (m_work && m_work->closed && m_work->ended);
        if (!told)
            m_lastError = StatementFailureText(*this, database().lastError());
        if (m_work && !m_work->closed)
            m_work->sessions.remove(m_name);
        m_lostSessions << m_name;
        m_name.clear();
        m_lost = !told;
        if (!told)
            return false;
    }
    if (isOpen() && stillThere()) {
        joinWork();
        return true;
    }
    release();
    m_lastError.clear();
    if (m_connectionString.isEmpty()) {
        // A group's string is empty also when its row could not be read or is gone.
        m_lastError = EmptyConnectionReason().isEmpty()
            ? QStringLiteral("未设置数据库连接，请在系统配置中设置数据库！")
            : EmptyConnectionReason();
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
    if (m_keepable && m_dialect->keepsConnections(m_info)) {
        for (QString name = tKept.take(m_connectionString); !name.isEmpty();
             name = tKept.take(m_connectionString)) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (m_dialect->resume(db, m_info)) {
                m_name = name;
                m_lockWaitMs = LockWaitMs();
                m_lost = false;
                joinWork();
                return true;
            }
            // A session of this work that went while it was kept: the work has lost it, and a
            // new one would carry on beside what the server undid.
            const bool workLost = work && work->used.contains(name) && m_dialect->sessionLost(db);
            db = QSqlDatabase();
            removeConnection(name);
            if (workLost) {
                work->endForLoss(m_info);
                m_lastError = work->reason;
                return false;
            }
        }
    }
    m_name = uniqueConnectionName();
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect->driverName(), m_name);
        ok = db.isValid() && m_dialect->open(db, m_info, &m_lastError);
        if (!db.isValid())
            m_lastError = db.lastError().text();
        if (!ok && !IsProgramSentence(m_lastError))
            m_lastError = OpenFailureText(m_info, m_lastError, !db.isOpenError());
        if (ok)
            QuietServerNotices(db);
    }
    if (!ok) {
        release();
    } else {
        m_lockWaitMs = LockWaitMs();
        m_lost = false;
        joinWork();
    }
    return ok;
}

bool DbConnection::stillThere()
{
    if (!tWork || m_work == tWork || !m_dialect || !m_dialect->keepsConnections(m_info))
        return true;
    // A session held open since an earlier work (a window's, the configuration's) may have been
    // ended by the server meanwhile, before the message of it reached this side: a round trip
    // now, as a kept session gets, replaces it before the work sends anything on it.
    QSqlDatabase db = database();
    if (m_dialect->resume(db, m_info)) {
        m_lockWaitMs = LockWaitMs();
        return true;
    }
    if (m_dialect->inTransaction(db))
        return true; // not idle: left to the caller, whose transaction it is
    if (m_work && !m_work->closed)
        m_work->sessions.remove(m_name);
    m_lostSessions << m_name;
    m_name.clear();
    return false;
}

void DbConnection::joinWork()
{
    if (!tWork || m_name.isEmpty())
        return;
    if (m_work != tWork) {
        if (m_work && !m_work->closed)
            m_work->sessions.remove(m_name);
        m_work = tWork;
        // What a window's statement met before is not the work's.
        if (m_dialect)
            m_dialect->lockWaitRanOut(database());
    }
    m_work->sessions.insert(m_name, m_info);
    m_work->used.insert(m_name);
}

bool DbConnection::endWorkForLoss() const
{
    if (!m_work || m_work->closed)
        return false;
    m_work->endForLoss(m_info);
    return true;
}

bool DbConnection::transactionEnded(const QString &engineText)
{
    if (sessionLost())
        return true;
    // Another connection holds what the statement needed: the work's next steps would meet it
    // too.
    if (m_work && !m_work->closed && m_dialect && !m_name.isEmpty()) {
        // SQLite refuses at once, without waiting, to write in a transaction that has read.
        if (!m_work->noteLockWait(*m_dialect, database(), m_info)
            && engineText.contains(QLatin1String("database is locked")))
            m_work->end(lockWaitReason(m_info, m_dialect->lockHolder(database(), m_info), false));
    }
    if (!m_name.isEmpty() && m_dialect && m_dialect->inTransaction(database()))
        return false;
    if (m_work && !m_work->closed)
        m_work->end(transactionEndedReason(m_info, engineText));
    return true;
}

bool DbConnection::isOpen() const
{
    return !m_name.isEmpty() && QSqlDatabase::database(m_name, false).isOpen();
}

bool DbConnection::sessionLost() const
{
    const bool lost
        = m_lost || (!m_name.isEmpty() && m_dialect && m_dialect->sessionLost(database()));
    if (lost)
        endWorkForLoss();
    return lost;
}

void DbConnection::close()
{
    release();
    releaseLostSessions();
}

QSqlDatabase DbConnection::database() const
{
    return m_name.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(m_name, false);
}

void DbConnection::release()
{
    if (m_name.isEmpty())
        return;
    if (m_work && !m_work->closed) {
        // A session the work used that went meanwhile ends the work, also when nothing more
        // runs on it; so does a wait on it that ran out.
        if (m_dialect && m_dialect->sessionLost(database()))
            endWorkForLoss();
        else if (m_dialect)
            m_work->noteLockWait(*m_dialect, database(), m_info);
        m_work->sessions.remove(m_name);
    }
    if (m_keepable && m_dialect && m_dialect->keepsConnections(m_info)
        && m_dialect->idleForKeeping(QSqlDatabase::database(m_name, false)))
        tKept.keep(m_connectionString, m_name);
    else
        removeConnection(m_name);
    m_name.clear();
}

void DbConnection::releaseLostSessions()
{
    for (const QString &lost : std::as_const(m_lostSessions))
        removeConnection(lost);
    m_lostSessions.clear();
    m_lost = false;
}

void CloseKeptConnections()
{
    tKept.clear();
}

void DbConnection::followLockWait()
{
    if (m_dialect && m_lockWaitMs != LockWaitMs() && isOpen()) {
        QSqlDatabase db = database();
        if (m_dialect->setLockWait(db, LockWaitMs()))
            m_lockWaitMs = LockWaitMs();
    }
}

QSqlQuery NewQuery(DbConnection &connection)
{
    if (!connection.open())
        return FailedOpenQuery(connection.lastError());
    // A session opened for a window and used on by a generation, or the other way round.
    connection.followLockWait();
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
