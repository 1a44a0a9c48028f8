/*
 * Parses the reply messages that a WireReader holds: the header of magic, status and count, the
 * closing magic, realtime value records and units, child id-and-name items and the server time.
 * Each parser returns 0, or ZT2_SOCKET_ERROR when bytes are short or a value is out of range.
 * readReplyHeader also returns ZT2_ERROR_REPLY for an error the server declared.
 */
#include "ztapi2/protocol/Reply.h"

#include "ztapi2.h"

namespace Dravon
{

int readReplyHeader(WireReader &in, int32_t expected, int32_t *count)
{
    int32_t magic = 0, status = 0, n = 0;
    // Short-circuit order matters: a wrong magic stops parsing before status and count are read.
    if (in.i32(magic) || magic != kMagic || in.i32(status) || in.i32(n))
        return ZT2_SOCKET_ERROR;
    if (status == -1)
        return readTrailer(in) == 0 ? ZT2_ERROR_REPLY : ZT2_SOCKET_ERROR;
    // A nonnegative `expected` must match exactly (expected 3, n 2 gives -97); a negative one
    // accepts any count of 0 or more.
    if (expected >= 0 ? n != expected : n < 0)
        return ZT2_SOCKET_ERROR;
    if (count)
        *count = n;
    return 0;
}

int readTrailer(WireReader &in)
{
    int32_t magic = 0;
    return in.i32(magic) == 0 && magic == kMagic ? 0 : ZT2_SOCKET_ERROR;
}

int readRealtimeRecord(
    WireReader &in, int valueType, int *time, unsigned short *status, double *value)
{
    int32_t t = 0;
    uint16_t s = 0;
    double v = 0;
    if (in.i32(t) || in.u16(s))
        return ZT2_SOCKET_ERROR;
    switch (valueType) {
    case 0: {
        float f;
        if (in.f32(f))
            return ZT2_SOCKET_ERROR;
        v = f;
        break;
    }
    case 1: {
        uint8_t b;
        if (in.u8(b))
            return ZT2_SOCKET_ERROR;
        v = b & 1;
        // Bit 0 of the status is replaced by the value bit: s 0x0102 with b 1 gives 0x0100 + 0x02
        // + 1 = 0x0103.
        s = uint16_t((s & 0xFF00) + (s & 0xFE) + (b & 1));
        break;
    }
    case 2: {
        uint16_t u;
        if (in.u16(u))
            return ZT2_SOCKET_ERROR;
        // Read as unsigned, then reinterpreted as signed, so 0xFFFF becomes -1.
        v = int16_t(u);
        break;
    }
    case 3: {
        int32_t i;
        if (in.i32(i))
            return ZT2_SOCKET_ERROR;
        v = i;
        break;
    }
    case 4:
        if (in.f64(v))
            return ZT2_SOCKET_ERROR;
        break;
    default:
        return ZT2_SOCKET_ERROR;
    }
    *time = t;
    *status = s;
    *value = v;
    return 0;
}

int readRealtimeUnit(WireReader &in, int32_t serverVersion, int *time, unsigned short *status,
    double *value, int *error)
{
    int8_t kind = 0;
    if (in.i8(kind))
        return ZT2_SOCKET_ERROR;
    if (kind >= 0) {
        ZT_TRY(readRealtimeRecord(in, kind & 0x0F, time, status, value));
        *error = 0;
        return 0;
    }
    // For an older server a negative kind carries nothing more, so every output, *error included,
    // keeps its previous value.
    if (serverVersion < kVersionUnitCodes)
        return 0;
    int32_t code = 0;
    if (in.i32(code))
        return ZT2_SOCKET_ERROR;
    *error = code;
    return 0;
}

int readChildIdName(WireReader &in, int32_t *id, std::string *name)
{
    name->clear();
    if (in.i32(*id))
        return ZT2_SOCKET_ERROR;
    // A negative id carries no name, and `name` stays cleared.
    if (*id < 0)
        return 0;
    return in.text(*name, 60) ? ZT2_SOCKET_ERROR : 0;
}

int readTimeReply(WireReader &in, int32_t serverVersion, int32_t *time)
{
    const bool newer = serverVersion >= kVersionNewHistory;
    int32_t words[3] = {};
    // Newer servers send three words and the time is the third; older servers send two and the
    // time is the first.
    for (int i = 0; i < (newer ? 3 : 2); ++i)
        if (in.i32(words[i]))
            return ZT2_SOCKET_ERROR;
    if (readTrailer(in))
        return ZT2_SOCKET_ERROR;
    *time = newer ? words[2] : words[0];
    return 0;
}

} // namespace Dravon
