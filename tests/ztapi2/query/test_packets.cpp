/*
 * Checks the exact bytes of query packets against streams built with the Bytes helper. The cases
 * are a framed request cut into chunks whose headers carry a length and a last flag, a bare
 * history request whose mask is set after end(), and begin() discarding the units of an earlier
 * message.
 */
#include "../protocol/Bytes.h"

#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/query/Packet.h"

#include <gtest/gtest.h>

using namespace Dravon::zeltor;
using Dravon::details::loadI32;
using Dravon::details::loadU32;

namespace
{

struct Chunk {
    int last;
    std::vector<uint8_t> data;
};

// Splits a framed stream: the low 24 bits of each four-byte header word give the payload length,
// and its first byte is read as the last flag. A chunk that runs past the end stops the loop, and
// the check below then reports the leftover bytes.
std::vector<Chunk> chunksOf(const std::vector<uint8_t> &b)
{
    std::vector<Chunk> out;
    size_t at = 0;
    while (at + 4 <= b.size()) {
        const size_t n = loadU32(&b[at]) & 0xFFFFFF;
        if (at + 4 + n > b.size())
            break;
        out.push_back({ b[at], { b.begin() + long(at) + 4, b.begin() + long(at + 4 + n) } });
        at += 4 + n;
    }
    EXPECT_EQ(at, b.size()) << "bytes outside any chunk";
    return out;
}

} // namespace

TEST(QueryPackets, FramedRequestIsCutIntoChunksAndEndsWithTheLast)
{
    IDSelectPacket p;
    p.begin(true);
    const std::string name(998, 'a');
    // The test expects 70 names of 998 characters to fill three chunks, with only the last one
    // flagged.
    for (int i = 0; i < 70; ++i)
        p.add(ZTGlobalName(name.c_str()));
    p.end();

    const auto chunks = chunksOf(p.bytes());
    ASSERT_EQ(chunks.size(), 3u);
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].last, i + 1 == chunks.size() ? 1 : 0) << i;
        joined.insert(joined.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    Bytes expected;
    expected.magic().i32(110).be32(0x21000000).i32(1).i32(70);
    // Names go out upper-cased, though they were added in lower case.
    for (int i = 0; i < 70; ++i)
        expected.text(std::string(998, 'A'));
    expected.magic();
    EXPECT_EQ(joined, expected.v);
}

TEST(QueryPackets, UnframedHistoryUnitsAndALateMask)
{
    HistorySelectPacket p;
    p.begin(false);
    p.add({ 0x100007, 15, -5, 1767225600, 60 });
    p.end();
    p.setMask(0x100);

    Bytes expected;
    expected.magic().i32(110).be32(0x29000000).i32(0x100).i32(1);
    // The unit's five fields go out with a zero between the second and the third.
    expected.i32(0x100007).i32(15).i32(0).i32(-5).i32(1767225600).i32(60).magic();
    EXPECT_EQ(p.bytes(), expected.v);
    EXPECT_EQ(p.count(), 1);
}

TEST(QueryPackets, BeginStartsAnEmptyMessage)
{
    ValueSelectPacket<ZTGlobalID> p;
    p.begin(false);
    p.add({ 1 });
    p.add({ 2 });
    p.end();
    // A second begin drops units 1 and 2, so only unit 3 is written.
    p.begin(false);
    p.add({ 3 });
    p.end();
    Bytes expected;
    expected.magic().i32(110).be32(0x23000000).i32(0).i32(1).i32(3).magic();
    EXPECT_EQ(p.bytes(), expected.v);
    EXPECT_EQ(p.units().size(), 1u);
}
