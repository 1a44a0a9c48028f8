/*
 * Runs ZTCmd's queries against the simulated server, once with framing on and once off, as the
 * bool parameter handed to startServer. SetUp logs in with a ZTConnection handshake, wraps its
 * socket in a SocketTransport, builds a Zeltor over it with a ServerContext of the server's
 * version, and stacks the ZTCmd on top, so every query goes over the owner's socket. Tests write
 * through the function interface's own handle from open() and check that ZTCmd reads back the same
 * times, statuses and values, with history and statistics rows compared in the server's order.
 */
#include "../api/SimFixture.h"

#include "ZTCmd.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/query/Zeltor.h"

#include <algorithm>
#include <cstring>

using namespace Dravon::zeltor;

namespace
{

// The owner's side: a connection logged in by the function interface's handshake, its socket
// lent to a connection object.
class QuerySim : public Sim, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // Set before the server starts so it reports this fixed time; ServerTime expects
        // cmd->serverTime() to return exactly kT0 + 7200.
        options.fixed_time = kT0 + 7200;
        ASSERT_NO_FATAL_FAILURE(startServer(rtdbsim::kVersion30200, GetParam()));
        owner = std::make_unique<Dravon::ZTConnection>(
            "127.0.0.1", 0, server->port(), 5, "sis", "secret");
        // The handshake must succeed before the socket is lent on; otherwise the ASSERT ends SetUp
        // and leaves the later members null.
        ASSERT_EQ(owner->handshake(), 0);
        auto context = std::make_shared<ServerContext>();
        // Matches the version the server was started with just above.
        context->version = int32_t(rtdbsim::kVersion30200);
        transport = std::make_unique<SocketTransport>(owner->socket);
        zeltor = std::make_unique<Zeltor>(transport.get(), context, owner->greeted != 0);
        cmd = std::make_unique<ZTCmd>(zeltor.get());
    }

    // Resolves one name through idSelect. A refused name yields -1 and a non-fatal failure tagged
    // with that name, so the test goes on.
    int idOf(const char *name)
    {
        int id = -1;
        EXPECT_TRUE(cmd->idSelect(&name, 1, &id)) << name;
        return id;
    }

    // Declared in the order they are built, so they are destroyed in reverse: the command first,
    // then the Zeltor, then the transport, and last the connection that owns the socket.
    std::unique_ptr<Dravon::ZTConnection> owner;
    std::unique_ptr<SocketTransport> transport;
    std::unique_ptr<Zeltor> zeltor;
    std::unique_ptr<ZTCmd> cmd;
};

} // namespace

TEST_P(QuerySim, IdsOfNamedPoints)
{
    // The lower-case name is expected to resolve to the same id as its upper-case point.
    const char *names[] = { "w3.u1.load", "W3.U2.COUNT" };
    int ids[2] = {};
    ASSERT_TRUE(cmd->idSelect(names, 2, ids));
    EXPECT_EQ(ids[0], point("W3.U1.LOAD").id);
    EXPECT_EQ(ids[1], point("W3.U2.COUNT").id);

    const char *unknown[] = { "W3.U1.LOAD", "W3.NOPE" };
    // One unknown name makes the whole call fail, even though the first name exists.
    EXPECT_FALSE(cmd->idSelect(unknown, 2, ids));
    // The connection stays usable after a refused unit.
    EXPECT_EQ(idOf("W3.U1.TEMP"), point("W3.U1.TEMP").id);
}

TEST_P(QuerySim, RealtimeValuesAsWritten)
{
    const int ids[] = { point("W3.U1.LOAD").id, point("W3.U1.FLAG").id, point("W3.U2.COUNT").id };
    Handle h = open();
    ASSERT_TRUE(h);
    const int wtimes[] = { kT0 + 60, kT0 + 120, kT0 + 180 };
    // 0x8000 sets the top bit, which would read back as a negative short without the cast in the
    // loop below.
    const unsigned short wstatus[] = { 0, 0x0100, 0x8000 };
    int errors[3];
    const double f[] = { 12.5 };
    // Each call writes one value of one type, so the id, time and status arrays are entered at the
    // matching offset.
    ASSERT_EQ(zt2_write_value_tm(h.get(), ZT2_FLOAT32, 1, ids, wtimes, wstatus, f, errors), 0);
    const double d[] = { 1 };
    ASSERT_EQ(
        zt2_write_value_tm(h.get(), ZT2_DIGITAL, 1, ids + 1, wtimes + 1, wstatus + 1, d, errors),
        0);
    // -70000 is outside the 16-bit range, so only an int32 path keeps it intact.
    const double i[] = { -70000 };
    ASSERT_EQ(
        zt2_write_value_tm(h.get(), ZT2_INT32, 1, ids + 2, wtimes + 2, wstatus + 2, i, errors), 0);

    int times[3];
    short statuses[3];
    double values[3];
    ASSERT_TRUE(cmd->dyValSelectByID(ids, 3, times, statuses, values));
    const double expected[] = { 12.5, 1, -70000 };
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(times[k], wtimes[k]) << k;
        EXPECT_EQ((unsigned short)statuses[k], wstatus[k]) << k;
        EXPECT_EQ(values[k], expected[k]) << k;
    }

    const char *names[] = { "W3.U2.COUNT", "W3.GONE" };
    // Cleared so that the check below proves the failing call still filled the first slot.
    times[0] = 0;
    EXPECT_FALSE(cmd->dyValSelectByName(names, 2, times, statuses, values));
    EXPECT_EQ(times[0], wtimes[2]); // copied up to the refused unit
}

