/*
 * Checks the pooled allocator's size classes, the block header and how blocks move between caches.
 * Small requests map to a class, and each thread keeps its own list of free blocks per class,
 * refilled in batches from a process-wide list. When a thread's list gets too long, a batch goes
 * back to the process list. A thread's list returns to the process list when the thread ends, so
 * tests that count per-thread lists run on a fresh thread.
 */
#include "ztapi2/base/MemoryPool.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using Dravon::MemoryPool;
using Dravon::pool_alloc;
using Dravon::pool_free;

namespace
{

// Runs f on a fresh thread, whose cache starts empty.
template <typename F> void onFreshThread(F f)
{
    std::thread t(f);
    t.join();
}

} // namespace

TEST(MemoryPool, SizeClassesAndLargeBlocks)
{
    struct Case {
        size_t bytes;
        uint32_t header;
    } cases[]
        = { { 0, 1 }, { 1, 1 }, { 4, 1 }, { 5, 2 }, { 1020, 255 }, { 1021, 1025 }, { 5000, 5004 } };
    for (const auto &c : cases) {
        void *b = pool_alloc(c.bytes);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(MemoryPool::header(b), c.header) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
        std::memset(b, 0xab, c.bytes);
        pool_free(b);
    }
    pool_free(nullptr);
    // Sizes too large to serve, including those that would overflow once the header is added,
    // return null.
    for (size_t huge : { SIZE_MAX, SIZE_MAX - 2, size_t(UINT32_MAX) })
        EXPECT_EQ(pool_alloc(huge), nullptr) << huge;
}

TEST(MemoryPool, RefillsGrowGeometricallyToBatchesOf1024)
{
    onFreshThread([] {
        // Requests of 804 bytes, 201 times 4, fall into class 201.
        const unsigned cls = 201;
        std::vector<void *> blocks;
        std::vector<uint32_t> refills;
        while (refills.size() < 11) {
            // Whether the thread list is empty is noted before each allocation, because only an
            // allocation from an empty list triggers a refill.
            bool empty = MemoryPool::threadListSize(cls) == 0;
            blocks.push_back(pool_alloc(cls * 4));
            if (empty) {
                refills.push_back(MemoryPool::threadBatchSize(cls));
                // One block of the refill went to the caller, so the list holds one less than the
                // batch.
                EXPECT_EQ(MemoryPool::threadListSize(cls), refills.back() - 1);
            }
        }
        EXPECT_EQ(
            refills, (std::vector<uint32_t> { 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1024 }));
        for (void *b : blocks)
            pool_free(b);
    });
}

TEST(MemoryPool, CrowdedThreadListGivesBatchBack)
{
    onFreshThread([] {
        const unsigned cls = 202;
        std::vector<void *> blocks;
        // 2049 live blocks let the thread list grow past 2048 as they are freed.
        for (int i = 0; i < 2049; ++i)
            blocks.push_back(pool_alloc(cls * 4));
        size_t shared = MemoryPool::processListSize(cls);
        size_t i = 0;
        while (MemoryPool::threadListSize(cls) < 2048)
            pool_free(blocks[i++]);
        EXPECT_EQ(MemoryPool::processListSize(cls), shared);
        pool_free(blocks[i++]); // the 2049th in the list
        // Freeing the 2049th block sent 1024 to the process list, leaving 1025 with the thread.
        EXPECT_EQ(MemoryPool::threadListSize(cls), 1025u);
        EXPECT_EQ(MemoryPool::processListSize(cls), shared + 1024);
        for (; i < blocks.size(); ++i)
            pool_free(blocks[i]);
    });
}

TEST(MemoryPool, BlockFreedOnAnotherThreadLandsInItsCacheAndReturnsAtThreadEnd)
{
    const unsigned cls = 203;
    void *block = nullptr;
    onFreshThread([&] { block = pool_alloc(cls * 4); });
    size_t sharedBefore = MemoryPool::processListSize(cls);
    onFreshThread([&] {
        pool_free(block);
        EXPECT_EQ(MemoryPool::threadListSize(cls), 1u);
    });
    // The other thread freed the block into its own cache, and that cache went back to the process
    // list when the thread ended.
    EXPECT_EQ(MemoryPool::processListSize(cls), sharedBefore + 1);
}
