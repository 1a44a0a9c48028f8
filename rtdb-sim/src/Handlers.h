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

inline constexpr int kSelect = 110, kUpdate = 120, kInsert = 130, kDelete = 140, kFifth = 150;
inline constexpr uint16_t kModeNames = 1;
inline constexpr int32_t kMaxUnits = 1'000'000;
inline constexpr uint8_t kNegativeKind = 0xFF;

// Magic, status 0 and the unit count of a normal reply.
Out begin(int32_t count);
// Throws Malformed unless the trailing magic follows.
void expect_end(In &in);
// Throws Malformed (unknown command) on a server older than version.
void require_version(const State &s, uint32_t version);

// Object modifications of every kind (tables 0x22 and 0x43).
Reply modify_objects(State &s, const Header &h, In &in, RequestRecord *log);

} // namespace rtdbsim
