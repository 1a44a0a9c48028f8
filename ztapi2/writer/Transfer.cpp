/*
 * Sends the writer's records to the server over a single connection. open() builds that connection
 * from configured keys. sendRealtime() and sendHistory() turn the records into parallel columns
 * and write them in chunks of chunkSize(). A failed write closes the connection through failed(),
 * so every later send returns -1 until open() or reconnect() runs again.
 */
#include "ztapi2/writer/Transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace Dravon::writer
{

namespace
{

// zt2 write calls take one array per field: index i in every array belongs to record i.
struct Columns {
    std::vector<int> ids, times;
    std::vector<unsigned short> statuses;
    std::vector<double> values;

    explicit Columns(const std::vector<ValueRecord> &records)
    {
        const size_t n = records.size();
        ids.reserve(n);
        times.reserve(n);
        statuses.reserve(n);
        values.reserve(n);
        for (const ValueRecord &r : records) {
            ids.push_back(r.id);
            times.push_back(r.time);
            statuses.push_back(r.status);
            values.push_back(r.value);
        }
    }
};

} // namespace

void Transfer::open(int timeout)
{
    // The writer's own connections never own a writer of their own.
    const int options = config_.getInt("option") & ~ZT2_OPT_WRITER;
    const std::string host = config_.getString("server_address");
    const std::string user = config_.getString("client_name");
    const std::string password = config_.getString("client_password");
    const std::string location = config_.getString("storage_location");
    connection_ = zt2_init(options, host.c_str(), config_.getInt("server_port"), timeout,
        user.c_str(), password.c_str(), location.c_str(), config_.getInt("storage_capacity"));
    // The flag reflects only whether zt2_init returned a connection.
    connected_ = connection_ != nullptr;
}

void Transfer::reconnect()
{
    // The old connection is closed before a new one is opened with the configured time-out, so it
    // is never leaked.
    close();
    open(config_.getInt("timeout"));
}

void Transfer::close()
{
    if (connection_)
        zt2_close(connection_);
    // Clearing the pointer makes a second close() do nothing.
    connection_ = nullptr;
    connected_ = false;
}

int Transfer::chunkSize() const
{
    const int n = config_.getInt("upload_history_per_time");
    // A count of 0 or less would make every chunk empty: the upload would loop for ever without
    // sending a record, so it falls back to the default.
    return n > 0 ? n : 50000;
}

int Transfer::failed(int code)
{
    // Closing here makes later sends refuse with -1 instead of reusing a failed connection.
    close();
    return code;
}

int Transfer::sendRealtime(const ValueBatch &batch, int *errors)
{
    if (!connected_)
        return -1;
    const Columns c(batch.records);
    std::vector<int> local;
    // The zt2 call always needs an array to write its per-record codes into.
    if (!errors) {
        local.resize(batch.records.size());
        errors = local.data();
    }
    const int total = int(batch.records.size());
    const int chunk = chunkSize();
    for (int at = 0; at < total; at += chunk) {
        const int n = std::min(chunk, total - at);
        const int r = zt2_write_value_tm(connection_, batch.valueType, n, c.ids.data() + at,
            c.times.data() + at, c.statuses.data() + at, c.values.data() + at, errors + at);
        if (r != 0)
            return failed(r);
    }
    return 0;
}

int Transfer::sendHistory(const std::vector<ValueRecord> &records)
{
    if (!connected_)
        return -1;
    std::vector<ValueRecord> ordered(records);
    // stable_sort keeps records that share an id in the order in which they were stored.
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const ValueRecord &a, const ValueRecord &b) { return a.id < b.id; });
    const Columns c(ordered);
    std::vector<int> errors(ordered.size());
    const int total = int(ordered.size());
    const int chunk = chunkSize();
    for (int at = 0; at < total; at += chunk) {
        const int n = std::min(chunk, total - at);
        const auto begun = std::chrono::steady_clock::now();
        const int r = zt2_write_cache(connection_, ZT2_DOUBLE, n, c.ids.data() + at,
            c.times.data() + at, c.statuses.data() + at, c.values.data() + at, errors.data() + at);
        if (r != 0)
            return failed(r);
        if (config_.getInt("option") & ZT2_OPT_PRINT_CONNECT) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begun);
            std::printf("send %d history record take time %lld ms\n", n, (long long)ms.count());
            std::fflush(stdout);
        }
        // The pause is read again for every chunk, including the last, so a change to the
        // configuration applies during an upload.
        const int pause = config_.getInt("upload_history_interval");
        if (pause > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    return 0;
}

} // namespace Dravon::writer
