// Reply and request bytes written out by hand in the tests, independent of the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Chainable builder: each call appends to v in big-endian order and returns *this.
struct Bytes {
    std::vector<uint8_t> v;

    Bytes &u8(uint8_t b)
    {
        v.push_back(b);
        return *this;
    }
    Bytes &be16(uint16_t x) { return u8(uint8_t(x >> 8)).u8(uint8_t(x)); }
    Bytes &be32(uint32_t x) { return be16(uint16_t(x >> 16)).be16(uint16_t(x)); }
    Bytes &i32(int32_t x) { return be32(uint32_t(x)); }
    // The float's bit pattern is copied unchanged and then written big-endian.
    Bytes &f32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return be32(u);
    }
    Bytes &f64(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        // The high 32 bits of the double go first.
        return be32(uint32_t(u >> 32)).be32(uint32_t(u));
    }
    Bytes &text(const std::string &s)
    {
        // Same 16-bit length prefix that ZTNetBuffer::writeString produces; a string over 65535
        // bytes would have its length truncated.
        be16(uint16_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &raw(std::initializer_list<uint8_t> b)
    {
        v.insert(v.end(), b);
        return *this;
    }
    Bytes &zeros(size_t n)
    {
        v.insert(v.end(), n, 0);
        return *this;
    }
    // These four bytes are the ones the handshake test receives for Dravon::kZtMagic.
    Bytes &magic() { return be32(0x10203040); }
    Bytes &header(int32_t status, int32_t count) { return magic().i32(status).i32(count); }
};
