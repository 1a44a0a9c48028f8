/*
 * Tests ZTConnection's connect, handshake and login against a scripted Peer on the loopback
 * address. The peer sends a greeting chunk whose bytes 64..83 are the challenge, reads the
 * client's 100-byte answer and replies with a verdict whose big-endian result sits at bytes 8..11.
 * Each test builds its peer script first, then the client, and calls handshake while stderr is
 * captured so both the return code and Dravon::lastError() can be checked. Other tests cover
 * isolator probing, refused and pending connects, request gating and the user and password
 * defaults.
 */
#include "Peer.h"

#include "ztapi2/base/LastError.h"
#include "ztapi2/net/ZTConnection.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

using Dravon::ZTConnection;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{

// SHA-1(challenge + SHA-1(SHA-1(password))) XOR SHA-1(password) for the challenge below.
const uint8_t kTokenSecret[20] = { 0xb3, 0x2b, 0xb3, 0xa5, 0x83, 0xe1, 0x34, 0x0c, 0x0a, 0x11, 0x08,
    0xd5, 0x8b, 0x1b, 0xe4, 0x97, 0x81, 0xad, 0x8c, 0x2f };

// Expected answer token for the "empty password" case with the same challenge as kTokenSecret.
const uint8_t kTokenEmpty[20] = { 0x60, 0x25, 0x2d, 0xe9, 0xf0, 0xfb, 0xe9, 0xf1, 0x52, 0x6e, 0xc3,
    0xec, 0x39, 0x68, 0x22, 0x3e, 0x50, 0xa0, 0x72, 0xf8 };

// A greeting whose challenge (bytes 64..83) is 1, 2, ..., 20.
Bytes greeting(size_t size)
{
    // Filler bytes are 0xee and only the challenge is overwritten; the bound keeps a shorter
    // greeting in range, and the 99-byte greeting still holds the whole challenge, so only its
    // size differs.
    Bytes g(size, 0xee);
    for (size_t i = 0; i < 20 && 64 + i < size; ++i)
        g[64 + i] = uint8_t(i + 1);
    return g;
}

// Result goes big-endian into bytes 8..11, e.g. 411 gives 00 00 01 9B; the 15-byte short verdict
// still carries it.
Bytes verdict(size_t size, int32_t result)
{
    Bytes v(size, 0);
    for (size_t i = 0; i < 4 && 8 + i < size; ++i)
        v[8 + i] = uint8_t(result >> (24 - 8 * i));
    return v;
}

// Argument order for ZTConnection is host, options, port, timeout, user, password.
std::unique_ptr<ZTConnection> connection(const Peer &peer, int options = 0,
    const char *user = "operator", const char *password = "secret", int timeout = 2)
{
    return std::make_unique<ZTConnection>(
        "127.0.0.1", options, peer.port(), timeout, user, password);
}

} // namespace

TEST(Login, AnswersTheChallengeAndReturnsTheVerdict)
{
    struct Case {
        const char *name;
        const char *user;
        const char *password;
        const uint8_t *token;
        size_t greetingSize;
        size_t verdictSize;
        int32_t verdict;
        int expected;
        const char *lastError; // nothing goes to the standard error stream
    } cases[] = {
        { "accepted", "operator", "secret", kTokenSecret, 100, 16, 0, 0, "" },
        { "empty password", "operator", "", kTokenEmpty, 100, 16, 0, 0, "" },
        { "user cut to 16 bytes", "operator-of-the-night", "secret", kTokenSecret, 100, 16, 0, 0,
            "" },
        { "refused", "operator", "secret", kTokenSecret, 100, 16, 411, 411,
            "login to 127.0.0.1 refused, error 411" },
        { "short greeting", "operator", "secret", kTokenSecret, 99, 16, 0, -97,
            "login to 127.0.0.1 phase 1 error 0" },
        { "short verdict", "operator", "secret", kTokenSecret, 100, 15, 0, -97,
            "login to 127.0.0.1 phase 3 error=0, size=15" },
    };
    // Each case gets a fresh peer, so a failed login cannot leave bytes for the next one.
    for (const auto &c : cases) {
        Bytes header, answer;
        Peer peer;
        // The peer reads the 4-byte chunk header and the 100-byte answer separately, so the header
        // can be checked apart from the answer.
        peer.serve([&](const PeerConn &p, int) {
            p.chunk(1, greeting(c.greetingSize));
            // After a short greeting the client stops in phase 1 and sends nothing, so the wait is
            // cut to 500 ms.
            header = p.receive(4, c.greetingSize == 100 ? 5000 : 500);
            answer = p.receive(100, 500);
            p.chunk(1, verdict(c.verdictSize, c.verdict));
            // Blocks until the client closes in conn.reset(), so the peer does not close first.
            p.receive(1);
        });
        auto conn = connection(peer, 0, c.user, c.password);
        // A stale message must be cleared on success, which is why the accepted cases expect "".
        Dravon::setLastError("left from before");
        CaptureStderr();
        int rc = conn->handshake();
        EXPECT_EQ(GetCapturedStderr(), "") << c.name;
        EXPECT_STREQ(Dravon::lastError(), c.lastError) << c.name;
        EXPECT_EQ(rc, c.expected) << c.name;
        // greeted is 1 in every case, including refused and short replies, once a greeting has
        // arrived.
        EXPECT_EQ(conn->greeted, 1);
        EXPECT_TRUE(conn->buffer.chunked());
        // Closing the client ends the peer's last receive, so join() returns without waiting out
        // the 5 s.
        conn.reset();
        peer.join();
        // With a short greeting no answer was sent, so there is nothing to compare.
        if (c.greetingSize != 100)
            continue;
        // Flag 1 marks the last chunk; 0, 0, 100 is the 24-bit length 100.
        ASSERT_EQ(header, (Bytes { 1, 0, 0, 100 })) << c.name;
        Bytes expected(100, 0);
        // "operator-of-the-night" is 21 bytes and only "operator-of-the-" is expected at offset
        // 44.
        std::string user = std::string(c.user).substr(0, 16);
        std::copy(user.begin(), user.end(), expected.begin() + 44);
        // Byte 61 holds the token length 20, and the token follows at bytes 62..81.
        expected[61] = 20;
        std::copy(c.token, c.token + 20, expected.begin() + 62);
        EXPECT_EQ(answer, expected) << c.name;
    }
}

