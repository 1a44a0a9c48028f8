#include "../api/SimFixture.h"

#include "ZTCmd.h"

#include <vector>

using namespace Dravon::zeltor;

namespace
{

struct Read {
    std::vector<int> times;
    std::vector<short> statuses;
    std::vector<double> values;
    std::vector<double> history; // sampled rows of every point, one after the other
    bool operator==(const Read &) const = default;
};

// What a program reads of every point through a connection object.
Read readAll(Zeltor *z, const std::vector<int> &ids)
{
    Read r;
    const int n = int(ids.size());
    r.times.resize(ids.size());
    r.statuses.resize(ids.size());
    r.values.resize(ids.size());
    ZTCmd cmd(z);
    EXPECT_TRUE(
        cmd.dyValSelectByID(ids.data(), n, r.times.data(), r.statuses.data(), r.values.data()));
    std::vector<long> starts(ids.size(), kT0 + 3000), ends(ids.size(), kT0 + 3600);
    std::vector<int> intervals(ids.size(), 120);
    for (auto select : { &ZTCmd::sampleValSelectByID, &ZTCmd::spanValSelectByID }) {
        std::unique_ptr<ZTResult> h(
            (cmd.*select)(ids.data(), n, starts.data(), ends.data(), intervals.data()));
        if (!h) {
            ADD_FAILURE() << "no history";
            return r;
        }
        for (int k = 0; k < n && h->objSet(k); ++k)
            for (int u = 0; u < h->unitCount(); ++u, h->unitNext()) {
                long t;
                short s;
                double v;
                EXPECT_TRUE(h->timedValueGet(&t, &s, &v));
                r.history.push_back(v);
            }
    }
    return r;
}

struct ServerCase {
    const char *what;
    uint32_t version;
    bool greeting;
};

class QueryScheme : public ::testing::TestWithParam<ServerCase>
{
protected:
    // A server of the case's kind; with `wide` its points' realtime part is wider than the
    // fixed value records.
    Read readFrom(bool wide)
    {
        rtdbsim::Options o;
        o.points_text = kPoints;
        o.version = GetParam().version;
        o.greeting = GetParam().greeting;
        o.fixed_time = kT0 + 7200;
        o.wide_values = wide;
        std::string error;
        auto server = startOnFreshPort(o, &error);
        rtdbsim::PointSet points;
        if (!server || !rtdbsim::parse_points(kPoints, &points, &error)) {
            ADD_FAILURE() << error;
            return {};
        }
        std::vector<int> ids;
        for (const auto &p : points.points)
            ids.push_back(p.id);
        Zeltor *z = zeltorConnect("127.0.0.1", server->port(), 5, "sis", "secret");
        if (!z) {
            ADD_FAILURE() << "no connection object";
            return {};
        }
        Read r = readAll(z, ids);
        zeltorClose(z);
        return r;
    }
};

} // namespace

// A server whose point classes carry a wider realtime part is read as one with the fixed
// records: the connection object reads by the scheme its login loaded.
TEST_P(QueryScheme, WiderRecordsReadAsTheFixedOnes)
{
    const Read fixed = readFrom(false);
    const Read wide = readFrom(true);
    ASSERT_EQ(fixed.values.size(), 4u);
    EXPECT_GE(fixed.history.size(), 4u * 2 * 6);
    EXPECT_EQ(wide, fixed);
}

INSTANTIATE_TEST_SUITE_P(Servers, QueryScheme,
    ::testing::Values(ServerCase { "Framed", rtdbsim::kVersion30200, true },
        ServerCase { "Bare", rtdbsim::kVersion30200, false },
        ServerCase { "Older", rtdbsim::kVersion30100, true }),
    [](const auto &info) { return info.param.what; });

// A server before unit codes refuses a point with the negative kind alone; the values before
// it are still copied.
TEST(QueryOldServer, RefusedPointCarriesNoCode)
{
    rtdbsim::Options o;
    o.points_text = kPoints;
    o.version = 0x30000;
    o.fixed_time = kT0 + 7200;
    std::string error;
    auto server = startOnFreshPort(o, &error);
    ASSERT_TRUE(server) << error;
    Zeltor *z = zeltorConnect("127.0.0.1", server->port(), 5, "sis", "secret");
    ASSERT_TRUE(z);
    ZTCmd cmd(z);
    const char *names[] = { "W3.U1.LOAD", "W3.GONE" };
    int times[2] = {};
    short statuses[2];
    double values[2];
    EXPECT_FALSE(cmd.dyValSelectByName(names, 2, times, statuses, values));
    EXPECT_EQ(times[0], kT0 + 7200);
    int id = 0;
    EXPECT_TRUE(cmd.idSelect(names, 1, &id)); // the stream is still in step
    zeltorClose(z);
}
