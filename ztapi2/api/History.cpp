/*
 * Reads point history from the server in two ways: by id or name group, with one result per point
 * over the whole range, or as a paged "top" read that copies at most max_rows rows into caller
 * arrays. The by-id and by-name exports share historyPreamble's checks and range trim and send one
 * request. readHistoryReply then builds every result before parsing rows into them. Results are
 * walked with the fetch exports, or turned by zt2_raw_to_span into an evenly spaced series, and
 * released with zt2_free_result.
 */
#include "ztapi2/api/Exchange.h"
#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/protocol/HistoryResult.h"
#include "ztapi2/protocol/Reply.h"

#include <cstdlib>
#include <cstring>

using namespace Dravon;

namespace Dravon
{

// Destroys the first n results and nulls each slot, so no freed pointer stays behind in the
// caller's array.
void freeResults(zt2_result **results, int n)
{
    for (int i = 0; i < n; ++i) {
        zt2_result::destroy(results[i]);
        results[i] = nullptr;
    }
}

// The reply must hold n units. They are read into results created up front, each with its
// requested type and the shared range. On a failure before the trailer, no result made here
// survives.
int readHistoryReply(ZTConnection &c, const char *what, int n, const int *types, HistoryRange range,
    zt2_result **results, int *errors)
{
    NetReader in(c.buffer);
    if (int r = readReplyHeader(in, n)) {
        setLastError("%s: read head error", what);
        return c.failRequest(r);
    }
    for (int i = 0; i < n; ++i) {
        results[i]
            = zt2_result::create(types[i], range.start, range.end, range.interval, c.blockPool);
        // A failed creation frees only the i results already made, since slots from i on were
        // never filled here.
        if (!results[i]) {
            freeResults(results, i);
            return c.failRequest(ZT2_NO_MEMORY);
        }
    }
    int r = 0;
    // Newer servers answer in groups. Older ones send one unit per point, and the loop stops at
    // the first unit that fails to read.
    if (c.serverVersion >= kVersionNewHistory) {
        r = readHistoryGroups(in, results, n, errors);
    } else {
        for (int i = 0; i < n && !r; ++i)
            r = readHistoryUnitOld(in, results[i], &errors[i]);
    }
    if (r) {
        freeResults(results, n);
        setLastError("%s: read end error", what);
        // Only an out-of-memory code passes through; every other read failure is reported as a
        // socket error.
        return c.failRequest(r == ZT2_NO_MEMORY ? r : ZT2_SOCKET_ERROR);
    }
    // Every row came in whole before the end mark: the results stay the caller's to read or
    // free, as on any return.
    if (readTrailer(in)) {
        setLastError("%s: read end error", what);
        return c.failRequest(ZT2_SOCKET_ERROR);
    }
    return 0;
}

} // namespace Dravon

