#pragma once

#include "common/db/Connection.h"

#include <QString>
#include <memory>
#include <optional>

namespace zendrik
{

class ProgressSink;
class TDataModule_Data;

// The right to generate one group's data, held by one process at a time on every
// workstation (its report generation and its over-limit retrieval): on PostgreSQL an advisory lock
// of the group's main database, with SQLite a lock on a file beside the database file. The system
// frees it when the holder ends, killed or not.
class GroupGenerationLock
{
public:
    GroupGenerationLock(TDataModule_Data &data, const QString &group);
    ~GroupGenerationLock();
    GroupGenerationLock(const GroupGenerationLock &) = delete;
    GroupGenerationLock &operator=(const GroupGenerationLock &) = delete;

    // Waits while another holds the group (up to ZENDRIK_TEST_GENERATION_WAIT seconds, 300 without
    // it), the progress window live; false, with error(), when the wait ran out, the stop
    // button ended it or the lock could not be asked for. True at once where an outer lock of
    // this thread holds the group already (a run that does several jobs of the group waits
    // once). While held, this thread's statements wait for rows others hold up to
    // kWorkLockWaitMs (LongLockWaits); a wait that runs out ends the group's work.
    bool acquire(ProgressSink &progress);
    QString error() const { return m_error; }
    // How long acquire() waited for another holder; 0 when it found the group free at once.
    qint64 waitedMs() const { return m_waitedMs; }

private:
    bool tryOnce(bool &taken);

    TDataModule_Data &m_data;
    QString m_group;
    QString m_error;
    std::unique_ptr<DbConnection> m_connection;
    qint64 m_key = 0;
    int m_file = -1;
    bool m_held = false;
    bool m_nested = false; // an outer lock holds the group
    qint64 m_waitedMs = 0;
    std::optional<LongLockWaits> m_longWaits;
};

} // namespace zendrik
