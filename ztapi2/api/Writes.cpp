/*
 * Writes realtime values, snapshots, history records and cached records for the C API. An export
 * checks its arguments inside guarded. exchangeWrite then sends a packet built by a `build` lambda
 * and, by the connection's isolator mode, either waits for a one-byte acknowledgement or reads a
 * reply whose per-unit server codes go to a `take` lambda. A handle that owns a writer sends its
 * realtime values to that writer instead of the socket. WriteLines chooses the messages logged
 * when a send or a reply read fails.
 */
#include "ztapi2/api/Exchange.h"
#include "ztapi2/protocol/Reply.h"

#include <algorithm>
#include <vector>

using namespace Dravon;

namespace
{

// Only the history writes by id or by name enforce this cap; a cached point write does not.
constexpr int kMaxHistoryRecords = 100000;

// The three messages handed to failRead or sendRequestOrSay for one kind of write; `head` is
// always used.
struct WriteLines {
    const char *send; // null: a failed send says nothing
    const char *head;
    const char *end; // null: a broken reply says nothing
};

// After a write went out: isolator mode 1 expects nothing, mode 2 one raw byte. `keepOnAck`
// hands back the receive result of that byte as it is, without closing the socket.
int isolatedWriteResult(ZTConnection &c, bool keepOnAck)
{
    // Any isolator mode other than 1 reads one byte, and its value is not looked at.
    if (c.isolatorMode() == 1)
        return 0;
    uint8_t ack = 0;
    const int r = c.buffer.receiveRawByte(ack);
    // Without keepOnAck a failed receive goes through failRequest instead of being returned as it
    // is.
    if (keepOnAck || r == 0)
        return r;
    return c.failRequest();
}

// The reply of a write: `units` server codes, each handed to `take`(unit, code).
template <typename Take>
int readWriteReply(ZTConnection &c, int units, const WriteLines &lines, Take take)
{
    NetReader in(c.buffer);
    // The header must announce exactly `units` codes.
    if (int r = readReplyHeader(in, units))
        return failRead(c, lines.head, r);
    for (int k = 0; k < units; ++k) {
        int32_t code = 0;
        if (in.i32(code))
            return lines.end ? failRead(c, lines.end, ZT2_SOCKET_ERROR) : c.failRequest();
        take(k, code);
    }
    if (readTrailer(in))
        return lines.end ? failRead(c, lines.end, ZT2_SOCKET_ERROR) : c.failRequest();
    return 0;
}

// Sends, then reads the acknowledgement or the reply, as the connection's mode asks. `units`
// may be settled by `build`.
template <typename Build, typename Take>
int exchangeWrite(ZTConnection *c, const WriteLines &lines, bool keepOnAck, const int &units,
    Build build, Take take)
{
    if (!c)
        return int(ZT2_NOT_CONNECTED);
    ZT_TRY(lines.send ? sendRequestOrSay(*c, lines.send, build) : sendRequest(*c, build));
    // In isolator mode no codes are read, so the caller's error slots keep whatever they held.
    if (c->isolatorMode())
        return isolatedWriteResult(*c, keepOnAck);
    // `units` is read here, after `build` ran: it is a reference because zt2_write_cache counts
    // its units while building, and a copy would still hold 0.
    return readWriteReply(*c, units, lines, take);
}

uint16_t databaseOfId(int id)
{
    // Twelve bits from bit 20 up; e.g. id 0x00300005 gives database 3.
    return uint16_t((id >> 20) & 0xFFF);
}

// No send or end message: those failures of a realtime write are not logged.
const WriteLines kValueLines { nullptr, "write_value: read head error\n", nullptr };

// A write of n units answered by one server code per unit; `given` tells whether the caller
// handed every array the write reads.
template <typename Build>
int writeUnits(zt2_connection *handle, const WriteLines &lines, bool keepOnAck, int n, bool given,
    int *errors, Build build)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        // A count below 1 succeeds at once, before any array or connection check.
        if (n < 1)
            return 0;
        if (!given || !errors)
            return int(ZT2_ERROR_REPLY);
        // Each code k lands in errors[k], so the codes follow the order of the units.
        return exchangeWrite(
            c, lines, keepOnAck, n, [&](WireWriter &w) { return build(w, *c); },
            [&](int k, int32_t code) { errors[k] = code; });
    });
}

