#include "ztapi2/writer/CacheTask.h"

#include "ztapi2/writer/HistoryTask.h"

namespace Dravon::writer
{

CacheTask::CacheTask(WriterConfig &config, WriterStatus &status, SendQueue &queue)
    : config_(config)
    , status_(status)
    , queue_(queue)
    , filters_(config.getInt("filter_bool_storage_interval"))
    , storage_([this] { return config_.storageSettings(); })
{
}

int CacheTask::step()
{
    if (status_.get("network_connection") == 0) {
        if (!storing_) {
            status_.set("cache_status", 1);
            storing_ = true;
            if (history_)
                history_->stopUploading();
            storage_.loadIndexOnce();
        }
        bool tried = false;
        const int r = store(&tried);
        // A step with nothing to store says nothing about the space.
        const int space = status_.get("has_storage_space");
        if (tried && r == 0 && space == 0)
            status_.set("has_storage_space", 1);
        else if (r == -1 && space == 1)
            status_.set("has_storage_space", 0);
        return r;
    }
    if (storing_) {
        storing_ = false;
        storage_.closeFile();
        status_.set("cache_status", 0);
    }
    return 0;
}

void CacheTask::stopStoring()
{
    if (storing_) {
        storing_ = false;
        storage_.closeFile();
    }
}

int CacheTask::store(bool *tried)
{
    BatchQueue local = queue_.takeAll();
    for (const auto &batch : local) {
        const std::vector<ValueRecord> passed = filters_.run(batch->records);
        if (passed.empty())
            continue;
        *tried = true;
        if (storage_.write(passed) == -1)
            return -1;
    }
    return 0;
}

} // namespace Dravon::writer