TEST_P(QuerySim, HistoryAgreesWithTheFunctionInterface)
{
    Handle h = open();
    ASSERT_TRUE(h);
    const int load = point("W3.U1.LOAD").id, temp = point("W3.U1.TEMP").id;
    // The middle id is expected to give an object without rows, which is checked after the loop.
    const int ids[] = { load, 0x7FFFF, temp };
    const long starts[] = { kT0, kT0, kT0 + 3540 };
    const long ends[] = { kT0 + 300, kT0 + 300, kT0 + 3900 };
    const int intervals[] = { 1, 1, 120 };

    // One query for three objects, each with its own window and interval.
    std::unique_ptr<ZTResult> r(cmd->sampleValSelectByID(ids, 3, starts, ends, intervals));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->valtype(), 1);
    ASSERT_EQ(r->objCount(), 3);

    for (int obj : { 0, 2 }) {
        const int type = 0;
        zt2_result *res = nullptr;
        int err = 0;
        // The function interface takes int times, hence the casts from the long arrays.
        ASSERT_EQ(zt2_get_history_byid(h.get(), 1, ids + obj, &type, int(starts[obj]),
                      int(ends[obj]), intervals[obj], &res, &err),
            0);
        std::vector<Row> expected = fetchAll(res);
        zt2_free_result(res);
        // The function interface hands rows out oldest first; the result keeps the server's order.
        std::reverse(expected.begin(), expected.end());

        ASSERT_TRUE(r->objSet(obj));
        ASSERT_EQ(r->unitCount(), int(expected.size())) << obj;
        ASSERT_FALSE(expected.empty());
        size_t k = 0;
        // After objSet the first unit is already current, hence do-while. unitNext returns false
        // after the last unit, and the count check below shows it stopped exactly there.
        do {
            long t;
            short s;
            double v;
            ASSERT_TRUE(r->timedValueGet(&t, &s, &v));
            EXPECT_EQ(t, expected[k].time);
            EXPECT_EQ((unsigned short)s, expected[k].status);
            EXPECT_EQ(v, expected[k].value);
            ++k;
        } while (r->unitNext());
        EXPECT_EQ(k, expected.size());
    }

    ASSERT_TRUE(r->objSet(1));
    EXPECT_EQ(r->unitCount(), 0);
    long t;
    // On an empty object the getter fails, and the status and value pointers may be null here.
    EXPECT_FALSE(r->timedValueGet(&t, nullptr, nullptr));
}

TEST_P(QuerySim, StatisticsAgreeWithTheFunctionInterface)
{
    Handle h = open();
    ASSERT_TRUE(h);
    const int ids[] = { point("W3.U1.TEMP").id };
    const long starts[] = { kT0 }, ends[] = { kT0 + 3000 };
    const int intervals[] = { 600 };
    std::unique_ptr<ZTResult> r(cmd->statValSelectByID(ids, 1, starts, ends, intervals));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->valtype(), 2);

    const int type = 15;
    zt2_result *res = nullptr;
    int err = 0;
    ASSERT_EQ(zt2_get_history_byid(h.get(), 1, ids, &type, kT0, kT0 + 3000, 600, &res, &err), 0);
    std::vector<ZTStatValue> expected;
    ZTStatValue row;
    while (zt2_fetch_stat_value(res, &row))
        expected.push_back(row);
    zt2_free_result(res);
    std::reverse(expected.begin(), expected.end());

    ASSERT_EQ(r->unitCount(), int(expected.size()));
    for (const ZTStatValue &e : expected) {
        ASSERT_TRUE(r->statValueGet(&row));
        // A byte-for-byte compare, so every field of the statistics row must agree, not only the
        // time.
        EXPECT_EQ(std::memcmp(&row, &e, sizeof row), 0) << e.time;
        // Its result is not needed: the loop runs exactly unitCount times, as checked above.
        r->unitNext();
    }
}

TEST_P(QuerySim, ChildrenOfANode)
{
    const int node = idOf("W3.U1");
    std::unique_ptr<ZTResult> r(cmd->childIDNameSelectByID(&node, 1));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->objCount(), 1);
    std::vector<std::string> names;
    int id = 0;
    char name[64];
    // unitNext moves on in the loop's increment. Names come back relative to the node, so the full
    // point name is built to check each id.
    for (int k = 0; k < r->unitCount(); ++k, r->unitNext()) {
        ASSERT_TRUE(r->idNameGet(&id, name, sizeof name));
        EXPECT_EQ(id, point("W3.U1." + std::string(name)).id);
        names.push_back(name);
    }
    // Sorted because the order in which children arrive is not checked.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "FLAG", "LOAD", "TEMP" }));
}

TEST_P(QuerySim, ServerTime)
{
    EXPECT_EQ(cmd->serverTime(), kT0 + 7200);
    EXPECT_EQ(idOf("W3.U1.LOAD"), point("W3.U1.LOAD").id); // the stream is still in step
}

// true runs the suite as Framed, false as Bare.
INSTANTIATE_TEST_SUITE_P(Framing, QuerySim, ::testing::Bool(),
    [](const auto &info) { return info.param ? "Framed" : "Bare"; });
