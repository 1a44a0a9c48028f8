#include "ztapi2/writer/HistoryTask.h"

#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/writer/CacheTask.h"
#include "ztapi2/writer/StatusLine.h"

#include <mutex>

namespace Dravon::writer
{

HistoryTask::HistoryTask(WriterConfig &config, WriterStatus &status, SendQueue &queue,
    Transfer &transfer, os::Mutex &logMutex, std::mutex &storageMutex)
    : config_(config)
    , status_(status)
    , queue_(queue)
    , transfer_(transfer)
    , logMutex_(logMutex)
    , storageMutex_(storageMutex)
    , reader_([this] { return config_.storageSettings(); },
          [this](const std::string &message) { putStatus(config_, logMutex_, message.c_str()); })
{
}

int HistoryTask::step()
{
    if (status_.get("network_connection") == 1) {
        upload();
    } else {
        std::unique_lock lock(storageMutex_);
        if (uploading_) {
            uploading_ = false;
            reader_.close();
        } else {
            lock.unlock();
            probe();
        }
    }
    return status_.get("network_connection") == 0 ? 1 : 0;
}

void HistoryTask::stopUploading()
{
    if (uploading_) {
        uploading_ = false;
        reader_.close();
    }
}

void HistoryTask::upload()
{
    std::vector<ValueRecord> records;
    bool starting = false;
    {
        std::lock_guard lock(storageMutex_);
        if (!uploading_) {
            status_.set("upload_status", 1);
            uploading_ = starting = true;
            if (cache_)
                cache_->stopStoring();
            reader_.loadIndexOnce();
        }
    }
    if (starting)
        transfer_.reconnect();
    bool idle = false;
    {
        std::lock_guard lock(storageMutex_);
        // Storing may have begun while the transfer connected; the reader is then closed.
        if (!uploading_)
            return;
        records = reader_.readNext();
        idle = reader_.idle();
    }
    if (records.empty()) {
        // Between two files, or while a file is looked through, there is more to come.
        if (idle)
            status_.set("upload_status", 0);
        return;
    }
    transfer_.sendHistory(records);
    if (!transfer_.connected()) {
        putStatus(config_, logMutex_, kStatusDisconnect);
        status_.set("network_connection", 0);
        return;
    }
    std::lock_guard lock(storageMutex_);
    // A reader closed meanwhile sends this piece again: uploaded twice, never lost.
    if (uploading_)
        reader_.commit();
}

bool HistoryTask::switchToConnected()
{
    // A realtime send that was still failing while this connected has put its values back by
    // now; they wait for the storing thread, else the next send takes them as realtime again.
    std::lock_guard sending(queue_.sending());
    if (queue_.awaitingStorage())
        return false;
    putStatus(config_, logMutex_, kStatusConnect);
    status_.set("network_connection", 1);
    return true;
}

void HistoryTask::probe()
{
    // While the network is down only the storing thread takes from the queue; once it has taken
    // what a failed send put back, a reconnect cannot send those values as realtime again.
    if (queue_.awaitingStorage())
        return;
    if (++probeCounter_ < config_.getInt("net_probe_interval"))
        return;
    probeCounter_ = 0;
    status_.set("try_connection_count", status_.get("try_connection_count") + 1);
    transfer_.reconnect();
    if (!transfer_.connected()) {
        putStatus(config_, logMutex_, kStatusConnectFailed);
        return;
    }
    if (!switchToConnected())
        return;
    if (ZTConnection *owner = queue_.owner()) {
        // The caller may be using this handle: every request on it holds the same lock.
        std::lock_guard lock(owner->requestMutex);
        ZTConnection::reconnectIfOpen(owner);
    }
}

} // namespace Dravon::writer
