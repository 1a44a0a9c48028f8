#pragma once

#include "common/db/ConnectionString.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

namespace zendrik
{

class Dialect;
struct DbWorkState;

// One database connection made from a connection string. It owns its QtSql connection name
// and removes it when destroyed; queries made on it must not outlive it. Where logging in is
// dear (a server), an idle session is kept a while for the next open() of the same connection
// string in the same thread, as the platform's own connection pooling did.
class DbConnection
{
public:
    DbConnection();
    explicit DbConnection(const QString &connectionString);
    ~DbConnection();
    DbConnection(DbConnection &&other) noexcept;
    DbConnection &operator=(DbConnection &&other) noexcept;
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    QString connectionString() const { return m_connectionString; }
    // Closes the connection first.
    void setConnectionString(const QString &connectionString);

    // False, with lastError(), for a bad string, an unknown engine or a missing database.
    bool open();
    bool isOpen() const;
    void close();
    // The session that open() made is gone (the server or the network ended it). Nothing more
    // runs on it: the next open() fails, saying so, since a new session in its place would lack
    // what the old one held (a transaction); the open() after that makes a new session, so that
    // a window works again once the server is back. Until close() the old driver stays, and
    // queries still held on it (a prepared insert) fail instead of using a driver that is gone.
    // Inside a DbWork the first open() of a connection whose session was lost before the work
    // took it up makes a new session at once (the work held nothing on it), while a session
    // the work used that is lost ends the work. Outside a work too, a session the server ended
    // while it sat idle outside a transaction held nothing: the next open() replaces it at once.
    bool sessionLost() const;
    // For a caller that began a transaction on this connection and met a failed statement:
    // true when the transaction is no more, because the session is lost or the engine ended
    // it by itself (SQLite does at a full disk, an I/O error, lack of memory, a RAISE(ROLLBACK)),
    // so that what the caller writes next would not join it. Ends the DbWork the connection
    // belongs to; `engineText`, the failed statement's error, goes into its reason.
    bool transactionEnded(const QString &engineText = {});

    QSqlDatabase database() const;
    const ConnectionInfo &info() const { return m_info; }
    // Set by every open() that succeeds.
    const Dialect *dialect() const { return m_dialect; }
    QString lastError() const { return m_lastError; }
    // The session ends when this object lets it go, instead of being kept for the next open()
    // (for one that holds something of the session's own, such as a lock).
    void endSessionOnClose() { m_keepable = false; }
    // Tells the session LockWaitMs() when it was told another (NewQuery does it).
    void followLockWait();

private:
    void release();
    void releaseLostSessions();
    // Ties the open session to the DbWork of this thread, if any.
    void joinWork();
    // The session is lost: ends the work it belongs to; true when it belonged to one.
    bool endWorkForLoss() const;
    // The open session belongs to no work yet: false when it went meanwhile or no longer fits
    // (then it is set aside, as one lost before the work took it up).
    bool stillThere();

    QString m_connectionString;
    QString m_name;
    ConnectionInfo m_info;
    const Dialect *m_dialect = nullptr;
    QString m_lastError;
    bool m_keepable = true;
    int m_lockWaitMs = -1; // what the session was told; -1 unknown
    bool m_lost = false; // a lost session was set aside and no new one opened since
    QStringList m_lostSessions; // set aside until close()
    std::shared_ptr<DbWorkState> m_work; // the work the session was used in last
};

// The database work of one job on a group: a report generation with its sampling and state
// alarms, an over-limit retrieval, a competition generation, a run-period retrieval, or the
// unattended run's share of one group. While a DbWork lives on a thread, every DbConnection
// opened or used there (open(), and so NewQuery) belongs to it. Once a session of the work is
// lost (the server ended it, the link timed out; the one holding the group's generation lock
// too) or the engine ended one of its transactions by itself, the work has ended: nothing more
// is to be written in it, every open() on the thread fails with endReason() instead of making
// a new session, and the work's steps stop as they stop for the stop button. Reconnecting is
// for what comes after the work (the next thing a person asks). A DbWork made while another
// lives on the thread joins that one: they end together.
class DbWork
{
public:
    DbWork();
    ~DbWork();
    DbWork(const DbWork &) = delete;
    DbWork &operator=(const DbWork &) = delete;

