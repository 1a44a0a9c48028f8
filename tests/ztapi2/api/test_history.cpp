/*
 * Tests history reads against the simulated server of the Sim fixture: rows fetched by name or by
 * id, top-N reads, the server clock, and argument checks that must send nothing. The parameterized
 * suite reruns the multi-request history test and the clock test for each version and greeting
 * form listed at the instantiation. Those tests check both the rows returned and the requests the
 * server logged. Each test starts the server before opening a handle. Results taken from a history
 * read are released with zt2_free_result once their rows are fetched.
 */
#include "SimFixture.h"

#include <cstring>

#include <tuple>

namespace
{

// Canonical upper-case names in group order; the checks at the end look up each point's definition
// by index, so this order must match the group built in the test.
const std::vector<std::string> kNames = { "W3.U1.LOAD", "W3.U1.FLAG", "W3.U1.TEMP", "W3.U2.COUNT" };

// One protocol setting per instantiation: the server version and whether it greets, which the
// generated test name labels "chunked" or "bare".
struct Form {
    uint32_t version;
    bool greeting;
};

class HistoryForms : public Sim, public ::testing::WithParamInterface<Form>
{
};

// Every point's rows over [from, to), read in three requests, must come back ascending, on the
// point's step grid, with the server's values and statuses.
TEST_P(HistoryForms, SeveralPointsOverSeveralRequestsReadBackAscending)
{
    startServer(GetParam().version, GetParam().greeting);
    Handle h = open();
    ASSERT_TRUE(h);
    // Names are given in mixed case; the request-log check below shows they reach the server
    // upper-cased.
    Group g = makeGroup({ "w3.u1.load", "W3.U1.FLAG", "W3.U1.TEMP", "W3.u2.Count" });
    const int n = zt2_group_size(g.get());
    ASSERT_EQ(n, 4);
    const std::vector<int> types(4, 0);
    std::vector<std::vector<Row>> rows(4);
    const int span = 7200;
    // Three back-to-back windows of span seconds cover [kT0, kT0 + 3 * span); the end time passed
    // is inclusive, hence start + span - 1, and rows are checked to fall strictly before start +
    // span so no boundary row lands in two chunks.
    for (int chunk = 0; chunk < 3; ++chunk) {
        const int start = kT0 + chunk * span;
        std::vector<zt2_result *> results(4, nullptr);
        std::vector<int> errors(4, -1);
        ASSERT_EQ(zt2_get_history_byname(h.get(), g.get(), types.data(), start, start + span - 1, 1,
                      results.data(), errors.data()),
            0);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(results[size_t(i)]);
            EXPECT_EQ(errors[size_t(i)], 0);
            // The row count the result announces must match what fetchAll actually reads.
            const int announced = zt2_num_rows(results[size_t(i)]);
            auto got = fetchAll(results[size_t(i)]);
            EXPECT_EQ(int(got.size()), announced);
            for (const Row &r : got) {
                EXPECT_GE(r.time, start);
                EXPECT_LT(r.time, start + span);
            }
            // Appended chunk by chunk, so the combined vector is ascending only if each reply is
            // ascending and the windows do not overlap.
            rows[size_t(i)].insert(rows[size_t(i)].end(), got.begin(), got.end());
            zt2_free_result(results[size_t(i)]);
        }
    }
    for (int i = 0; i < n; ++i) {
        const rtdbsim::PointDef &p = point(kNames[size_t(i)]);
        const auto &got = rows[size_t(i)];
        // One row per step over the three windows: with a step of 60 seconds, 3 * 7200 / 60 = 360
        // rows.
        ASSERT_EQ(int64_t(got.size()), 3 * span / p.step) << p.full_name;
        for (size_t k = 0; k < got.size(); ++k) {
            const Row &r = got[k];
            // Row k must sit exactly k steps after kT0, which also rules out gaps and duplicates
            // at chunk boundaries.
            ASSERT_EQ(r.time, kT0 + int64_t(k) * p.step) << p.full_name << " row " << k;
            EXPECT_EQ(r.status, rtdbsim::status_at(p, r.time)) << p.full_name << " " << r.time;
            // Values are compared after narrow_value, because the server reports the signal
            // converted to the point's value type.
            EXPECT_EQ(
                r.value, rtdbsim::narrow_value(p.value_type, rtdbsim::signal_value(p, r.time)))
                << p.full_name << " " << r.time;
        }
    }
    // The expected tag in the top byte of the request's table field switches at version 0x30200:
    // 0x30 from there up, 0x29 below.
    const uint32_t historyTable = GetParam().version >= 0x30200 ? 0x30 : 0x29;
    int historyRequests = 0;
    // Only command-110 requests that carry history units count; each must list all four points,
    // and there must be one per chunk.
    for (const auto &r : server->requests())
        if (r.command == 110 && !r.history.empty()) {
            EXPECT_EQ(uint32_t(r.table) >> 24, historyTable);
            ASSERT_EQ(r.history.size(), 4u);
            EXPECT_EQ(r.history[0].name, "W3.U1.LOAD"); // asked for in lower case
            ++historyRequests;
        }
    EXPECT_EQ(historyRequests, 3);
    // The bad stretch of TEMP shows as its own status.
    EXPECT_EQ(rows[2].front().status, 0x8000);
    // By row 10 TEMP reads good again, so the odd status does not run through the whole range.
    EXPECT_EQ(rows[2][10].status, rtdbsim::kGoodStatus);
    // Status 0 after all these requests shows the handle stayed connected.
    EXPECT_EQ(zt2_status(h.get()), 0);
}

