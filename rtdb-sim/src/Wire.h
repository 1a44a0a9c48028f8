#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rtdbsim
{

// A request that cannot be served: answered with an error reply carrying the code.
struct Malformed : std::runtime_error {
    int32_t code;
    Malformed(int32_t c, const std::string &what)
        : std::runtime_error(what)
        , code(c)
    {
    }
};

// The peer went away or the server is stopping.
struct Disconnected : std::runtime_error {
    Disconnected()
        : std::runtime_error("disconnected")
    {
    }
};

class Out
{
public:
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v);
    void i32(int32_t v);
    void f32(float v);
    void f64(double v);
    void raw(const void *p, size_t n);
    void text(const std::string &s); // 16-bit length, then the bytes
    // A value as the wire carries value type vt (nothing for types above 4).
    void value(int vt, double v);
};

class In
{
public:
    virtual ~In() = default;
    virtual void read(void *p, size_t n) = 0;
    // Bytes left in the message; SIZE_MAX when reading straight from the socket.
    virtual size_t remaining() const = 0;

    uint8_t u8();
    uint16_t u16();
    int32_t i32();
    float f32();
    double f64();
    std::string text();
    double value(int vt);
    // A count from the request: not negative, at most limit, and units of at least
    // min_unit bytes each must fit into what is left of the message.
    int32_t count(int32_t n, int32_t limit, size_t min_unit) const;
};

class BufferIn : public In
{
public:
    explicit BufferIn(const std::vector<uint8_t> &m)
        : m_(m)
    {
    }
    void read(void *p, size_t n) override;
    size_t remaining() const override { return m_.size() - pos_; }

private:
    const std::vector<uint8_t> &m_;
    size_t pos_ = 0;
};

class SocketIn : public In
{
public:
    explicit SocketIn(int fd)
        : fd_(fd)
    {
    }
    void read(void *p, size_t n) override;
    size_t remaining() const override { return SIZE_MAX; }

private:
    int fd_;
};

// Throws Disconnected when the peer closes, the read times out or the socket fails.
void recv_exact(int fd, void *p, size_t n);
bool send_all(int fd, const void *p, size_t n);

inline constexpr size_t kChunkData = 16380;

// The body cut into chunks (4-byte header: last flag, 24-bit length).
std::vector<uint8_t> chunked(const std::vector<uint8_t> &body);

// Reads one chunked message. A message above max_bytes is drained to its last chunk and
// reported through *too_big.
void read_chunked(int fd, size_t max_bytes, std::vector<uint8_t> *message, bool *too_big);

} // namespace rtdbsim
