/*
 * Hands out fixed-size blocks mapped with mmap and keeps up to kKeepIdle returned ones for reuse,
 * under one mutex. Idle blocks are poisoned for AddressSanitizer and unpoisoned when taken again
 * or unmapped.
 */
#include "ztapi2/base/BlockPool.h"

#include <sys/mman.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// Without AddressSanitizer both macros evaluate and discard their arguments.
#define ZT_POISON(p, n) ((void)(p), (void)(n))
#define ZT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace Dravon
{

BlockPool::~BlockPool()
{
    close();
}

void *BlockPool::take(bool *fresh)
{
    if (fresh)
        *fresh = false;
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            void *b = idle_.back();
            idle_.pop_back();
            // An idle block is poisoned, so that a result freed too early is caught.
            ZT_UNPOISON(b, kBlockBytes);
            return b;
        }
    }
    // The mapping is made outside the lock, so other threads can take and give meanwhile.
    void *b
        = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (b == MAP_FAILED)
        return nullptr;
    if (fresh)
        *fresh = true;
    return b;
}

void BlockPool::prefault(void *at, size_t n)
{
#ifdef MADV_POPULATE_WRITE
    // Rounded out to whole 4096-byte pages: at = 0x1010 with n = 0x2000 covers 0x1000 up to
    // 0x4000.
    const auto page = uintptr_t(4096);
    const uintptr_t from = uintptr_t(at) & ~(page - 1);
    const uintptr_t to = (uintptr_t(at) + n + page - 1) & ~(page - 1);
    // An older kernel refuses; its pages then fault one by one as before.
    ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)n;
#endif
}

void BlockPool::give(void *block)
{
    if (!block)
        return;
    {
        std::lock_guard lock(mutex_);
        if (!closed_ && idle_.size() < kKeepIdle) {
            // Capacity is reserved to the cap at once, so later pushes do not reallocate.
            if (idle_.capacity() < kKeepIdle)
                idle_.reserve(kKeepIdle);
            ZT_POISON(block, kBlockBytes);
            idle_.push_back(block);
            return;
        }
    }
    ::munmap(block, kBlockBytes);
}

void BlockPool::close()
{
    std::vector<void *> idle;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        idle.swap(idle_);
    }
    // Unmapping happens outside the lock; a block given after close is unmapped directly by give.
    for (void *b : idle) {
        ZT_UNPOISON(b, kBlockBytes);
        ::munmap(b, kBlockBytes);
    }
}

size_t BlockPool::idle() const
{
    std::lock_guard lock(mutex_);
    return idle_.size();
}

} // namespace Dravon
