#include "ztapi2/protocol/HistoryResult.h"

#include "ztapi2/base/ByteOrder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace Dravon
{

namespace
{
// A block is allocated for what arrives, never for what a count merely announces.
constexpr int64_t kBlockBytes = 1 << 20;
static_assert(sizeof(HistoryBlock) + kBlockBytes <= BlockPool::kBlockBytes);
// Smaller blocks stay on the heap, where they cost no page faults of their own.
constexpr size_t kPooledFrom = 32 * 1024;
} // namespace

int historyRecordSize(int type, int kind)
{
    if (type >= 0 && type <= 2) {
        switch (kind & 0x0F) {
        case 0:
            return 10;
        case 1:
            return 7;
        case 2:
            return 8;
        case 3:
            return 10;
        case 4:
            return 14;
        default:
            return -1;
        }
    }
    if (type >= 8 && type <= 14)
        return 14;
    if (type == 15)
        return 62;
    return -1;
}

int readHistoryUnitOld(WireReader &in, zt2_result *result, int *error)
{
    int8_t kind = 0;
    if (in.i8(kind))
        return ZT2_SOCKET_ERROR;
    if (kind < 0) {
        int32_t code = 0;
        if (in.i32(code))
            return ZT2_SOCKET_ERROR;
        *error = code;
        return 0;
    }
    ZT_TRY(result->setKind(kind));
    for (;;) {
        int32_t count = 0;
        if (in.i32(count))
            return ZT2_SOCKET_ERROR;
        if (count == 0) {
            *error = 0;
            return 0;
        }
        ZT_TRY(result->readRecords(in, count));
    }
}

int readHistoryGroups(WireReader &in, zt2_result **results, int n, int *errors)
{
    for (;;) {
        int8_t flag = 0;
        if (in.i8(flag) || flag < 0)
            return ZT2_SOCKET_ERROR;
        if (flag == 0)
            return 0;
        int32_t index = 0;
        int8_t kind = 0;
        if (in.i32(index) || index < 0 || index >= n || in.i8(kind))
            return ZT2_SOCKET_ERROR;
        if (kind < 0) {
            int32_t code = 0;
            if (in.i32(code))
                return ZT2_SOCKET_ERROR;
            errors[index] = code;
            continue;
        }
        ZT_TRY(results[index]->setKind(kind));
        int32_t count = 0;
        if (in.i32(count))
            return ZT2_SOCKET_ERROR;
        ZT_TRY(results[index]->readRecords(in, count));
        errors[index] = 0;
    }
}

} // namespace Dravon

using namespace Dravon;

zt2_result *zt2_result::create(
    int type, int32_t start, int32_t end, int32_t interval, std::shared_ptr<BlockPool> pool)
{
    auto *r = new (std::nothrow) zt2_result;
    if (!r)
        return nullptr;
    r->pool = std::move(pool);
    r->type = type;
    r->start = start;
    r->end = end;
    r->interval = interval;
    r->rowKind = type == 15 ? kRowsStatistics : kRowsTimed;
    return r;
}

void zt2_result::destroy(zt2_result *r)
{
    if (!r)
        return;
    for (HistoryBlock *b = r->first; b;) {
        HistoryBlock *next = b->next;
        if (b->pooled)
            r->pool->give(b);
        else
            std::free(b);
        b = next;
    }
    std::free(r->span);
    delete r;
}

int zt2_result::setKind(int k)
{
    const int size = historyRecordSize(type, k);
    if (size < 0 || (totalRows > 0 && k != kind))
        return ZT2_SOCKET_ERROR;
    kind = k;
    recordSize = size;
    // The low nibble of a kind that fits types 0 to 2 is its value form; other types hold doubles.
    valueForm = type >= 0 && type <= 2 ? uint8_t(k & 0x0F) : uint8_t(kValueDouble);
    return 0;
}

int zt2_result::readRecords(WireReader &in, int32_t count)
{
    if (count < 0 || recordSize <= 0)
        return ZT2_SOCKET_ERROR;
    const int32_t perBlock = int32_t(kBlockBytes / recordSize);
    while (count > 0) {
        // A pooled block is filled up across the server's groups, however small they are.
        if (first && first->pooled && first->rows < perBlock) {
            const int32_t rows = std::min(count, perBlock - first->rows);
            uint8_t *at = first->data() + size_t(first->rows) * size_t(recordSize);
            const size_t bytes = size_t(rows) * size_t(recordSize);
            const size_t end = size_t(first->rows) * size_t(recordSize) + bytes;
            if (end > first->backed) {
                BlockPool::prefault(first->data() + first->backed, end - first->backed);
                first->backed = uint32_t(end);
            }
            if (in.read(at, bytes))
                return ZT2_SOCKET_ERROR;
            first->rows += rows;
            setCursor(first);
            totalRows += rows;
            count -= rows;
            continue;
        }
        const int32_t rows = count < perBlock ? count : perBlock;
        const size_t bytes = size_t(rows) * size_t(recordSize);
        // Small results stay on the heap; once a result grows large its blocks are pooled.
        const bool pooled = pool && size_t(totalRows) * size_t(recordSize) + bytes >= kPooledFrom;
        bool fresh = false;
        auto *b = static_cast<HistoryBlock *>(
            pooled ? pool->take(&fresh) : std::malloc(sizeof(HistoryBlock) + bytes));
        if (!b)
            return ZT2_NO_MEMORY;
        // Linked before it is filled, so that destroy returns it also after a failed read.
        b->rows = 0;
        b->pooled = pooled;
        // A block back from the pool has its pages, as far as earlier results used it.
        b->backed = fresh ? 0 : uint32_t(kBlockBytes);
        b->next = first;
        first = b;
        if (pooled)
            continue; // filled above
        if (in.read(b->data(), bytes))
            return ZT2_SOCKET_ERROR;
        b->rows = rows;
        setCursor(b);
        totalRows += rows;
        count -= rows;
    }
    return 0;
}

bool zt2_result::nextBlock()
{
    while (cursor && rowAt == rowStop) {
        if (cursor->next)
            setCursor(cursor->next);
        else
            cursor = nullptr;
    }
    return cursor != nullptr;
}

bool zt2_result::fetchTimedFromNextBlock(int *time, unsigned short *status, double *value)
{
    return nextBlock() && fetchTimed(time, status, value);
}
