/*
 * Tests ZTNetBuffer framing over a ZTSocket connected to a scripted Peer. In chunked mode every
 * chunk starts with a last-chunk flag and a 24-bit big-endian length, written chunks carry at most
 * 16380 data bytes, and a message ends at the first chunk whose flag is set. Link connects the
 * socket and sets the mode before any buffer call, and each case builds its own Link so no stream
 * state carries over. Writes are checked by decoding the chunks in the peer, and reads by sending
 * hand-cut chunk streams and comparing values, totals and the message that follows.
 */
#include "Peer.h"

#include "ztapi2/net/ZTNetBuffer.h"
#include "ztapi2/net/ZTSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using Dravon::ZTNetBuffer;
using Dravon::ZTSocket;

namespace
{

// A client socket and buffer connected to a fresh peer.
struct Link {
    // The peer is declared first so it is destroyed last; its destructor joins the script thread
    // after the client objects are gone.
    Peer peer;
    ZTSocket socket;
    // Built from &socket, so socket must be declared above it.
    ZTNetBuffer buffer { &socket };

    void start(std::function<void(const PeerConn &, int)> script, bool chunked = true)
    {
        // The listener already exists from the Peer constructor, so the connect below succeeds
        // whether or not the thread has reached accept yet.
        peer.serve(std::move(script));
        ASSERT_EQ(socket.connect("127.0.0.1", peer.port(), 2), 0);
        socket.setTimeout(2);
        buffer.setChunked(chunked);
    }
};

Bytes pattern(size_t n)
{
    Bytes b(n);
    // The byte at index i is (i * 31 + 7) mod 256, e.g. pattern(3) is 7, 38, 69.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 31 + 7);
    return b;
}

Bytes be32(int32_t v)
{
    // Big-endian, e.g. be32(-7) is FF FF FF F9.
    return { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) };
}

} // namespace

TEST(Framing, MessagesAreCutIntoChunksAndEndWithTheLastOne)
{
    using Chunks = std::vector<std::pair<int, size_t>>;
    struct Case {
        const char *name;
        std::function<void(ZTNetBuffer &, Bytes &)> write;
        Chunks expected;
    } cases[] = {
        { "16380 bytes value by value",
            [](ZTNetBuffer &b, Bytes &sent) {
                // 4095 values of 4 bytes fill exactly 16380 bytes, so the flush sends one chunk
                // that is both full and last.
                for (int i = 0; i < 4095; ++i) {
                    b.writeI32(i);
                    Bytes v = be32(i);
                    sent.insert(sent.end(), v.begin(), v.end());
                }
            },
            { { 1, 16380 } } },
        { "20000-byte block",
            [](ZTNetBuffer &b, Bytes &sent) {
                // 20000 bytes split into one full chunk of 16380 and a last chunk of 3620.
                sent = pattern(20000);
                b.writeBytes(sent.data(), sent.size());
            },
            { { 0, 16380 }, { 1, 3620 } } },
        { "block of two whole chunks",
            [](ZTNetBuffer &b, Bytes &sent) {
                sent = pattern(32760);
                b.writeBytes(sent.data(), sent.size());
            },
            { { 0, 16380 }, { 1, 16380 } } },
        { "value, then a block that fills a chunk",
            [](ZTNetBuffer &b, Bytes &sent) {
                // The pending byte goes out as its own chunk of 1 before the block fills the next
                // one.
                b.writeU8(9);
                Bytes block = pattern(16380);
                b.writeBytes(block.data(), block.size());
                sent = { 9 };
                sent.insert(sent.end(), block.begin(), block.end());
            },
            { { 0, 1 }, { 1, 16380 } } },
        { "value after a full area",
            [](ZTNetBuffer &b, Bytes &sent) {
                sent = pattern(16380);
                b.writeBytes(sent.data(), sent.size());
                // The full area is sent as a non-last chunk, and the two later bytes form the last
                // chunk.
                b.writeU16(0x0102);
                sent.push_back(1);
                sent.push_back(2);
            },
            { { 0, 16380 }, { 1, 2 } } },
    };
    for (const auto &c : cases) {
        Chunks chunks;
        Bytes received;
        Link link;
        // receiveMessage collects chunks until one has a nonzero flag.
        link.start([&](const PeerConn &p, int) { p.receiveMessage(chunks, received); });
        Bytes sent;
        link.buffer.reset();
        c.write(link.buffer, sent);
        // flush(true) marks the final chunk as last.
        EXPECT_EQ(link.buffer.flush(true), 0) << c.name;
        link.peer.join();
        EXPECT_EQ(chunks, c.expected) << c.name;
        EXPECT_TRUE(received == sent) << c.name;
    }
}