// The realtime writes ask after the connection, and the server's support of the form,
// before they look at the count.
int realtimePreflight(zt2_connection *handle, bool valueOnly)
{
    // Runs before writeUnits, so a handle without a live connection reports ZT2_NOT_CONNECTED even
    // for n = 0, and the value-only form needs a server at kVersionNewHistory or later.
    const ZTConnection *c = connectionOf(handle);
    if (!c || !c->isConnected())
        return ZT2_NOT_CONNECTED;
    if (valueOnly && c->serverVersion < kVersionNewHistory)
        return ZT2_NOT_SUPPORTED;
    return 0;
}

int writeValues(zt2_connection *handle, int value_type, int n, const int *ids, const int *times,
    int time, const unsigned short *statuses, const double *values, int *errors)
{
    return writeUnits(handle, kValueLines, false, n, ids && statuses && values, errors,
        [&](WireWriter &w, ZTConnection &c) {
            return writeRealtimeValues(w, databaseOfId(ids[0]), isolatorBits(c), value_type, n, ids,
                times, time, statuses, values);
        });
}

// One point's records: the history write by id or name, and the cached one.
int writeOnePoint(zt2_connection *handle, const WriteLines &lines, uint16_t modeBits, bool limited,
    int value_type, int id, const char *name, int n, const int *times,
    const unsigned short *statuses, const double *values, int *error)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        // n = 0 succeeds before the cap and the null checks.
        if (n <= 0)
            return 0;
        if (limited && n > kMaxHistoryRecords)
            return int(ZT2_ERROR_REPLY);
        if (!times || !statuses || !values || !error)
            return int(ZT2_ERROR_REPLY);
        if (!c)
            return int(ZT2_NOT_CONNECTED);
        // A named write takes the database of its name; by id it takes bits 20 and up of the id.
        const uint16_t database = name ? uint16_t(c->databaseOfName(name)) : databaseOfId(id);
        return exchangeWrite(
            c, lines, true, 1,
            [&](WireWriter &w) {
                // The write mode bits are merged with the connection's isolator bits.
                return writeHistoryRecords(w, database, uint16_t(modeBits | isolatorBits(*c)), id,
                    name, value_type, n, times, statuses, values);
            },
            [&](int, int32_t code) { *error = code; });
    });
}

// A writer send of one time for all values; `statuses` null: every status 0.
int sendToWriter(zt_writer *w, int value_type, int n, const int *ids, int time,
    const unsigned short *statuses, const double *values, int *errors)
try {
    // A negative count is refused here, before size_t(n) would ask for a vast vector.
    if (n < 0)
        return ZT2_ERROR_REPLY;
    // Every value gets the same time: n = 3 at time T sends times {T, T, T}.
    std::vector<int> times(size_t(n), time);
    std::vector<unsigned short> zeros;
    if (!statuses) {
        zeros.assign(size_t(n), 0);
        statuses = zeros.data();
    }
    return zt_writer_send(w, value_type, n, ids, times.data(), values, statuses, errors);
} catch (const std::bad_alloc &) {
    return ZT2_NO_MEMORY;
}

const WriteLines kHistoryLines { "write_histroy: send packet error\n",
    "write_history: read head error\n", nullptr };
const WriteLines kCacheLines { "write_cache: send packet error\n",
    "write_history: read head error\n", "write_cache: read packet erorr\n" };

} // namespace

