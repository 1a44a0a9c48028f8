/*
 * Guards one group's data generation with a lock shared by every workstation. The constructor
 * turns the group id into a 64-bit key. acquire() calls tryOnce() every 200 ms until the lock is
 * taken, the wait runs out or stop is pressed. tryOnce() opens its own connection to the group's
 * main database, then takes either a server advisory lock or, for dialects that keep databases in
 * a folder, an flock on a file beside the database file. A thread-local set of held keys lets a
 * nested lock of the same group return at once and leave the release to the outer lock, which the
 * destructor carries out.
 */
#include "analysis/generation/GenerationLock.h"

#include "common/db/Dialect.h"
#include "common/seams/ProgressSink.h"
#include "core/Lookups.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupTables.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zendrik
{

namespace
{

// Used when the wait variable is unset, not a number or negative.
constexpr int kDefaultWaitSeconds = 300;

// The groups this thread holds, by lock key.
thread_local QSet<qint64> tHeld;
// The pause between attempts, so a 300-second wait makes roughly 1500 attempts.
constexpr int kPollMs = 200;

// The group id as the database compares names (ASCII letters folded), so that every
// workstation names the same lock whatever case its configuration spells.
QByteArray foldedGroup(const QString &group)
{
    // Only A to Z are folded, so "GroupA" and "groupa" share a key while other letters keep their
    // case.
    QString folded = group;
    for (QChar &c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return folded.toUtf8();
}

} // namespace

GroupGenerationLock::GroupGenerationLock(TDataModule_Data &data, const QString &group)
    : m_data(data)
    , m_group(group.isEmpty() ? data.session().groupId() : group)
{
    // The key is the digest's first 8 bytes read big-endian, so every workstation derives the same
    // key whatever its byte order.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayLiteral("zendrik report generation ") + foldedGroup(m_group),
        QCryptographicHash::Sha1);
    m_key = qFromBigEndian<qint64>(digest.constData());
}

GroupGenerationLock::~GroupGenerationLock()
{
    // A nested lock opened nothing and must leave the outer lock's entry in tHeld.
    if (m_nested)
        return;
    if (m_held)
        tHeld.remove(m_key);
#ifdef Q_OS_UNIX
    if (m_file >= 0)
        ::close(m_file); // frees the lock
#endif
    // A work that has ended sends nothing more: its server may be out of reach, and the
    // release would wait out the link's time-out once more. Ending the session frees the lock.
    if (m_held && m_connection && m_connection->isOpen() && !DbWorkEndedSoFar()) {
        QSqlQuery query = NewQuery(*m_connection);
        PrepareQuery(query, QStringLiteral(" Select pg_advisory_unlock(?)"), { m_key });
        query.exec();
    }
}

bool GroupGenerationLock::tryOnce(bool &taken)
{
    taken = false;
    if (!m_connection) {
        m_connection = std::make_unique<DbConnection>(
            m_data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2));
        m_connection->endSessionOnClose();
        if (!m_connection->open()) {
            m_error = QStringLiteral("无法连接数据组“%1”的主数据库：%2，请检查数据库服务器后重试。")
                          .arg(m_group, m_connection->lastError());
            return false;
        }
    }
    // The dialect picks the mechanism: a server advisory lock unless databases are files in a
    // folder.
    const Dialect &dialect = *m_connection->dialect();
    if (!dialect.keepsDatabasesInFolder()) {
        // A session lock: the server frees it when this connection ends, however it ends.
        QSqlQuery query = NewQuery(*m_connection);
        if (!PrepareQuery(query, QStringLiteral(" Select pg_try_advisory_lock(?)"), { m_key })
            || !query.exec() || !query.next()) {
            m_error = QStringLiteral("无法锁定数据组“%1”的数据生成：%2，请检查数据库服务器后重试。")
                          .arg(m_group, query.lastError().text());
            return false;
        }
        // False here means another session holds the key; the ask itself worked, so true is
        // returned and acquire keeps polling.
        taken = m_held = query.value(0).toBool();
        return true;
    }
#ifdef Q_OS_UNIX
    // The file is opened once, and each later poll retries flock on the same descriptor.
    if (m_file < 0) {
        const ConnectionInfo &info = m_connection->info();
        const QString database = dialect.databaseFileName(info, info.database);
        if (database.isEmpty()) {
            m_error = QStringLiteral(
                "无法锁定数据组“%1”的数据生成：找不到数据库文件%2，请检查数据组的设置。")
                          .arg(m_group, info.database);
            return false;
        }
        const QString path = database + u'-'
            + QString::fromLatin1(foldedGroup(m_group).toPercentEncoding())
            + QStringLiteral(".lock");
        // Checked before open, so only a file this call creates gets the database's permissions.
        const bool made = !QFile::exists(path);
        m_file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_file < 0) {
            m_error = QStringLiteral("无法锁定数据组“%1”的数据生成：%2：%3，请检查该文件夹的权限。")
                          .arg(m_group, path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // Whoever may write the database may take the lock.
        if (made)
            QFile::setPermissions(path, QFile::permissions(database));
    }
    // LOCK_NB returns at once instead of blocking, so acquire can keep the progress window live
    // between tries.
    if (::flock(m_file, LOCK_EX | LOCK_NB) == 0) {
        taken = m_held = true;
        return true;
    }
    // EWOULDBLOCK means another process holds the file: not an error, just not taken yet.
    if (errno == EWOULDBLOCK)
        return true;
    m_error = QStringLiteral("无法锁定数据组“%1”的数据生成：%2，请检查数据库所在的文件夹后重试。")
                  .arg(m_group, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
#else
    // On other systems the file dialect takes no lock at all and reports it as taken.
    taken = m_held = true;
    return true;
#endif
}

bool GroupGenerationLock::acquire(ProgressSink &progress)
{
    if (m_held || m_nested)
        return true;
    // The outer lock of this thread already holds the key, so this object holds nothing and frees
    // nothing.
    if (tHeld.contains(m_key)) {
        m_nested = true;
        return true;
    }
    bool ok = false;
    // A value of 0 allows one attempt: when it fails, elapsed >= 0 breaks the loop before any
    // label is shown.
    int seconds = qEnvironmentVariableIntValue("ZENDRIK_TEST_GENERATION_WAIT", &ok);
    if (!ok || seconds < 0)
        seconds = kDefaultWaitSeconds;
    QElapsedTimer waited;
    waited.start();
    bool labelled = false;
    for (;;) {
        bool taken = false;
        if (!tryOnce(taken))
            return false;
        // Updated only after a failed attempt has set the label, so it stays 0 when the first try
        // succeeds.
        if (labelled)
            m_waitedMs = waited.elapsed();
        if (taken) {
            tHeld.insert(m_key);
            // Only the object that really took the lock sets the longer row-lock waits, and they
            // last as long as it does.
            m_longWaits.emplace();
            return true;
        }
        // The time limit is checked before the label, pump and sleep, so a loop that runs out ends
        // without one more pause.
        if (waited.elapsed() >= qint64(seconds) * 1000)
            break;
        if (!labelled) {
            progress.setLabel(
                QStringLiteral("另一工作站正在生成数据组“%1”的数据，正在等待...").arg(m_group));
            labelled = true;
        }
        progress.pump();
        // The stop button returns false with m_error left empty.
        if (progress.stopRequested())
            return false;
        QThread::msleep(kPollMs);
    }
    m_error = QStringLiteral("另一工作站正在生成数据组“%1”的数据，已等待%2秒：请等它完成后再生成。")
                  .arg(m_group)
                  .arg(seconds);
    return false;
}

} // namespace zendrik
