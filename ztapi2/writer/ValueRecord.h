#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Dravon::writer
{

// The unit of the writer's queue, of its data files and of the stored-file reader.
struct ValueRecord {
    int32_t id = 0;
    int32_t time = 0; // seconds since 1970-01-01 UTC
    double value = 0.0;
    uint16_t status = 0;
};

// On disk: id, time, value, status little-endian, then 6 reserved zero bytes.
constexpr size_t kValueRecordSize = 24;

inline void encodeValueRecord(const ValueRecord &r, unsigned char *out)
{
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            *out++ = static_cast<unsigned char>(v >> (8 * i));
    };
    uint64_t bits = 0;
    std::memcpy(&bits, &r.value, sizeof bits);
    put(static_cast<uint32_t>(r.id), 4);
    put(static_cast<uint32_t>(r.time), 4);
    put(bits, 8);
    put(r.status, 2);
    put(0, 6);
}

inline ValueRecord decodeValueRecord(const unsigned char *in)
{
    auto get = [in](int at, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | in[at + i];
        return v;
    };
    ValueRecord r;
    r.id = static_cast<int32_t>(static_cast<uint32_t>(get(0, 4)));
    r.time = static_cast<int32_t>(static_cast<uint32_t>(get(4, 4)));
    const uint64_t bits = get(8, 8);
    std::memcpy(&r.value, &bits, sizeof bits);
    r.status = static_cast<uint16_t>(get(16, 2));
    return r;
}

} // namespace Dravon::writer