extern "C" {

int zt2_write_value(zt2_connection *handle, int value_type, int n, const int *ids, int time,
    const unsigned short *statuses, const double *values, int *errors)
{
    if (zt_writer *w = ownedWriter(handle)) {
        // On the writer path statuses are required when n > 0; only zt2_write_value_only sends
        // zero statuses.
        if (!statuses && n > 0)
            return ZT2_ERROR_REPLY;
        return sendToWriter(w, value_type, n, ids, time, statuses, values, errors);
    }
    ZT_TRY(realtimePreflight(handle, false));
    return writeValues(handle, value_type, n, ids, nullptr, time, statuses, values, errors);
}

int zt2_write_value_tm(zt2_connection *handle, int value_type, int n, const int *ids,
    const int *times, const unsigned short *statuses, const double *values, int *errors)
{
    // The writer path forwards the arrays unchecked to zt_writer_send.
    if (zt_writer *w = ownedWriter(handle))
        return zt_writer_send(w, value_type, n, ids, times, values, statuses, errors);
    ZT_TRY(realtimePreflight(handle, false));
    // The times check follows the preflight, so a missing connection is reported first.
    if (!times && n > 0)
        return ZT2_ERROR_REPLY;
    return writeValues(handle, value_type, n, ids, times, 0, statuses, values, errors);
}

// The unnamed int argument is ignored on both paths.
int zt2_write_value_only(zt2_connection *handle, int value_type, int n, const int *ids, int time,
    int, const double *values, int *errors)
{
    if (zt_writer *w = ownedWriter(handle))
        return sendToWriter(w, value_type, n, ids, time, nullptr, values, errors);
    ZT_TRY(realtimePreflight(handle, true));
    return writeUnits(handle, kValueLines, false, n, ids && values, errors,
        [&](WireWriter &w, ZTConnection &conn) {
            return writeRealtimeValuesOnly(
                w, databaseOfId(ids[0]), isolatorBits(conn), value_type, n, ids, time, values);
        });
}

int zt2_write_histroy_byid(zt2_connection *handle, int value_type, int id, int n, const int *times,
    const unsigned short *statuses, const double *values, int *error)
{
    return writeOnePoint(handle, kHistoryLines, kModeIds, true, value_type, id, nullptr, n, times,
        statuses, values, error);
}

int zt2_write_histroy_byname(zt2_connection *handle, int value_type, const char *name, int n,
    const int *times, const unsigned short *statuses, const double *values, int *error)
{
    // A null name with n <= 0 falls through and returns 0 like any empty write.
    if (!name && n > 0)
        return ZT2_ERROR_REPLY;
    return writeOnePoint(handle, kHistoryLines, kModeNames, true, value_type, 0, name, n, times,
        statuses, values, error);
}

int zt2_write_cache_one(zt2_connection *handle, int value_type, int id, int n, const int *times,
    const unsigned short *statuses, const double *values, int *error)
{
    return writeOnePoint(handle, kCacheLines, kModeCached, false, value_type, id, nullptr, n, times,
        statuses, values, error);
}

int zt2_write_snap(zt2_connection *handle, int value_type, int n, const int *ids, int time,
    const unsigned short *statuses, const double *values, int *errors)
{
    static const WriteLines lines { "write_snap: send packet error\n",
        "write_history: read head error\n", "write_snap: read packet erorr\n" };
    return writeUnits(handle, lines, true, n, ids && statuses && values, errors,
        [&](WireWriter &w, ZTConnection &c) {
            // Here the database is ids[0] shifted by 20 without the 12-bit mask that databaseOfId
            // applies.
            return writeSnapshots(w, uint16_t(ids[0] >> 20), isolatorBits(c), value_type, n, ids,
                time, statuses, values);
        });
}

int zt2_write_cache(zt2_connection *handle, int value_type, int n, const int *ids, const int *times,
    const unsigned short *statuses, const double *values, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        if (n < 1)
            return 0;
        if (!ids || !times || !statuses || !values || !errors)
            return int(ZT2_ERROR_REPLY);
        std::vector<int> order;
        std::vector<int32_t> codes;
        // units stays 0 until build fills `order`, and exchangeWrite reads it only after build.
        int units = 0;
        const int r = exchangeWrite(
            c, kCacheLines, true, units,
            [&](WireWriter &w) {
                ZT_TRY(writeCache(w, uint16_t(ids[0] >> 20), isolatorBits(*c), value_type, n, ids,
                    times, statuses, values, order));
                units = int(order.size());
                return 0;
            },
            [&](int, int32_t code) { codes.push_back(code); });
        // Codes reach errors only when one came back per unit in `order`; otherwise errors stay
        // untouched.
        if (r == 0 && codes.size() == order.size())
            for (int i = 0; i < n; ++i)
                errors[i] = codes[size_t(
                    std::lower_bound(order.begin(), order.end(), ids[i]) - order.begin())];
        return r;
    });
}

} // extern "C"