namespace
{

// Common entry checks of both history reads; 1 means "go on".
int historyPreamble(ZTConnection *c, int n, int interval, zt2_result **results, const int *types,
    int *errors, int &start, int &end)
{
    // With no points there is nothing to do, and 0 is returned before any pointer is checked.
    if (n < 1)
        return 0;
    if (!results || !types || !errors)
        return ZT2_ERROR_REPLY;
    // Result slots are nulled before the connection check, so every later failure leaves them
    // null.
    for (int i = 0; i < n; ++i)
        results[i] = nullptr;
    if (!c || !c->isConnected())
        return ZT2_NOT_CONNECTED;
    if (interval < 1)
        return ZT2_ERROR_REPLY;
    // End is trimmed down onto the start's grid. Start 100, end 135 and interval 10 give rem 5 and
    // end 130. With end before start the remainder is zero or negative, and end stays as it is.
    const int64_t rem = (int64_t(end) - start) % interval;
    if (rem > 0)
        end = int(end - rem);
    return 1;
}

// Reads one point's history page by page from the old history table, copying rows into the
// caller's arrays until max_rows are filled or the range is covered. *count gets the total only on
// success.
int historyTop(ZTConnection *c, int id, const char *name, int type, int start, int end,
    int interval, int max_rows, int *times, unsigned short *statuses, double *values, int *count)
{
    if (count)
        *count = 0;
    if (max_rows < 1 || end <= start)
        return 0;
    if (!times || !statuses || !values || !count || type > 14)
        return ZT2_ERROR_REPLY;
    if (!c || !c->isConnected())
        return ZT2_NOT_CONNECTED;
    if (interval < 1)
        return ZT2_ERROR_REPLY;
    // A name picks its database by lookup; an id carries it in bits 20 to 31, so id 0x00300005
    // goes to database 3.
    const uint16_t database
        = name ? uint16_t(c->databaseOfName(name)) : uint16_t((id >> 20) & 0xFFF);
    const uint16_t mode = name ? kModeNames : kModeIds;
    int copied = 0;
    int64_t from = start;
    while (copied < max_rows && from < end) {
        // Each page asks for no more grid points than are still wanted. With max_rows 100, from 0,
        // end 3000 and interval 60, points is 51 and span is 3060, so pageEnd is clamped to 3000.
        const int64_t wanted = max_rows - copied;
        const int64_t points = (end - from) / interval + 1;
        int64_t span = std::min(wanted, points) * interval;
        // Raw rows (type 0, interval 1) need not fall on the grid, so the page widens to twelve
        // times the wanted rows and to at least 7200. With wanted 100 that is min(1200, points),
        // raised to 7200.
        if (type == 0 && interval == 1)
            span = std::max<int64_t>(std::min(wanted * 12, points), 7200);
        const int32_t pageEnd = int32_t(std::min<int64_t>(from + span, end));
        int r = sendRequest(*c, [&](WireWriter &w) {
            ZT_TRY(writeRequestHeader(w, kCmdSelect, kTableHistoryOld, database, mode, 1));
            ZT_TRY(name ? w.text(name, std::strlen(name)) : w.i32(id));
            ZT_TRY(w.i32(type));
            ZT_TRY(w.i32(0));
            ZT_TRY(w.i32(int32_t(from)));
            ZT_TRY(w.i32(pageEnd));
            ZT_TRY(w.i32(interval));
            return writeTrailer(w);
        });
        if (r)
            return r;
        // Each page is a full request and reply, whose one unit is read into a fresh result sized
        // to this page's range.
        NetReader in(c->buffer);
        if ((r = readReplyHeader(in, 1)))
            return failRead(*c, "get_history_top: read head error\n", r);
        zt2_result *page = zt2_result::create(type, int32_t(from), pageEnd, interval, c->blockPool);
        if (!page)
            return c->failRequest(ZT2_NO_MEMORY);
        int error = 0;
        r = readHistoryUnitOld(in, page, &error);
        if (!r)
            r = readTrailer(in);
        if (r) {
            zt2_result::destroy(page);
            return failRead(
                *c, "get_history_top: read end erorr\n", r == ZT2_NO_MEMORY ? r : ZT2_SOCKET_ERROR);
        }
        // Rows beyond what is still wanted stay unread and are destroyed with the page. In each
        // row the time sits at byte 0 and the status at byte 4.
        while (copied < max_rows) {
            const uint8_t *row = page->nextRow();
            if (!row)
                break;
            times[copied] = details::loadI32(row);
            statuses[copied] = details::loadU16(row + 4);
            values[copied] = page->valueAt(row);
            ++copied;
        }
        zt2_result::destroy(page);
        // The next page starts one past pageEnd, since pageEnd itself was already requested. A
        // page that returned fewer rows than asked still moves the window on.
        from = int64_t(pageEnd) + 1;
    }
    *count = copied;
    return 0;
}

} // namespace

extern "C" {

// Every id is sent under the database taken from bits 20 to 31 of ids[0]. The preamble's 0 or
// error is returned before ids is checked.
int zt2_get_history_byid(zt2_connection *handle, int n, const int *ids, const int *types, int start,
    int end, int interval, zt2_result **results, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        const int go = historyPreamble(c, n, interval, results, types, errors, start, end);
        if (go != 1)
            return go;
        if (!ids)
            return int(ZT2_ERROR_REPLY);
        const HistoryRange range { start, end, interval };
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            return writeHistoryById(
                w, historyTable(*c), uint16_t((ids[0] >> 20) & 0xFFF), n, ids, types, range);
        }));
        return readHistoryReply(*c, "get_history", n, types, range, results, errors);
    });
}

// The group's size fixes n, so a null or empty group returns 0. The database of the first name
// serves the whole group.
int zt2_get_history_byname(zt2_connection *handle, zt2_group *group, const int *types, int start,
    int end, int interval, zt2_result **results, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        const int n = group ? int(group->names.size()) : 0;
        const int go = historyPreamble(c, n, interval, results, types, errors, start, end);
        if (go != 1)
            return go;
        const HistoryRange range { start, end, interval };
        const auto database = uint16_t(c->databaseOfName(group->names[0].c_str()));
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            return writeHistoryByName(w, historyTable(*c), database, group->names, types, range);
        }));
        return readHistoryReply(*c, "get_history", n, types, range, results, errors);
    });
}

int zt2_num_rows(zt2_result *result)
{
    return result ? int(result->totalRows) : 0;
}

int zt2_fetch_timed_value(zt2_result *result, int *time, unsigned short *status, double *value)
{
    return result && result->fetchTimed(time, status, value) ? 1 : 0;
}

