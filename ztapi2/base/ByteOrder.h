/*
 * Converts numbers to and from big-endian bytes: the fixed-width loads and stores assemble values
 * byte by byte, and the two templates do the same for any arithmetic type by reversing its bytes
 * on a little-endian host.
 */
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// Big-endian (network order) loads and stores on raw bytes; the caller has checked the bounds.
namespace Dravon::details
{

inline uint16_t loadU16(const void *p)
{
    const auto *b = static_cast<const uint8_t *>(p);
    // Bytes 12 34 load as 0x1234 on any host.
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

inline uint32_t loadU32(const void *p)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

inline uint64_t loadU64(const void *p)
{
    const auto *b = static_cast<const uint8_t *>(p);
    // The first four bytes are the high half.
    return (uint64_t(loadU32(b)) << 32) | loadU32(b + 4);
}

// The unsigned load reinterpreted: bytes FF FE give -2.
inline int16_t loadI16(const void *p)
{
    return static_cast<int16_t>(loadU16(p));
}
inline int32_t loadI32(const void *p)
{
    return static_cast<int32_t>(loadU32(p));
}
inline int64_t loadI64(const void *p)
{
    return static_cast<int64_t>(loadU64(p));
}

inline float loadFloat(const void *p)
{
    uint32_t u = loadU32(p);
    float f;
    // The bits move through memcpy, which reinterprets them without breaking aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
}

inline double loadDouble(const void *p)
{
    uint64_t u = loadU64(p);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

inline void storeU16(void *p, uint16_t v)
{
    auto *b = static_cast<uint8_t *>(p);
    b[0] = uint8_t(v >> 8);
    // Only the low 8 bits of each shifted value are kept.
    b[1] = uint8_t(v);
}

inline void storeU32(void *p, uint32_t v)
{
    auto *b = static_cast<uint8_t *>(p);
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

inline void storeU64(void *p, uint64_t v)
{
    auto *b = static_cast<uint8_t *>(p);
    // High half first, mirroring loadU64.
    storeU32(b, uint32_t(v >> 32));
    storeU32(b + 4, uint32_t(v));
}

inline void storeI16(void *p, int16_t v)
{
    storeU16(p, static_cast<uint16_t>(v));
}
inline void storeI32(void *p, int32_t v)
{
    storeU32(p, static_cast<uint32_t>(v));
}

inline void storeFloat(void *p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    storeU32(p, u);
}

inline void storeDouble(void *p, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    storeU64(p, u);
}

// Any 1-, 2-, 4- or 8-byte arithmetic value to and from its big-endian bytes.
template <typename T> inline std::array<uint8_t, sizeof(T)> toBigEndian(T v)
{
    std::array<uint8_t, sizeof(T)> out;
    std::memcpy(out.data(), &v, sizeof(T));
    // On a little-endian host 0x01020304 comes out as 01 02 03 04; a big-endian host needs no
    // reversal.
    if constexpr (std::endian::native == std::endian::little)
        std::reverse(out.begin(), out.end());
    return out;
}

// The inverse of toBigEndian; p must hold sizeof(T) bytes.
template <typename T> inline T fromBigEndian(const uint8_t *p)
{
    std::array<uint8_t, sizeof(T)> bytes;
    std::memcpy(bytes.data(), p, sizeof(T));
    if constexpr (std::endian::native == std::endian::little)
        std::reverse(bytes.begin(), bytes.end());
    T v;
    std::memcpy(&v, bytes.data(), sizeof(T));
    return v;
}

} // namespace Dravon::details
