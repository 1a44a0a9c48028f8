#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/base/Mutex.h"
#include "ztapi2/writer/SendQueue.h"
#include "ztapi2/writer/Storage.h"
#include "ztapi2/writer/Transfer.h"
#include "ztapi2/writer/WriterConfig.h"
#include "ztapi2/writer/WriterStatus.h"

#include <mutex>

namespace Dravon::writer
{

class CacheTask;

// Step of the connection thread: probes the server while the network is down, and uploads the
// stored records as history while it is up. The storage lock is held for the storage work
// only, never across a connect or a send.
class ZT_INTERNAL_API HistoryTask
{
public:
    HistoryTask(WriterConfig &config, WriterStatus &status, SendQueue &queue, Transfer &transfer,
        os::Mutex &logMutex, std::mutex &storageMutex);

    void setCacheTask(CacheTask *cache) { cache_ = cache; }
    // 1 when the network is down after the step, else 0.
    int step();
    // The caller holds the storage lock.
    void stopUploading();
    // After a successful reconnect: marks the network up, unless values of a failed realtime send
    // still wait to be stored. Waits for a realtime send in progress.
    bool switchToConnected();

private:
    void upload();
    void probe();

    WriterConfig &config_;
    WriterStatus &status_;
    SendQueue &queue_;
    Transfer &transfer_;
    os::Mutex &logMutex_;
    std::mutex &storageMutex_;
    CacheTask *cache_ = nullptr;
    StorageReader reader_;
    bool uploading_ = false;
    int probeCounter_ = 0;
};

} // namespace Dravon::writer