// The peer takes the 104 bytes of header and answer but never sends a verdict. The client's 1 s
// timeout ends the wait in phase 3 with error -2, and the peer's 4 s wait outlasts it.
TEST(Login, StalledServerEndsInTheTimeOut)
{
    Peer peer;
    peer.serve([](const PeerConn &p, int) {
        p.chunk(1, greeting(100));
        p.receive(104);
        p.receive(1, 4000);
    });
    auto conn = connection(peer, 0, "operator", "secret", 1);
    CaptureStderr();
    EXPECT_EQ(conn->handshake(), -97);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_STREQ(Dravon::lastError(), "login to 127.0.0.1 phase 3 error=-2, size=0");
}

// A peer that sends no greeting leaves the connection unchunked, so the magic written afterwards
// arrives as four bare bytes with no chunk header.
TEST(Handshake, SilentServerGetsBareMessagesWithoutLogin)
{
    Bytes received;
    Peer peer;
    peer.serve([&](const PeerConn &p, int) { received = p.receive(4); });
    auto conn = connection(peer);
    ASSERT_EQ(conn->handshake(), 0);
    EXPECT_EQ(conn->greeted, 0);
    EXPECT_FALSE(conn->buffer.chunked());
    conn->buffer.reset();
    conn->buffer.writeI32(Dravon::kZtMagic);
    EXPECT_EQ(conn->buffer.flush(true), 0);
    peer.join();
    EXPECT_EQ(received, (Bytes { 0x10, 0x20, 0x30, 0x40 }));
}

// With kOptIsolator2 the client sends the probe byte 1 and, when that is not echoed, reconnects
// and sends 255. Probes are collected across both connections.
TEST(Handshake, IsolatorProbesWithOneThenWith255)
{
    struct Case {
        const char *name;
        bool echoFirst, echoSecond;
        int connections;
        Bytes expectedProbes;
        bool ok;
        bool greetSecond = true;
    } cases[] = {
        { "passes 1", true, false, 1, { 1 }, true },
        { "passes only 255", false, true, 2, { 1, 255 }, true },
        { "passes nothing", false, false, 2, { 1, 255 }, false },
        { "silent on the second connect", false, true, 2, { 1, 255 }, true, false },
    };
    for (const auto &c : cases) {
        Bytes probes;
        Peer peer;
        peer.serve(
            [&](const PeerConn &p, int index) {
                // The first connection always greets; the last case leaves the second one silent
                // and still expects success.
                if (index == 0 || c.greetSecond)
                    p.send({ 0x05 }); // the server's version byte, outside the framing
                Bytes probe = p.receive(1);
                probes.insert(probes.end(), probe.begin(), probe.end());
                if (index == 0 ? c.echoFirst : c.echoSecond)
                    p.send(probe);
                // A connection the client is expected to abandon waits only 600 ms, so the next
                // accept is not delayed.
                p.receive(1, index + 1 < c.connections ? 600 : 5000);
            },
            c.connections);
        auto conn = connection(peer, Dravon::kOptIsolator2, "operator", "secret", 1);
        CaptureStderr();
        int rc = conn->handshake();
        std::string err = GetCapturedStderr();
        EXPECT_EQ(rc == 0, c.ok) << c.name << " " << rc;
        EXPECT_EQ(err, "") << c.name;
        EXPECT_STREQ(Dravon::lastError(), c.ok ? "" : "no probe byte passes the isolator")
            << c.name;
        conn.reset();
        peer.join();
        // {1} means the first echo was enough and no second connection was made.
        EXPECT_EQ(probes, c.expectedProbes) << c.name;
    }
}

