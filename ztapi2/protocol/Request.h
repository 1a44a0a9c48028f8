// Encoders of the request messages: header, units of every request kind, trailer.
#pragma once

#include "ztapi2/protocol/Wire.h"

#include <string>
#include <vector>

namespace Dravon
{

using NameList = std::vector<std::string>;

ZT_INTERNAL_API int writeRequestHeader(
    WireWriter &w, int32_t command, uint8_t table, uint16_t database, uint16_t mode, int32_t count);
ZT_INTERNAL_API int writeTrailer(WireWriter &w);

// A value of `type` as it travels: float32, one byte with bit 0, int16, int32, double;
// nothing for types above 4.
ZT_INTERNAL_API int writeValue(WireWriter &w, int type, double value);
// Truncation toward zero that stays defined for values outside the target range.
ZT_INTERNAL_API int32_t truncateToInt32(double v);
ZT_INTERNAL_API int16_t truncateToInt16(double v);

// Selects whose units are bare names or ids: ids by name, realtime values, objects.
ZT_INTERNAL_API int writeSelectByName(
    WireWriter &w, uint8_t table, uint16_t database, const NameList &names);
ZT_INTERNAL_API int writeSelectById(
    WireWriter &w, uint8_t table, uint16_t database, int n, const int *ids);

struct HistoryRange {
    int32_t start;
    int32_t end;
    int32_t interval;
};
// By id the interval of a raw read (type 0) is sent as 1; by name the caller's interval goes
// out for every type.
ZT_INTERNAL_API int writeHistoryById(WireWriter &w, uint8_t table, uint16_t database, int n,
    const int *ids, const int *types, HistoryRange range);
ZT_INTERNAL_API int writeHistoryByName(WireWriter &w, uint8_t table, uint16_t database,
    const NameList &names, const int *types, HistoryRange range);
// A snapshot is a raw read of [time, time + 2].
ZT_INTERNAL_API int writeSnapshotById(
    WireWriter &w, uint8_t table, uint16_t database, int n, const int *ids, int32_t time);
ZT_INTERNAL_API int writeSnapshotByName(
    WireWriter &w, uint8_t table, uint16_t database, const NameList &names, int32_t time);

// `times` holds one time per value, or is null when `time` holds for all.
ZT_INTERNAL_API int writeRealtimeValues(WireWriter &w, uint16_t database, uint16_t isolatorBits,
    int valueType, int n, const int *ids, const int *times, int32_t time,
    const unsigned short *statuses, const double *values);
ZT_INTERNAL_API int writeRealtimeValuesOnly(WireWriter &w, uint16_t database, uint16_t isolatorBits,
    int valueType, int n, const int *ids, int32_t time, const double *values);
// One point's records; `name` null sends the id.
ZT_INTERNAL_API int writeHistoryRecords(WireWriter &w, uint16_t database, uint16_t mode, int id,
    const char *name, int valueType, int n, const int *times, const unsigned short *statuses,
    const double *values);
ZT_INTERNAL_API int writeSnapshots(WireWriter &w, uint16_t database, uint16_t isolatorBits,
    int valueType, int n, const int *ids, int32_t time, const unsigned short *statuses,
    const double *values);
// Records grouped by id, ids ascending, each id's records in the caller's order. `order`
// receives the distinct ids in the order sent.
ZT_INTERNAL_API int writeCache(WireWriter &w, uint16_t database, uint16_t isolatorBits,
    int valueType, int n, const int *ids, const int *times, const unsigned short *statuses,
    const double *values, std::vector<int> &order);

ZT_INTERNAL_API int writeSingleUnit(WireWriter &w, uint8_t table, uint16_t database, int32_t unit);
ZT_INTERNAL_API int writeTimeRequest(WireWriter &w, uint8_t table, uint16_t mode);

} // namespace Dravon
