/*
 * Implements the pool-backed byte buffer: appends grow the owned storage, and reads consume unread
 * owned bytes before the attached external region. Multi-byte numbers go out and come in
 * big-endian through ByteOrder.h. take is where the two parts meet: a read that spans both copies
 * the external head behind the owned tail so it can return one contiguous range.
 */
#include "ztapi2/base/Buffer.h"

#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/base/MemoryPool.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace Dravon::details
{

// The moved-from buffer is left with every pointer null, like a default one.
BufferT::BufferT(BufferT &&other) noexcept
    : begin_(std::exchange(other.begin_, nullptr))
    , end_(std::exchange(other.end_, nullptr))
    , cap_(std::exchange(other.cap_, nullptr))
    , readPos_(std::exchange(other.readPos_, nullptr))
    , extBegin_(std::exchange(other.extBegin_, nullptr))
    , extEnd_(std::exchange(other.extEnd_, nullptr))
{
}

BufferT &BufferT::operator=(BufferT &&other) noexcept
{
    if (this != &other) {
        // The buffer's own storage is freed before it takes the other's.
        pool_free(begin_);
        begin_ = std::exchange(other.begin_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        cap_ = std::exchange(other.cap_, nullptr);
        readPos_ = std::exchange(other.readPos_, nullptr);
        extBegin_ = std::exchange(other.extBegin_, nullptr);
        extEnd_ = std::exchange(other.extEnd_, nullptr);
    }
    return *this;
}

BufferT::~BufferT()
{
    pool_free(begin_);
}

bool BufferT::reserve(size_t n)
{
    // Growth is by at least 1024 bytes over the current capacity, not by doubling: capacity 100
    // with 90 bytes used and n = 50 becomes 1124.
    if (size_t(cap_ - end_) >= n)
        return true;
    size_t used = size_t(end_ - begin_);
    size_t read = size_t(readPos_ - begin_);
    size_t grow = n > 1024 ? n : 1024;
    // Refuses a capacity that would overflow size_t.
    if (grow > SIZE_MAX - size_t(cap_ - begin_))
        return false;
    size_t newCapacity = size_t(cap_ - begin_) + grow;
    auto *storage = static_cast<uint8_t *>(pool_alloc(newCapacity));
    if (storage == nullptr)
        return false;
    // Only [begin, end) is copied; the read offset is kept, so unread bytes stay unread.
    if (used != 0)
        std::memcpy(storage, begin_, used);
    pool_free(begin_);
    begin_ = storage;
    end_ = storage + used;
    readPos_ = storage + read;
    cap_ = storage + newCapacity;
    return true;
}

bool BufferT::append(const void *data, size_t n)
{
    // n = 0 succeeds without touching data, which may then be null.
    if (n == 0)
        return true;
    if (!reserve(n))
        return false;
    std::memcpy(end_, data, n);
    end_ += n;
    return true;
}

namespace
{

template <typename T> bool appendBE(BufferT &b, T v)
{
    auto bytes = toBigEndian(v);
    return b.append(bytes.data(), bytes.size());
}

template <typename T> bool readBE(BufferT &b, T &v)
{
    // Fails without consuming when fewer than sizeof(T) bytes are readable.
    const uint8_t *p = b.take(sizeof(T));
    if (p == nullptr)
        return false;
    v = fromBigEndian<T>(p);
    return true;
}

} // namespace

bool BufferT::appendU8(uint8_t v)
{
    return append(&v, 1);
}
bool BufferT::appendU16(uint16_t v)
{
    return appendBE(*this, v);
}
bool BufferT::appendU32(uint32_t v)
{
    return appendBE(*this, v);
}
bool BufferT::appendFloat(float v)
{
    return appendBE(*this, v);
}
bool BufferT::appendDouble(double v)
{
    return appendBE(*this, v);
}

bool BufferT::appendString(const char *text, size_t n)
{
    // A longer text is cut to the low 16 bits of its length: n = 70000 writes 4464 bytes.
    auto length = static_cast<uint16_t>(n);
    return appendU16(length) && append(text, length);
}

void BufferT::attach(const void *begin, const void *end)
{
    extBegin_ = static_cast<const uint8_t *>(begin);
    extEnd_ = static_cast<const uint8_t *>(end);
    // A null start or a reversed range leaves no region attached.
    if (extBegin_ == nullptr || extEnd_ < extBegin_)
        extBegin_ = extEnd_ = nullptr;
}

void BufferT::clear()
{
    end_ = readPos_ = begin_;
    extBegin_ = extEnd_ = nullptr;
}

size_t BufferT::readable() const
{
    return size_t(end_ - readPos_) + size_t(extEnd_ - extBegin_);
}

void BufferT::compact()
{
    size_t unread = size_t(end_ - readPos_);
    if (readPos_ != begin_ && unread != 0)
        std::memmove(begin_, readPos_, unread);
    readPos_ = begin_;
    end_ = begin_ + unread;
}

const uint8_t *BufferT::take(size_t n)
{
    if (readable() < n)
        return nullptr;
    size_t owned = size_t(end_ - readPos_);
    // Wholly within the owned bytes: returned in place.
    if (owned >= n) {
        const uint8_t *p = readPos_;
        readPos_ += n;
        return p;
    }
    // No owned bytes left: the external bytes are returned in place, without a copy.
    if (owned == 0) {
        const uint8_t *p = extBegin_;
        extBegin_ += n;
        return p;
    }
    // Spanning both: e.g. 2 owned and n = 4 moves the 2 to the front, copies 2 external bytes
    // after them and marks the owned part empty, so the 4 bytes at begin stay valid only until the
    // next write.
    compact();
    size_t missing = n - owned;
    if (!reserve(missing))
        return nullptr;
    std::memcpy(end_, extBegin_, missing);
    extBegin_ += missing;
    end_ = readPos_ = begin_;
    return begin_;
}

bool BufferT::absorb()
{
    // Compacting first puts the unread owned bytes at the front, so the copy lands behind them.
    compact();
    size_t n = size_t(extEnd_ - extBegin_);
    if (!append(extBegin_, n))
        return false;
    extBegin_ = extEnd_ = nullptr;
    return true;
}

bool BufferT::read(void *destination, size_t n)
{
    const uint8_t *p = take(n);
    // take(0) on a buffer without storage yields null, which still counts as success.
    if (p == nullptr)
        return n == 0;
    std::memcpy(destination, p, n);
    return true;
}

bool BufferT::readU8(uint8_t &v)
{
    return read(&v, 1);
}
bool BufferT::readI8(int8_t &v)
{
    return read(&v, 1);
}
bool BufferT::readU16(uint16_t &v)
{
    return readBE(*this, v);
}
bool BufferT::readI16(int16_t &v)
{
    return readBE(*this, v);
}
bool BufferT::readU32(uint32_t &v)
{
    return readBE(*this, v);
}
bool BufferT::readI32(int32_t &v)
{
    return readBE(*this, v);
}
bool BufferT::readFloat(float &v)
{
    return readBE(*this, v);
}
bool BufferT::readDouble(double &v)
{
    return readBE(*this, v);
}

} // namespace Dravon::details
