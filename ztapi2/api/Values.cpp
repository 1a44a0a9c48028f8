/*
 * Reads point ids, realtime values and snapshots for the C API. Each export counts the points,
 * rejects missing output arrays and checks for a connection. It then sends one request built by a
 * WireWriter lambda and parses the reply in c.buffer: a header naming the unit count, one unit per
 * point in request order, and a trailer. The database goes with the whole request and comes from
 * the first name or from the bits of the first id at 20 and up. Snapshot reads preset their
 * outputs and reuse the history reply, keeping only rows stamped with exactly the requested time.
 */
#include "ztapi2/api/Exchange.h"
#include "ztapi2/protocol/HistoryResult.h"
#include "ztapi2/protocol/Reply.h"

#include <vector>

using namespace Dravon;

namespace
{

// A null group counts as empty, so every by-name export returns 0 before it looks at its output
// arrays.
int groupSize(const zt2_group *group)
{
    return group ? int(group->names.size()) : 0;
}

// Units of a realtime read, one per point. by name the failures say so; by id they do not.
int readValueReply(ZTConnection &c, int n, bool byName, int *times, unsigned short *statuses,
    double *values, int *errors)
{
    NetReader in(c.buffer);
    // The header must announce n units; its error code goes out through failRead.
    if (int r = readReplyHeader(in, n))
        return failRead(c, "get_value: read head error\n", r);
    // Units fill slots in request order; a failure midway leaves the slots before it already
    // written.
    for (int i = 0; i < n; ++i)
        if (readRealtimeUnit(in, c.serverVersion, &times[i], &statuses[i], &values[i], &errors[i]))
            return byName ? failRead(c, "get_value: read end error\n", ZT2_SOCKET_ERROR)
                          : c.failRequest();
    if (readTrailer(in))
        return byName ? failRead(c, "get_value: read end error\n", ZT2_SOCKET_ERROR)
                      : c.failRequest();
    return 0;
}

// The rows of exactly `time` become the snapshot; rows come out in the reverse of their
// arrival, so among several such rows the one that arrived first is written last and stays.
int readSnapReply(
    ZTConnection &c, int n, int time, unsigned short *statuses, double *values, int *errors)
{
    // One result per point, freed below whether or not the read succeeded.
    std::vector<zt2_result *> results(size_t(n), nullptr);
    const std::vector<int> raw(size_t(n), 0);
    // The window runs from time to time + 2, summed as unsigned so that time = INT32_MAX wraps to
    // a negative end instead of overflowing signed; e.g. time 100 asks for 100..102 and only the
    // rows at 100 are kept.
    const int r = readHistoryReply(c, "get_snap", n, raw.data(),
        { time, int32_t(uint32_t(time) + 2), 1 }, results.data(), errors);
    if (r == 0) {
        for (int i = 0; i < n; ++i) {
            // A point the server failed keeps its preset status and value.
            if (errors[i] != 0)
                continue;
            int t = 0;
            unsigned short s = 0;
            double v = 0;
            while (results[size_t(i)]->fetchTimed(&t, &s, &v))
                if (t == time)
                    statuses[i] = s, values[i] = v;
        }
    }
    freeResults(results.data(), n);
    return r;
}

// Called after the array checks and before the connection check, so a call without a connection
// still leaves every slot at status 0x8000, value 0 and error 0.
void presetSnap(int n, unsigned short *statuses, double *values, int *errors)
{
    for (int i = 0; i < n; ++i) {
        statuses[i] = 0x8000;
        values[i] = 0.0;
        errors[i] = 0;
    }
}

} // namespace

extern "C" {

int zt2_get_id_byname(zt2_connection *handle, zt2_group *group, int *ids)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        const int n = groupSize(group);
        if (n == 0)
            return 0;
        if (!ids)
            return int(ZT2_ERROR_REPLY);
        // Ids are set to -1 before the connection check, so a call that fails anywhere afterwards
        // leaves every slot not yet read at -1.
        for (int i = 0; i < n; ++i)
            ids[i] = -1;
        if (!c)
            return int(ZT2_NOT_CONNECTED);
        // Every name is looked up in the database of the first name.
        const auto database = uint16_t(c->databaseOfName(group->names[0].c_str()));
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            return writeSelectByName(w, kTableIdByName, database, group->names);
        }));
        NetReader in(c->buffer);
        if (int r = readReplyHeader(in, n))
            return failRead(*c, "get_id: read head error\n", r);
        for (int i = 0; i < n; ++i) {
            int32_t id = 0;
            if (in.i32(id))
                return failRead(*c, "get_id: read end error\n", ZT2_SOCKET_ERROR);
            ids[i] = id;
        }
        if (readTrailer(in))
            return failRead(*c, "get_id: read end error\n", ZT2_SOCKET_ERROR);
        return 0;
    });
}

int zt2_get_value_byid(zt2_connection *handle, int n, const int *ids, int *times,
    unsigned short *statuses, double *values, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        if (n < 1)
            return 0;
        if (!ids || !times || !statuses || !values || !errors)
            return int(ZT2_ERROR_REPLY);
        if (!c)
            return int(ZT2_NOT_CONNECTED);
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            // The database is ids[0] shifted right by 20 and cut to 16 bits; e.g. id 0x00300005
            // gives 3, and every id is sent under it.
            return writeSelectById(w, kTableValue, uint16_t(ids[0] >> 20), n, ids);
        }));
        return readValueReply(*c, n, false, times, statuses, values, errors);
    });
}

int zt2_get_value_byname(zt2_connection *handle, zt2_group *group, int *times,
    unsigned short *statuses, double *values, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        const int n = groupSize(group);
        if (n == 0)
            return 0;
        if (!times || !statuses || !values || !errors)
            return int(ZT2_ERROR_REPLY);
        if (!c)
            return int(ZT2_NOT_CONNECTED);
        const auto database = uint16_t(c->databaseOfName(group->names[0].c_str()));
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            return writeSelectByName(w, kTableValue, database, group->names);
        }));
        return readValueReply(*c, n, true, times, statuses, values, errors);
    });
}

int zt2_get_snap_byid(zt2_connection *handle, int n, const int *ids, int time,
    unsigned short *statuses, double *values, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        if (n < 1)
            return 0;
        if (!ids || !statuses || !values || !errors)
            return int(ZT2_ERROR_REPLY);
        presetSnap(n, statuses, values, errors);
        if (!c)
            return int(ZT2_NOT_CONNECTED);
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            // Here the database keeps only 12 bits: id 0x00300005 gives 3.
            return writeSnapshotById(
                w, historyTable(*c), uint16_t((ids[0] >> 20) & 0xFFF), n, ids, time);
        }));
        return readSnapReply(*c, n, time, statuses, values, errors);
    });
}

int zt2_get_snap_byname(zt2_connection *handle, zt2_group *group, int time,
    unsigned short *statuses, double *values, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        const int n = groupSize(group);
        if (n == 0)
            return 0;
        if (!statuses || !values || !errors)
            return int(ZT2_ERROR_REPLY);
        presetSnap(n, statuses, values, errors);
        if (!c)
            return int(ZT2_NOT_CONNECTED);
        const auto database = uint16_t(c->databaseOfName(group->names[0].c_str()));
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            return writeSnapshotByName(w, historyTable(*c), database, group->names, time);
        }));
        return readSnapReply(*c, n, time, statuses, values, errors);
    });
}

} // extern "C"
