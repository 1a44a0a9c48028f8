/*
 * Checks library helpers that need no server: converting local calendar time to and from seconds
 * since 1970, building groups of point names, and copying int arrays. The time tests run under a
 * fixture that pins the process time zone and restores it afterwards.
 */
#include "ztapi2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

class FixedZone : public ::testing::Test
{
protected:
    // Under POSIX TZ syntax "CST-8" is eight hours ahead of UTC, and tzset makes the C time
    // functions pick it up.
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        // Tells an unset TZ from an empty one, so TearDown restores exactly what was there.
        hadTz_ = tz != nullptr;
        setenv("TZ", "CST-8", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(FixedZone, EncodeAndDecodeLocalTime)
{
    // Local 08:00 on 1 January 1970 is UTC midnight at +8, hence 0.
    EXPECT_EQ(zt2_encode_time(1970, 1, 1, 8, 0, 0), 0);
    EXPECT_EQ(zt2_encode_time(2026, 12, 14, 10, 30, 15), 1797215415);
    int y, mo, d, h, mi, s;
    zt2_decode_time(0, &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(
        (std::vector<int> { y, mo, d, h, mi, s }), (std::vector<int> { 1970, 1, 1, 8, 0, 0 }));
    zt2_decode_time(1797215415, &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(
        (std::vector<int> { y, mo, d, h, mi, s }), (std::vector<int> { 2026, 12, 14, 10, 30, 15 }));
    // Before 1970 the parts are still defined.
    zt2_decode_time(-3600 * 9, &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(
        (std::vector<int> { y, mo, d, h, mi, s }), (std::vector<int> { 1969, 12, 31, 23, 0, 0 }));
}

TEST(Groups, NullArgumentsAreIgnored)
{
    zt2_group *g = zt2_new_group();
    ASSERT_TRUE(g);
    // Only this call adds a point; the null name and the null group are ignored, so the size is 1.
    zt2_add_group_point(g, "w3.u1.p");
    zt2_add_group_point(g, nullptr);
    zt2_add_group_point(nullptr, "x");
    EXPECT_EQ(zt2_group_size(g), 1);
    EXPECT_EQ(zt2_group_size(nullptr), 0);
    zt2_free_group(g);
    zt2_free_group(nullptr);
}

TEST(PointerToArray, CopiesFourByteItems)
{
    const int src[] = { 1, -2, 3 };
    int dst[3] = {};
    EXPECT_EQ(zt2_pointer_to_array(src, dst, 3), 0);
    EXPECT_EQ(dst[1], -2);
    // A negative count returns -1.
    EXPECT_EQ(zt2_pointer_to_array(src, dst, -1), -1);
}

} // namespace
