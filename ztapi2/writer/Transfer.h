#pragma once

#include "ztapi2.h"
#include "ztapi2/base/InternalApi.h"
#include "ztapi2/writer/SendQueue.h"
#include "ztapi2/writer/WriterConfig.h"

#include <vector>

namespace Dravon::writer
{

// One connection of the writer to the server, opened through zt2_init with the configured
// settings. Each transfer belongs to one thread.
class ZT_INTERNAL_API Transfer
{
public:
    // connectNow: open at once with the configured time-out.
    explicit Transfer(WriterConfig &config, bool connectNow = false)
        : config_(config)
    {
        if (connectNow)
            open(config.getInt("timeout"));
    }
    ~Transfer() { close(); }
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    void open(int timeout);
    void reconnect();
    void close();
    bool connected() const { return connected_; }

    // Realtime writes in chunks of "upload_history_per_time"; each chunk's codes go to the
    // positions of its records in `errors` (null: a local array). 0, -1 when not connected, or
    // the code of the failing write, which closes the connection.
    int sendRealtime(const ValueBatch &batch, int *errors);
    // Cached history writes ordered by point id, as doubles, paused after each chunk.
    int sendHistory(const std::vector<ValueRecord> &records);

private:
    int chunkSize() const;
    int failed(int code);

    WriterConfig &config_;
    bool connected_ = false;
    zt2_connection *connection_ = nullptr;
};

} // namespace Dravon::writer
