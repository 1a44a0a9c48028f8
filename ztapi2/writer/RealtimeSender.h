#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/base/Mutex.h"
#include "ztapi2/writer/Filters.h"
#include "ztapi2/writer/SendQueue.h"
#include "ztapi2/writer/Transfer.h"
#include "ztapi2/writer/WriterConfig.h"
#include "ztapi2/writer/WriterStatus.h"

namespace Dravon::writer
{

// Writes everything queued as realtime values, in the caller's thread, while the network is
// up; what fails goes back on the queue for the cache task.
class ZT_INTERNAL_API RealtimeSender
{
public:
    RealtimeSender(WriterConfig &config, WriterStatus &status, SendQueue &queue, Transfer &transfer,
        os::Mutex &logMutex);

    void buildFilters(const std::map<int32_t, PointProperty> &properties)
    {
        filters_.build(properties);
    }
    // 0 when the network is up at the end, 1 when it is down.
    int run();

private:
    // False when the send failed; the connection is then closed.
    bool sendOne(const ValueBatch &batch, bool single);
    void lost();

    WriterConfig &config_;
    WriterStatus &status_;
    SendQueue &queue_;
    Transfer &transfer_;
    os::Mutex &logMutex_;
    ValueFilters filters_;
    bool connected_;
};

} // namespace Dravon::writer
