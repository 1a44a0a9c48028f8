/*
 * Serves small blocks from 255 size classes in 4-byte steps and hands larger requests to malloc,
 * with a 4-byte header word in front of each block that tells the two apart. Each thread keeps its
 * own free lists. They refill in growing batches from a mutex-guarded process pool and spill back
 * to it once they grow long. The process pool keeps up to 4096 blocks per class and frees the rest
 * to the system. A freed block goes to the freeing thread's cache whichever thread allocated it.
 * At thread exit a thread_local reaper gives the cache back, and later calls on that thread use
 * the process pool directly.
 */
#include "ztapi2/base/MemoryPool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace Dravon
{

namespace
{

// The header word sits just in front of the block; the prefix keeps blocks aligned like malloc.
constexpr size_t kPrefix = alignof(std::max_align_t);
// A thread list longer than this makes pool_free move kReturnBatch blocks to the process pool.
constexpr size_t kThreadHigh = 2048;
constexpr size_t kReturnBatch = 1024;
// Per-class cap of the process pool's lists; giveBackLocked frees any block beyond it.
constexpr size_t kProcessHigh = 4096;

// The 4 bytes just before the block lie inside the kPrefix bytes that systemAlloc reserves, so
// kPrefix must be at least 4.
uint32_t &headerWord(void *block)
{
    return *reinterpret_cast<uint32_t *>(static_cast<char *>(block) - 4);
}

void *systemAlloc(size_t bytes)
{
    // systemFree subtracts exactly this offset again, so every block passed to it must come from
    // here.
    char *raw = static_cast<char *>(std::malloc(kPrefix + bytes));
    return raw != nullptr ? raw + kPrefix : nullptr;
}

void systemFree(void *block)
{
    std::free(static_cast<char *>(block) - kPrefix);
}

struct ProcessPool {
    std::mutex mutex;
    // Blocks currently taken from the system and their bytes, each counting its 4-byte header;
    // guarded by mutex.
    uint64_t smallBlocks = 0;
    uint64_t smallBytes = 0;
    uint64_t largeBlocks = 0;
    uint64_t largeBytes = 0;
    // Index 0 stays unused because classes start at 1.
    std::vector<void *> lists[MemoryPool::kClasses];

    // Under the mutex: keeps the block while the class list is short, else frees it.
    void giveBackLocked(unsigned cls, void *block)
    {
        if (lists[cls].size() < kProcessHigh) {
            lists[cls].push_back(block);
        } else {
            systemFree(block);
            smallBlocks -= 1;
            // Takes off the same 4 + 4 * cls that allocSmall added; a class 3 block counts 16
            // bytes.
            smallBytes -= 4 + 4 * cls;
        }
    }
};

// Never destroyed: blocks may still be freed by other statics and threads during exit.
ProcessPool &processPool()
{
    // Built on first call, so allocations made from other static initializers already find it.
    static ProcessPool *pool = new ProcessPool;
    return *pool;
}

struct ThreadCache {
    // Refill size per class: it doubles on each refill (2, 4, ... 512), then jumps to 1024 and
    // stays there.
    uint32_t batch[MemoryPool::kClasses];
    std::vector<void *> lists[MemoryPool::kClasses];
    ThreadCache()
    {
        for (auto &b : batch)
            b = 1;
    }
};

thread_local ThreadCache *tCache = nullptr;
// Set once the reaper has run, so cache() does not build a new cache that nothing would release.
thread_local bool tCacheGone = false;

void releaseCache()
{
    ThreadCache *c = tCache;
    if (c == nullptr)
        return;
    // Cleared first; a later cache() call on this thread builds a fresh cache unless the reaper
    // has already run.
    tCache = nullptr;
    ProcessPool &p = processPool();
    {
        // One lock covers every class, as giveBackLocked requires.
        std::lock_guard lock(p.mutex);
        for (unsigned cls = 1; cls < MemoryPool::kClasses; ++cls) {
            for (void *b : c->lists[cls])
                p.giveBackLocked(cls, b);
        }
    }
    delete c;
}

struct CacheReaper {
    ~CacheReaper()
    {
        releaseCache();
        // Blocks freed later during thread exit then go straight to the process pool under its
        // lock.
        tCacheGone = true;
    }
};

thread_local CacheReaper tReaper;

// Null once the thread's cache was given back at thread exit.
ThreadCache *cache()
{
    if (tCache == nullptr && !tCacheGone) {
        // Touching tReaper constructs it on this thread, so its destructor runs at thread exit.
        static_cast<void>(&tReaper);
        // With nothrow, a failed allocation returns null and callers fall back to the process
        // pool.
        tCache = new (std::nothrow) ThreadCache;
    }
    return tCache;
}

void *allocLarge(size_t bytes)
{
    // Keeps bytes + 4 within the 32-bit header word.
    if (bytes > UINT32_MAX - 4)
        return nullptr;
    void *b = systemAlloc(bytes);
    if (b == nullptr)
        return nullptr;
    ProcessPool &p = processPool();
    {
        std::lock_guard lock(p.mutex);
        p.largeBlocks += 1;
        p.largeBytes += bytes + 4;
    }
    // Large requests exceed 1020 bytes, so this total is at least 1025, above kLargeLimit; that is
    // how pool_free tells it from a class number.
    headerWord(b) = static_cast<uint32_t>(bytes + 4);
    return b;
}

void *allocSmall(unsigned cls)
{
    ProcessPool &p = processPool();
    ThreadCache *c = cache();
    void *b = nullptr;
    // With no thread cache (at thread exit or when the cache could not be allocated), one block is
    // taken under the lock.
    if (c == nullptr) {
        std::lock_guard lock(p.mutex);
        if (!p.lists[cls].empty()) {
            b = p.lists[cls].back();
            p.lists[cls].pop_back();
        } else if ((b = systemAlloc(4 * cls)) != nullptr) {
            p.smallBlocks += 1;
            p.smallBytes += 4 + 4 * cls;
        }
    } else {
        auto &list = c->lists[cls];
        if (list.empty()) {
            uint32_t &batch = c->batch[cls];
            // The batch is doubled before use, so the first refill fetches 2 blocks.
            batch = batch < 512 ? batch * 2 : 1024;
            list.reserve(batch);
            std::lock_guard lock(p.mutex);
            auto &shared = p.lists[cls];
            // Pooled blocks are reused first and fresh ones fill the rest; a system failure leaves
            // a shorter list.
            while (list.size() < batch && !shared.empty()) {
                list.push_back(shared.back());
                shared.pop_back();
            }
            while (list.size() < batch) {
                void *fresh = systemAlloc(4 * cls);
                if (fresh == nullptr)
                    break;
                p.smallBlocks += 1;
                p.smallBytes += 4 + 4 * cls;
                list.push_back(fresh);
            }
        }
        if (!list.empty()) {
            b = list.back();
            list.pop_back();
        }
    }
    if (b != nullptr)
        headerWord(b) = cls;
    return b;
}

} // namespace

void *pool_alloc(size_t bytes)
{
    // Not (bytes + 3) / 4: that wraps for the largest requests and would hand out a tiny block.
    size_t cls = bytes / 4 + (bytes % 4 != 0 ? 1 : 0);
    // With 1020 bytes the class is 255, a small block; with 1021 it is 256, a large one.
    if (cls > 255)
        return allocLarge(bytes);
    // A request of 0 bytes is served as class 1.
    return allocSmall(cls == 0 ? 1 : static_cast<unsigned>(cls));
}

void pool_free(void *block)
{
    if (block == nullptr)
        return;
    uint32_t h = headerWord(block);
    ProcessPool &p = processPool();
    // Classes run 1..255, so only large blocks have a header above 1024.
    if (h > MemoryPool::kLargeLimit) {
        {
            std::lock_guard lock(p.mutex);
            p.largeBlocks -= 1;
            p.largeBytes -= h;
        }
        systemFree(block);
        return;
    }
    ThreadCache *c = cache();
    if (c == nullptr) {
        std::lock_guard lock(p.mutex);
        p.giveBackLocked(h, block);
        return;
    }
    // The header indexes the list, so the block joins its own class whatever thread allocated it.
    auto &list = c->lists[h];
    list.push_back(block);
    // Past 2048 entries, 1024 go back, leaving 1025 in the thread list.
    if (list.size() > kThreadHigh) {
        std::lock_guard lock(p.mutex);
        for (size_t i = 0; i < kReturnBatch; ++i) {
            p.giveBackLocked(h, list.back());
            list.pop_back();
        }
    }
}

uint32_t MemoryPool::header(const void *block)
{
    return headerWord(const_cast<void *>(block));
}

size_t MemoryPool::threadListSize(unsigned cls)
{
    ThreadCache *c = cache();
    // Goes through cache(), so a thread that has no cache yet gets one built first.
    return c != nullptr && cls < kClasses ? c->lists[cls].size() : 0;
}

uint32_t MemoryPool::threadBatchSize(unsigned cls)
{
    ThreadCache *c = cache();
    return c != nullptr && cls < kClasses ? c->batch[cls] : 0;
}

size_t MemoryPool::processListSize(unsigned cls)
{
    ProcessPool &p = processPool();
    std::lock_guard lock(p.mutex);
    return cls < kClasses ? p.lists[cls].size() : 0;
}

void MemoryPool::destroyCache()
{
    releaseCache();
}

} // namespace Dravon
