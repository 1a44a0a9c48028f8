/*
 * Speaks the server's wire format over a loopback TCP socket with no decoder of its own. Bytes
 * appends big-endian integers, doubles and length-prefixed texts, Reader takes them back off a
 * received buffer, and request() wraps units in the fixed request header. RawClient frames each
 * outgoing message as chunks with a 4-byte header and joins incoming chunks back into one buffer.
 * It also runs the greeting-then-challenge login, which has to come before any request. A test
 * connects, calls login() once, then uses ask() for each request; faults show up as short buffers,
 * a set failed flag or peer_closed().
 */
#pragma once

// A deliberately small client for the tests: bytes are built by hand, big-endian, so
// that the server is checked against the wire layout itself and not against a decoder.

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace rawclient
{

// Written first and last in every request by request(); header() and ends_well() expect it at both
// ends of a reply.
constexpr int32_t kMagic = 0x10203040;

// Appends values most significant byte first, and each method returns *this so a whole unit can be
// written as one chain; i32(0x01020304) adds 01 02 03 04.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes &u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes &u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    Bytes &i32(int32_t v)
    {
        auto u = static_cast<uint32_t>(v);
        return u16(static_cast<uint16_t>(u >> 16)).u16(static_cast<uint16_t>(u));
    }
    // Sends the double's raw IEEE bits as two big-endian words, high word first, so 1.0 becomes 3F
    // F0 00 00 00 00 00 00.
    Bytes &f64(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        return i32(static_cast<int32_t>(u >> 32)).i32(static_cast<int32_t>(u));
    }
    // A 16-bit length and then the bytes with no terminator, so "W3" becomes 00 02 57 33.
    Bytes &text(const std::string &s)
    {
        u16(static_cast<uint16_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &raw(const std::vector<uint8_t> &v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
};

// Reads big-endian values in order from pos. The read that would pass the end sets failed, which
// stays set, and that read yields zero or an empty text, so a caller can read a whole reply and
// check failed once.
struct Reader {
    std::vector<uint8_t> b;
    size_t pos = 0;
    bool failed = false;

    // Only checks, never consumes; each caller advances pos itself after a successful check.
    bool take(size_t n)
    {
        if (pos + n > b.size()) {
            failed = true;
            return false;
        }
        return true;
    }
    uint8_t u8()
    {
        if (!take(1))
            return 0;
        return b[pos++];
    }
    uint16_t u16()
    {
        // The high byte is read in its own statement so the two reads happen in a fixed order; i32
        // and f64 do the same.
        uint16_t hi = u8();
        return static_cast<uint16_t>(hi << 8 | u8());
    }
    int32_t i32()
    {
        uint32_t hi = u16();
        return static_cast<int32_t>(hi << 16 | u16());
    }
    float f32()
    {
        auto u = static_cast<uint32_t>(i32());
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double f64()
    {
        uint64_t hi = static_cast<uint32_t>(i32());
        uint64_t u = hi << 32 | static_cast<uint32_t>(i32());
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    std::string text()
    {
        // On a length that runs past the end, pos stays at the text's first byte and an empty
        // string comes back.
        size_t n = u16();
        if (!take(n))
            return {};
        std::string s(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
        pos += n;
        return s;
    }
    // Bytes not yet read; ends_well() requires this to be zero.
    size_t left() const { return b.size() - pos; }
};

// magic, command, table code in the top byte, database, mode, count, units, magic.
inline std::vector<uint8_t> request(int32_t command, int table_code, uint16_t database,
    uint16_t mode, int32_t count, const Bytes &units = {})
{
    // The header before the units is 20 bytes, and the table code goes in the top byte, so table
    // 0x22 is sent as the word 0x22000000.
    Bytes r;
    r.i32(kMagic).i32(command).i32(table_code << 24).u16(database).u16(mode).i32(count);
    r.raw(units.b).i32(kMagic);
    return r.b;
}

// One-shot SHA-1 through OpenSSL's EVP_Digest into a 20-byte vector.
inline std::vector<uint8_t> sha1(const void *p, size_t n)
{
    std::vector<uint8_t> d(20);
    unsigned len = 0;
    EVP_Digest(p, n, d.data(), &len, EVP_sha1(), nullptr);
    return d;
}

class RawClient
{
public:
    explicit RawClient(uint16_t port)
    {
        // connect is tried once; on failure connected_ is false and the descriptor stays open
        // until the destructor closes it.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return connected_; }

    bool readable(int ms)
    {
        // True only when poll reports the socket ready within ms milliseconds; a timeout gives
        // false.
        pollfd p { fd_, POLLIN, 0 };
        return ::poll(&p, 1, ms) == 1;
    }

    // Exactly n bytes, or fewer when the peer closes or nothing comes within the wait.
    std::vector<uint8_t> receive(size_t n, int ms = 5000)
    {
        std::vector<uint8_t> out;
        // The wait restarts for every piece, so a slow trickle can take longer than ms in total. A
        // timeout returns the short buffer without marking the peer closed.
        while (out.size() < n && readable(ms)) {
            uint8_t buf[65536];
            ssize_t r = ::recv(fd_, buf, std::min(n - out.size(), sizeof buf), 0);
            // Zero from recv is an orderly close, and a negative result is treated the same way.
            if (r <= 0) {
                peer_closed_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

    // Everything until the peer closes (or the wait runs out).
    std::vector<uint8_t> receive_until_closed(int ms = 5000)
    {
        std::vector<uint8_t> out;
        // Stops at a close or at the first wait that brings nothing.
        while (!peer_closed_) {
            std::vector<uint8_t> part = receive(65536, ms);
            if (part.empty())
                break;
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }

    bool peer_closed() const { return peer_closed_; }

    // One send call; MSG_NOSIGNAL turns a write to a closed peer into an error return instead of
    // SIGPIPE.
    void send(const std::vector<uint8_t> &bytes)
    {
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void send_chunked(const std::vector<uint8_t> &body)
    {
        size_t pos = 0;
        do {
            // Each chunk carries at most 16380 bytes, so a 40000-byte body goes as 16380, 16380
            // and 7240, with only the last flagged. An empty body still sends one zero-length
            // header flagged last, because the do-loop body runs once.
            size_t n = std::min<size_t>(16380, body.size() - pos);
            bool last = pos + n == body.size();
            Bytes h;
            // The header is a last-chunk flag byte followed by the length as 24 bits, big-endian.
            h.u8(last ? 1 : 0).u8(static_cast<uint8_t>(n >> 16)).u16(static_cast<uint16_t>(n));
            h.b.insert(h.b.end(), body.begin() + static_cast<long>(pos),
                body.begin() + static_cast<long>(pos + n));
            send(h.b);
            pos += n;
        } while (pos < body.size());
    }

    // One chunked message; *ok false when it breaks off.
    std::vector<uint8_t> receive_message(bool *ok, int *chunks = nullptr)
    {
        std::vector<uint8_t> msg;
        *ok = false;
        int count = 0;
        for (;;) {
            std::vector<uint8_t> h = receive(4);
            if (h.size() != 4)
                return msg;
            // The length comes from the three bytes after the flag; a zero-length chunk adds no
            // data but still counts.
            size_t n = size_t { h[1] } << 16 | size_t { h[2] } << 8 | h[3];
            std::vector<uint8_t> data = receive(n);
            if (data.size() != n)
                return msg;
            msg.insert(msg.end(), data.begin(), data.end());
            ++count;
            // A nonzero flag ends the message, and chunks gets how many pieces were joined.
            if (h[0]) {
                *ok = true;
                if (chunks)
                    *chunks = count;
                return msg;
            }
        }
    }

    // Greeting and challenge login; the verdict's code (0 accepted), or -1000 when the
    // exchange breaks off.
    int32_t login(const std::string &user, const std::string &password)
    {
        bool ok = false;
        std::vector<uint8_t> greeting = receive_message(&ok);
        // The greeting must be exactly 100 bytes; bytes 64 to 83 are the 20-byte challenge mixed
        // in below.
        if (!ok || greeting.size() != 100)
            return -1000;
        // h1 is the SHA-1 of the password and h2 the SHA-1 of h1; the token is the SHA-1 of the
        // challenge followed by h2.
        std::vector<uint8_t> h1 = sha1(password.data(), password.size());
        std::vector<uint8_t> h2 = sha1(h1.data(), h1.size());
        std::vector<uint8_t> mix(greeting.begin() + 64, greeting.begin() + 84);
        mix.insert(mix.end(), h2.begin(), h2.end());
        std::vector<uint8_t> token = sha1(mix.data(), mix.size());
        // The answer places the user name at 44 (at most 16 bytes, zero-padded), the proof length
        // 20 at byte 61, and token XOR h1 in bytes 62 to 81.
        std::vector<uint8_t> answer(100, 0);
        std::memcpy(answer.data() + 44, user.data(), std::min<size_t>(16, user.size()));
        answer[61] = 20;
        for (size_t i = 0; i < 20; ++i)
            answer[62 + i] = token[i] ^ h1[i];
        send_chunked(answer);
        std::vector<uint8_t> verdict = receive_message(&ok);
        if (!ok || verdict.size() != 16)
            return -1000;
        Reader r { verdict };
        // The verdict code is the word at offset 8 of the 16-byte reply.
        r.pos = 8;
        return r.i32();
    }

    // A request in chunked framing and its reply message.
    Reader ask(const std::vector<uint8_t> &req)
    {
        send_chunked(req);
        bool ok = false;
        Reader r { receive_message(&ok) };
        // A reply that broke off keeps its partial bytes but starts with failed set.
        r.failed = !ok;
        return r;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool peer_closed_ = false;
};

} // namespace rawclient
