#include "ztapi2/writer/SendQueue.h"

namespace Dravon::writer
{

void SendQueue::push(std::unique_ptr<ValueBatch> batch, int *errors, int count, int valueType)
{
    std::lock_guard lock(mutex_);
    batches_.push_back(std::move(batch));
    callerErrors_ = errors;
    count_ = count;
    valueType_ = valueType;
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

int *SendQueue::callerErrors(int *count) const
{
    std::lock_guard lock(mutex_);
    *count = count_;
    return callerErrors_;
}

int SendQueue::valueType() const
{
    std::lock_guard lock(mutex_);
    return valueType_;
}

} // namespace Dravon::writer