// Statistic rows (type 15) hold the time at byte 0, the status at 4, three doubles from 6, two
// counts at 30 and 34, and three more doubles from 38. The row is consumed even when out is null.
int zt2_fetch_stat_value(zt2_result *result, ZTStatValue *out)
{
    if (!result || result->type != 15)
        return 0;
    const uint8_t *p = result->nextRow();
    if (!p)
        return 0;
    if (out) {
        *out = ZTStatValue {};
        out->time = details::loadI32(p);
        out->status = short(details::loadU16(p + 4));
        for (int k = 0; k < 3; ++k)
            out->values[k] = details::loadDouble(p + 6 + 8 * k);
        out->counts[0] = details::loadI32(p + 30);
        out->counts[1] = details::loadI32(p + 34);
        for (int k = 0; k < 3; ++k)
            out->more_values[k] = details::loadDouble(p + 38 + 8 * k);
    }
    return 1;
}

void zt2_free_result(zt2_result *result)
{
    zt2_result::destroy(result);
}

// Turns a raw result into its first sample followed by values at each grid time after it. At most
// (end - start) / interval + 1 entries are written, and filling stops when rows run out.
int zt2_raw_to_span(
    zt2_result *result, int *count, int **times, unsigned short **statuses, double **values)
{
    if (!result || result->type != 0 || result->interval < 1 || !count || !times || !statuses
        || !values)
        return ZT2_ERROR_REPLY;
    *count = 0;
    if (result->totalRows == 0)
        return 0;
    const int64_t step = result->interval;
    const int64_t m = (int64_t(result->end) - result->start) / step + 1;
    if (m < 1)
        return 0;
    std::free(result->span);
    // One block holds the doubles, then the ints, then the statuses, each m long. It lives in
    // result->span, so running this again on the same result replaces the arrays handed out
    // before.
    result->span = std::malloc(size_t(m) * (sizeof(int) + sizeof(unsigned short) + sizeof(double)));
    if (!result->span)
        return ZT2_NO_MEMORY;
    auto *vs = static_cast<double *>(result->span);
    auto *ts = reinterpret_cast<int *>(vs + m);
    auto *ss = reinterpret_cast<unsigned short *>(ts + m);

    int ta = 0;
    unsigned short sa = 0;
    double xa = 0;
    result->fetchTimed(&ta, &sa, &xa);
    int64_t n = 0;
    ts[n] = ta, ss[n] = sa, vs[n] = xa, ++n;
    // The grid resumes after the first sample. Start 0, interval 10 and a first row at 3 give g =
    // 10; a first row before start gives g = start.
    int64_t g = ta < result->start
        ? result->start
        : result->start + ((int64_t(ta) - result->start) / step + 1) * step;
    // Only these two kinds interpolate; every other kind holds the earlier value.
    const bool analog = result->kind == 0x20 || result->kind == 0x24;
    int tb = 0;
    unsigned short sb = 0;
    double xb = 0;
    while (n < m && result->fetchTimed(&tb, &sb, &xb)) {
        // The earlier value is also held when either status has both 0x300 bits set, or when the
        // later status has bit 0x8000.
        const bool hold
            = !analog || (sa & 0x300) == 0x300 || (sb & 0x300) == 0x300 || (sb & 0x8000);
        // Grid times up to the next row are filled. Rows at 3 (value 1) and 25 (value 12) give g
        // 10 and 20 the values 1 + 7 * 11 / 22 = 4.5 and 1 + 17 * 11 / 22 = 9.5, each with the
        // earlier status.
        for (; g <= tb && n < m; g += step, ++n) {
            ts[n] = int(g);
            if (g == tb) {
                ss[n] = sb, vs[n] = xb;
            } else {
                ss[n] = sa;
                vs[n] = hold ? xa : xa + double(g - ta) * (xb - xa) / double(int64_t(tb) - ta);
            }
        }
        // The row just reached becomes the left end of the next gap.
        ta = tb, sa = sb, xa = xb;
    }
    *count = int(n);
    *times = ts;
    *statuses = ss;
    *values = vs;
    return 0;
}

int zt2_get_histroy_top_byid(zt2_connection *handle, int id, int type, int start, int end,
    int interval, int max_rows, int *times, unsigned short *statuses, double *values, int *count)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        return historyTop(
            c, id, nullptr, type, start, end, interval, max_rows, times, statuses, values, count);
    });
}

int zt2_get_histroy_top_byname(zt2_connection *handle, const char *name, int type, int start,
    int end, int interval, int max_rows, int *times, unsigned short *statuses, double *values,
    int *count)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        if (count)
            *count = 0;
        // A null name is refused only when the read would run. With no rows wanted or an empty
        // range, historyTop returns 0 first.
        if (!name && max_rows >= 1 && end > start)
            return int(ZT2_ERROR_REPLY);
        return historyTop(
            c, 0, name, type, start, end, interval, max_rows, times, statuses, values, count);
    });
}

} // extern "C"
