#include "ztapi2/writer/CacheTask.h"

#include "ztapi2/writer/HistoryTask.h"
#include "ztapi2/writer/StatusLine.h"

namespace Dravon::writer
{

namespace
{

// How often a refusal that goes on tells its running total.
constexpr std::time_t kDroppedLineSeconds = 60;

} // namespace

CacheTask::CacheTask(WriterConfig &config, WriterStatus &status, SendQueue &queue,
    os::Mutex &logMutex, std::mutex &storageMutex)
    : config_(config)
    , status_(status)
    , queue_(queue)
    , logMutex_(logMutex)
    , storageMutex_(storageMutex)
    , filters_(config.getInt("filter_bool_storage_interval"))
    , storage_([this] { return config_.storageSettings(); }, today,
          [this](const std::string &message) { report(message); })
{
}

void CacheTask::report(const std::string &message)
{
    putStatus(config_, logMutex_, message.c_str());
}

int CacheTask::step()
{
    std::lock_guard lock(storageMutex_);
    return storeStep(false);
}

void CacheTask::flush()
{
    std::lock_guard lock(storageMutex_);
    storeStep(true);
}

int CacheTask::storeStep(bool flush)
{
    if (status_.get("network_connection") == 0) {
        if (!storing_) {
            status_.set("cache_status", 1);
            storing_ = true;
            if (history_)
                history_->stopUploading();
            storage_.loadIndexOnce();
        }
        return storeQueued(flush);
    }
    stopStoring();
    return 0;
}

int CacheTask::storeQueued(bool flush)
{
    bool tried = false;
    size_t dropped = 0;
    int r = store(&tried, &dropped);
    if (flush && r == 0 && storage_.flush() != 0) {
        tried = true;
        r = -1;
    }
    // Values stored earlier whose stream then failed to reach the disk are dropped as well.
    const uint64_t lost = storage_.takeLost();
    if (lost > 0) {
        tried = true;
        r = -1;
    }
    dropped_ += dropped + lost;
    // A step with nothing to store says nothing about the space.
    const int space = status_.get("has_storage_space");
    const std::time_t now = std::time(nullptr);
    if (tried && r == 0 && space == 0) {
        status_.set("has_storage_space", 1);
        report(" zt_writer storage works again, " + std::to_string(dropped_)
            + " values were dropped.");
        dropped_ = droppedTold_ = 0;
    } else if (r == -1 && space == 1) {
        status_.set("has_storage_space", 0);
        report(" zt_writer storage refused, " + std::to_string(dropped_)
            + " values dropped; values are dropped until it works again.");
        droppedTold_ = dropped_;
        droppedToldAt_ = now;
    } else if (r == -1 && dropped_ > droppedTold_ && now - droppedToldAt_ >= kDroppedLineSeconds) {
        // Every line tells the running total, not only the first refusal's count.
        report(" zt_writer storage still refused, " + std::to_string(dropped_)
            + " values dropped in all so far.");
        droppedTold_ = dropped_;
        droppedToldAt_ = now;
    }
    return r;
}

void CacheTask::stopStoring()
{
    // Also called by the upload when it starts before the next store step sees the connection
    // back; the status must end with the storing either way.
    if (storing_) {
        storing_ = false;
        storage_.closeFile();
        status_.set("cache_status", 0);
    }
    // The last word on values dropped: the total, whatever the last line said.
    dropped_ += storage_.takeLost();
    if (dropped_ > droppedTold_) {
        report(" zt_writer storage refused, " + std::to_string(dropped_)
            + " values dropped in all so far.");
        droppedTold_ = dropped_;
    }
}

int CacheTask::store(bool *tried, size_t *dropped)
{
    BatchQueue local = queue_.takeAll();
    for (auto batch = local.begin(); batch != local.end(); ++batch) {
        const std::vector<ValueRecord> passed = filters_.run((*batch)->records);
        if (passed.empty())
            continue;
        *tried = true;
        if (storage_.write(passed) == -1) {
            *dropped = passed.size();
            for (auto rest = batch + 1; rest != local.end(); ++rest)
                *dropped += (*rest)->records.size();
            return -1;
        }
    }
    return 0;
}

} // namespace Dravon::writer
