// The read loops of the exports on a logged-in handle whose peer sends the fuzz input: the
// scheme load, objects and children, history (paged, statistics, spans) and realtime values.
#include "FeedSocket.h"

#include "ztapi2.h"
#include "ztapi2/api/Exchange.h"
#include "ztapi2/protocol/ServerScheme.h"

#include <cstddef>
#include <cstdint>

using namespace Dravon;

namespace
{

// Number of point ids passed to each history and value export.
constexpr int kPoints = 3;

void drainResults(zt2_result **results, int n)
{
    for (int i = 0; i < n; ++i) {
        zt2_result *r = results[i];
        if (!r)
            continue;
        ZTStatValue stat;
        int t;
        unsigned short s;
        double v;
        // Only the first result is also read as a span; the sum touches the first and last entries
        // of the returned arrays.
        if (i == 0) {
            int count;
            int *ts;
            unsigned short *ss;
            double *vs;
            if (zt2_raw_to_span(r, &count, &ts, &ss, &vs) == 0 && count > 0)
                v = vs[count - 1] + ts[0] + ss[0];
        }
        // Each result is fetched by stat and by timed value until both report nothing, then freed.
        while (zt2_fetch_stat_value(r, &stat) || zt2_fetch_timed_value(r, &t, &s, &v)) { }
        zt2_free_result(r);
    }
}

void objects(ZTConnection &c, zt2_connection *h)
{
    ServerScheme entry;
    // The scheme is parsed from the fuzz input; on success its tables and root are lent to the
    // connection.
    if (ServerScheme::load(&entry, c) == 0) {
        c.serverVersion = entry.serverVersion;
        c.schemeTables = entry.tables;
        c.root = entry.root;
        zt2_group group;
        group.names = { "W3.A", "W3.B" };
        ZTObject *found[2];
        int errors[2];
        // Set back to 0 before each export, so every call starts from the state set in
        // LLVMFuzzerTestOneInput.
        c.state = 0;
        if (zt2_get_object_byname(h, &group, found, errors) == 0) {
            char text[64];
            for (ZTObject *o : found) {
                zt2_object_get_string(o, "PN", text, sizeof text);
                zt2_free_object(o);
            }
        }
        int count = 0;
        ZTObject **list = nullptr;
        c.state = 0;
        if (zt2_get_child(h, "W3", &count, &list) == 0)
            zt2_free_list(count, list);
        c.state = 0;
        if (zt2_get_child_idname(h, "W3", &count, &list) == 0)
            zt2_free_list(count, list);
        // Cleared so the connection keeps no pointers to the tables and root deleted below.
        c.schemeTables = nullptr;
        c.root = nullptr;
    }
    // Deleted after either outcome of load.
    delete entry.root;
    delete entry.tables;
}

void history(zt2_connection *h, int selector)
{
    const int ids[kPoints] = { 1 << 20 | 1, 1 << 20 | 2, 1 << 20 | 3 };
    static constexpr int kTypes[4] = { 0, 15, 8, 1 };
    int types[kPoints];
    // Two selector bits per point choose one of four request types; selector 6 gives point 0 type
    // 8, point 1 type 15 and point 2 type 0.
    for (int i = 0; i < kPoints; ++i)
        types[i] = kTypes[(selector >> (2 * i)) & 3];
    zt2_result *results[kPoints] = {};
    int errors[kPoints];
    // Results are the caller's after a failure too.
    zt2_get_history_byid(h, kPoints, ids, types, 1000, 1100, 1, results, errors);
    drainResults(results, kPoints);
}

void values(ZTConnection &c, zt2_connection *h)
{
    const int ids[kPoints] = { 1 << 20 | 1, 1 << 20 | 2, 1 << 20 | 3 };
    int times[kPoints], errors[kPoints], count = 0;
    unsigned short statuses[kPoints * 40];
    double vs[kPoints * 40];
    int ts[kPoints * 40];
    zt2_get_value_byid(h, kPoints, ids, times, statuses, vs, errors);
    c.state = 0;
    zt2_get_snap_byid(h, kPoints, ids, 1000, statuses, vs, errors);
    c.state = 0;
    zt2_get_histroy_top_byid(h, ids[0], 0, 1000, 1000 + 3600 * 3, 1, 100, ts, statuses, vs, &count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the scenario and options; the remaining bytes are what the peer
    // sends.
    const int selector = data[0];
    const auto connection = fuzz::fedConnection(data + 1, size - 1);
    ZTConnection &c = *connection;
    c.state = 0;
    // Bit 7 picks which of two server versions the handle reports.
    c.serverVersion = selector & 0x80 ? 0x30300 : 0x20000;
    zt2_connection *h = handleOf(&c);
    // Bits 0-1 choose the export group: 0 objects, 1 history, and 2 or 3 values.
    switch (selector & 3) {
    case 0:
        objects(c, h);
        break;
    case 1:
        // Only five bits reach history, so the third point's pair keeps just its low bit and can
        // give only type 0 or 15.
        history(h, (selector >> 2) & 0x1F);
        break;
    default:
        values(c, h);
        break;
    }
    return 0;
}
