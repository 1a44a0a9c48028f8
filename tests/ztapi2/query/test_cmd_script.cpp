/*
 * Drives ZTCmd and ZTResult over a ScriptTransport instead of a socket. Each test builds a Zeltor
 * through the fixture's connect, choosing the server version, flags and whether messages are
 * framed in chunks. It queues reply bytes, which each send releases in order, and calls one ZTCmd
 * method. It then checks the return value, the caller's output arrays and the exact bytes sent.
 * The cases cover argument refusal, child lists and their shared cursor, statistics rows,
 * truncated and failed replies, socket errors, the mode word, server time, id lookup, realtime
 * values and history requests.
 */
#include "../protocol/Bytes.h"
#include "Script.h"

#include "ZTCmd.h"
#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/query/Zeltor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Dravon::zeltor;

namespace
{

class Scripted : public ::testing::Test
{
protected:
    // Each call replaces any earlier Zeltor and gives it a fresh ServerContext holding the version
    // and flags.
    Zeltor &connect(bool framed, int32_t version = 0x30200, uint8_t flags = 0)
    {
        auto c = std::make_shared<ServerContext>();
        c->version = version;
        c->flags = flags;
        // The Zeltor keeps a pointer to script, which is why tests reset the transport by
        // assigning a new ScriptTransport to script rather than making another one.
        zeltor = std::make_unique<Zeltor>(&script, c, framed);
        return *zeltor;
    }
    ScriptTransport script;
    std::unique_ptr<Zeltor> zeltor;
};

// Builds one child-list reply: a header with a zero first word and the item count, then each
// child's id and name, closed by magic.
Bytes childReply(std::initializer_list<std::pair<int, std::string>> items)
{
    Bytes b;
    b.header(0, int32_t(items.size()));
    for (const auto &[id, name] : items)
        b.i32(id).text(name);
    return b.magic();
}

} // namespace

// Every call here must be refused before any byte goes out, which the empty sent buffer checks at
// the end.
TEST_F(Scripted, NullConnectionAndBadArgumentsSendNothing)
{
    ZTCmd none(nullptr);
    int ids[1] = { 1 }, times[1];
    short statuses[1];
    double values[1];
    const char *names[] = { "W3.U1.LOAD" };
    long starts[1] = { 0 }, ends[1] = { 60 };
    int intervals[1] = { 1 };
    EXPECT_FALSE(none.dyValSelectByID(ids, 1, times, statuses, values));
    EXPECT_FALSE(none.idSelect(names, 1, ids));
    EXPECT_EQ(none.sampleValSelectByID(ids, 1, starts, ends, intervals), nullptr);
    EXPECT_EQ(none.serverTime(), -1);

    ZTCmd cmd(&connect(false));
    const char *nullName[] = { nullptr };
    EXPECT_FALSE(cmd.idSelect(nullName, 1, ids));
    EXPECT_FALSE(cmd.dyValSelectByID(ids, -1, times, statuses, values));
    EXPECT_FALSE(cmd.dyValSelectByID(ids, 1, nullptr, statuses, values));
    const std::string longName(70000, 'A');
    const char *tooLong[] = { longName.c_str() };
    EXPECT_FALSE(cmd.dyValSelectByName(tooLong, 1, times, statuses, values));
    // 1<<40 cannot fit the 32-bit time fields that history requests carry.
    long farEnd[1] = { 1L << 40 };
    EXPECT_EQ(cmd.statValSelectByID(ids, 1, starts, farEnd, intervals), nullptr);
    EXPECT_TRUE(script.sent.empty());
}

