#include "ztapi2/writer/Writer.h"

#include "ztapi2.h"
#include "ztapi2/writer/StatusLine.h"

#include <algorithm>
#include <chrono>

namespace Dravon::writer
{

WriterConfig Writer::configured(const WriterArguments &a)
{
    WriterConfig c;
    c.setInt("transfer_protocol", a.transferProtocol);
    c.setString("server_address", a.serverAddress);
    c.setInt("server_port", a.serverPort);
    c.setString("client_name", a.clientName);
    c.setString("client_password", a.clientPassword);
    c.setInt("timeout", a.timeout);
    c.setString("storage_location", a.storageLocation);
    c.setInt("storage_capacity", a.storageCapacity);
    c.setInt("option", a.option);
    c.setDefaults();
    return c;
}

Writer::Writer(const WriterArguments &arguments)
    : config_(configured(arguments))
    , queue_(arguments.owner)
    , realtime_(config_, config_.getInt("transfer_protocol") == 1)
    , history_(config_)
    , sender_(config_, status_, queue_, realtime_, logMutex_)
    , historyTask_(config_, status_, queue_, history_, logMutex_, storageMutex_)
    , cacheTask_(config_, status_, queue_, logMutex_, storageMutex_)
{
    status_.set("has_storage_space", 1);
    status_.set("network_connection", realtime_.connected() ? 1 : 0);
    historyTask_.setCacheTask(&cacheTask_);
    cacheTask_.setHistoryTask(&historyTask_);
}

Writer::~Writer()
{
    stop();
    // Values handed over are not dropped with the queue: sent while the server is there (a
    // probe may have just found it), kept while it is away or when that send fails.
    if (status_.get("network_connection") == 1 && !queue_.empty())
        sender_.run();
    if (status_.get("network_connection") == 0 && !queue_.empty())
        cacheTask_.step();
    cacheTask_.stopStoring();
    historyTask_.stopUploading();
}

void Writer::stop()
{
    {
        std::lock_guard lock(pauseMutex_);
        running_ = false;
    }
    pauseWake_.notify_all();
    thread_.join();
    storeThread_.join();
}

void Writer::putStatus(const char *message)
{
    writer::putStatus(config_, logMutex_, message);
}

int Writer::send(int valueType, int n, const int *ids, const int *times, const double *values,
    const unsigned short *statuses, int *errors)
{
    // A type the server does not know would fail the write and take the network down with it.
    if (valueType < ZT2_FLOAT32 || valueType > ZT2_DOUBLE || n < 0
        || (n > 0 && (!ids || !times || !values || !statuses)))
        return ZT2_ERROR_REPLY;
    if (notStarted_) {
        notStarted_ = false;
        const auto properties = config_.pointProperties();
        sender_.buildFilters(properties);
        cacheTask_.buildFilters(properties);
        storeThread_.bind(this, &Writer::storeLoop);
        storeThread_.start();
        thread_.bind(this, &Writer::threadLoop);
        thread_.start();
    }
    auto batch = std::make_unique<ValueBatch>();
    batch->valueType = valueType;
    batch->records.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        batch->records.push_back(ValueRecord { ids[i], times[i], values[i], statuses[i] });
    struct Release {
        SendQueue &queue;
        ~Release() { queue.releaseCaller(); }
    } release { queue_ };
    queue_.push(std::move(batch), errors, n, valueType);
    if (n > 0 && errors)
        std::fill(errors, errors + n, 0);
    sender_.run();
    return 0;
}

std::chrono::milliseconds Writer::interval(const char *key, int fallback) const
{
    const int value = config_.getInt(key);
    return std::chrono::milliseconds(value > 0 ? value : fallback);
}

bool Writer::pauseUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(pauseMutex_);
    pauseWake_.wait_until(lock, until, [this] { return !running_; });
    return running_;
}

void Writer::threadLoop()
{
    using Clock = std::chrono::steady_clock;
    do {
        // A failed step is reported and the next one follows: a thread that ended here would
        // leave the writer uploading nothing for the rest of the process.
        try {
            historyTask_.step();
        } catch (const std::exception &e) {
            putStatus((std::string(" zt_writer background step failed: ") + e.what()).c_str());
        }
    } while (pauseUntil(Clock::now() + interval("history_task_interval", 0)));
}

void Writer::storeLoop()
{
    using Clock = std::chrono::steady_clock;
    auto nextStep = Clock::now();
    auto nextFlush = nextStep + interval("storage_flush_interval", kDefaultFlushInterval);
    do {
        try {
            if (Clock::now() >= nextStep) {
                cacheTask_.step();
                nextStep = Clock::now() + interval("history_task_interval", 0);
            }
            if (Clock::now() >= nextFlush) {
                const auto every = interval("storage_flush_interval", kDefaultFlushInterval);
                const auto begun = Clock::now();
                cacheTask_.flush();
                const auto took = Clock::now() - begun;
                // Timed from the tick and begun early by what the write to the disk takes, so
                // that what is handed over reaches the disk within one interval.
                nextFlush += every - std::min<Clock::duration>(took, every / 2);
                nextFlush = std::max(nextFlush, Clock::now());
            }
        } catch (const std::exception &e) {
            putStatus((std::string(" zt_writer storing step failed: ") + e.what()).c_str());
            nextStep = nextFlush
                = Clock::now() + interval("storage_flush_interval", kDefaultFlushInterval);
        }
    } while (pauseUntil(std::min(nextStep, nextFlush)));
}

} // namespace Dravon::writer
