#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstddef>
#include <cstdint>

namespace Dravon
{

// Small blocks (up to 1020 bytes) come from size classes of 4 bytes with a lock-free cache per
// thread; larger ones go straight to the system allocator. Null only when the system fails.
ZT_INTERNAL_API void *pool_alloc(size_t bytes);
// Null is ignored. A block may be freed on another thread than the one that allocated it.
ZT_INTERNAL_API void pool_free(void *block);

class ZT_INTERNAL_API MemoryPool
{
public:
    static constexpr unsigned kClasses = 256;
    static constexpr uint32_t kLargeLimit = 1024;

    // The header word in front of a block: its class (1..255) or, above 1024, its total size.
    static uint32_t header(const void *block);

    // Inspection of the calling thread's cache and of the process pool.
    static size_t threadListSize(unsigned cls);
    static uint32_t threadBatchSize(unsigned cls);
    static size_t processListSize(unsigned cls);

    // Gives the calling thread's cached blocks back to the process pool.
    static void destroyCache();
};

} // namespace Dravon
