/*
 * Big-endian encoding and decoding over two abstract interfaces. ByteWriter appends to a vector
 * and never fails, while MemoryReader reads from a fixed buffer and gives -1 when too few bytes
 * remain, without moving. Text is a 16-bit length followed by that many bytes.
 */
#include "ztapi2/protocol/Wire.h"

#include "ztapi2/base/ByteOrder.h"

#include <bit>
#include <cstring>

namespace Dravon
{

int WireWriter::text(const char *s, size_t n)
{
    // The length field holds only the low 16 bits; sending more bytes would break the stream.
    const auto length = uint16_t(n);
    if (int r = u16(length))
        return r;
    // For n = 70000 the length is 4464, and only 4464 bytes go out.
    return length ? bytes(s, length) : 0;
}

int WireReader::u16(uint16_t &v)
{
    uint8_t b[2];
    int r = read(b, 2);
    if (r == 0)
        v = details::loadU16(b);
    return r;
}

int WireReader::i32(int32_t &v)
{
    uint8_t b[4];
    int r = read(b, 4);
    if (r == 0)
        v = details::loadI32(b);
    return r;
}

int WireReader::f32(float &v)
{
    uint8_t b[4];
    int r = read(b, 4);
    if (r == 0)
        v = details::loadFloat(b);
    return r;
}

int WireReader::f64(double &v)
{
    uint8_t b[8];
    int r = read(b, 8);
    if (r == 0)
        v = details::loadDouble(b);
    return r;
}

int WireReader::text(std::string &out, size_t keep)
{
    out.clear();
    uint16_t n = 0;
    if (int r = u16(n))
        return r;
    // For a length of 100 and a keep of 60, 60 bytes are read and 40 skipped, so the next field
    // starts in the right place.
    const size_t kept = n < keep ? n : keep;
    out.resize(kept);
    if (kept)
        if (int r = read(out.data(), kept))
            return r;
    return n > kept ? skip(n - kept) : 0;
}

int ByteWriter::u8(uint8_t v)
{
    data.push_back(v);
    return 0;
}

int ByteWriter::u16(uint16_t v)
{
    data.push_back(uint8_t(v >> 8));
    data.push_back(uint8_t(v));
    return 0;
}

int ByteWriter::i32(int32_t v)
{
    uint8_t b[4];
    details::storeI32(b, v);
    return bytes(b, 4);
}

int ByteWriter::f32(float v)
{
    return i32(std::bit_cast<int32_t>(v));
}

int ByteWriter::f64(double v)
{
    const uint64_t u = std::bit_cast<uint64_t>(v);
    // The high word goes first, which keeps the whole double big-endian.
    i32(int32_t(u >> 32));
    return i32(int32_t(uint32_t(u)));
}

int ByteWriter::bytes(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    data.insert(data.end(), b, b + n);
    return 0;
}

int MemoryReader::read(void *dst, size_t n)
{
    // A short buffer fails before anything is copied or the position moves.
    if (n > remaining())
        return -1;
    if (n)
        std::memcpy(dst, p_, n);
    p_ += n;
    return 0;
}

int MemoryReader::skip(size_t n)
{
    if (n > remaining())
        return -1;
    p_ += n;
    return 0;
}

} // namespace Dravon
