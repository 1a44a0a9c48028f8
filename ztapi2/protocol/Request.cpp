/*
 * Builds request messages into a WireWriter. Every message has a header (magic, command, table in
 * the top byte of a word, database, mode, unit count), then its units, then the closing magic.
 * Each writer stops at the first failing write through ZT_TRY and returns that write's code.
 * Values go through writeValue according to their type. The snapshot writers reuse the history
 * writers with every type set to 0.
 */
#include "ztapi2/protocol/Request.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Dravon
{

int writeRequestHeader(
    WireWriter &w, int32_t command, uint8_t table, uint16_t database, uint16_t mode, int32_t count)
{
    ZT_TRY(w.i32(kMagic));
    ZT_TRY(w.i32(command));
    // The table goes in the high byte of the word: table 5 is sent as 0x05000000.
    ZT_TRY(w.i32(int32_t(uint32_t(table) << 24)));
    ZT_TRY(w.u16(database));
    ZT_TRY(w.u16(mode));
    return w.i32(count);
}

int writeTrailer(WireWriter &w)
{
    return w.i32(kMagic);
}

int32_t truncateToInt32(double v)
{
    // NaN becomes 0 and out-of-range values clamp to the limits instead of causing an undefined
    // conversion: 3e9 gives INT32_MAX, and -2.7 gives -2.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

int16_t truncateToInt16(double v)
{
    // Only the int32 step clamps. Narrowing keeps the low 16 bits, so 70000 becomes 4464.
    return int16_t(truncateToInt32(v));
}

int writeValue(WireWriter &w, int type, double value)
{
    switch (type) {
    case 0:
        return w.f32(float(value));
    case 1:
        // Only bit 0 of the truncated value is sent: 3.9 truncates to 3 and sends 1, while 2 sends
        // 0.
        return w.u8(uint8_t(truncateToInt32(value) & 1));
    case 2:
        return w.u16(uint16_t(truncateToInt16(value)));
    case 3:
        return w.i32(truncateToInt32(value));
    case 4:
        return w.f64(value);
    default:
        // A negative type, or one above 4, writes no value bytes and still reports success.
        return 0;
    }
}

static int writeNames(WireWriter &w, const NameList &names)
{
    for (const auto &name : names)
        ZT_TRY(w.text(name));
    return 0;
}

static int writeIds(WireWriter &w, int n, const int *ids)
{
    for (int i = 0; i < n; ++i)
        ZT_TRY(w.i32(ids[i]));
    return 0;
}

int writeSelectByName(WireWriter &w, uint8_t table, uint16_t database, const NameList &names)
{
    ZT_TRY(writeRequestHeader(w, kCmdSelect, table, database, kModeNames, int32_t(names.size())));
    ZT_TRY(writeNames(w, names));
    return writeTrailer(w);
}

int writeSelectById(WireWriter &w, uint8_t table, uint16_t database, int n, const int *ids)
{
    ZT_TRY(writeRequestHeader(w, kCmdSelect, table, database, kModeIds, n));
    ZT_TRY(writeIds(w, n, ids));
    return writeTrailer(w);
}

static int writeHistoryTail(
    WireWriter &w, int32_t type, int32_t start, int32_t end, int32_t interval)
{
    ZT_TRY(w.i32(type));
    ZT_TRY(w.i32(0));
    ZT_TRY(w.i32(start));
    ZT_TRY(w.i32(end));
    return w.i32(interval);
}

int writeHistoryById(WireWriter &w, uint8_t table, uint16_t database, int n, const int *ids,
    const int *types, HistoryRange r)
{
    ZT_TRY(writeRequestHeader(w, kCmdSelect, table, database, kModeIds, n));
    for (int i = 0; i < n; ++i) {
        ZT_TRY(w.i32(ids[i]));
        // A raw read (type 0) always sends interval 1, whatever r.interval holds.
        ZT_TRY(writeHistoryTail(w, types[i], r.start, r.end, types[i] == 0 ? 1 : r.interval));
    }
    return writeTrailer(w);
}

int writeHistoryByName(WireWriter &w, uint8_t table, uint16_t database, const NameList &names,
    const int *types, HistoryRange r)
{
    ZT_TRY(writeRequestHeader(w, kCmdSelect, table, database, kModeNames, int32_t(names.size())));
    for (size_t i = 0; i < names.size(); ++i) {
        ZT_TRY(w.text(names[i]));
        // Unlike the by-id form, no unit's interval is overridden here.
        ZT_TRY(writeHistoryTail(w, types[i], r.start, r.end, r.interval));
    }
    return writeTrailer(w);
}

int writeSnapshotById(
    WireWriter &w, uint8_t table, uint16_t database, int n, const int *ids, int32_t time)
{
    // One type 0 per id makes every unit a raw read. A negative n yields an empty vector. The end
    // is computed through unsigned, so a time near INT32_MAX wraps instead of overflowing: time
    // 100 reads [100, 102] with interval 1.
    const std::vector<int> raw(size_t(n > 0 ? n : 0), 0);
    return writeHistoryById(w, table, database, n, ids, raw.data(), { time, int32_t(uint32_t(time) + 2), 1 });
}

int writeSnapshotByName(
    WireWriter &w, uint8_t table, uint16_t database, const NameList &names, int32_t time)
{
    const std::vector<int> raw(names.size(), 0);
    // The by-name form sends interval 1 only because the range passed here carries 1.
    return writeHistoryByName(w, table, database, names, raw.data(), { time, int32_t(uint32_t(time) + 2), 1 });
}

int writeRealtimeValues(WireWriter &w, uint16_t database, uint16_t isolatorBits, int valueType,
    int n, const int *ids, const int *times, int32_t time, const unsigned short *statuses,
    const double *values)
{
    // The isolator bits travel as the header's mode, and a single value type byte covers every
    // unit.
    ZT_TRY(writeRequestHeader(w, kCmdUpdate, kTableValue, database, isolatorBits, n));
    ZT_TRY(w.u8(uint8_t(valueType)));
    for (int i = 0; i < n; ++i) {
        ZT_TRY(w.i32(ids[i]));
        // With `times` null, every unit gets the shared `time`.
        ZT_TRY(w.i32(times ? times[i] : time));
        ZT_TRY(w.u16(statuses[i]));
        ZT_TRY(writeValue(w, valueType, values[i]));
    }
    return writeTrailer(w);
}

int writeRealtimeValuesOnly(WireWriter &w, uint16_t database, uint16_t isolatorBits, int valueType,
    int n, const int *ids, int32_t time, const double *values)
{
    // The value-only flag is ORed into the mode. The shared time precedes the type, and the units
    // then carry only id and value, with no time or status.
    ZT_TRY(writeRequestHeader(
        w, kCmdUpdate, kTableValue, database, uint16_t(isolatorBits | kModeValueOnly), n));
    ZT_TRY(w.i32(time));
    ZT_TRY(w.u8(uint8_t(valueType)));
    for (int i = 0; i < n; ++i) {
        ZT_TRY(w.i32(ids[i]));
        ZT_TRY(writeValue(w, valueType, values[i]));
    }
    return writeTrailer(w);
}

static int writeRecords(WireWriter &w, int valueType, int n, const int *idx, const int *times,
    const unsigned short *statuses, const double *values)
{
    for (int k = 0; k < n; ++k) {
        // `idx` maps the k-th record written to its index in the caller's arrays, so writeCache
        // can pass a sorted slice; null means records are taken in order.
        const int i = idx ? idx[k] : k;
        ZT_TRY(w.i32(times[i]));
        ZT_TRY(w.u16(statuses[i]));
        ZT_TRY(writeValue(w, valueType, values[i]));
    }
    return 0;
}

int writeHistoryRecords(WireWriter &w, uint16_t database, uint16_t mode, int id, const char *name,
    int valueType, int n, const int *times, const unsigned short *statuses, const double *values)
{
    // The count is 1 because the message carries a single point, named either by text or by id.
    ZT_TRY(writeRequestHeader(w, kCmdInsert, kTableHistoryOld, database, mode, 1));
    ZT_TRY(name ? w.text(name, std::char_traits<char>::length(name)) : w.i32(id));
    ZT_TRY(w.u8(uint8_t(valueType)));
    ZT_TRY(w.i32(n));
    ZT_TRY(writeRecords(w, valueType, n, nullptr, times, statuses, values));
    return writeTrailer(w);
}

int writeSnapshots(WireWriter &w, uint16_t database, uint16_t isolatorBits, int valueType, int n,
    const int *ids, int32_t time, const unsigned short *statuses, const double *values)
{
    ZT_TRY(writeRequestHeader(w, kCmdInsert, kTableHistoryOld, database, isolatorBits, n));
    for (int i = 0; i < n; ++i) {
        ZT_TRY(w.i32(ids[i]));
        ZT_TRY(w.u8(uint8_t(valueType)));
        // Each unit holds exactly one record, stamped with the shared time.
        ZT_TRY(w.i32(1));
        ZT_TRY(w.i32(time));
        ZT_TRY(w.u16(statuses[i]));
        ZT_TRY(writeValue(w, valueType, values[i]));
    }
    return writeTrailer(w);
}

int writeCache(WireWriter &w, uint16_t database, uint16_t isolatorBits, int valueType, int n,
    const int *ids, const int *times, const unsigned short *statuses, const double *values,
    std::vector<int> &order)
{
    std::vector<int> idx(size_t(n > 0 ? n : 0));
    std::iota(idx.begin(), idx.end(), 0);
    // A stable sort of indices groups records by id and keeps each id's records in the caller's
    // order. For ids {7, 3, 7}, idx becomes {1, 0, 2}.
    std::stable_sort(idx.begin(), idx.end(), [ids](int a, int b) { return ids[a] < ids[b]; });
    order.clear();
    // After sorting, equal ids are adjacent, so comparing with the last entry removes duplicates;
    // {7, 3, 7} gives order {3, 7}.
    for (int i : idx)
        if (order.empty() || order.back() != ids[i])
            order.push_back(ids[i]);
    ZT_TRY(writeRequestHeader(w, kCmdInsert, kTableHistoryOld, database,
        uint16_t(isolatorBits | kModeCached), int32_t(order.size())));
    size_t k = 0;
    while (k < idx.size()) {
        size_t e = k;
        // e runs to the end of the current id's group, and e - k is that id's record count. In the
        // example, id 3 gets 1 record (index 1) and id 7 gets 2 (indices 0 and 2).
        while (e < idx.size() && ids[idx[e]] == ids[idx[k]])
            ++e;
        ZT_TRY(w.i32(ids[idx[k]]));
        ZT_TRY(w.u8(uint8_t(valueType)));
        ZT_TRY(w.i32(int32_t(e - k)));
        ZT_TRY(writeRecords(w, valueType, int(e - k), idx.data() + k, times, statuses, values));
        k = e;
    }
    return writeTrailer(w);
}

int writeSingleUnit(WireWriter &w, uint8_t table, uint16_t database, int32_t unit)
{
    ZT_TRY(writeRequestHeader(w, kCmdSelect, table, database, kModeIds, 1));
    ZT_TRY(w.i32(unit));
    return writeTrailer(w);
}

int writeTimeRequest(WireWriter &w, uint8_t table, uint16_t mode)
{
    // Database 0 and count 0: the request carries no units between header and trailer.
    ZT_TRY(writeRequestHeader(w, kCmdSelect, table, 0, mode, 0));
    return writeTrailer(w);
}

} // namespace Dravon
