/*
 * Wraps bzip2 compression and decompression as pool-allocated streams that collect all their
 * output in one growing vector. Every library call is wrapped the same way: grow() first offers
 * 131072 free bytes, and trim() afterwards counts what was written. BzCompress runs init, then any
 * number of pushes, then finish. BzDeCompress also tracks how much output comes from blocks
 * already verified, records error 400 when a failure happens, and can read on across concatenated
 * streams.
 */
#include "ztapi2/base/Bz2Stream.h"

#include "ztapi2/base/MemoryPool.h"

#include <cstring>
#include <new>

namespace Dravon
{

namespace
{

// Output room offered per library call; BzDeCompress::push also compares against it to tell a
// filled buffer from a partial one.
constexpr size_t kGrowStep = 131072;
constexpr unsigned kCheckSlice = 4096;

template <typename T> T *newOnPool()
{
    void *block = pool_alloc(sizeof(T));
    if (block == nullptr)
        return nullptr;
    return new (block) T();
}

template <typename T> void deleteFromPool(T *stream)
{
    if (stream == nullptr)
        return;
    // dynamic_cast to void* gives the start of the whole object. The Compress or UnCompress base
    // does not sit at offset zero because BufferStream comes first, so this hands the pool back
    // the address it gave out.
    void *block = dynamic_cast<void *>(stream);
    stream->~T();
    pool_free(block);
}

} // namespace

BufferStream::BufferStream()
{
    // A zeroed record has a null state, so inProgress() is false, and null allocator hooks, so
    // bzip2 uses its default allocator.
    std::memset(&stream_, 0, sizeof stream_);
}

void BufferStream::grow()
{
    // Example: with used_ 200000 and a vector of 262144 bytes, it resizes to 331072; a vector that
    // is already large enough is left alone.
    if (out_.size() < used_ + kGrowStep)
        out_.resize(used_ + kGrowStep);
    stream_.next_out = reinterpret_cast<char *>(out_.data() + used_);
    stream_.avail_out = kGrowStep;
}

void BufferStream::trim()
{
    // Example: if 1000 bytes were written, avail_out is 130072 and used_ grows by 1000. Zeroing
    // avail_out offers no room until grow() runs again.
    used_ += kGrowStep - stream_.avail_out;
    stream_.avail_out = 0;
}

BzCompress::~BzCompress()
{
    end();
}

void BzCompress::end()
{
    if (inProgress())
        BZ2_bzCompressEnd(&stream_);
    std::memset(&stream_, 0, sizeof stream_);
}

void BzCompress::init(int level)
{
    end();
    outClear();
    // Levels outside 1..9, such as 0 or 12, fall back to block size 5; verbosity and work factor
    // are passed as 0.
    const int blockSize = level >= 1 && level <= 9 ? level : 5;
    BZ2_bzCompressInit(&stream_, blockSize, 0, 0);
}

void BzCompress::restart(int level)
{
    init(level);
}

void BzCompress::push(const void *data, size_t size)
{
    if (size == 0 || !inProgress())
        return;
    stream_.next_in = const_cast<char *>(static_cast<const char *>(data));
    // The library counts input in 32 bits: feed larger inputs in slices.
    while (size > 0) {
        // Example: 3 GiB goes in as three 1 GiB slices. next_in is not reset between slices
        // because the library advances it as it consumes input.
        const unsigned slice = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        stream_.avail_in = slice;
        while (stream_.avail_in > 0) {
            grow();
            const int rc = BZ2_bzCompress(&stream_, BZ_RUN);
            trim();
            if (rc != BZ_RUN_OK)
                return;
        }
        size -= slice;
    }
}

void BzCompress::finish()
{
    if (!inProgress())
        return;
    stream_.avail_in = 0;
    for (;;) {
        grow();
        const int rc = BZ2_bzCompress(&stream_, BZ_FINISH);
        trim();
        // BZ_FINISH_OK means output is still pending; BZ_STREAM_END or any failure stops the loop.
        // end() then frees the state, so later pushes are ignored until init().
        if (rc != BZ_FINISH_OK)
            break;
    }
    end();
}

BzDeCompress::~BzDeCompress()
{
    end();
}

void BzDeCompress::end()
{
    if (inProgress())
        BZ2_bzDecompressEnd(&stream_);
    std::memset(&stream_, 0, sizeof stream_);
}

void BzDeCompress::fail()
{
    end();
    // Keeps only bytes from verified blocks. The error has no detail, so what() shows just the
    // table text for 400.
    used_ = checked_;
    error_ = ErrorValue(kBzDecompressError, nullptr);
}

void BzDeCompress::clear()
{
    outClear();
    checked_ = 0;
}

void BzDeCompress::drop(size_t n)
{
    n = n < used_ ? n : used_;
    if (n == 0)
        return;
    std::memmove(out_.data(), out_.data() + n, used_ - n);
    used_ -= n;
    // Example: used_ 10 and checked_ 6, then drop(8), leaves 2 bytes and checked_ 0.
    checked_ = checked_ > n ? checked_ - n : 0;
}

void BzDeCompress::init(int)
{
    end();
    clear();
    ended_ = false;
    inputTotal_ = 0;
    streamStart_ = 0;
    resetError();
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
        fail();
}

void BzDeCompress::restart(int level)
{
    init(level);
}

bool BzDeCompress::startNextStream()
{
    char *next = stream_.next_in;
    const unsigned left = stream_.avail_in;
    // The unread input position is saved before end() zeroes the record, and restored after the
    // new init.
    end();
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) {
        fail();
        return false;
    }
    stream_.next_in = next;
    stream_.avail_in = left;
    ended_ = false;
    // Example: a push that began at input offset 1000, with next 300 bytes into it, gives
    // streamStart_ 1300.
    streamStart_ = pushBase_ + static_cast<uint64_t>(next - pushed_);
    return true;
}

