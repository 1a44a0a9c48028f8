/*
 * Checks the bzip2 compress and decompress streams through a pair of instances reused across
 * cases, each started again with init before use. Data is pushed in, finish ends the stream, and
 * the output is read through data, size and empty. On the decompress side, checked counts the
 * leading output bytes whose block has passed its check, and drop removes them. error reports
 * damage, and a new init resets it. The tests cover level choices, damaged and truncated input,
 * and reading on into concatenated streams.
 */
#include "ztapi2/base/Bz2Stream.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Owns one compressor and one decompressor, each released through deleteStream by its deleter.
struct Streams {
    std::unique_ptr<Dravon::BzCompress, void (*)(Dravon::BzCompress *)> c { Dravon::newBzCompress(),
        [](Dravon::BzCompress *p) { Dravon::deleteStream(p); } };
    std::unique_ptr<Dravon::BzDeCompress, void (*)(Dravon::BzDeCompress *)> d {
        Dravon::newBzDeCompress(), [](Dravon::BzDeCompress *p) { Dravon::deleteStream(p); }
    };
};

// Bytes are drawn from 0 to 6 only, so the data compresses well but still fills several blocks;
// the seed makes each run the same.
Bytes noise(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto &b : out)
        b = static_cast<unsigned char>(gen() % 7); // compressible, yet several blocks long
    return out;
}

Bytes compress(Dravon::BzCompress &c, const Bytes &in, int level)
{
    c.init(level);
    c.push(in.data(), in.size());
    c.finish();
    return Bytes(c.data(), c.data() + c.size());
}

Bytes decompress(Dravon::BzDeCompress &d, const Bytes &in)
{
    d.init(0);
    d.push(in.data(), in.size());
    d.finish();
    // An empty stream yields an empty vector rather than building one from data.
    return d.empty() ? Bytes() : Bytes(d.data(), d.data() + d.size());
}

} // namespace

TEST(Bz2, RoundTripAtEveryLevelChoice)
{
    struct Case {
        int level;
        char blockDigit;
        size_t bytes;
    } cases[] = { { 0, '5', 3 }, { 10, '5', 3 }, { 9, '9', 3 }, { 1, '1', 1500000 },
        { 5, '5', 2000000 } };
    Streams s;
    for (const auto &c : cases) {
        const Bytes in = noise(c.bytes, c.level);
        const Bytes packed = compress(*s.c, in, c.level);
        ASSERT_GT(packed.size(), 4u);
        EXPECT_EQ(packed[3], c.blockDigit) << c.level;
        EXPECT_EQ(decompress(*s.d, packed), in) << c.level;
        EXPECT_FALSE(s.d->error().failed());
    }
}

TEST(Bz2, EmptyPushAndClear)
{
    Streams s;
    s.c->init(5);
    const Bytes in = noise(1000, 1);
    s.c->push(in.data(), in.size());
    const size_t before = s.c->size();
    s.c->push(in.data(), 0);
    EXPECT_EQ(s.c->size(), before);
    s.c->finish();
    EXPECT_FALSE(s.c->empty());
    s.c->clear();
    EXPECT_TRUE(s.c->empty());
    EXPECT_EQ(s.c->data(), nullptr);
    EXPECT_EQ(s.c->size(), 0u);
}