TEST_P(HistoryForms, ServerTime)
{
    // Set before the server starts; the client must then read back exactly this fixed time, not
    // the wall clock.
    options.fixed_time = kT0 + 123;
    startServer(GetParam().version, GetParam().greeting);
    Handle h = open();
    ASSERT_TRUE(h);
    int t = 0;
    ASSERT_EQ(zt2_get_system_time(h.get(), &t), 0);
    EXPECT_EQ(t, kT0 + 123);
}

// Six forms: each version with a greeting, plus 0x30200 and 0x30100 without one.
INSTANTIATE_TEST_SUITE_P(Versions, HistoryForms,
    ::testing::Values(Form { 0x20100, true }, Form { 0x30000, true }, Form { 0x30100, true },
        Form { 0x30200, true }, Form { 0x30200, false }, Form { 0x30100, false }),
    [](const auto &info) {
        // Names come out as, for example, "v30200_bare" for Form { 0x30200, false }; 40 bytes
        // holds the longest.
        char name[40];
        std::snprintf(name, sizeof name, "v%x_%s", info.param.version,
            info.param.greeting ? "chunked" : "bare");
        return std::string(name);
    });

TEST_F(Sim, HistoryByIdAndUnknownPoint)
{
    startServer();
    Handle h = open();
    ASSERT_TRUE(h);
    // The second id has no point on the server; the call still returns 0 and reports the failure
    // only in that point's error slot.
    const int ids[] = { server->id_of("W3.U1.LOAD"), (1 << 20) | 777 };
    const int types[] = { 0, 0 };
    zt2_result *results[2] = {};
    int errors[2] = {};
    ASSERT_EQ(zt2_get_history_byid(h.get(), 2, ids, types, kT0, kT0 + 600, 1, results, errors), 0);
    EXPECT_EQ(errors[0], 0);
    EXPECT_LT(errors[1], 0);
    // The unknown point still gets a result, with zero rows, and it is freed like the other.
    EXPECT_EQ(zt2_num_rows(results[1]), 0);
    const auto rows = fetchAll(results[0]);
    ASSERT_FALSE(rows.empty());
    // Strictly ascending: no two rows share a time.
    for (size_t k = 1; k < rows.size(); ++k)
        EXPECT_LT(rows[k - 1].time, rows[k].time);
    zt2_free_result(results[0]);
    zt2_free_result(results[1]);
}

