// Large blocks of one connection's results, kept mapped between reads. A history read of some
// megabytes would otherwise fault fresh pages for every block and give them back on every
// free; the page faults cost more than receiving and parsing the reply.
#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Dravon
{

class ZT_INTERNAL_API BlockPool
{
public:
    // Every block has this many bytes, mapped straight from the system (not the heap).
    static constexpr size_t kBlockBytes = (size_t(1) << 20) + 4096;
    // Idle blocks kept at most; the rest go back to the system when freed.
    static constexpr size_t kKeepIdle = 32;

    BlockPool() = default;
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;
    ~BlockPool();

    // An idle block or a fresh mapping (*fresh set); null when the system refuses one.
    void *take(bool *fresh = nullptr);
    // Backs a fresh block's bytes with pages in one call, far cheaper than a fault per page.
    static void prefault(void *at, size_t n);
    // Any thread; a closed or full pool unmaps the block.
    void give(void *block);
    // Unmaps the idle blocks; blocks still held by results are unmapped when they come back.
    void close();
    size_t idle() const;

private:
    mutable std::mutex mutex_;
    std::vector<void *> idle_;
    bool closed_ = false;
};

} // namespace Dravon
