// The history of one point as received: blocks of records kept in their wire form, newest
// block first, handed out from the last record of each block back to its first.
#pragma once

#include "ztapi2.h"
#include "ztapi2/base/BlockPool.h"
#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/base/InternalApi.h"
#include "ztapi2/protocol/Wire.h"

#include <cstdint>
#include <memory>

namespace Dravon
{

struct HistoryBlock {
    HistoryBlock *next; // older
    int32_t rows;
    bool pooled; // from the connection's BlockPool, else from malloc
    uint32_t backed; // bytes of data known to have pages (a fresh pooled block has none)
    uint8_t *data() { return reinterpret_cast<uint8_t *>(this + 1); }
};

enum HistoryRowKind { kRowsTimed = 4, kRowsStatistics = 5 };

// Where a record's value stands after its time and status, and in which form.
enum HistoryValueForm : uint8_t { kValueFloat, kValueBit, kValueI16, kValueI32, kValueDouble };

// Bytes per record of a history `type` answered with `kind`, or -1 for a pair no server sends.
ZT_INTERNAL_API int historyRecordSize(int type, int kind);

} // namespace Dravon

struct ZT_INTERNAL_API zt2_result {
    int32_t start = 0;
    int32_t end = 0;
    int32_t interval = 1;
    int rowKind = Dravon::kRowsTimed;
    int kind = -1; // -1 until the server named the point's kind
    int type = 0;
    int recordSize = 0;
    uint8_t valueForm = Dravon::kValueDouble;
    int64_t totalRows = 0;
    Dravon::HistoryBlock *first = nullptr;
    Dravon::HistoryBlock *cursor = nullptr;
    // The cursor block's rows still to hand out lie from rowStop up to rowAt.
    const uint8_t *rowStop = nullptr;
    const uint8_t *rowAt = nullptr;
    void *span = nullptr;
    // Where large blocks come from and go back to; none: malloc.
    std::shared_ptr<Dravon::BlockPool> pool;

    // Null when memory is exhausted.
    static zt2_result *create(int type, int32_t start, int32_t end, int32_t interval,
        std::shared_ptr<Dravon::BlockPool> pool = {});
    static void destroy(zt2_result *r);

    // Reads `count` records of the result's size; they become the newest rows. 0, -96 or -97.
    int readRecords(Dravon::WireReader &in, int32_t count);
    // Takes the point's kind byte; a kind that does not fit the type, or that differs from the
    // kind of rows already held, is refused (-97).
    int setKind(int kind);
    // The next row in fetch order, or null. Inline with fetchTimed: fetching is per row.
    const uint8_t *nextRow()
    {
        if (rowAt == rowStop && !nextBlock())
            return nullptr;
        rowAt -= recordSize;
        return rowAt;
    }
    double valueAt(const uint8_t *row) const
    {
        const uint8_t *p = row + 6;
        // Analog points, the most read, are decided by one test.
        if (valueForm == Dravon::kValueFloat)
            return Dravon::details::loadFloat(p);
        switch (valueForm) {
        case Dravon::kValueBit:
            return p[0] & 1;
        case Dravon::kValueI16:
            return Dravon::details::loadI16(p);
        case Dravon::kValueI32:
            return Dravon::details::loadI32(p);
        default:
            return Dravon::details::loadDouble(p);
        }
    }
    // Statistics rows are handed out without their fields; zt2_fetch_stat_value reads them.
    // The block change is out of line, so that a fetch within a block calls nothing.
    [[gnu::always_inline]] bool fetchTimed(int *time, unsigned short *status, double *value)
    {
        if (rowAt == rowStop)
            return fetchTimedFromNextBlock(time, status, value);
        const uint8_t *row = rowAt - recordSize;
        rowAt = row;
        if (rowKind == Dravon::kRowsStatistics)
            return true;
        if (time)
            *time = Dravon::details::loadI32(row);
        if (status)
            *status = Dravon::details::loadU16(row + 4);
        if (value)
            *value = valueAt(row);
        return true;
    }

private:
    // Moves the cursor to the next block that holds rows; false at the end.
    bool nextBlock();
    void setCursor(Dravon::HistoryBlock *b)
    {
        cursor = b;
        rowStop = b->data();
        rowAt = rowStop + size_t(b->rows) * size_t(recordSize);
    }
    bool fetchTimedFromNextBlock(int *time, unsigned short *status, double *value);
};

namespace Dravon
{

// Old-style unit of one point: kind byte, then a server code or blocks until a count of 0.
ZT_INTERNAL_API int readHistoryUnitOld(WireReader &in, zt2_result *result, int *error);
// New-style groups for n points, until the flag byte 0.
ZT_INTERNAL_API int readHistoryGroups(WireReader &in, zt2_result **results, int n, int *errors);

} // namespace Dravon
