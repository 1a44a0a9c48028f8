/*
 * Checks the byte buffer used for the wire format: values are appended big-endian into storage the
 * buffer owns, and reads consume them from the front. The buffer can also have a caller's byte
 * region attached after its owned bytes. take returns a pointer to a run of readable bytes,
 * copying when the run crosses from owned bytes into the attached region and pointing straight
 * into the region otherwise. Reads that would pass the end fail and consume nothing, and storage
 * grows as appends need it.
 */
#include "ztapi2/base/Buffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using Dravon::details::BufferT;

TEST(Buffer, WritesBigEndian)
{
    BufferT b;
    ASSERT_TRUE(b.appendU8(0x7f));
    ASSERT_TRUE(b.appendU16(0x0102));
    ASSERT_TRUE(b.appendI32(-2));
    ASSERT_TRUE(b.appendFloat(1.0f));
    ASSERT_TRUE(b.appendDouble(-2.0));
    ASSERT_TRUE(b.appendString("ab", 2));
    // Worked bytes: -2 as int32 is ff ff ff fe, 1.0f is 3f 80 00 00, -2.0 is c0 followed by seven
    // zero bytes, and the string goes out as a 16-bit length, 00 02, then its characters.
    const std::vector<uint8_t> expected = { 0x7f, 0x01, 0x02, 0xff, 0xff, 0xff, 0xfe, 0x3f, 0x80,
        0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 'a', 'b' };
    EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + b.size()), expected);

    uint8_t u8;
    uint16_t u16;
    int32_t i32;
    float f;
    double d;
    ASSERT_TRUE(
        b.readU8(u8) && b.readU16(u16) && b.readI32(i32) && b.readFloat(f) && b.readDouble(d));
    EXPECT_EQ(u8, 0x7f);
    EXPECT_EQ(u16, 0x0102);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, -2.0);
    // The string's length and its two characters are still unread.
    EXPECT_EQ(b.readable(), 4u);
}

TEST(Buffer, ReadPastTheEndFailsAndConsumesNothing)
{
    BufferT b;
    b.appendU16(0xabcd);
    const uint8_t ext[] = { 0x01 };
    b.attach(ext, ext + 1);
    int32_t i32 = 7;
    double d = 0;
    // Only 3 bytes are readable, two owned and one attached, so these requests for 4 and 8 bytes
    // must fail and leave the read position alone.
    EXPECT_FALSE(b.readI32(i32));
    EXPECT_FALSE(b.readDouble(d));
    EXPECT_EQ(b.take(4), nullptr);
    EXPECT_EQ(i32, 7);
    EXPECT_EQ(b.readable(), 3u);
    uint16_t u16;
    uint8_t u8;
    EXPECT_TRUE(b.readU16(u16) && b.readU8(u8));
    EXPECT_EQ(u16, 0xabcd);
    EXPECT_EQ(u8, 0x01);
    EXPECT_FALSE(b.readU8(u8));
}

TEST(Buffer, TakeJoinsOwnedAndExternalBytes)
{
    BufferT b;
    b.append("abc", 3);
    uint8_t first;
    b.readU8(first);
    const char ext[] = "defgh";
    b.attach(ext, ext + 5);
    EXPECT_EQ(b.readable(), 7u);

    const uint8_t *p = b.take(4); // "bc" owned + "de" external, as one copy
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), 4), "bcde");
    EXPECT_EQ(b.readable(), 3u);

    p = b.take(2); // owned part empty: straight from the external region
    EXPECT_EQ(reinterpret_cast<const char *>(p), ext + 2);
    EXPECT_TRUE(b.absorb());
    EXPECT_EQ(b.readable(), 1u);
    p = b.take(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 'h');
    EXPECT_EQ(b.readable(), 0u);
}

TEST(Buffer, GrowsPastItsFirstStorage)
{
    BufferT b;
    std::vector<uint8_t> big(5000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    for (size_t at = 0; at < big.size(); at += 100)
        ASSERT_TRUE(b.append(big.data() + at, 100));
    std::vector<uint8_t> back(5000);
    ASSERT_TRUE(b.read(back.data(), back.size()));
    EXPECT_EQ(back, big);
    b.clear();
    EXPECT_EQ(b.readable(), 0u);
    // Room beyond what any capacity can add up to is refused, never wrapped into a small block.
    EXPECT_FALSE(b.reserve(SIZE_MAX - 16));
    EXPECT_TRUE(b.append(big.data(), 10));
}
