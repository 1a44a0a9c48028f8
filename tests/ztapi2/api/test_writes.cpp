/*
 * Checks how the client's write calls reach the simulated server, using the Plant fixture's
 * started server and opened handle. Each test sends values through a zt2_write_* call, then
 * inspects the server's request log and its log of written values, or reads the points back with a
 * snapshot. The simulator's log is emptied with clear_log before the call under test, so only that
 * call's requests and values are counted. The writes cover realtime, values-only, history, cache
 * and snapshot kinds, plus writes on a closed handle and through an isolator.
 */
#include "Plant.h"

#include <string>
#include <vector>

namespace
{

using Kind = rtdbsim::WrittenValue::Kind;

// Keeps only the logged writes of the given kind, in the order the server recorded them, so the
// tests can index records by position.
std::vector<rtdbsim::WrittenValue> writesOf(const rtdbsim::Server &s, Kind kind)
{
    std::vector<rtdbsim::WrittenValue> out;
    for (const auto &w : s.writes())
        if (w.kind == kind)
            out.push_back(w);
    return out;
}

// What arrives is the caller's double narrowed to the value type.
TEST_F(Plant, RealtimeWritesArriveNarrowedWithTheirTimes)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    struct Case {
        int type;
        double value;
        double arrived;
    };
    // Each case gives the double passed in and the value that should arrive: digital 2.0 arrives
    // as 0 and 3.0 as 1, int16 -1.7 as -1, int32 123456.9 as 123456, and float32 0.1 as the
    // nearest float widened back to double, which is why exact equality holds.
    const Case cases[] = { { ZT2_DIGITAL, 2.0, 0.0 }, { ZT2_DIGITAL, 3.0, 1.0 },
        { ZT2_INT16, -1.7, -1.0 }, { ZT2_INT32, 123456.9, 123456.0 },
        { ZT2_FLOAT32, 0.1, double(0.1f) }, { ZT2_DOUBLE, 0.1, 0.1 } };
    const int ids[] = { id("W3.U1.LOAD"), id("W3.U1.TEMP") };
    // The second point's status differs from the first, so the check below proves statuses travel
    // per point rather than one for the batch.
    const unsigned short statuses[] = { 0, 0x8000 };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
        server->clear_log();
        const double values[] = { c.value, c.value };
        // Error slots start at 9 so that a 0 afterwards shows the call wrote them.
        int errors[] = { 9, 9 };
        ASSERT_EQ(zt2_write_value(h.get(), c.type, 2, ids, kNow, statuses, values, errors), 0);
        EXPECT_EQ(errors[0], 0);
        EXPECT_EQ(errors[1], 0);
        const auto got = writesOf(*server, Kind::Realtime);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].id, ids[1]);
        EXPECT_EQ(got[1].time, kNow);
        EXPECT_EQ(got[1].status, 0x8000);
        EXPECT_EQ(got[0].value, c.arrived);
        EXPECT_EQ(got[0].value_type, c.type);
    }

    server->clear_log();
    const int times[] = { kNow - 60, kNow - 120 };
    const double values[] = { 1.5, 2.5 };
    int errors[] = { 9, 9 };
    // Here each point carries its own time, and the log must keep the caller's order: the first
    // record at kNow - 60 and the second at kNow - 120.
    ASSERT_EQ(zt2_write_value_tm(h.get(), ZT2_DOUBLE, 2, ids, times, statuses, values, errors), 0);
    auto got = writesOf(*server, Kind::Realtime);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].time, kNow - 60);
    EXPECT_EQ(got[1].time, kNow - 120);
    EXPECT_EQ(got[1].value, 2.5);

    // A write of values only carries one time and no statuses.
    server->clear_log();
    ASSERT_EQ(zt2_write_value_only(h.get(), ZT2_DOUBLE, 2, ids, kNow + 5, 0, values, errors), 0);
    got = writesOf(*server, Kind::Realtime);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].time, kNow + 5);
    EXPECT_EQ(got[0].value, 1.5);
    // The values-only write is told apart from the others by the request mode the server saw last.
    EXPECT_EQ(server->requests().back().mode, 0xC0);
}

