/*
 * Drains the send queue to the server as realtime values, in the calling thread, while holding the
 * queue's sending mutex. When the sender last saw the link down, run first reconnects. Each batch
 * is filtered when filtering is enabled, then sent. The first send after which the transport reads
 * as disconnected puts that batch and all after it back on the queue, and marks the network down
 * in both the status and the status line. The "network_connection" status decides whether a run
 * tries at all.
 */
#include "ztapi2/writer/RealtimeSender.h"

#include "ztapi2/writer/StatusLine.h"

namespace Dravon::writer
{

RealtimeSender::RealtimeSender(WriterConfig &config, WriterStatus &status, SendQueue &queue,
    Transfer &transfer, os::Mutex &logMutex)
    : config_(config)
    , status_(status)
    , queue_(queue)
    , transfer_(transfer)
    , logMutex_(logMutex)
    , filters_(config.getInt("filter_bool_upload_interval"))
    , connected_(transfer.connected())
{
}

void RealtimeSender::lost()
{
    putStatus(config_, logMutex_, kStatusDisconnect);
    connected_ = false;
    status_.set("network_connection", 0);
}

bool RealtimeSender::sendOne(const ValueBatch &batch, bool single)
{
    const bool filtering = config_.getInt("realtime_filter_enabled") == 1;
    ValueBatch filtered;
    const ValueBatch *out = &batch;
    if (filtering) {
        filtered.records = filters_.run(batch.records);
        filtered.valueType = batch.valueType;
        out = &filtered;
    }
    // A batch the filters emptied counts as sent, not as a failure.
    if (out->records.empty())
        return true;
    // The caller's array gets results only for a lone, unfiltered batch. Filtering can drop
    // records, so positions would no longer match the caller's array.
    int *errors = !filtering && single ? queue_.callerErrors(&batch) : nullptr;
    transfer_.sendRealtime(*out, errors);
    // Success is judged by whether the transport is still connected after the send.
    return transfer_.connected();
}

int RealtimeSender::run()
{
    std::lock_guard sending(queue_.sending());
    if (status_.get("network_connection") != 1)
        return 1;
    if (!connected_) {
        transfer_.reconnect();
        if (!transfer_.connected()) {
            lost();
            return 1;
        }
        connected_ = true;
    }
    BatchQueue local = queue_.takeAll();
    const bool single = local.size() == 1;
    while (!local.empty()) {
        if (!sendOne(*local.front(), single)) {
            // Put back before the network reads as down: a probe that finds it down then also
            // finds these values waiting to be stored.
            queue_.putBack(std::move(local));
            lost();
            break;
        }
        local.pop_front();
    }
    // A status changed by another thread during the loop also decides the result.
    return status_.get("network_connection") == 1 ? 0 : 1;
}

} // namespace Dravon::writer
