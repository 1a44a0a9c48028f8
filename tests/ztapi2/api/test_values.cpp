/*
 * Tests realtime value, snapshot and id reads, by name and by id, against the Plant fixture's
 * simulated server. They cover unknown points, missing arrays, empty requests and broken replies.
 * Outputs are preset to sentinel values through the Values holder so each test can tell which
 * slots a call wrote. The server's request log shows which calls sent nothing. zt2_status tells
 * whether the handle stayed open: argument errors leave it at 0, while a fault in the reply drops
 * it to -1, and later calls then get ZT2_NOT_CONNECTED.
 */
#include "Plant.h"

#include <utility>
#include <vector>

namespace
{

// Parallel output arrays for n points; times and values start at -7, statuses at 7 and errors at
// the given value, so a slot a call left untouched is easy to see.
struct Values {
    std::vector<int> times, errors;
    std::vector<unsigned short> statuses;
    std::vector<double> values;
    explicit Values(size_t n, int error = 1)
        : times(n, -7)
        , errors(n, error)
        , statuses(n, 7)
        , values(n, -7.0)
    {
    }
};

TEST_F(Plant, IdsAndRealtimeValuesByIdAndByNameAgree)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    // Lower-case and unknown names are mixed in; the unknown one yields -1 in its id slot, while
    // the others still resolve.
    Group g = makeGroup({ "w3.u1.load", "W3.U1.NOPE", "W3.U1.TEMP", "W4.U9.COUNT" });
    std::vector<int> ids(4, 0);
    ASSERT_EQ(zt2_get_id_byname(h.get(), g.get(), ids.data()), 0);
    EXPECT_EQ(
        ids, (std::vector<int> { id("W3.U1.LOAD"), -1, id("W3.U1.TEMP"), id("W4.U9.COUNT") }));

    Values byName(4);
    ASSERT_EQ(zt2_get_value_byname(h.get(), g.get(), byName.times.data(), byName.statuses.data(),
                  byName.values.data(), byName.errors.data()),
        0);
    EXPECT_EQ(byName.errors[0], 0);
    EXPECT_LT(byName.errors[1], 0); // the server's code for a point it does not know
    EXPECT_EQ(byName.errors[2], 0);
    EXPECT_EQ(byName.values[0], 42.5);
    EXPECT_EQ(byName.statuses[0], rtdbsim::kGoodStatus);
    EXPECT_EQ(byName.values[3], 7.0);
    // TEMP changes over time, so its value is checked against the signal at whatever time the
    // server stamped, which must not be later than kNow.
    const auto &temp = point("W3.U1.TEMP");
    EXPECT_LE(byName.times[2], kNow);
    EXPECT_EQ(byName.values[2], rtdbsim::signal_value(temp, byName.times[2]));

    // The unknown point is left out by id: every unit of the second read is known.
    const std::vector<int> known { ids[0], ids[2], ids[3] };
    Values byId(3);
    ASSERT_EQ(zt2_get_value_byid(h.get(), 3, known.data(), byId.times.data(), byId.statuses.data(),
                  byId.values.data(), byId.errors.data()),
        0);
    for (size_t k = 0; k < 3; ++k) {
        // Maps by-id slots back to by-name slots, skipping the unknown name: k = 0, 1, 2 gives i =
        // 0, 2, 3.
        const size_t i = k == 0 ? 0 : k + 1;
        EXPECT_EQ(byId.errors[k], 0);
        EXPECT_EQ(byId.times[k], byName.times[i]);
        EXPECT_EQ(byId.statuses[k], byName.statuses[i]);
        EXPECT_EQ(byId.values[k], byName.values[i]);
    }
    EXPECT_EQ(zt2_status(h.get()), 0);
}

TEST_F(Plant, DigitalValueShowsInStatusBitZero)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    Group g = makeGroup({ "W3.U1.FLAG" });
    Values v(1);
    ASSERT_EQ(zt2_get_value_byname(h.get(), g.get(), v.times.data(), v.statuses.data(),
                  v.values.data(), v.errors.data()),
        0);
    // FLAG reads only 0 or 1, and bit 0 of its status repeats that value.
    EXPECT_TRUE(v.values[0] == 0.0 || v.values[0] == 1.0);
    EXPECT_EQ(v.statuses[0] & 1, int(v.values[0]));
}

