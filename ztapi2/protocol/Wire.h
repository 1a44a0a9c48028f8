// Byte-level access to request and reply messages, apart from the socket, so that the same
// encoders and parsers run on a connection, on a byte string in tests and under the fuzzer.
#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Dravon
{

constexpr int32_t kMagic = 0x10203040;

#define ZT_TRY(expr)                                                                               \
    do {                                                                                           \
        if (int zt_r_ = (expr))                                                                    \
            return zt_r_;                                                                          \
    } while (0)

enum Command : int32_t {
    kCmdSelect = 110,
    kCmdUpdate = 120,
    kCmdInsert = 130,
    kCmdDelete = 140,
    kCmdModify = 150,
};

enum TableCode : uint8_t {
    kTableTimeBare = 0,
    kTableScheme = 0x20,
    kTableIdByName = 0x21,
    kTableObject = 0x22,
    kTableValue = 0x23,
    kTableChildIdName = 0x24,
    kTableChildren = 0x25,
    kTableHistoryOld = 0x29,
    kTableHistory = 0x30,
    kTableDatabases = 0x40,
    kTableDatabaseObjects = 0x42,
    kTableModifyObjects = 0x43,
    kTableTime = 0x44,
    kTableTimeIsolator = 0x45,
};

enum ModeBits : uint16_t {
    kModeIds = 0,
    kModeNames = 1,
    kModeCached = 4,
    kModeIsolator1 = 8,
    kModeValueOnly = 0xC0,
    kModeIsolator2 = 0x100,
};

enum ServerVersion : int32_t {
    kVersionWholeObjects = 0x30000,
    kVersionUnitCodes = 0x30100,
    kVersionNewHistory = 0x30200,
};

// Writes big-endian primitives; each returns 0 or the transport's send failure.
class ZT_INTERNAL_API WireWriter
{
public:
    virtual ~WireWriter() = default;
    virtual int u8(uint8_t v) = 0;
    virtual int u16(uint16_t v) = 0;
    virtual int i32(int32_t v) = 0;
    virtual int f32(float v) = 0;
    virtual int f64(double v) = 0;
    virtual int bytes(const void *data, size_t n) = 0;
    // A 16-bit length (its low 16 bits) followed by the bytes.
    int text(const char *s, size_t n);
    int text(const std::string &s) { return text(s.data(), s.size()); }
};

// Reads big-endian primitives; each returns 0, or non-zero when the bytes are not there.
class ZT_INTERNAL_API WireReader
{
public:
    virtual ~WireReader() = default;
    virtual int read(void *dst, size_t n) = 0;
    virtual int skip(size_t n) = 0;
    int u8(uint8_t &v) { return read(&v, 1); }
    int i8(int8_t &v) { return read(&v, 1); }
    int u16(uint16_t &v);
    int i32(int32_t &v);
    int f32(float &v);
    int f64(double &v);
    // A 16-bit length and the bytes; at most `keep` bytes are kept, the rest skipped.
    int text(std::string &out, size_t keep = SIZE_MAX);
};

class ZT_INTERNAL_API ByteWriter final : public WireWriter
{
public:
    int u8(uint8_t v) override;
    int u16(uint16_t v) override;
    int i32(int32_t v) override;
    int f32(float v) override;
    int f64(double v) override;
    int bytes(const void *data, size_t n) override;
    std::vector<uint8_t> data;
};

class ZT_INTERNAL_API MemoryReader final : public WireReader
{
public:
    MemoryReader(const uint8_t *data, size_t size)
        : p_(data)
        , end_(data + size)
    {
    }
    int read(void *dst, size_t n) override;
    int skip(size_t n) override;
    size_t remaining() const { return size_t(end_ - p_); }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

} // namespace Dravon