// Large results keep their blocks in the connection's pool: reading again reuses them, and a
// result freed after its connection was closed still holds its rows.
TEST_F(Sim, LargeResultsOutliveTheirConnection)
{
    startServer();
    Handle h = open();
    ASSERT_TRUE(h);
    Group g = makeGroup({ "W3.U1.LOAD", "W3.U2.COUNT" });
    const int types[] = { 0, 0 };
    // Runs the same week-long read and copies both points' rows out before freeing the results, so
    // two calls can be compared afterwards.
    auto read = [&](std::vector<Row> *rows) {
        zt2_result *results[2] = {};
        int errors[2] = {};
        ASSERT_EQ(zt2_get_history_byname(
                      h.get(), g.get(), types, kT0, kT0 + 7 * 86400, 1, results, errors),
            0);
        for (int i = 0; i < 2; ++i) {
            rows[i] = fetchAll(results[i]);
            zt2_free_result(results[i]);
        }
    };
    std::vector<Row> first[2], again[2];
    read(first);
    ASSERT_GT(first[0].size(), 10000u); // over 64 KB of records: pooled blocks
    ASSERT_GT(first[1].size(), 20000u);
    // The second read reuses pooled blocks; its rows must match the first read byte for byte.
    read(again);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(again[i].size(), first[i].size());
        // memcmp covers whole Row structs, so times, statuses and values must all be identical.
        EXPECT_EQ(std::memcmp(again[i].data(), first[i].data(), first[i].size() * sizeof(Row)), 0);
    }

    zt2_result *results[2] = {};
    int errors[2] = {};
    ASSERT_EQ(
        zt2_get_history_byname(h.get(), g.get(), types, kT0, kT0 + 7 * 86400, 1, results, errors),
        0);
    // Closing the connection before fetching shows the results' rows do not depend on it staying
    // open.
    h.reset();
    for (int i = 0; i < 2; ++i) {
        const auto rows = fetchAll(results[i]);
        ASSERT_EQ(rows.size(), first[i].size());
        EXPECT_EQ(std::memcmp(rows.data(), first[i].data(), rows.size() * sizeof(Row)), 0);
        zt2_free_result(results[i]);
    }
}

TEST_F(Sim, TopReadFillsAtMostTheWantedRowsAscending)
{
    startServer();
    Handle h = open();
    ASSERT_TRUE(h);
    int times[10];
    unsigned short statuses[10];
    double values[10];
    int count = -1;
    ASSERT_EQ(zt2_get_histroy_top_byname(h.get(), "W3.U1.LOAD", 0, kT0, kT0 + 86400, 1, 10, times,
                  statuses, values, &count),
        0);
    // A day of LOAD holds more than 10 rows, so the read stops at exactly the wanted 10, taken
    // from the start of the range.
    ASSERT_EQ(count, 10);
    const rtdbsim::PointDef &p = point("W3.U1.LOAD");
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(times[k], kT0 + k * p.step);
        EXPECT_EQ(values[k], rtdbsim::narrow_value(0, rtdbsim::signal_value(p, times[k])));
    }
    // The same kind of read by id, with type 15 in place of 0, fails with ZT2_ERROR_REPLY.
    EXPECT_EQ(zt2_get_histroy_top_byid(h.get(), server->id_of("W3.U1.LOAD"), 15, kT0, kT0 + 60, 1,
                  10, times, statuses, values, &count),
        ZT2_ERROR_REPLY);
}

TEST_F(Sim, BadArgumentsSendNothing)
{
    startServer();
    Handle h = open();
    ASSERT_TRUE(h);
    Group g = makeGroup({ "W3.U1.LOAD" });
    const int types[] = { 0 };
    // r starts as a non-null dummy so the check below proves the call cleared it; it is never
    // dereferenced or freed.
    zt2_result *r = reinterpret_cast<zt2_result *>(1);
    int error = 0;
    // Log cleared so only requests from the calls below count.
    server->clear_log();
    // An interval of 0 is refused with ZT2_ERROR_REPLY before anything is sent.
    EXPECT_EQ(zt2_get_history_byname(h.get(), g.get(), types, kT0, kT0 + 60, 0, &r, &error),
        ZT2_ERROR_REPLY);
    EXPECT_EQ(r, nullptr);
    Group empty = makeGroup({});
    // An empty group returns 0 at once, as there is nothing to ask.
    EXPECT_EQ(zt2_get_history_byname(h.get(), empty.get(), types, kT0, kT0 + 60, 1, &r, &error), 0);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(zt2_status(h.get()), 0);
}

} // namespace
