#include "ztapi2/base/Bz2Stream.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

struct Streams {
    std::unique_ptr<Dravon::BzCompress, void (*)(Dravon::BzCompress *)> c { Dravon::newBzCompress(),
        [](Dravon::BzCompress *p) { Dravon::deleteStream(p); } };
    std::unique_ptr<Dravon::BzDeCompress, void (*)(Dravon::BzDeCompress *)> d {
        Dravon::newBzDeCompress(), [](Dravon::BzDeCompress *p) { Dravon::deleteStream(p); }
    };
};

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
    s.d->finish();
    EXPECT_EQ(s.d->error().code(), Dravon::kBzDecompressError) << "never fed";

    const Bytes garbage = { 'n', 'o', 't', ' ', 'b', 'z', 'i', 'p' };
    s.d->init(0);
    s.d->push(garbage.data(), garbage.size());
    EXPECT_EQ(s.d->error().code(), Dravon::kBzDecompressError) << "garbage on push";

    // Cut short: the whole blocks before the cut come out, then finish reports the damage.
    const Bytes half(packed.begin(), packed.begin() + packed.size() * 3 / 4);
    s.d->init(0);
    s.d->push(half.data(), half.size());
    EXPECT_FALSE(s.d->error().failed());
    const size_t produced = s.d->size();
    EXPECT_GT(produced, 0u);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + produced, s.d->data()));
    s.d->finish();
    EXPECT_EQ(s.d->error().code(), Dravon::kBzDecompressError);

    Bytes flipped = packed;
    flipped[flipped.size() / 2] ^= 0xff;
    s.d->init(0);
    s.d->push(flipped.data(), flipped.size());
    s.d->finish();
    EXPECT_TRUE(s.d->error().failed());

    // A fresh stream clears the error.
    EXPECT_EQ(decompress(*s.d, packed), in);
    EXPECT_FALSE(s.d->error().failed());
}
