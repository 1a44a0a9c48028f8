/*
 * Keeps a mutex-guarded, oldest-first queue of value batches. push also notes the current caller's
 * error array, and releaseCaller forgets it. takeAll empties the queue in one swap and clears the
 * put-back flag. putBack sets that flag when it appends anything, and awaitingStorage reports it
 * until the next takeAll.
 */
#include "ztapi2/writer/SendQueue.h"

namespace Dravon::writer
{

void SendQueue::push(std::unique_ptr<ValueBatch> batch, int *errors, int count, int valueType)
{
    std::lock_guard lock(mutex_);
    // The array is noted only when count matches the batch size. For example, count 5 with a
    // 4-record batch notes none, so callerErrors returns null.
    callerBatch_
        = errors != nullptr && size_t(count) == batch->records.size() ? batch.get() : nullptr;
    callerErrors_ = callerBatch_ != nullptr ? errors : nullptr;
    batches_.push_back(std::move(batch));
    valueType_ = valueType;
}

void SendQueue::releaseCaller()
{
    std::lock_guard lock(mutex_);
    callerErrors_ = nullptr;
    callerBatch_ = nullptr;
}

BatchQueue SendQueue::takeAll()
{
    std::lock_guard lock(mutex_);
    BatchQueue taken;
    taken.swap(batches_);
    putBack_ = false;
    return taken;
}

void SendQueue::putBack(BatchQueue &&batches)
{
    std::lock_guard lock(mutex_);
    putBack_ = putBack_ || !batches.empty();
    for (auto &b : batches)
        batches_.push_back(std::move(b));
    batches.clear();
}

bool SendQueue::awaitingStorage() const
{
    std::lock_guard lock(mutex_);
    return putBack_;
}

bool SendQueue::empty() const
{
    std::lock_guard lock(mutex_);
    return batches_.empty();
}

int *SendQueue::callerErrors(const ValueBatch *batch) const
{
    std::lock_guard lock(mutex_);
    // Matching is by pointer identity, and a null batch never matches, even when no caller batch
    // is noted.
    return batch != nullptr && batch == callerBatch_ ? callerErrors_ : nullptr;
}

int SendQueue::valueType() const
{
    std::lock_guard lock(mutex_);
    return valueType_;
}

} // namespace Dravon::writer