TEST_F(Plant, ValueOnlyWritesNeedANewServer)
{
    // The server is started with the older version constant, which the client must refuse for
    // values-only writes.
    startPlant(rtdbsim::kVersion30100);
    Handle h = open();
    ASSERT_TRUE(h);
    const int ids[] = { id("W3.U1.LOAD") };
    const double values[] = { 1.0 };
    int errors[] = { 0 };
    server->clear_log();
    // A count of 0 is refused as well, so the version check runs before any shortcut for an empty
    // batch.
    for (int n : { 1, 0 })
        EXPECT_EQ(zt2_write_value_only(h.get(), ZT2_DOUBLE, n, ids, kNow, 0, values, errors),
            ZT2_NOT_SUPPORTED);
    // The refusal is decided on the client: no request reaches the server, and the handle's status
    // stays 0.
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(zt2_status(h.get()), 0);
}

// The realtime writes ask after the connection before the count; the others the other way round.
TEST(Writes, NothingToWriteOnAClosedHandle)
{
    struct Case {
        const char *what;
        int result;
    };
    // Every call runs while the array is built, each with a null handle and no buffers.
    const Case cases[] = {
        { "value", zt2_write_value(nullptr, ZT2_DOUBLE, 0, nullptr, 0, nullptr, nullptr, nullptr) },
        { "value_tm",
            zt2_write_value_tm(
                nullptr, ZT2_DOUBLE, 0, nullptr, nullptr, nullptr, nullptr, nullptr) },
        { "value_only",
            zt2_write_value_only(nullptr, ZT2_DOUBLE, 0, nullptr, 0, 0, nullptr, nullptr) },
        { "snap", zt2_write_snap(nullptr, ZT2_DOUBLE, 0, nullptr, 0, nullptr, nullptr, nullptr) },
        { "cache",
            zt2_write_cache(nullptr, ZT2_DOUBLE, 0, nullptr, nullptr, nullptr, nullptr, nullptr) },
        { "history",
            zt2_write_histroy_byid(nullptr, ZT2_DOUBLE, 1, 0, nullptr, nullptr, nullptr, nullptr) },
        { "cache_one",
            zt2_write_cache_one(nullptr, ZT2_DOUBLE, 1, 0, nullptr, nullptr, nullptr, nullptr) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A prefix test: rfind at position 0 matches only names that start with value, so value,
        // value_tm and value_only count as realtime and must report ZT2_NOT_CONNECTED, while the
        // rest must return 0.
        const bool realtime = std::string(c.what).rfind("value", 0) == 0;
        EXPECT_EQ(c.result, realtime ? ZT2_NOT_CONNECTED : 0);
    }
}

// A written history row replaces the signal at its time, and a snapshot reads it back.
TEST_F(Plant, HistoryWrittenByIdAndByNameReadsBack)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    const int temp = id("W3.U1.TEMP");
    // Two rows one minute apart; the later one, at kT0 + 120, is the time the snapshot reads
    // below.
    const int times[] = { kT0 + 60, kT0 + 120 };
    const unsigned short statuses[] = { 0, 0 };
    const double byId[] = { 1001.0, 1002.0 };
    const double byName[] = { 2001.0, 2002.0 };
    int error = 9;
    ASSERT_EQ(
        zt2_write_histroy_byid(h.get(), ZT2_DOUBLE, temp, 2, times, statuses, byId, &error), 0);
    EXPECT_EQ(error, 0);
    error = 9;
    ASSERT_EQ(zt2_write_histroy_byname(
                  h.get(), ZT2_DOUBLE, "W4.U9.COUNT", 2, times, statuses, byName, &error),
        0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(server->requests().back().mode, 1);
    // The database field must equal bits 20 to 31 of the point's id; for example, an id of
    // 0x00300005 shifted right by 20 and masked with 0xFFF gives 3.
    EXPECT_EQ(server->requests().back().database, (id("W4.U9.COUNT") >> 20) & 0xFFF);

    const int ids[] = { temp, id("W4.U9.COUNT") };
    unsigned short s[2];
    double v[2];
    int errors[2];
    ASSERT_EQ(zt2_get_snap_byid(h.get(), 2, ids, kT0 + 120, s, v, errors), 0);
    EXPECT_EQ(v[0], 1002.0);
    EXPECT_EQ(v[1], 2002.0); // narrowed to the point's int32 on the server, still whole
    const auto got = writesOf(*server, Kind::History);
    // Two rows from each of the two history calls give four history records.
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(Plant, HistoryWriteLimitsAndEmptyWritesSendNothing)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    // One row more than 100000; the call must fail with ZT2_ERROR_REPLY, and the check after the
    // empty writes shows it sent nothing either.
    const int n = 100001;
    std::vector<int> times(n, kNow);
    std::vector<unsigned short> statuses(n, 0);
    std::vector<double> values(n, 1.0);
    int error = 9;
    server->clear_log();
    const int temp = id("W3.U1.TEMP");
    EXPECT_EQ(zt2_write_histroy_byid(h.get(), ZT2_DOUBLE, temp, n, times.data(), statuses.data(),
                  values.data(), &error),
        ZT2_ERROR_REPLY);
    // Each of these three calls is given a count of 0 and must return 0 without a request.
    EXPECT_EQ(zt2_write_histroy_byid(h.get(), ZT2_DOUBLE, temp, 0, times.data(), statuses.data(),
                  values.data(), &error),
        0);
    EXPECT_EQ(zt2_write_value(
                  h.get(), ZT2_DOUBLE, 0, &temp, kNow, statuses.data(), values.data(), &error),
        0);
    EXPECT_EQ(zt2_write_cache(h.get(), ZT2_DOUBLE, 0, &temp, times.data(), statuses.data(),
                  values.data(), &error),
        0);
    // None of the four calls above reached the server, and the failed one did not mark the handle
    // as broken.
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(zt2_status(h.get()), 0);

    // A batch of many chunks arrives whole (the simulator keeps fewer written values than the
    // limit, so the batch stays below it).
    const int batch = 40000;
    // Times rise by one second from kT0 - 40000 to kT0 - 1, so the last logged record having kT0 -
    // 1 shows the chunks arrived complete and in order.
    for (int i = 0; i < batch; ++i)
        times[size_t(i)] = kT0 - batch + i;
    ASSERT_EQ(zt2_write_cache_one(h.get(), ZT2_DOUBLE, temp, batch, times.data(), statuses.data(),
                  values.data(), &error),
        0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(server->requests().back().mode, 4);
    const auto got = writesOf(*server, Kind::Cache);
    ASSERT_EQ(got.size(), size_t(batch));
    EXPECT_EQ(got.back().time, kT0 - 1);
}

TEST_F(Plant, CacheWriteGroupsByIdAndSharesEachIdsCode)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    const int load = id("W3.U1.LOAD");
    // An id 77 above a known one, which the plant does not know, so its records must fail while
    // the known id's records succeed.
    const int unknown = load + 77;
    const int ids[] = { unknown, load, unknown, load };
    const int times[] = { kNow, kNow - 60, kNow - 60, kNow - 120 };
    const unsigned short statuses[] = { 0, 0, 0, 0 };
    const double values[] = { 1, 2, 3, 4 };
    int errors[] = { 9, 9, 9, 9 };
    server->clear_log();
    ASSERT_EQ(zt2_write_cache(h.get(), ZT2_FLOAT32, 4, ids, times, statuses, values, errors), 0);
    EXPECT_EQ(errors[1], 0);
    EXPECT_EQ(errors[3], 0);
    // Both records of the unknown id get the same negative code, which was set once for that id.
    EXPECT_LT(errors[0], 0);
    EXPECT_EQ(errors[2], errors[0]);
    const auto request = server->requests().back();
    // The count is the number of distinct ids, 2, not the 4 records, because the records are
    // grouped by id.
    EXPECT_EQ(request.count, 2);
    EXPECT_EQ(request.mode, 4);
    // The known id is the smaller one and goes first, its records in the caller's order.
    const auto got = writesOf(*server, Kind::Cache);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].id, load);
    EXPECT_EQ(got[0].value, 2.0);
    EXPECT_EQ(got[1].value, 4.0);
}

