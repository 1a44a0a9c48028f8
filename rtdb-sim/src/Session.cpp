/*
 * Serves one client connection of the simulated server. run picks a start-up path from the
 * options: with a greeting and the isolator option it runs the one-byte probe exchange, with only
 * a greeting it runs the login handshake, and without a greeting it goes straight to serving.
 * login sends a 100-byte greeting carrying a random 20-byte challenge, reads the client's 100-byte
 * answer, checks its token against the configured users and sends a verdict. serve then reads one
 * request at a time, framed in chunks only when the greeting is on, and hands it to serve_request.
 * Each request is logged under the shared mutex, and the injected fault read there can stall,
 * replace, corrupt or cut the reply. A Disconnected thrown by any socket read ends run quietly.
 */
#include "Session.h"

#include "Handlers.h"

#include <algorithm>
#include <cstring>
#include <openssl/evp.h>
#include <random>
#include <sys/socket.h>
#include <sys/time.h>

namespace rtdbsim
{

namespace
{

constexpr size_t kGreetingBytes = 100;
// The challenge fills greeting bytes 64 to 83.
constexpr size_t kChallengeAt = 64, kChallengeBytes = 20;
// Answer layout: a NUL-padded user name of up to 16 bytes at offset 44, the token length byte at
// 61 and the token from 62, so a 20-byte token ends at byte 81.
constexpr size_t kUserAt = 44, kUserBytes = 16, kTokenLengthAt = 61, kTokenAt = 62;
constexpr int32_t kCodeUserNotExist = 410, kCodePasswordMismatch = 411;
// 256 << 20 = 268435456 bytes is the largest framed request kept; larger ones are drained and
// refused.
constexpr size_t kMaxMessage = 256u << 20;
// Floor for the greeting delay while Fault::GreetingLate is set, so the greeting arrives after at
// least half a second.
constexpr std::chrono::milliseconds kLateGreeting { 500 };
constexpr int kLoginSeconds = 10;

using Digest = std::array<uint8_t, 20>;

Digest sha1(const void *data, size_t n)
{
    Digest d {};
    unsigned int len = 0;
    EVP_Digest(data, n, d.data(), &len, EVP_sha1(), nullptr);
    return d;
}

// With SO_RCVTIMEO set, a recv that waits longer than the given seconds fails, and recv_exact
// turns that into Disconnected. Zero seconds removes the timeout.
void set_receive_timeout(int fd, int seconds)
{
    timeval tv { seconds, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Gives the request handlers byte-at-a-time access to the socket. A failed send becomes
// Disconnected, the same way a failed receive does in recv_exact.
class SocketRaw : public RawChannel
{
public:
    explicit SocketRaw(int fd)
        : fd_(fd)
    {
    }
    void send_byte(uint8_t b) override
    {
        if (!send_all(fd_, &b, 1))
            throw Disconnected();
    }
    uint8_t receive_byte() override
    {
        uint8_t b;
        recv_exact(fd_, &b, 1);
        return b;
    }

private:
    int fd_;
};

} // namespace

// token = SHA1(challenge + SHA1(SHA1(password))) XOR SHA1(password). The server recomputes this
// from the stored password and the challenge it sent, and verify compares all 20 bytes.
Digest login_token(const std::string &password, const uint8_t *challenge)
{
    Digest h1 = sha1(password.data(), password.size());
    Digest h2 = sha1(h1.data(), h1.size());
    uint8_t buf[kChallengeBytes + 20];
    std::memcpy(buf, challenge, kChallengeBytes);
    std::memcpy(buf + kChallengeBytes, h2.data(), h2.size());
    Digest token = sha1(buf, sizeof buf);
    for (size_t i = 0; i < token.size(); ++i)
        token[i] ^= h1[i];
    return token;
}

Session::Session(State &state, int fd)
    : state_(state)
    , fd_(fd)
{
}

void Session::run()
{
    // Disconnected from any step below only ends the session. The socket is closed by the caller,
    // not here.
    try {
        if (state_.options.greeting && state_.options.isolator) {
            if (!probe())
                return;
        } else if (state_.options.greeting && !login()) {
            return;
        }
        serve();
    } catch (const Disconnected &) {
    }
}

// Returns true when the whole delay passed without a stop. wait_for with a predicate returns the
// predicate's value, so this returns false as soon as stopping is set, even if it was set before
// the call.
bool Session::wait_or_stop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(state_.mutex);
    return !state_.stopping_cv.wait_for(lock, delay, [&] { return state_.stopping; });
}

bool Session::probe()
{
    // Sends bits 16 to 23 of the version, for example 0x030201 gives 0x03. It then echoes the
    // single byte the peer sends back.
    uint8_t version = static_cast<uint8_t>(state_.options.version >> 16);
    if (!send_all(fd_, &version, 1))
        return false;
    uint8_t probe = 0;
    recv_exact(fd_, &probe, 1);
    return send_all(fd_, &probe, 1);
}

bool Session::login()
{
    std::chrono::milliseconds delay;
    {
        // The fault can be changed while the server runs, so it is read under the mutex.
        std::lock_guard lock(state_.mutex);
        delay = state_.options.greeting_delay;
        if (state_.fault == Fault::GreetingLate)
            delay = std::max(delay, kLateGreeting);
    }
    if (delay.count() > 0 && !wait_or_stop(delay))
        return false;

    // Bytes 0 to 7 hold magic and version big-endian, bytes 8 to 15 hold the server name, bytes 64
    // to 83 hold the challenge, and all other bytes stay zero.
    std::array<uint8_t, kGreetingBytes> greeting {};
    Out head;
    head.i32(kMagic);
    head.i32(static_cast<int32_t>(state_.options.version));
    std::memcpy(greeting.data(), head.bytes.data(), head.bytes.size());
    std::memcpy(greeting.data() + 8, "rtdb-sim", 8);
    std::random_device rd;
    for (size_t i = 0; i < kChallengeBytes; ++i)
        greeting[kChallengeAt + i] = static_cast<uint8_t>(rd());
    // 100 bytes fit in one chunk, so the wire form is a 4-byte header with the last flag set,
    // followed by the 100 bytes.
    auto framed = chunked(std::vector<uint8_t>(greeting.begin(), greeting.end()));
    if (!send_all(fd_, framed.data(), framed.size()))
        return false;

    // The answer must be one last chunk of exactly 100 bytes; anything else (a client
    // that took the late greeting for silence and sent a bare request) ends the link.
    set_receive_timeout(fd_, kLoginSeconds);
    uint8_t h[4];
    recv_exact(fd_, h, 4);
    size_t len = size_t { h[1] } << 16 | size_t { h[2] } << 8 | h[3];
    // A zero first header byte means more chunks follow, which is not a valid answer.
    if (h[0] == 0 || len != kGreetingBytes)
        return false;
    std::array<uint8_t, kGreetingBytes> answer {};
    recv_exact(fd_, answer.data(), answer.size());
    // Serving has no read timeout; only the login answer is bounded by kLoginSeconds.
    set_receive_timeout(fd_, 0);

    const char *u = reinterpret_cast<const char *>(answer.data() + kUserAt);
    // strnlen stops at 16 bytes, so a name without a terminator takes all 16.
    std::string user(u, strnlen(u, kUserBytes));
    int32_t code = verify(
        user, answer[kTokenLengthAt], answer.data() + kTokenAt, greeting.data() + kChallengeAt);
    // The 16-byte verdict (magic, 0, code, magic) is sent even for a refused login so the client
    // sees the code. The link then ends because login returns false.
    Out verdict;
    verdict.i32(kMagic);
    verdict.i32(0);
    verdict.i32(code);
    verdict.i32(kMagic);
    framed = chunked(verdict.bytes);
    if (!send_all(fd_, framed.data(), framed.size()) || code != 0)
        return false;
    std::lock_guard lock(state_.mutex);
    ++state_.logins;
    return true;
}

// With no users configured, every login is accepted. Otherwise names match exactly and
// case-sensitively, and the first entry with that name is used. The token must be 20 bytes long
// and must equal login_token.
int32_t Session::verify(const std::string &user, uint8_t token_length, const uint8_t *token,
    const uint8_t *challenge) const
{
    if (state_.users.empty())
        return 0;
    auto it = std::find_if(
        state_.users.begin(), state_.users.end(), [&](const auto &u) { return u.first == user; });
    if (it == state_.users.end())
        return kCodeUserNotExist;
    Digest expected = login_token(it->second, challenge);
    if (token_length != expected.size() || std::memcmp(expected.data(), token, expected.size()))
        return kCodePasswordMismatch;
    return 0;
}

void Session::serve()
{
    // Framing is tied to the greeting option: without a greeting, requests are read straight from
    // the socket.
    const bool framed = state_.options.greeting;
    SocketRaw raw(fd_);
    std::vector<uint8_t> message;
    for (;;) {
        std::unique_ptr<In> in;
        bool too_big = false;
        if (framed) {
            // An oversize message is read to its last chunk and discarded, so the next request
            // still starts at a chunk header.
            read_chunked(fd_, kMaxMessage, &message, &too_big);
            in = std::make_unique<BufferIn>(message);
        } else {
            in = std::make_unique<SocketIn>(fd_);
        }

        RequestRecord log;
        Reply reply;
        bool close_after = false;
        try {
            if (too_big)
                throw Malformed(kCodeLimit, "message too large");
            if (in->i32() != kMagic)
                throw Malformed(kCodeFormat, "wrong leading magic");
            reply = serve_request(state_, *in, raw, &log);
        } catch (const Malformed &e) {
            reply = Reply {};
            reply.out = error_reply(e.code);
            // Without framing the rest of a bad request cannot be told from the next one.
            close_after = !framed;
        }

        Fault fault;
        int32_t fault_code;
        {
            std::lock_guard lock(state_.mutex);
            state_.log_request(std::move(log));
            fault = state_.fault;
            fault_code = state_.fault_code;
        }
        // A stalled request is logged but gets no reply; the loop goes on to read the next
        // request.
        if (fault == Fault::Stall)
            continue;
        // Only framed replies are replaced by an error reply; acks and empty replies keep their
        // kind.
        if (fault == Fault::ErrorReply && reply.kind == Reply::Kind::Framed)
            reply.out = error_reply(fault_code);
        if (!send(reply, fault))
            return;
        if (close_after)
            return;
    }
}

// Returns false when the link must end. None and Done write nothing, Ack writes a single byte 1,
// and Framed sends the body, in chunks when the greeting is on.
bool Session::send(Reply &reply, Fault fault)
{
    switch (reply.kind) {
    case Reply::Kind::None:
    case Reply::Kind::Done:
        return true;
    case Reply::Kind::Ack: {
        uint8_t ack = 1;
        return send_all(fd_, &ack, 1);
    }
    case Reply::Kind::Framed:
        break;
    }
    std::vector<uint8_t> &body = reply.out.bytes;
    // Inverts the last four bytes of the body, so a reply that ends with the magic ends with the
    // wrong one.
    if (fault == Fault::WrongMagic && body.size() >= 4)
        for (size_t i = body.size() - 4; i < body.size(); ++i)
            body[i] = static_cast<uint8_t>(~body[i]);
    std::vector<uint8_t> wire = state_.options.greeting ? chunked(body) : std::move(body);
    if (fault == Fault::CloseMidReply) {
        // Sends half the wire bytes and at least one, for example 52 of 104, then returns false so
        // serve ends the session.
        send_all(fd_, wire.data(), std::max<size_t>(1, wire.size() / 2));
        return false;
    }
    return send_all(fd_, wire.data(), wire.size());
}

} // namespace rtdbsim