TEST_F(Plant, SnapshotTakesOnlyARowAtExactlyTheTime)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    // The middle id is LOAD's with its low 16 bits all set, which the server does not hold, so
    // that slot fails; the other two ids are known.
    const std::vector<int> ids { id("W3.U1.TEMP"), id("W3.U1.LOAD") | 0xFFFF, id("W3.U1.LOAD") };
    const auto &temp = point("W3.U1.TEMP");
    struct Case {
        int time;
        bool onGrid;
    };
    // kT0 + 120 lies on TEMP's step grid and kT0 + 121 does not; a snapshot gives a row only when
    // one has exactly the time asked.
    for (const Case &c : { Case { kT0 + 120, true }, Case { kT0 + 121, false } }) {
        SCOPED_TRACE(c.time);
        // Errors preset to 5, so 0 proves the call wrote the slot.
        Values v(3, 5);
        ASSERT_EQ(zt2_get_snap_byid(h.get(), 3, ids.data(), c.time, v.statuses.data(),
                      v.values.data(), v.errors.data()),
            0);
        EXPECT_EQ(v.errors[0], 0);
        EXPECT_LT(v.errors[1], 0);
        // The unknown id still gets 0x8000 and 0.0 in its slots.
        EXPECT_EQ(v.statuses[1], 0x8000);
        EXPECT_EQ(v.values[1], 0.0);
        EXPECT_EQ(v.errors[2], 0);
        if (c.onGrid) {
            EXPECT_EQ(v.statuses[0], rtdbsim::kGoodStatus);
            EXPECT_EQ(v.values[0], rtdbsim::signal_value(temp, c.time));
            EXPECT_EQ(v.values[2], 42.5);
        } else {
            EXPECT_EQ(v.statuses[0], 0x8000);
            EXPECT_EQ(v.values[0], 0.0);
            EXPECT_EQ(v.statuses[2], 0x8000);
        }
    }
    // By name, against an old server, the same row.
    Group g = makeGroup({ "W3.U1.TEMP" });
    Values v(1);
    ASSERT_EQ(zt2_get_snap_byname(
                  h.get(), g.get(), kT0 + 180, v.statuses.data(), v.values.data(), v.errors.data()),
        0);
    EXPECT_EQ(v.values[0], rtdbsim::signal_value(temp, kT0 + 180));
    // A by-name snapshot goes out as a single history unit with type 0 and interval 1, running
    // from the time asked to two seconds after it.
    const auto requests = server->requests();
    ASSERT_FALSE(requests.empty());
    ASSERT_EQ(requests.back().history.size(), 1u);
    const auto &unit = requests.back().history[0];
    EXPECT_EQ(unit.name, "W3.U1.TEMP");
    EXPECT_EQ(unit.type, 0);
    EXPECT_EQ(unit.start, kT0 + 180);
    EXPECT_EQ(unit.end, kT0 + 182);
    EXPECT_EQ(unit.interval, 1);
}

TEST_F(Plant, OldServerSnapshotUsesTheOldTable)
{
    // Version 30100 gives the same 0x29 table tag that the history tests expect below version
    // 0x30200.
    startPlant(rtdbsim::kVersion30100);
    Handle h = open();
    ASSERT_TRUE(h);
    const int ids[] = { id("W3.U1.LOAD") };
    Values v(1);
    ASSERT_EQ(zt2_get_snap_byid(
                  h.get(), 1, ids, kT0 + 60, v.statuses.data(), v.values.data(), v.errors.data()),
        0);
    EXPECT_EQ(v.values[0], 42.5);
    EXPECT_EQ(uint32_t(server->requests().back().table) >> 24, 0x29u);
}