TEST(Framing, UnchunkedMessagesGoOutBare)
{
    Bytes received;
    Link link;
    // With chunking off, writes go out with no chunk header.
    link.start([&](const PeerConn &p, int) { received = p.receive(8); }, false);
    link.buffer.writeI32(0x10203040);
    link.buffer.writeString("ab", 2);
    EXPECT_EQ(link.buffer.flush(true), 0);
    link.peer.join();
    // writeString puts a 16-bit big-endian length before the bytes: 00 02 'a' 'b'.
    EXPECT_EQ(received, (Bytes { 0x10, 0x20, 0x30, 0x40, 0x00, 0x02, 'a', 'b' }));
}

TEST(Framing, ReadsAcrossChunksAndStopsAtTheLastOne)
{
    Link link;
    link.start([](const PeerConn &p, int) {
        // A 16-bit length of 70, then only 30 text bytes, so the string crosses into the second
        // chunk.
        Bytes first = { 0x00, 70 };
        Bytes text = pattern(70);
        first.insert(first.end(), text.begin(), text.begin() + 30);
        p.chunk(0, first);
        Bytes second(text.begin() + 30, text.end());
        Bytes tail = be32(-7);
        second.insert(second.end(), tail.begin(), tail.end());
        second.insert(second.end(), { 0x00, 0x00 }); // an empty string
        p.chunk(1, second);
        p.receive(1); // until the client closes
    });
    char text[60];
    size_t length = 0;
    // The 60-byte destination gets the first 60 bytes, and the remaining 10 must be skipped, since
    // the next readI32 reads -7.
    ASSERT_EQ(link.buffer.readString(text, sizeof text, &length), 0);
    EXPECT_EQ(length, 60u);
    Bytes sent = pattern(70);
    EXPECT_EQ(Bytes(text, text + 60), Bytes(sent.begin(), sent.begin() + 60));
    int32_t v = 0;
    ASSERT_EQ(link.buffer.readI32(v), 0);
    EXPECT_EQ(v, -7);
    length = 99;
    // An empty string leaves the length untouched, so 99 stays.
    ASSERT_EQ(link.buffer.readString(text, sizeof text, &length), 0);
    EXPECT_EQ(length, 99u);
    // 2 + 70 + 4 + 2 = 78 data bytes; chunk headers are not counted.
    EXPECT_EQ(link.buffer.messageTotal(), 2u + 70 + 4 + 2);
    uint8_t more;
    // After the last chunk, reads return -1 instead of taking bytes from the next message.
    EXPECT_EQ(link.buffer.readU8(more), -1);
    EXPECT_EQ(link.buffer.skip(1), -1);
}

// A read of the whole message returns 1 once the total exceeds the limit (60 + 41 = 101 > 100,
// 6000 + 6000 = 12000 > 11999) and 0 otherwise. In both cases the rest of the message is drained,
// so the next message's 42 still reads cleanly.
TEST(Framing, OversizedMessageIsDrainedToItsLastChunk)
{
    struct Case {
        size_t first, second, max;
        int result;
    } cases[] = {
        { 60, 40, 100, 0 },
        { 60, 41, 100, 1 },
        { 101, 10, 100, 1 },
        // Large reads: both chunks are asked for by one receive.
        { 6000, 6000, 12000, 0 },
        { 6000, 6001, 12000, 1 },
        { 6000, 6000, 11999, 1 },
    };
    for (const auto &c : cases) {
        Link link;
        link.start([&](const PeerConn &p, int) {
            p.chunk(0, pattern(c.first));
            p.chunk(1, pattern(c.second));
            p.chunk(1, be32(42)); // the next message
            p.receive(1);
        });
        link.buffer.setMaxMessage(c.max);
        // The destination is sized to the whole message, so only the limit decides the result.
        Bytes into(c.first + c.second);
        EXPECT_EQ(link.buffer.read(into.data(), into.size()), c.result)
            << c.first << "+" << c.second;
        link.buffer.reset();
        int32_t next = 0;
        EXPECT_EQ(link.buffer.readI32(next), 0);
        EXPECT_EQ(next, 42);
    }
}

