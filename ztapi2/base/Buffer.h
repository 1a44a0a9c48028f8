#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Dravon::details
{

// A byte buffer on the pool with an input cursor: owned bytes [readPos, dataEnd) are read
// first, then an attached external region [extBegin, extEnd) that is consumed without copying.
// Every read is bounds checked: a read of more than is readable fails and consumes nothing.
class ZT_INTERNAL_API BufferT
{
public:
    BufferT() = default;
    BufferT(const BufferT &) = delete;
    BufferT &operator=(const BufferT &) = delete;
    BufferT(BufferT &&other) noexcept;
    BufferT &operator=(BufferT &&other) noexcept;
    ~BufferT();

    // Room for n more owned bytes; false when the pool has no memory.
    bool reserve(size_t n);
    bool append(const void *data, size_t n);
    bool appendU8(uint8_t v);
    bool appendU16(uint16_t v);
    bool appendI16(int16_t v) { return appendU16(static_cast<uint16_t>(v)); }
    bool appendU32(uint32_t v);
    bool appendI32(int32_t v) { return appendU32(static_cast<uint32_t>(v)); }
    bool appendFloat(float v);
    bool appendDouble(double v);
    // 16-bit length (the low 16 bits of n) and the bytes, no NUL.
    bool appendString(const char *text, size_t n);

    void attach(const void *begin, const void *end);
    // Empties the owned part and drops the external region; the storage stays.
    void clear();
    size_t readable() const;
    void compact();
    // Address of n contiguous unread bytes, consumed; null (nothing consumed) when fewer are
    // readable. The bytes stay valid until the next write into the buffer.
    const uint8_t *take(size_t n);
    // Copies the external region behind the unread owned bytes and drops it.
    bool absorb();

    bool readU8(uint8_t &v);
    bool readI8(int8_t &v);
    bool readU16(uint16_t &v);
    bool readI16(int16_t &v);
    bool readU32(uint32_t &v);
    bool readI32(int32_t &v);
    bool readFloat(float &v);
    bool readDouble(double &v);
    bool read(void *destination, size_t n);
    bool skip(size_t n) { return take(n) != nullptr || n == 0; }

    // The owned bytes written so far (request packets).
    const uint8_t *data() const { return begin_; }
    size_t size() const { return size_t(end_ - begin_); }
    size_t capacity() const { return size_t(cap_ - begin_); }
    uint8_t *mutableData() { return begin_; }

private:
    uint8_t *begin_ = nullptr;
    uint8_t *end_ = nullptr;
    uint8_t *cap_ = nullptr;
    uint8_t *readPos_ = nullptr;
    const uint8_t *extBegin_ = nullptr;
    const uint8_t *extEnd_ = nullptr;
};

using AutoBufferT = BufferT;

} // namespace Dravon::details