TEST_F(Plant, NothingAskedIsNoRequestEvenWithoutAConnection)
{
    Group empty = makeGroup({});
    // With zero points or an empty group, each read returns 0 even with a null handle and null
    // arrays, because there is nothing to ask.
    EXPECT_EQ(zt2_get_value_byid(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(zt2_get_snap_byid(nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(zt2_get_id_byname(nullptr, empty.get(), nullptr), 0);
    EXPECT_EQ(zt2_get_value_byname(nullptr, empty.get(), nullptr, nullptr, nullptr, nullptr), 0);
    const int ids[] = { 1 };
    Values v(1);
    // With one point and no handle, the call fails with ZT2_NOT_CONNECTED.
    EXPECT_EQ(zt2_get_value_byid(nullptr, 1, ids, v.times.data(), v.statuses.data(),
                  v.values.data(), v.errors.data()),
        ZT2_NOT_CONNECTED);
    // A snapshot presets its outputs even when it cannot ask.
    EXPECT_EQ(
        zt2_get_snap_byid(nullptr, 1, ids, 0, v.statuses.data(), v.values.data(), v.errors.data()),
        ZT2_NOT_CONNECTED);
    EXPECT_EQ(v.statuses[0], 0x8000);
    // Values preset errors[0] to 1, so 0 shows the snapshot wrote it.
    EXPECT_EQ(v.errors[0], 0);
}

// A missing array is a bad argument: nothing goes out and the handle stays usable.
TEST_F(Plant, MissingArraysAreRefusedBeforeAnythingIsSent)
{
    startPlant();
    Handle h = open();
    ASSERT_TRUE(h);
    zt2_connection *c = h.get();
    Group g = makeGroup({ "W3.U1.LOAD" });
    const int ids[] = { id("W3.U1.LOAD") };
    int times[1] = {}, errors[1] = {}, count = 0;
    unsigned short statuses[1] = {};
    double values[1] = {};
    ZTObject *objects[1] = { nullptr };
    ZTObject **list = nullptr;
    // Log cleared so the empty check below covers all sixteen calls.
    server->clear_log();
    // Every call runs in order while the vector is built; each of the first fifteen passes null
    // for one array or pointer, and the modify call passes an object array whose only entry is
    // null.
    const std::vector<std::pair<const char *, int>> results = {
        { "id_byname", zt2_get_id_byname(c, g.get(), nullptr) },
        { "value_byid", zt2_get_value_byid(c, 1, ids, times, statuses, nullptr, errors) },
        { "value_byname", zt2_get_value_byname(c, g.get(), times, nullptr, values, errors) },
        { "snap_byid", zt2_get_snap_byid(c, 1, nullptr, kNow, statuses, values, errors) },
        { "snap_byname", zt2_get_snap_byname(c, g.get(), kNow, statuses, values, nullptr) },
        { "write_value", zt2_write_value(c, ZT2_DOUBLE, 1, ids, kNow, nullptr, values, errors) },
        { "write_value_tm",
            zt2_write_value_tm(c, ZT2_DOUBLE, 1, ids, nullptr, statuses, values, errors) },
        { "write_value_only",
            zt2_write_value_only(c, ZT2_DOUBLE, 1, ids, kNow, 0, nullptr, errors) },
        { "write_histroy_byname",
            zt2_write_histroy_byname(c, ZT2_DOUBLE, nullptr, 1, times, statuses, values, errors) },
        { "write_cache_one",
            zt2_write_cache_one(c, ZT2_DOUBLE, ids[0], 1, times, statuses, values, nullptr) },
        { "write_snap", zt2_write_snap(c, ZT2_DOUBLE, 1, ids, kNow, statuses, values, nullptr) },
        { "write_cache",
            zt2_write_cache(c, ZT2_DOUBLE, 1, nullptr, times, statuses, values, errors) },
        { "object_byid", zt2_get_object_byid(c, 1, ids, objects, nullptr) },
        { "child", zt2_get_child(c, "W3.U1", nullptr, &list) },
        { "database", zt2_get_database(c, &count, nullptr) },
        { "modify", zt2_modify_object(c, 2, "W3", 1, objects, errors) },
    };
    for (const auto &[what, result] : results)
        EXPECT_EQ(result, ZT2_ERROR_REPLY) << what;
    EXPECT_TRUE(server->requests().empty());
    // Status 0 shows the handle is still usable after all the refusals.
    EXPECT_EQ(zt2_status(c), 0);
}

// Each read meets a broken server: the code says how, and the handle is closed afterwards.
TEST_F(Plant, BrokenRepliesCloseTheHandle)
{
    startPlant();
    struct Case {
        rtdbsim::Fault fault;
        int code;
    };
    // The ErrorReply fault gives ZT2_ERROR_REPLY rather than a socket error, yet like the others
    // it closes the handle.
    const Case cases[] = { { rtdbsim::Fault::CloseMidReply, ZT2_SOCKET_ERROR },
        { rtdbsim::Fault::WrongMagic, ZT2_SOCKET_ERROR },
        { rtdbsim::Fault::ErrorReply, ZT2_ERROR_REPLY } };
    Group g = makeGroup({ "W3.U1.LOAD", "W3.U1.TEMP" });
    const std::vector<int> ids { id("W3.U1.LOAD"), id("W3.U1.TEMP") };
    for (const Case &c : cases) {
        for (int read = 0; read < 3; ++read) {
            SCOPED_TRACE(testing::Message() << int(c.fault) << " read " << read);
            // Cleared before open so the connection forms normally; the fault then hits only the
            // read.
            server->set_fault(rtdbsim::Fault::None);
            Handle h = open();
            ASSERT_TRUE(h);
            server->set_fault(c.fault);
            Values v(2);
            std::vector<int> got(2, 0);
            // Read 0 is a value read by name, read 1 a snapshot by id, and read 2 an id lookup by
            // name.
            const int r = read == 0 ? zt2_get_value_byname(h.get(), g.get(), v.times.data(),
                              v.statuses.data(), v.values.data(), v.errors.data())
                : read == 1 ? zt2_get_snap_byid(h.get(), 2, ids.data(), kT0, v.statuses.data(),
                      v.values.data(), v.errors.data())
                            : zt2_get_id_byname(h.get(), g.get(), got.data());
            EXPECT_EQ(r, c.code);
            EXPECT_EQ(zt2_status(h.get()), -1);
            // Any later call on the closed handle answers ZT2_NOT_CONNECTED.
            EXPECT_EQ(zt2_get_value_byid(h.get(), 2, ids.data(), v.times.data(), v.statuses.data(),
                          v.values.data(), v.errors.data()),
                ZT2_NOT_CONNECTED);
        }
    }
}

} // namespace