TEST_F(Scripted, ChildListsOnePerObject)
{
    ZTCmd cmd(&connect(false));
    // With no parents the call still returns a result: value type 3 and zero objects, so idNameGet
    // has nothing to read.
    std::unique_ptr<ZTResult> empty(cmd.childIDNameSelectByID(nullptr, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->valtype(), 3);
    EXPECT_EQ(empty->objCount(), 0);
    int id = 0;
    char name[12];
    EXPECT_FALSE(empty->idNameGet(&id, name, sizeof name));

    script.reply(childReply({ { 11, "LOAD" }, { 12, "TEMPERATURE" } }).v);
    script.reply(childReply({ { 21, "FLAG" } }).v);
    const int parents[] = { 1, 2 };
    std::unique_ptr<ZTResult> r(cmd.childIDNameSelectByID(parents, 2));
    ASSERT_TRUE(r);
    // fresh is copied before any cursor move, for the copy check at the end.
    const ZTResult fresh(*r);
    Bytes second;
    // The last request must be the one for parent 2: magic, 110, command 0x24000000, mask 0, one
    // id and the id 2. So each parent costs its own request.
    second.magic().i32(110).be32(0x24000000).i32(0).i32(1).i32(2).magic();
    EXPECT_EQ(std::vector<uint8_t>(script.sent.end() - long(second.v.size()), script.sent.end()),
        second.v);

    ASSERT_EQ(r->objCount(), 2);
    EXPECT_EQ(r->unitCount(), 2);
    ASSERT_TRUE(r->idNameGet(&id, name, sizeof name));
    EXPECT_EQ(id, 11);
    EXPECT_STREQ(name, "LOAD");
    ASSERT_TRUE(r->unitNext());
    // "TEMPERATURE" needs 12 bytes with its end.
    EXPECT_FALSE(r->idNameGet(&id, name, 11));
    ASSERT_TRUE(r->idNameGet(&id, name, 12));
    EXPECT_STREQ(name, "TEMPERATURE");
    // The first object has two children, so a second step runs off its end.
    EXPECT_FALSE(r->unitNext());

    // The cursor is shared by the objects: the second object's only child lies behind it.
    ASSERT_TRUE(r->objSet(1));
    EXPECT_EQ(r->unitCount(), 1);
    EXPECT_FALSE(r->idNameGet(&id, name, sizeof name));
    // Only objects 0 and 1 exist.
    EXPECT_FALSE(r->objSet(2));

    // A copy taken before the walk reads it from its first child; copies share the replies
    // and outlive the original.
    ZTResult copy(fresh);
    r.reset();
    EXPECT_EQ(copy.objCount(), 2);
    ASSERT_TRUE(copy.objSet(1));
    ASSERT_TRUE(copy.idNameGet(&id, name, sizeof name));
    EXPECT_EQ(id, 21);
}

// A walk that reads the k-th child of every object before stepping on: selecting an object
// keeps the cursor, so the walk goes through the children and ends.
TEST_F(Scripted, ChildListsWalkedSideBySide)
{
    ZTCmd cmd(&connect(false));
    script.reply(childReply({ { 11, "A1" }, { 12, "A2" }, { 13, "A3" } }).v);
    script.reply(childReply({ { 21, "B1" } }).v);
    script.reply(childReply({ { 31, "C1" }, { 32, "C2" }, { 33, "C3" } }).v);
    const int parents[] = { 1, 2, 3 };
    std::unique_ptr<ZTResult> r(cmd.childIDNameSelectByID(parents, 3));
    ASSERT_TRUE(r);
    std::vector<int> seen;
    // The ten-pass bound stops the loop if unitNext never fails.
    for (int row = 0; row < 10; ++row) {
        for (int k = 0; k < r->objCount(); ++k) {
            ASSERT_TRUE(r->objSet(k));
            int id = 0;
            char name[8];
            // An object whose children end before the shared cursor fails idNameGet and is skipped
            // on that pass.
            if (r->idNameGet(&id, name, sizeof name))
                seen.push_back(id);
        }
        if (!r->unitNext())
            break;
    }
    // Pass 0 reads 11, 21, 31. Pass 1 reads 12 and 32, since B has one child. Pass 2 reads 13 and
    // 33. unitNext then fails on the third object's three children, ending the walk.
    EXPECT_EQ(seen, (std::vector<int> { 11, 21, 31, 12, 32, 13, 33 }));
}

TEST_F(Scripted, AFailedChildRequestGivesNoResult)
{
    ZTCmd cmd(&connect(false));
    script.reply(childReply({ { 11, "LOAD" } }).v);
    // The second parent's reply is an error header, so the whole call gives null even though the
    // first list arrived whole.
    script.reply(Bytes().header(-1, -103).magic().v);
    const int parents[] = { 1, 2 };
    EXPECT_EQ(cmd.childIDNameSelectByID(parents, 2), nullptr);
}

TEST_F(Scripted, StatisticsRowsThroughTheResult)
{
    ZTCmd cmd(&connect(true));
    Bytes body;
    body.header(0, 1).u8(32).i32(2);
    for (int i = 0; i < 2; ++i)
        body.i32(200 - i).be16(0).f64(1 + i).f64(2).f64(3).i32(4).i32(5).f64(6).f64(7).f64(8 + i);
    body.i32(0).magic();
    // Framed replies may be cut anywhere.
    std::vector<uint8_t> a(body.v.begin(), body.v.begin() + 30),
        b(body.v.begin() + 30, body.v.end());
    // The first chunk has last flag 0 and the second has 1, so the body must be joined across the
    // cut at byte 30.
    std::vector<uint8_t> reply = chunk(0, a), tail = chunk(1, b);
    reply.insert(reply.end(), tail.begin(), tail.end());
    script.reply(reply);

    const int ids[] = { 7 };
    const long starts[] = { 100 }, ends[] = { 200 };
    const int intervals[] = { 60 };
    std::unique_ptr<ZTResult> r(cmd.statValSelectByID(ids, 1, starts, ends, intervals));
    ASSERT_TRUE(r);
    // Statistics results report value type 2.
    EXPECT_EQ(r->valtype(), 2);
    ASSERT_EQ(r->objCount(), 1);
    EXPECT_EQ(r->unitCount(), 2);
    ZTStatValue rows[2];
    ASSERT_TRUE(r->statValueGet(&rows[0]));
    ASSERT_TRUE(r->unitNext());
    ASSERT_TRUE(r->statValueGet(&rows[1]));
    EXPECT_FALSE(r->unitNext());
    EXPECT_FALSE(r->statValueGet(&rows[1]));
    long t;
    short s;
    double v;
    // A statistics row cannot be read as a timed value.
    EXPECT_FALSE(r->timedValueGet(&t, &s, &v));
    EXPECT_EQ(rows[0].time, 200);
    EXPECT_EQ(rows[1].values[0], 2);
    EXPECT_EQ(rows[1].more_values[2], 9);

    ZTStatValue copy;
    // After assignment, not one byte of the 0xAB fill may remain differing from rows[1].
    std::memset(&copy, 0xAB, sizeof copy);
    copy = rows[1];
    EXPECT_EQ(std::memcmp(&copy, &rows[1], sizeof copy), 0);
}

TEST_F(Scripted, AFramedReplyThatEndsTooSoonFailsWithoutWaiting)
{
    ZTCmd cmd(&connect(true));
    // The rest never comes from a server whose message has ended; waiting for it would hang.
    std::vector<uint8_t> reply = chunk(1, Bytes().header(0, 2).i32(5).v);
    const Bytes rest = Bytes().i32(6).magic();
    reply.insert(reply.end(), rest.v.begin(), rest.v.end());
    script.reply(reply);
    const char *names[] = { "a", "b" };
    int ids[2] = { 0, 0 };
    EXPECT_FALSE(cmd.idSelect(names, 2, ids));
    // The call fails, yet error() records no failure.
    EXPECT_FALSE(zeltor->error().failed());
}

TEST_F(Scripted, SocketFailuresStayOnTheConnection)
{
    ZTCmd cmd(&connect(false));
    const int ids[] = { 1 };
    int times[1];
    short statuses[1];
    double values[1];
    EXPECT_FALSE(cmd.dyValSelectByID(ids, 1, times, statuses, values)); // no reply comes
    // A transport error is stored as 1000000 plus its errno. Here it is ESHUTDOWN, which receive
    // returns when nothing is queued.
    EXPECT_EQ(zeltor->error().code(), 1000000 + ESHUTDOWN);
    EXPECT_STRNE(std::strstr(zeltor->error().what(), "PacketIOError: "), nullptr);

    // A stream that broke once is not used again.
    const size_t sent = script.sent.size();
    script.reply(Bytes().header(0, 1).u8(32 + 3).i32(1).be16(0).i32(5).magic().v);
    EXPECT_FALSE(cmd.dyValSelectByID(ids, 1, times, statuses, values));
    EXPECT_EQ(script.sent.size(), sent);

    // The fresh transport is assigned in place, so the new Zeltor uses the same object.
    script = ScriptTransport();
    ZTCmd other(&connect(true));
    // Every send now returns EPIPE, so the request fails before any reply is read, and serverTime
    // afterwards gives -1.
    script.sendFailure = EPIPE;
    EXPECT_EQ(other.childIDNameSelectByID(ids, 1), nullptr);
    EXPECT_EQ(zeltor->error().code(), 1000000 + EPIPE);
    EXPECT_EQ(other.serverTime(), -1);
}

TEST_F(Scripted, TheModeWordGoesIntoTheMaskAndCanSilenceTheReply)
{
    Zeltor &z = connect(false);
    z.mode = 8;
    ZTCmd cmd(&z);
    const char *names[] = { "w3.u1.load" };
    int times[1] = { -1 };
    short statuses[1];
    double values[1];
    // The call succeeds while times keeps its -1, since no reply is queued and none is read.
    EXPECT_TRUE(cmd.dyValSelectByName(names, 1, times, statuses, values));
    EXPECT_EQ(times[0], -1);
    Bytes expected;
    // The mask field is 9 after mode 8 was set, and the lower-case name goes out upper-cased.
    expected.magic().i32(110).be32(0x23000000).i32(9).i32(1).text("W3.U1.LOAD").magic();
    EXPECT_EQ(script.sent, expected.v);
}

TEST_F(Scripted, ServerTimeIsAskedOnceInTheServersLayout)
{
    struct Case {
        bool framed;
        int32_t version;
        Bytes reply;
    };
    const int32_t now = 1767225600;
    // Before 0x30200 the time sits in the header's second word. From 0x30200 that word is 0 and
    // the time follows a zero word. A framed server sends the same body in one final chunk.
    const Case cases[] = {
        { false, 0x30100, Bytes().header(0, now).i32(0).magic() },
        { false, 0x30200, Bytes().header(0, 0).i32(0).i32(now).magic() },
        { true, 0x30200, Bytes().header(0, 0).i32(0).i32(now).magic() },
    };
    for (const Case &c : cases) {
        script = ScriptTransport();
        ZTCmd cmd(&connect(c.framed, c.version));
        script.reply(c.framed ? chunk(1, c.reply.v) : c.reply.v);
        EXPECT_EQ(cmd.serverTime(), now);
        Bytes request;
        if (c.framed)
            request.u8(1).u8(0).u8(0).u8(24);
        request.magic().i32(110).i32(0).i32(0).i32(0).magic();
        EXPECT_EQ(script.sent, request.v);
        // Later calls use the offset; nothing more is sent.
        EXPECT_NEAR(double(cmd.serverTime()), now, 2.0);
        EXPECT_EQ(script.sent.size(), request.v.size());
    }
}

TEST_F(Scripted, AServerTimeReplyOfTheWrongSizeIsRefused)
{
    ZTCmd cmd(&connect(true, 0x30200));
    // The older layout sent to a 0x30200 connection is one word short, so serverTime gives -1 and
    // records a failure.
    script.reply(chunk(1, Bytes().header(0, 1767225600).i32(0).magic().v));
    EXPECT_EQ(cmd.serverTime(), -1);
    EXPECT_TRUE(zeltor->error().failed());
}

TEST_F(Scripted, IdsThatArriveAreCopiedAndAShortReplyFails)
{
    struct Case {
        const char *what;
        Bytes reply;
        bool ok;
        int firstId;
    };
    // firstId shows what survives a failure. An unknown or missing second id still leaves 5 in
    // ids[0], while an error header, an empty reply or a bad trailer leaves 0.
    const Case cases[] = {
        { "all found", Bytes().header(0, 2).i32(5).i32(6).magic(), true, 5 },
        { "second unknown", Bytes().header(0, 2).i32(5).i32(-1).magic(), false, 5 },
        { "fewer ids than names", Bytes().header(0, 1).i32(5).magic(), false, 5 },
        { "empty reply", Bytes().header(0, 0).magic(), false, 0 },
        { "error reply", Bytes().header(-1, -103).magic(), false, 0 },
        { "bad trailer", Bytes().header(0, 2).i32(5).i32(6).i32(0), false, 0 },
    };
    for (const Case &c : cases) {
        script = ScriptTransport();
        ZTCmd cmd(&connect(false));
        script.reply(c.reply.v);
        script.piece = 5; // the reply arrives over several receives
        const char *names[] = { "a", "b" };
        int ids[2] = { 0, 0 };
        EXPECT_EQ(cmd.idSelect(names, 2, ids), c.ok) << c.what;
        EXPECT_EQ(ids[0], c.firstId) << c.what;
        // ids[1] becomes 6 only on success; the server's -1 is never written to it.
        EXPECT_EQ(ids[1], c.ok ? 6 : 0) << c.what;
    }
}

// Realtime values, by id and by name: the units that arrive are copied, and the call fails
// when one is refused or missing.
TEST_F(Scripted, RealtimeValuesThatArriveAreCopied)
{
    const auto unit = [](Bytes &b, int time, double value) -> Bytes & {
        // Each unit is a kind byte 32+4, a time, a 16-bit status of 0 and a double value.
        return b.u8(32 + 4).i32(time).be16(0).f64(value);
    };
    struct Case {
        const char *what;
        Bytes reply;
        bool ok;
        int copied;
    };
    Bytes all, short1, refused, none;
    all.header(0, 2);
    unit(unit(all, 100, 1.5), 200, 2.5).magic();
    short1.header(0, 1);
    unit(short1, 100, 1.5).magic();
    refused.header(0, 2);
    // The refused unit is the byte 0xFF followed by the code -103.
    unit(refused, 100, 1.5).u8(0xFF).i32(-103).magic();
    none.header(0, 0).magic();
    // copied counts the leading slots that must be written; later slots must keep their -1 fill.
    const Case cases[] = {
        { "both arrive", all, true, 2 },
        { "one of two arrives", short1, false, 1 },
        { "the second is refused", refused, false, 1 },
        { "nothing arrives", none, false, 0 },
    };
    for (const bool byName : { false, true }) {
        for (const Case &c : cases) {
            script = ScriptTransport();
            ZTCmd cmd(&connect(false));
            script.reply(c.reply.v);
            const int ids[] = { 1, 2 };
            const char *names[] = { "W3.U1.LOAD", "W3.U1.TEMP" };
            int times[2] = { -1, -1 };
            short statuses[2] = { -1, -1 };
            double values[2] = { -1, -1 };
            const bool ok = byName ? cmd.dyValSelectByName(names, 2, times, statuses, values)
                                   : cmd.dyValSelectByID(ids, 2, times, statuses, values);
            EXPECT_EQ(ok, c.ok) << c.what << byName;
            const int expectedTimes[] = { 100, 200 };
            const double expectedValues[] = { 1.5, 2.5 };
            for (int i = 0; i < 2; ++i) {
                const bool copied = i < c.copied;
                EXPECT_EQ(times[i], copied ? expectedTimes[i] : -1) << c.what << byName << i;
                EXPECT_EQ(statuses[i], copied ? 0 : -1) << c.what << byName << i;
                EXPECT_EQ(values[i], copied ? expectedValues[i] : -1) << c.what << byName << i;
            }
        }
    }
}

TEST(QueryResult, AnEmptyResultAnswersEveryCallWithoutAUnit)
{
    ZTResult r;
    ZTResult copy;
    copy = r;
    for (ZTResult *x : { &r, &copy }) {
        EXPECT_EQ(x->valtype(), 0);
        // A default result reports -1 counts, unlike the zero objects of an empty child list.
        EXPECT_EQ(x->objCount(), -1);
        EXPECT_FALSE(x->objSet(0));
        EXPECT_EQ(x->unitCount(), -1);
        EXPECT_FALSE(x->unitNext());
        long t;
        short s;
        double v;
        ZTStatValue row;
        int id;
        char name[8];
        EXPECT_FALSE(x->timedValueGet(&t, &s, &v));
        EXPECT_FALSE(x->statValueGet(&row));
        EXPECT_FALSE(x->idNameGet(&id, name, sizeof name));
    }
}

TEST_F(Scripted, HistorySelectorsSendTheirModeAndTheCallersTimes)
{
    using Select = ZTResult *(ZTCmd::*)(const int *, int, const long *, const long *, const int *);
    struct Case {
        Select select;
        int32_t mode;
        int kind;
    };
    const Case cases[] = {
        { &ZTCmd::sampleValSelectByID, 0, 1 },
        { &ZTCmd::spanValSelectByID, 1, 1 },
        { &ZTCmd::statValSelectByID, 15, 2 },
    };
    for (const Case &c : cases) {
        script = ScriptTransport();
        ZTCmd cmd(&connect(false));
        // One object arrives with zero rows and the other is refused, yet each selector still
        // returns a result of two objects.
        script.reply(Bytes().header(0, 2).u8(32).i32(0).u8(0xFF).i32(-103).magic().v);
        const int ids[] = { 7, 8 };
        // Neither end is cut back to the interval grid.
        const long starts[] = { 1000, 2000 }, ends[] = { 1999, 2999 };
        const int intervals[] = { 600, 7 };
        std::unique_ptr<ZTResult> r((cmd.*c.select)(ids, 2, starts, ends, intervals));
        ASSERT_TRUE(r) << c.mode;
        // Sample and span results have value type 1; statistics results have type 2.
        EXPECT_EQ(r->valtype(), c.kind) << c.mode;
        EXPECT_EQ(r->objCount(), 2) << c.mode;
        Bytes expected;
        // All three selectors send command 0x29000000, mask 0 and the count, then per id its mode,
        // a zero, the caller's start and end, and the interval.
        expected.magic().i32(110).be32(0x29000000).i32(0).i32(2);
        expected.i32(7).i32(c.mode).i32(0).i32(1000).i32(1999).i32(600);
        expected.i32(8).i32(c.mode).i32(0).i32(2000).i32(2999).i32(7).magic();
        EXPECT_EQ(script.sent, expected.v) << c.mode;
    }
}
