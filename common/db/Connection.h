#pragma once

#include "common/db/ConnectionString.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace zendrik
{

class Dialect;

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
    bool sessionLost() const;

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

    QString m_connectionString;
    QString m_name;
    ConnectionInfo m_info;
    const Dialect *m_dialect = nullptr;
    QString m_lastError;
    bool m_keepable = true;
    int m_lockWaitMs = -1; // what the session was told; -1 unknown
    bool m_lost = false; // a lost session was set aside and no new one opened since
    QStringList m_lostSessions; // set aside until close()
};

// How long a statement of this thread waits for a row or table that another session holds
// before it is given up: kWindowLockWaitMs, unless a LongLockWaits scope is open. Several
// workstations share one server, so a window never waits without bound on another's lock.
inline constexpr int kWindowLockWaitMs = 5000;
int LockWaitMs();
// The waits of a job that may wait for others as long as they hold what it needs (a
// generation that holds its group's lock): no bound of the program's own.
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
