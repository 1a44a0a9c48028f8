/*
 * Encodes and decodes the wire's big-endian units and moves bytes over sockets. Out appends units
 * to a byte vector. In decodes the same units through a virtual read, served either by BufferIn
 * over a received message or by SocketIn straight from the socket. count checks request counts
 * against the bytes still left in the message. chunked and read_chunked cut a message into, and
 * rebuild it from, chunks with a 4-byte header: a last flag followed by a 24-bit length.
 */
#include "Wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace rtdbsim
{

void Out::u16(uint16_t v)
{
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
}

// Most significant byte first, for example 0x01020304 becomes 01 02 03 04.
void Out::i32(int32_t v)
{
    auto u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8)
        bytes.push_back(static_cast<uint8_t>(u >> s));
}

// Sends the raw IEEE bit pattern of the float as a 32-bit unit.
void Out::f32(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    i32(static_cast<int32_t>(u));
}

// Sends the high 32 bits of the double first, then the low 32 bits.
void Out::f64(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    i32(static_cast<int32_t>(u >> 32));
    i32(static_cast<int32_t>(u));
}

void Out::raw(const void *p, size_t n)
{
    auto b = static_cast<const uint8_t *>(p);
    bytes.insert(bytes.end(), b, b + n);
}

void Out::text(const std::string &s)
{
    // Text longer than 65535 bytes is cut to 65535 so that its length fits the 16-bit prefix.
    size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    u16(static_cast<uint16_t>(n));
    raw(s.data(), n);
}

void Out::value(int vt, double v)
{
    switch (vt) {
    // Type 0 is a float, 1 is one bit in a byte (3.0 becomes 1), 2 is 16 bits, 3 is 32 bits and 4
    // is a double.
    case 0:
        f32(static_cast<float>(v));
        break;
    case 1:
        u8(static_cast<uint8_t>(static_cast<int64_t>(v) & 1));
        break;
    case 2:
        u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
        break;
    case 3:
        i32(static_cast<int32_t>(v));
        break;
    case 4:
        f64(v);
        break;
    default:
        break;
    }
}

uint8_t In::u8()
{
    uint8_t b;
    read(&b, 1);
    return b;
}

uint16_t In::u16()
{
    uint8_t b[2];
    read(b, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

int32_t In::i32()
{
    uint8_t b[4];
    read(b, 4);
    return static_cast<int32_t>(
        uint32_t { b[0] } << 24 | uint32_t { b[1] } << 16 | uint32_t { b[2] } << 8 | b[3]);
}

float In::f32()
{
    auto u = static_cast<uint32_t>(i32());
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

double In::f64()
{
    uint64_t hi = static_cast<uint32_t>(i32());
    uint64_t lo = static_cast<uint32_t>(i32());
    uint64_t u = hi << 32 | lo;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

std::string In::text()
{
    std::string s(u16(), '\0');
    if (!s.empty())
        read(s.data(), s.size());
    return s;
}

double In::value(int vt)
{
    switch (vt) {
    case 0:
        return f32();
    case 1:
        return u8();
    case 2:
        // The cast sign-extends, so 0xFFFF reads as -1.
        return static_cast<int16_t>(u16());
    case 3:
        return i32();
    case 4:
        return f64();
    default:
        return 0.0;
    }
}

// Example: n = 10 with min_unit 8 needs 80 bytes, so it is refused when only 50 are left. Reading
// from the socket reports SIZE_MAX, which skips the size check but keeps the negative and limit
// checks.
int32_t In::count(int32_t n, int32_t limit, size_t min_unit) const
{
    if (n < 0)
        throw Malformed(-113, "negative count");
    if (n > limit)
        throw Malformed(-106, "count above the server's limit");
    size_t left = remaining();
    if (left != SIZE_MAX && static_cast<size_t>(n) * min_unit > left)
        throw Malformed(-100, "count larger than the message");
    return n;
}

void BufferIn::read(void *p, size_t n)
{
    // pos_ never passes the message size, so the subtraction cannot wrap.
    if (n > m_.size() - pos_)
        throw Malformed(-100, "message ends inside a unit");
    if (n > 0)
        std::memcpy(p, m_.data() + pos_, n);
    pos_ += n;
}

void SocketIn::read(void *p, size_t n)
{
    recv_exact(fd_, p, n);
}

// Interrupted calls are retried. A zero result (the peer closed), a timeout and any other error
// all throw Disconnected.
void recv_exact(int fd, void *p, size_t n)
{
    auto b = static_cast<uint8_t *>(p);
    while (n > 0) {
        ssize_t r = ::recv(fd, b, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw Disconnected();
        b += r;
        n -= static_cast<size_t>(r);
    }
}

bool send_all(int fd, const void *p, size_t n)
{
    auto b = static_cast<const uint8_t *>(p);
    while (n > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the failure is reported by
        // returning false instead.
        ssize_t r = ::send(fd, b, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

std::vector<uint8_t> chunked(const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> out;
    out.reserve(body.size() + (body.size() / kChunkData + 1) * 4);
    size_t pos = 0;
    // The do-while always emits at least one chunk, so an empty body becomes a single header with
    // the last flag set and length 0. For example, 16381 bytes become a chunk of 16380 bytes with
    // flag 0 and a chunk of 1 byte with flag 1.
    do {
        size_t n = std::min(kChunkData, body.size() - pos);
        bool last = pos + n == body.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n >> 16));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), body.begin() + static_cast<ptrdiff_t>(pos),
            body.begin() + static_cast<ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < body.size());
    return out;
}

void read_chunked(int fd, size_t max_bytes, std::vector<uint8_t> *message, bool *too_big)
{
    message->clear();
    *too_big = false;
    for (;;) {
        uint8_t h[4];
        recv_exact(fd, h, 4);
        // The peer chooses each chunk length, up to 16777215 bytes; it is not bound to kChunkData.
        size_t len = size_t { h[1] } << 16 | size_t { h[2] } << 8 | h[3];
        // Once a message is too big, it stays too big: every later chunk is read and discarded,
        // and the message is left empty.
        if (*too_big || message->size() + len > max_bytes) {
            *too_big = true;
            message->clear();
            uint8_t sink[1024];
            while (len > 0) {
                size_t n = std::min(len, sizeof sink);
                recv_exact(fd, sink, n);
                len -= n;
            }
        } else {
            size_t at = message->size();
            message->resize(at + len);
            if (len > 0)
                recv_exact(fd, message->data() + at, len);
        }
        // Any nonzero flag byte marks the last chunk.
        if (h[0] != 0)
            return;
    }
}

} // namespace rtdbsim
