#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/base/Mutex.h"
#include "ztapi2/base/Thread.h"
#include "ztapi2/writer/CacheTask.h"
#include "ztapi2/writer/HistoryTask.h"
#include "ztapi2/writer/RealtimeSender.h"
#include "ztapi2/writer/SendQueue.h"
#include "ztapi2/writer/Transfer.h"
#include "ztapi2/writer/WriterConfig.h"
#include "ztapi2/writer/WriterStatus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace Dravon::writer
{

// The arguments of zt_writer_open; null texts count as empty.
struct WriterArguments {
    int transferProtocol = 1;
    std::string serverAddress;
    int serverPort = 0;
    std::string clientName;
    std::string clientPassword;
    int timeout = 0;
    std::string storageLocation;
    int storageCapacity = 0;
    int option = 0;
    ZTConnection *owner = nullptr;
};

// Sends point values at once while the server is reachable, stores them while it is not, and
// uploads the stored ones as history. Storing has a thread of its own, so that a connection
// attempt or an upload never keeps handed-over values in memory past the flush interval.
class ZT_INTERNAL_API Writer
{
public:
    explicit Writer(const WriterArguments &arguments);
    // Stops the background thread, sends or stores what is still queued, and finishes the open
    // data file.
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // 0, or -10 for an unknown value type, a negative count or a missing array.
    int send(int valueType, int n, const int *ids, const int *times, const double *values,
        const unsigned short *statuses, int *errors);

    WriterConfig &config() { return config_; }
    WriterStatus &status() { return status_; }
    void putStatus(const char *message);

private:
    static WriterConfig configured(const WriterArguments &a);
    // Probes and uploads.
    void threadLoop();
    // Stores and flushes; never touches the network.
    void storeLoop();
    // Pauses until the time or until the writer stops; false once it stops.
    bool pauseUntil(std::chrono::steady_clock::time_point until);
    std::chrono::milliseconds interval(const char *key, int fallback) const;
    void stop();

    WriterConfig config_;
    WriterStatus status_;
    SendQueue queue_;
    Transfer realtime_;
    Transfer history_;
    os::Mutex logMutex_;
    // The storage folder and its index belong to one task at a time.
    std::mutex storageMutex_;
    RealtimeSender sender_;
    HistoryTask historyTask_;
    CacheTask cacheTask_;
    bool notStarted_ = true;
    os::Thread thread_;
    os::Thread storeThread_;
    std::atomic<bool> running_ { true };
    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
};

} // namespace Dravon::writer
