// The wire reader and writer over a connection's framed buffer.
#pragma once

#include "ztapi2/net/ZTNetBuffer.h"
#include "ztapi2/protocol/Wire.h"

namespace Dravon
{

// Each typed write goes to the ZTNetBuffer call of the same name, so byte order and error codes
// are the buffer's.
class NetWriter final : public WireWriter
{
public:
    explicit NetWriter(ZTNetBuffer &b)
        : b_(b)
    {
    }
    int u8(uint8_t v) override { return b_.writeU8(v); }
    int u16(uint16_t v) override { return b_.writeU16(v); }
    int i32(int32_t v) override { return b_.writeI32(v); }
    int f32(float v) override { return b_.writeFloat(v); }
    int f64(double v) override { return b_.writeDouble(v); }
    int bytes(const void *data, size_t n) override { return b_.writeBytes(data, n); }

private:
    // Only a reference is held: the buffer must outlive the writer.
    ZTNetBuffer &b_;
};

class NetReader final : public WireReader
{
public:
    explicit NetReader(ZTNetBuffer &b)
        : b_(b)
    {
    }
    // Zero-length reads and skips return 0 without touching the buffer.
    int read(void *dst, size_t n) override { return n ? b_.read(dst, n) : 0; }
    int skip(size_t n) override { return n ? b_.skip(n) : 0; }

private:
    ZTNetBuffer &b_;
};

} // namespace Dravon