// With kOptIsolator1 and no greeting the client sends no probe at all; the peer waits 1.5 s and
// must receive nothing.
TEST(Handshake, IsolatorWithoutGreetingIsLeftUnprobed)
{
    Bytes received;
    Peer peer;
    peer.serve([&](const PeerConn &p, int) { received = p.receive(1, 1500); });
    auto conn = connection(peer, Dravon::kOptIsolator1);
    EXPECT_EQ(conn->handshake(), 0);
    EXPECT_FALSE(conn->buffer.chunked());
    conn.reset();
    peer.join();
    EXPECT_TRUE(received.empty());
}

TEST(Connect, RefusedConnectionIsReportedOnlyWhenAsked)
{
    int port;
    {
        // The peer's destructor closes its listening socket, so the port refuses connections
        // afterwards.
        Peer closed; // a port that nothing listens on once this is gone
        port = closed.port();
    }
    // The connect failure reaches stderr only with kOptPrintConnect; the return code is -1 either
    // way.
    for (int options : { 0, int(Dravon::kOptPrintConnect) }) {
        ZTConnection conn("127.0.0.1", options, port, 1, nullptr, "pw");
        CaptureStderr();
        EXPECT_EQ(conn.handshake(), -1);
        std::string expected
            = options ? "connect: 127.0.0.1port: " + std::to_string(port) + "error: -1\n" : "";
        EXPECT_EQ(GetCapturedStderr(), expected);
    }
    Dravon::ZTSocket socket;
    // An unresolvable host fails the same way, and a socket that never connected reports 0 from
    // waitReadable.
    EXPECT_EQ(socket.connect("no.such.host.invalid", port, 1), -1);
    EXPECT_EQ(socket.waitReadable(10), 0);
}

TEST(Connect, ConnectIsBoundedByTheTimeOut)
{
    // A listener that never accepts, with its queue full, leaves further connects pending.
    Peer peer(0);
    // Non-blocking connects fill the queue of the listener whose backlog is 0, stopping at the
    // first one still pending after 300 ms or after 16 tries.
    std::vector<int> fillers;
    bool pending = false;
    for (int i = 0; i < 16 && !pending; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(peer.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        pollfd p { fd, POLLOUT, 0 };
        pending = ::poll(&p, 1, 300) == 0;
        fillers.push_back(fd);
    }
    // Where every connect completes, no pending state can be made, so the test is skipped after
    // the fillers are closed.
    if (!pending) {
        for (int fd : fillers)
            ::close(fd);
        GTEST_SKIP() << "the system completes every connect";
    }
    Dravon::ZTSocket socket;
    // The 1 s timeout must end the pending connect with -1 and leave the socket closed.
    EXPECT_EQ(socket.connect("127.0.0.1", peer.port(), 1), -1);
    EXPECT_FALSE(socket.isOpen());
    for (int fd : fillers)
        ::close(fd);
}

// beginRequest returns -98 without a connection and 0 once state is 0. failRequest returns -97 by
// default or its argument, sets state to -1 and closes the socket, so later requests get -98
// again.
TEST(Connection, RequestsNeedAConnection)
{
    Peer peer;
    peer.serve([](const PeerConn &p, int) { p.receive(1); });
    auto conn = connection(peer);
    EXPECT_EQ(conn->beginRequest(), -98);
    ASSERT_EQ(conn->handshake(), 0);
    conn->state = 0; // as attaching the scheme does
    EXPECT_EQ(conn->beginRequest(), 0);
    EXPECT_EQ(conn->failRequest(), -97);
    EXPECT_EQ(conn->state, -1);
    EXPECT_FALSE(conn->socket.isOpen());
    EXPECT_EQ(conn->beginRequest(), -98);
    EXPECT_EQ(conn->failRequest(-10), -10);
}

TEST(Connection, DefaultsForUserAndPassword)
{
    // The environment variable supplies the password only when none is given; an empty given
    // password stays empty.
    ASSERT_EQ(setenv("ZTAPI2_DEFAULT_PASSWORD", "from-env", 1), 0);
    ZTConnection byDefault("h", 0, 8200, 30, nullptr, nullptr);
    // With no user given, the user defaults to "sis".
    EXPECT_EQ(byDefault.user, "sis");
    EXPECT_EQ(byDefault.password, "from-env");
    ZTConnection given("h", 0, 8200, 30, "u", "");
    EXPECT_EQ(given.password, "");
    unsetenv("ZTAPI2_DEFAULT_PASSWORD");
    // With the variable unset, the default comes from defaultPassword().
    EXPECT_EQ(
        ZTConnection("h", 0, 8200, 30, nullptr, nullptr).password, ZTConnection::defaultPassword());
}