bool BzDeCompress::run(int *rc)
{
    grow();
    *rc = BZ2_bzDecompress(&stream_);
    // Room left over means the library stopped for input, which it asks for only between
    // blocks, after checking the block it has put out.
    const bool roomLeft = stream_.avail_out > 0;
    // avail_out was read into roomLeft just before, because trim() zeroes it.
    trim();
    if (*rc == BZ_STREAM_END || (*rc == BZ_OK && roomLeft))
        checked_ = used_;
    if (*rc != BZ_OK && *rc != BZ_STREAM_END && *rc != BZ_OUTBUFF_FULL) {
        fail();
        return false;
    }
    return true;
}

void BzDeCompress::push(const void *data, size_t size)
{
    if (size == 0 || (ended_ && !concatenated_))
        return;
    // With no state and no ended stream, either init() never ran or an earlier failure ended the
    // stream; this push fails too.
    if (!inProgress() && !ended_) {
        fail();
        return;
    }
    const char *next = static_cast<const char *>(data);
    pushed_ = next;
    pushBase_ = inputTotal_;
    inputTotal_ += size;
    while (size > 0) {
        // Small slices make the library stop for input soon after each block, which is how a
        // checked block is known even when a later block in the same push turns out damaged.
        const unsigned slice = size > kCheckSlice ? kCheckSlice : static_cast<unsigned>(size);
        stream_.next_in = const_cast<char *>(next);
        stream_.avail_in = slice;
        next += slice;
        size -= slice;
        // Goes on while input is left or the last call filled the output (more may be waiting).
        bool full = true;
        while (stream_.avail_in > 0 || full) {
            if (ended_ && (!concatenated_ || !startNextStream()))
                return;
            int rc = BZ_OK;
            const size_t before = used_;
            if (!run(&rc))
                return;
            if (rc == BZ_STREAM_END) {
                ended_ = true;
                if (!concatenated_)
                    return;
                // The loop ends once the slice is used up, and ended_ stays true until a later
                // push starts the next stream.
                full = false;
                continue;
            }
            // trim() added exactly kGrowStep only if the library filled all the room it was given,
            // so it may have more to write.
            full = used_ - before == kGrowStep;
        }
    }
}

void BzDeCompress::finish()
{
    if (ended_) {
        end();
        return;
    }
    if (!inProgress()) {
        fail();
        return;
    }
    // A stream that consumed no input at all is treated as damaged.
    if (stream_.total_in_lo32 == 0 && stream_.total_in_hi32 == 0) {
        fail();
        return;
    }
    stream_.avail_in = 0;
    for (;;) {
        const size_t before = used_;
        int rc = BZ_OK;
        if (!run(&rc))
            return;
        if (rc == BZ_STREAM_END) {
            ended_ = true;
            end();
            return;
        }
        // No input is left: a call that produces nothing means the stream was cut short.
        if (used_ == before) {
            fail();
            return;
        }
    }
}

BzCompress *newBzCompress()
{
    return newOnPool<BzCompress>();
}

BzDeCompress *newBzDeCompress()
{
    return newOnPool<BzDeCompress>();
}

// There is one overload per direction because Compress and UnCompress are distinct types.
void deleteStream(Compress *stream)
{
    deleteFromPool(stream);
}

void deleteStream(UnCompress *stream)
{
    deleteFromPool(stream);
}

} // namespace Dravon
