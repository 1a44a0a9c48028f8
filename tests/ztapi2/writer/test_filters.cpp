/*
 * Tests the point filters and the status line format: each filter is built from a map of point
 * properties, then fed records through run(), and the values that come out are compared.
 */
#include "ztapi2/writer/Filters.h"
#include "ztapi2/writer/StatusLine.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Dravon::writer;

namespace
{

constexpr int kAnalog = 11, kBool = 12, kFree = 13;

// kFree gets no entry, so its records show how the filters treat points without properties.
std::map<int32_t, PointProperty> properties()
{
    return { { kAnalog, PointProperty { 0, 0.0, 0.0, 1, 0.5 } },
        { kBool, PointProperty { 1, 0.0, 1.0, 0, 0.0 } } };
}

// Keeps the input order, so a test sees which records of one point passed, and in what sequence.
std::vector<double> valuesOf(const std::vector<ValueRecord> &records, int id)
{
    std::vector<double> v;
    for (const auto &r : records)
        if (r.id == id)
            v.push_back(r.value);
    return v;
}

} // namespace

TEST(Filters, DeadbandPassesMovesAndStatusChanges)
{
    ValueFilters f(30);
    f.build(properties());
    std::vector<ValueRecord> in;
    for (double v : { 10.0, 10.3, 10.6, 10.7 })
        in.push_back({ kAnalog, 1, v, 0 });
    in.push_back({ kAnalog, 2, 10.6, 0x8000 });
    in.push_back({ kFree, 3, 1.0, 0 });
    in.push_back({ kFree, 4, 1.0, 0 });
    const auto out = f.run(in);
    // With a band of 0.5, 10.3 and 10.7 lie within 0.5 of the last passed value and drop, 10.6
    // moves 0.6 and passes, and the final 10.6 passes only by its status change.
    EXPECT_EQ(valuesOf(out, kAnalog), (std::vector<double> { 10.0, 10.6, 10.6 }));
    EXPECT_EQ(valuesOf(out, kFree), (std::vector<double> { 1.0, 1.0 }));
}

TEST(Filters, DeadbandAsFractionOfTheSpan)
{
    DeadbandFilter f;
    // A band of 0.1 of the span 100 to 200 is 10, so 9.9 drops and exactly 10.0 passes.
    f.build({ { kAnalog, PointProperty { 0, 100.0, 200.0, 2, 0.1 } } });
    const auto out
        = f.run({ { kAnalog, 0, 0.0, 0 }, { kAnalog, 0, 9.9, 0 }, { kAnalog, 0, 10.0, 0 } });
    EXPECT_EQ(valuesOf(out, kAnalog), (std::vector<double> { 0.0, 10.0 }));
}

TEST(Filters, BooleanDropsRepeatsAndRepeatsAfterNQuietRuns)
{
    BoolFilter f(3, [] { return int32_t(777); });
    f.build(properties());
    EXPECT_EQ(f.run({ { kBool, 1, 1.0, 0 } }).size(), 1u);
    EXPECT_TRUE(f.run({ { kBool, 2, 1.0, 0 } }).empty());
    EXPECT_TRUE(f.run({}).empty());
    // After the quiet runs the unchanged value goes out again, stamped with the clock's 777 rather
    // than its own time 4.
    const auto repeat = f.run({ { kBool, 4, 1.0, 0 } });
    ASSERT_EQ(repeat.size(), 1u);
    EXPECT_EQ(repeat[0].time, 777);
    EXPECT_EQ(repeat[0].value, 1.0);
    // A change passes at once, and a status change counts as one.
    EXPECT_EQ(f.run({ { kBool, 5, 0.0, 0 }, { kBool, 6, 0.0, 0x8000 } }).size(), 2u);
}

TEST(StatusLine, PrefixAndMessagesKeepTheirWidth)
{
    const std::regex form(R"(\d{4}:\d\d:\d\d-\d\d:\d\d:\d\d zt_writer .*\.)");
    for (const char *m : { kStatusDisconnect, kStatusConnect, kStatusConnectFailed }) {
        // Every message has the same width, 37 characters.
        EXPECT_EQ(std::string(m).size(), 37u) << m;
        EXPECT_TRUE(std::regex_match(statusLine(1767225600, m), form)) << m;
    }
}