TEST(Bz2, DamagedInputIsAnErrorNotAHang)
{
    Streams s;
    const Bytes in = noise(1200000, 3);
    const Bytes packed = compress(*s.c, in, 1);

    s.d->init(0);
    // finish with nothing pushed counts as a decompress error.
    s.d->finish();
    EXPECT_EQ(s.d->error().code(), Dravon::kBzDecompressError) << "never fed";

    const Bytes garbage = { 'n', 'o', 't', ' ', 'b', 'z', 'i', 'p' };
    s.d->init(0);
    s.d->push(garbage.data(), garbage.size());
    // Input that is not bzip2 is reported while it is being pushed, before finish is called.
    EXPECT_EQ(s.d->error().code(), Dravon::kBzDecompressError) << "garbage on push";

    // Cut short: the whole blocks before the cut come out, then finish reports the damage.
    const Bytes half(packed.begin(), packed.begin() + packed.size() * 3 / 4);
    s.d->init(0);
    s.d->push(half.data(), half.size());
    EXPECT_FALSE(s.d->error().failed());
    const size_t produced = s.d->size();
    EXPECT_GT(produced, 0u);
    // Whatever the truncated stream put out must match the start of the original.
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + produced, s.d->data()));
    s.d->finish();
    EXPECT_EQ(s.d->error().code(), Dravon::kBzDecompressError);

    Bytes flipped = packed;
    // Flipping every bit of a byte in the middle must end in an error.
    flipped[flipped.size() / 2] ^= 0xff;
    s.d->init(0);
    s.d->push(flipped.data(), flipped.size());
    s.d->finish();
    EXPECT_TRUE(s.d->error().failed());

    // A fresh stream clears the error.
    EXPECT_EQ(decompress(*s.d, packed), in);
    EXPECT_FALSE(s.d->error().failed());
}

// bzip2 checks a block after putting it out: what comes out as checked must be the original,
// wherever a byte was flipped.
TEST(Bz2, OnlyCheckedBlocksComeOutOfADamagedStream)
{
    Streams s;
    const Bytes in = noise(1500000, 4);
    const Bytes packed = compress(*s.c, in, 1);
    for (int tenth = 1; tenth < 10; ++tenth) {
        Bytes flipped = packed;
        // The flipped bit moves through the stream in tenths, from 10% to 90% of the packed
        // length.
        flipped[flipped.size() * tenth / 10] ^= 0x10;
        s.d->init(0);
        Bytes out;
        // The stream is fed in 64 KiB pieces, and feeding stops at the first error.
        for (size_t at = 0; at < flipped.size() && !s.d->error().failed(); at += 65536) {
            s.d->push(flipped.data() + at, std::min<size_t>(65536, flipped.size() - at));
            // Only checked bytes are collected, and then dropped, so unchecked output of a damaged
            // block never reaches the result.
            out.insert(out.end(), s.d->data(), s.d->data() + s.d->checked());
            s.d->drop(s.d->checked());
        }
        if (!s.d->error().failed())
            s.d->finish();
        out.insert(out.end(), s.d->data(), s.d->data() + s.d->checked());
        EXPECT_TRUE(s.d->error().failed()) << tenth;
        ASSERT_LT(out.size(), in.size()) << tenth;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << tenth;
        // A flip at the first tenth may leave no whole block before it, so output is required only
        // from the second tenth on.
        if (tenth >= 2) {
            EXPECT_GT(out.size(), 0u) << "blocks before the damage are kept";
        }
    }
}

TEST(Bz2, ConcatenatedStreamsReadOnWhenAsked)
{
    Streams s;
    const Bytes first = noise(300000, 5), second = noise(200000, 6);
    Bytes packed = compress(*s.c, first, 5);
    const Bytes more = compress(*s.c, second, 5);
    packed.insert(packed.end(), more.begin(), more.end());
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());

    // With concatenation off, decoding stops at the end of the first stream and only the first
    // input comes out; with it on, the second stream follows.
    for (bool concatenated : { false, true }) {
        s.d->setConcatenated(concatenated);
        s.d->init(0);
        for (size_t at = 0; at < packed.size(); at += 1000)
            s.d->push(packed.data() + at, std::min<size_t>(1000, packed.size() - at));
        EXPECT_TRUE(s.d->streamEnded());
        // After a stream ends, every produced byte has passed its check.
        EXPECT_EQ(s.d->checked(), s.d->size());
        const Bytes out(s.d->data(), s.d->data() + s.d->size());
        EXPECT_EQ(out, concatenated ? both : first);
        s.d->finish();
        EXPECT_FALSE(s.d->error().failed());
    }
    s.d->setConcatenated(false);
}
