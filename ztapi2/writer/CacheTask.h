#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/base/Mutex.h"
#include "ztapi2/writer/Filters.h"
#include "ztapi2/writer/SendQueue.h"
#include "ztapi2/writer/Storage.h"
#include "ztapi2/writer/WriterConfig.h"
#include "ztapi2/writer/WriterStatus.h"

#include <ctime>
#include <mutex>

namespace Dravon::writer
{

class HistoryTask;

// Storing thread's step: while the network is down, drains the queue through the filters into
// the data files. step() and flush() take the storage lock themselves.
class ZT_INTERNAL_API CacheTask
{
public:
    CacheTask(WriterConfig &config, WriterStatus &status, SendQueue &queue, os::Mutex &logMutex,
        std::mutex &storageMutex);

    void setHistoryTask(HistoryTask *history) { history_ = history; }
    void buildFilters(const std::map<int32_t, PointProperty> &properties)
    {
        filters_.build(properties);
    }
    // The storing result of the step: 0, or -1 when storage refused.
    int step();
    // As step(), and what it stores goes on the disk in a stream of its own.
    void flush();
    // The caller holds the storage lock.
    void stopStoring();

private:
    int storeStep(bool flush);
    // tried: some records went to the storage; dropped: values lost to a refusal.
    int store(bool *tried, size_t *dropped);
    int storeQueued(bool flush);
    void report(const std::string &message);

    WriterConfig &config_;
    WriterStatus &status_;
    SendQueue &queue_;
    os::Mutex &logMutex_;
    std::mutex &storageMutex_;
    HistoryTask *history_ = nullptr;
    ValueFilters filters_;
    StorageWriter storage_;
    bool storing_ = false;
    // Values dropped since the storage last refused, and how many of them a line has told.
    size_t dropped_ = 0;
    size_t droppedTold_ = 0;
    std::time_t droppedToldAt_ = 0;
};

} // namespace Dravon::writer
