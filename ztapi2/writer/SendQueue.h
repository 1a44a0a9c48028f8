#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/writer/ValueRecord.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Dravon
{
class ZTConnection;
}

namespace Dravon::writer
{

// The records of one zt_writer_send, with the value type they were sent as. A batch keeps its
// own type rather than taking the latest send's: the server converts each value to the type
// it is written with, so a batch of int32 counts written as int16 or as digital, after another
// thread's send of that type, would store other numbers than the caller gave.
struct ValueBatch {
    std::vector<ValueRecord> records;
    int valueType = 4;
};
using BatchQueue = std::deque<std::unique_ptr<ValueBatch>>;

// Batches handed over by the caller, oldest first, taken either by the realtime sender or by
// the cache task.
class ZT_INTERNAL_API SendQueue
{
public:
    explicit SendQueue(ZTConnection *owner)
        : owner_(owner)
    {
    }

    // Appends the batch and notes the caller's fields of this send, until releaseCaller().
    void push(std::unique_ptr<ValueBatch> batch, int *errors, int count, int valueType);
    // The send has returned: its error array is the caller's again.
    void releaseCaller();
    BatchQueue takeAll();
    // Appends what could not be sent, in order, behind what is queued. Part of it may have
    // reached the server: it is stored, never sent as realtime again.
    void putBack(BatchQueue &&batches);
    // Batches put back are queued and not yet taken for storing.
    bool awaitingStorage() const;
    bool empty() const;
    // The error array of the send in progress when the batch is the one it handed over, else
    // null: a caller's array is filled during its own call only.
    int *callerErrors(const ValueBatch *batch) const;
    int valueType() const;
    ZTConnection *owner() const { return owner_; }
    // Held by the realtime sender from its look at the network until its failed values are
    // back in the queue, and by a reconnect for its last look at the queue and the switch to
    // connected: values put back are then always seen, never sent as realtime again.
    std::mutex &sending() { return sending_; }

private:
    std::mutex sending_;
    mutable std::mutex mutex_;
    BatchQueue batches_;
    bool putBack_ = false;
    int *callerErrors_ = nullptr;
    const ValueBatch *callerBatch_ = nullptr;
    int valueType_ = 4;
    ZTConnection *const owner_;
};

} // namespace Dravon::writer