// Large reads take chunk data straight into the destination and the next header along with
// the end of a chunk; the bytes must come out the same however the peer's sends are cut, and
// the message after the last chunk must stay untouched.
TEST(Framing, LargeReadsGetEveryByteHoweverTheStreamIsCut)
{
    struct Case {
        const char *name;
        std::vector<size_t> chunks; // data lengths; the last one ends the message
        std::vector<size_t> reads;
        std::vector<size_t> pauses; // the peer waits after these many bytes of the stream
    } cases[] = {
        { "whole chunks in one read", { 16380, 16380, 100 }, { 32860 }, {} },
        { "read ends inside a chunk", { 16380, 16380, 100 }, { 5000, 27860 }, {} },
        { "small read, then the rest", { 10, 9000 }, { 3, 9007 }, {} },
        { "next header cut in two", { 6000, 6000 }, { 12000 }, { 6006, 6009 } },
        { "chunk data cut", { 6000, 6000 }, { 12000 }, { 1000, 6004 } },
        { "empty chunk between", { 5000, 0, 5000 }, { 10000 }, { 5004 } },
        { "read ends at a chunk's end", { 5000, 5000 }, { 5000, 5000 }, { 5004 } },
        { "later chunks shorter than the first", { 16380, 9000, 16380, 100 }, { 41860 }, {} },
        { "a later chunk longer than the first", { 5000, 16380, 5000 }, { 26380 }, {} },
        { "message ends before the chunks a read expects", { 8000, 8000, 300 }, { 10000, 6300 },
            {} },
        { "empty chunk inside a long read", { 6000, 6000, 0, 6000, 6000 }, { 24000 }, {} },
        { "more chunks than one receive asks for", std::vector<size_t>(100, 1000), { 100000 }, {} },
        { "long read cut inside headers and data", { 7000, 7000, 7000, 2000 }, { 23000 },
            { 7002, 7010, 14008, 14009, 20000 } },
    };
    for (const auto &c : cases) {
        Bytes data, wire;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            // Each chunk takes the last n bytes of pattern(n + i), so chunks of equal length still
            // differ and a misplaced chunk shows.
            const Bytes piece = pattern(c.chunks[i] + i);
            const size_t n = c.chunks[i];
            // Only the final chunk carries the last flag.
            const uint8_t last = i + 1 == c.chunks.size();
            wire.insert(wire.end(), { last, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n) });
            wire.insert(wire.end(), piece.end() - long(n), piece.end());
            data.insert(data.end(), piece.end() - long(n), piece.end());
        }
        Link link;
        link.start([&](const PeerConn &p, int) {
            size_t at = 0;
            // Each pause splits the stream at a byte offset and sleeps 30 ms so the pieces arrive
            // apart; for chunks of 6000 and 6000, cut 6006 falls in the middle of the second
            // header (bytes 6004..6007).
            for (size_t cut : c.pauses) {
                p.send(Bytes(wire.begin() + long(at), wire.begin() + long(cut)));
                at = cut;
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            p.send(Bytes(wire.begin() + long(at), wire.end()));
            p.chunk(1, be32(42)); // the next message
            p.receive(1);
        });
        Bytes got;
        for (size_t n : c.reads) {
            Bytes into(n);
            // The read sizes of a case add up to the total of its chunk lengths.
            ASSERT_EQ(link.buffer.read(into.data(), n), 0) << c.name;
            got.insert(got.end(), into.begin(), into.end());
        }
        EXPECT_EQ(got, data) << c.name;
        EXPECT_EQ(link.buffer.messageTotal(), data.size()) << c.name;
        uint8_t more;
        // The message is fully consumed, so one more byte is refused with -1.
        EXPECT_EQ(link.buffer.readU8(more), -1) << c.name;
        link.buffer.reset();
        int32_t next = 0;
        EXPECT_EQ(link.buffer.readI32(next), 0) << c.name;
        EXPECT_EQ(next, 42) << c.name;
    }
}

TEST(Framing, UnchunkedReadsTakeWhatArrives)
{
    Link link;
    link.start(
        [](const PeerConn &p, int) {
            // The four bytes of the int arrive in two sends up to 100 ms apart, so readI32 has to
            // wait for the second one.
            p.send({ 0x10, 0x20 });
            p.receive(1, 100);
            p.send({ 0x30, 0x40, 0x00, 0x01 });
            p.receive(1);
        },
        false);
    int32_t magic = 0;
    uint16_t one = 0;
    ASSERT_EQ(link.buffer.readI32(magic), 0);
    ASSERT_EQ(link.buffer.readU16(one), 0);
    EXPECT_EQ(magic, 0x10203040);
    EXPECT_EQ(one, 1);
}

TEST(Framing, ReceiveErrorsComeThrough)
{
    struct Case {
        const char *name;
        std::function<void(const PeerConn &)> peer;
        int expected;
    } cases[] = {
        { "peer stalls", [](const PeerConn &p) { p.receive(1, 3000); }, Dravon::kSocketTimeout },
        { "peer closes", [](const PeerConn &) {}, Dravon::kSocketClosed },
        { "peer closes inside a chunk",
            [](const PeerConn &p) {
                // The header announces 8 bytes of a last chunk, but only 2 are sent before the
                // peer closes.
                p.send({ 1, 0, 0, 8, 1, 2 });
            },
            Dravon::kSocketClosed },
    };
    for (const auto &c : cases) {
        Link link;
        link.start([&](const PeerConn &p, int) { c.peer(p); });
        link.socket.setTimeout(1);
        int32_t v;
        EXPECT_EQ(link.buffer.readI32(v), c.expected) << c.name;
        // Closing lets the peer's receive return so the link can be destroyed.
        link.socket.close();
    }
}
