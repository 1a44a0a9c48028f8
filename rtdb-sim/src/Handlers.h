#pragma once

#include "State.h"
#include "Wire.h"

namespace rtdbsim
{

struct Header {
    int32_t command = 0;
    int32_t table = 0;
    uint16_t database = 0;
    uint16_t mode = 0;
    int32_t count = 0;
    int code() const { return static_cast<int>(static_cast<uint32_t>(table) >> 24); }
};

// Bytes outside the framing: the isolator's acknowledgement and bit-wise time.
class RawChannel
{
public:
    virtual ~RawChannel() = default;
    virtual void send_byte(uint8_t b) = 0;
    virtual uint8_t receive_byte() = 0;
};

struct Reply {
    enum class Kind { Framed, None, Ack, Done } kind = Kind::Framed;
    Out out;
};

// Reads the header (after the leading magic) and the units of one request and builds the
// reply. Throws Malformed for a request that cannot be served, Disconnected when the peer
// goes away.
Reply serve_request(State &state, In &in, RawChannel &raw, RequestRecord *log);

Out error_reply(int32_t code);

} // namespace rtdbsim