    // Whether the work has ended. Looks at the work's open sessions first, without a round trip
    // to the server: a session the server ended while it was idle (the lock's) is seen too.
    // Between statements only: not while one of the work runs on another thread (a user
    // statement does, while the stop button is asked), whose session it would touch.
    bool ended() const;
    // What the work has found so far, without looking at its sessions: for the stop button.
    bool endedSoFar() const;
    // Why, in one sentence for the user that names the server (or the data folder) and says to
    // run again; empty while the work has not been found ended.
    QString endReason() const;
    // Whether it ended because a session was lost (not for a transaction or a wait).
    bool sessionLost() const;

private:
    std::shared_ptr<DbWorkState> m_state;
    bool m_outer = false; // made the work; the others joined it
};

// The same for the DbWork of this thread (and between statements too): false and empty when
// none lives.
bool DbWorkEnded();
QString DbWorkEndReason();
// Whether the DbWork of this thread was found ended, without looking at its sessions: safe
// while a statement of the work runs on another thread.
bool DbWorkEndedSoFar();
// Ends the DbWork of this thread, if one lives, for a cause outside its sessions (the
// real-time server lost): its steps stop where they stand and the job says `why` once, as for
// a lost session. The first reason stays.
void EndDbWork(const QString &why);

// How long a statement of this thread waits for a row or table that another session holds
// (on SQLite, a file another connection writes) before it is given up: WindowLockWaitMs(),
// unless a LongLockWaits scope is open. Several workstations share one server, so nothing
// waits without bound on another's lock. Inside a DbWork a wait that runs out ends the work,
// with a reason that names what was waited for and, where the server tells, who holds it.
inline constexpr int kWindowLockWaitMs = 5000;
inline constexpr int kWorkLockWaitMs = 30000;
int LockWaitMs();
// kWorkLockWaitMs and kWindowLockWaitMs, unless tests shorten them: ZENDRIK_TEST_LOCK_WAIT_MS
// sets the work's bound, and a window's becomes a sixth of it (at most kWindowLockWaitMs).
int WorkLockWaitMs();
int WindowLockWaitMs();
// The waits of a job that may wait for others while they finish what they hold (a generation
// that holds its group's lock waits for a window's save): WorkLockWaitMs().
class LongLockWaits
{
public:
    LongLockWaits();
    ~LongLockWaits();
    LongLockWaits(const LongLockWaits &) = delete;
    LongLockWaits &operator=(const LongLockWaits &) = delete;

private:
    int m_saved;
};

// Ends the sessions this thread keeps for reuse (see Dialect::keepsConnections).
void CloseKeptConnections();

using SqlParams = QVariantList;

// A forward-only query on the connection, opened first when needed. Values go through
// SqlParams and '?' markers only; a ":Name" left outside quotes fails as an unbound value.
QSqlQuery NewQuery(DbConnection &connection);

// Prepares `sql` on `query` and binds `params` in order; a QDateTime is bound as its text form.
bool PrepareQuery(QSqlQuery &query, const QString &sql, const SqlParams &params = {});
// A value as it is stored: a date-time as "yyyy-MM-dd hh:mm:ss" text, a date as "yyyy-MM-dd",
// a boolean as 0 or 1 (null stays null). Every bound value and every row a model writes goes
// through it.
QVariant BindableValue(const QVariant &value);
// Binds `params` in order to a prepared query, as PrepareQuery does: a statement prepared once
// runs again with new values.
void BindParams(QSqlQuery &query, const SqlParams &params);
// Runs `sql` on `query` in the engine's own quoting of identifiers.
bool ExecQuery(QSqlQuery &query, const QString &sql);

} // namespace zendrik