TEST_F(Plant, SnapshotWritesCarryOneRecordPerPoint)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    const int ids[] = { id("W3.U1.LOAD"), id("W3.U1.TEMP") };
    const unsigned short statuses[] = { 0, 0 };
    const double values[] = { 5.0, 6.0 };
    int errors[] = { 9, 9 };
    ASSERT_EQ(zt2_write_snap(h.get(), ZT2_DOUBLE, 2, ids, kT0 + 240, statuses, values, errors), 0);
    EXPECT_EQ(errors[0], 0);
    EXPECT_EQ(errors[1], 0);
    unsigned short s[2];
    double v[2];
    // Reading at the written time must return the snapshot values just written.
    ASSERT_EQ(zt2_get_snap_byid(h.get(), 2, ids, kT0 + 240, s, v, errors), 0);
    EXPECT_EQ(v[0], 5.0);
    EXPECT_EQ(v[1], 6.0);
}

// Runs the isolator test once for each parameter value, 1 and 2, given by the instantiation at the
// end of the file.
class Isolated : public Plant, public ::testing::WithParamInterface<int>
{
};

// Behind an isolator a write is answered by nothing (mode 1) or by one raw byte (mode 2).
TEST_P(Isolated, WritesReturnWithoutAReply)
{
    const int mode = GetParam();
    // This must be set before startPlant so that the simulator starts behind the isolator.
    options.isolator = true;
    // Behind an isolator the client knows no version and reads the oldest time reply.
    startPlant(rtdbsim::kVersion30100);
    Handle h = open("secret", mode == 1 ? ZT2_OPT_ISOLATOR1 : ZT2_OPT_ISOLATOR2);
    ASSERT_TRUE(h);
    const int ids[] = { 1 };
    const int times[] = { kNow };
    const unsigned short statuses[] = { 0 };
    const double values[] = { 3.0 };
    int errors[] = { 9 };
    EXPECT_EQ(zt2_write_snap(h.get(), ZT2_DOUBLE, 1, ids, kNow, statuses, values, errors), 0);
    EXPECT_EQ(zt2_write_value(h.get(), ZT2_DOUBLE, 1, ids, kNow, statuses, values, errors), 0);
    EXPECT_EQ(zt2_write_cache(h.get(), ZT2_DOUBLE, 1, ids, times, statuses, values, errors), 0);
    // No reply came back, so the error slot keeps its initial 9.
    EXPECT_EQ(errors[0], 9);
    // The next request that is answered has the writes behind it on the server.
    int now = 0;
    // This call does get an answer, and the server has handled the three writes before it.
    EXPECT_EQ(zt2_get_system_time(h.get(), &now), 0);
    EXPECT_EQ(zt2_status(h.get()), 0);
    const auto requests = server->requests();
    ASSERT_GE(requests.size(), 3u);
    // Each logged request's mode carries the isolator's bit, 8 or 0x100; the third request, the
    // cache write, also carries 4, the same mode the cache tests expect.
    const int bit = mode == 1 ? 8 : 0x100;
    EXPECT_EQ(requests[0].mode, bit);
    EXPECT_EQ(requests[2].mode, bit | 4);
}

INSTANTIATE_TEST_SUITE_P(Modes, Isolated, ::testing::Values(1, 2));

} // namespace
