/*
 * Checks object requests over a logged-in link against record layouts read from the server. The
 * cases cover selects by id, name and parent, and inserts, updates, replaces and deletes of
 * points, nodes and databases. Further cases cover refusals by server version and by malformed
 * input, and whole replies while another link makes changes. Tree bundles a server, a client and
 * its Layout; units are built with Layout::record(). objects_of() parses replies and yields
 * nothing unless the header, the count and the trailing magic all match. Each reply unit is a kind
 * byte and a record of that class, or a negative kind and an error code.
 */
#include "SimHelpers.h"

#include <set>
#include <thread>

using namespace simtest;

namespace
{

struct Unit {
    int kind = 0;
    int32_t code = 0;
    std::vector<uint8_t> rec;
};

// Reads n object units of a reply; empty when the reply is not a normal one of n units.
std::vector<Unit> objects_of(Reader r, const Layout &layout, int32_t n, bool records = true)
{
    std::vector<Unit> out;
    if (!header(r, n))
        return out;
    for (int32_t i = 0; i < n; ++i) {
        Unit u;
        // With records false, only the kind byte and any code are read, for replies that carry no
        // records.
        if (records) {
            u.kind = layout.read_object(r, &u.rec, &u.code);
        } else {
            u.kind = static_cast<int8_t>(r.u8());
            if (u.kind < 0)
                u.code = r.i32();
        }
        out.push_back(u);
    }
    if (!ends_well(r))
        out.clear();
    return out;
}

struct Tree {
    LoggedIn l;
    Layout layout;

    // The layout is fetched over the same client right after login.
    explicit Tree(uint32_t version = 0x30200)
        : l(logged_in(version))
        , layout(layout_of(*l.client))
    {
    }
    Reader ask(int command, int table, int32_t count, const Bytes &units)
    {
        // Always database 0 and mode 1.
        return l.client->ask(request(command, table, 0, 1, count, units));
    }
    // The point record of a name under a parent node, with a description and a range.
    Bytes point(int cls, const std::string &name, int32_t parent, const std::string &ed,
        double bv = 0, double tv = 100)
    {
        // A unit is the class byte followed by a full record of that class; ND carries the parent
        // id, which ByIdAndChildIdNames reads back for LOAD.
        Bytes b;
        b.u8(static_cast<uint8_t>(cls));
        b.raw(layout.record(cls, { { "PN", name }, { "ED", ed } },
            { { "ND", parent }, { "BV", bv }, { "TV", tv } }));
        return b;
    }
    std::vector<Unit> by_name(const std::vector<std::string> &names)
    {
        Bytes units;
        for (const std::string &n : names)
            units.text(n);
        // Each name goes as a text unit, and the count equals the number of names.
        return objects_of(ask(110, 0x22, static_cast<int32_t>(names.size()), units), layout,
            static_cast<int32_t>(names.size()));
    }
};

} // namespace

TEST(Objects, ByIdAndChildIdNames)
{
    Tree t;
    Server &s = *t.l.server;
    const int32_t load = s.id_of("W3.U1.LOAD"), node = s.id_of("W3.U1");
    // Mode 0 selects by id. A point, its node, its database and an unknown id come back as kinds
    // 32, 16 and 1 and then an error.
    Reader r = t.l.client->ask(
        request(110, 0x22, 0, 0, 4, Bytes {}.i32(load).i32(node).i32(s.id_of("W3")).i32(4242)));
    auto units = objects_of(r, t.layout, 4);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0].kind, 32);
    EXPECT_EQ(t.layout.text(32, units[0].rec, "PN"), "LOAD");
    EXPECT_EQ(t.layout.number(32, units[0].rec, "ND"), node);
    EXPECT_EQ(units[1].kind, 16);
    EXPECT_EQ(t.layout.text(16, units[1].rec, "PN"), "U1");
    EXPECT_EQ(units[2].kind, 1);
    EXPECT_EQ(t.layout.text(1, units[2].rec, "PN"), "W3");
    EXPECT_EQ(units[3].kind, -1);
    EXPECT_EQ(units[3].code, -103);

    // Table 0x24 lists children as id and name pairs, so the node's two points give a count of 2.
    r = t.l.client->ask(request(110, 0x24, 0, 0, 1, Bytes {}.i32(node)));
    ASSERT_TRUE(header(r, 2));
    EXPECT_EQ(r.i32(), load);
    EXPECT_EQ(r.text(), "LOAD");
    EXPECT_EQ(r.i32(), s.id_of("W3.U1.RUN"));
    EXPECT_EQ(r.text(), "RUN");
    EXPECT_TRUE(ends_well(r));

    r = t.l.client->ask(request(110, 0x24, 0, 0, 1, Bytes {}.i32(4242)));
    ASSERT_TRUE(header(r, 1));
    EXPECT_EQ(r.i32(), -103); // a negative id stands alone
    EXPECT_TRUE(ends_well(r));
}

TEST(Modify, InsertUpdateReplaceAndDeletePoints)
{
    Tree t;
    Server &s = *t.l.server;
    const int32_t node = s.id_of("W3.U1");

    // Insert: the new point gets an id in the node's database; a second insert is refused.
    Bytes two;
    // The second unit names a point that already exists, so only the first one is made.
    two.raw(t.point(32, "new", node, "first").b).raw(t.point(35, "LOAD", node, "dup").b);
    auto units = objects_of(t.ask(130, 0x22, 2, two), t.layout, 2);
    ASSERT_EQ(units.size(), 2u);
    ASSERT_EQ(units[0].kind, 32);
    const int32_t id = static_cast<int32_t>(t.layout.number(32, units[0].rec, "ID"));
    EXPECT_EQ(id, s.id_of("W3.U1.NEW"));
    // The new id's bits from 20 up are the same as the node's.
    EXPECT_EQ(id >> 20, node >> 20);
    EXPECT_EQ(units[1].code, -102);

    // Update changes the fields and, by the class, the value type; unknown names are refused.
    units = objects_of(t.ask(120, 0x22, 2,
                           Bytes {}
                               .raw(t.point(36, "NEW", node, "second", -5, 5).b)
                               .raw(t.point(32, "NONE", node, "x").b)),
        t.layout, 2);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].kind, 36);
    EXPECT_EQ(units[1].code, -103);
    // The inserted "new" is found as W3.U1.NEW, and its id survives the update.
    auto read = t.by_name({ "W3.U1.NEW" });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].kind, 36);
    EXPECT_EQ(t.layout.text(36, read[0].rec, "ED"), "second");
    EXPECT_EQ(t.layout.number(36, read[0].rec, "BV"), -5);
    EXPECT_EQ(t.layout.number(36, read[0].rec, "ID"), id);

    // The fifth kind makes what is missing and replaces what is there.
    units = objects_of(t.ask(150, 0x22, 2,
                           Bytes {}
                               .raw(t.point(32, "NEW", node, "third").b)
                               .raw(t.point(33, "FRESH", node, "made").b)),
        t.layout, 2);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].kind, 32);
    EXPECT_EQ(units[1].kind, 33);
    EXPECT_NE(s.id_of("W3.U1.FRESH"), -1);

    // A written value of the new point is served until the point is deleted.
    Bytes value;
    // A value unit is a zero byte, the id, a time, a status and four raw bytes, written through
    // table 0x23; the reply carries one code, 0.
    value.u8(0).i32(id).i32(999'990).u16(100).raw(Bytes {}.i32(0x40000000).b);
    Reader written = t.l.client->ask(request(120, 0x23, 0, 0, 1, value));
    ASSERT_TRUE(header(written, 1));
    EXPECT_EQ(written.i32(), 0);
    // Deletes by name with mode 1; the lower-case name still matches, and the reply carries kinds
    // and codes only.
    units = objects_of(
        t.ask(140, 0x22, 3, Bytes {}.text("w3.u1.new").text("W3.U1.GONE").text("W3.U1")), t.layout,
        3, false);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].kind, 32);
    EXPECT_EQ(units[1].code, -103);
    EXPECT_EQ(units[2].code, -109); // a node that still holds points stays
    EXPECT_EQ(s.id_of("W3.U1.NEW"), -1);
    EXPECT_EQ(t.by_name({ "W3.U1.NEW" })[0].code, -103);
    // After the delete, a value read by id answers kind 0xFF and code -103.
    Reader r = t.l.client->ask(request(110, 0x23, 0, 0, 1, Bytes {}.i32(id)));
    ASSERT_TRUE(header(r, 1));
    EXPECT_EQ(r.u8(), 0xFF);
    EXPECT_EQ(r.i32(), -103);
}

TEST(Modify, ManyInsertsOfOneRequestAreAllServed)
{
    Tree t;
    const int32_t node = t.l.server->id_of("W3.U2");
    // Sends 300 units in one request, each with its own name under W3.U2.
    const int32_t n = 300;
    Bytes units;
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
        units.raw(t.point(32, "P" + std::to_string(i), node, "").b);
        names.push_back("W3.U2.P" + std::to_string(i));
    }
    auto made = objects_of(t.ask(130, 0x22, n, units), t.layout, n);
    ASSERT_EQ(made.size(), static_cast<size_t>(n));
    std::set<int32_t> ids;
    for (const Unit &u : made)
        ids.insert(static_cast<int32_t>(t.layout.number(32, u.rec, "ID")));
    // Every insert got a distinct id, and a read by name returns the points in the order asked.
    EXPECT_EQ(ids.size(), static_cast<size_t>(n));
    auto read = t.by_name(names);
    ASSERT_EQ(read.size(), static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(
            t.layout.text(32, read[static_cast<size_t>(i)].rec, "PN"), "P" + std::to_string(i));
}

TEST(Modify, DatabasesAndNodesHaveTheirParents)
{
    Tree t;
    Server &s = *t.l.server;
    auto named = [&](int cls, const std::string &name, int32_t parent) {
        Bytes b;
        b.u8(static_cast<uint8_t>(cls));
        b.raw(t.layout.record(cls, { { "PN", name }, { "ED", "d" } }, { { "ND", parent } }));
        return b;
    };
    // Databases go through table 0x43 with parent -1; the dotted name is refused with -110.
    auto units = objects_of(
        t.ask(130, 0x43, 2, Bytes {}.raw(named(1, "W9", -1).b).raw(named(1, "BAD.NAME", -1).b)),
        t.layout, 2);
    ASSERT_EQ(units.size(), 2u);
    ASSERT_EQ(units[0].kind, 1);
    const int32_t db = s.id_of("W9");
    // The new database's id is 1 << 20, and a node made under it has 1 in its bits from 20 up.
    EXPECT_EQ(db, 1 << 20);
    EXPECT_EQ(units[1].code, -110);

    units = objects_of(
        t.ask(130, 0x22, 2, Bytes {}.raw(named(16, "N1", db).b).raw(named(16, "N2", 12345).b)),
        t.layout, 2);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].kind, 16);
    EXPECT_EQ(s.id_of("W9.N1") >> 20, 1);
    // A parent id of 12345, which was never created in this test, is refused with -107.
    EXPECT_EQ(units[1].code, -107);

    // Listing with -1 now gives a count of two.
    Reader r = t.l.client->ask(request(110, 0x40, 0, 0, 1, Bytes {}.i32(-1)));
    ASSERT_TRUE(header(r, 2));

    // Select through the modification table answers the stored object.
    units = objects_of(t.ask(110, 0x43, 1, named(1, "w9", -1)), t.layout, 1);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(t.layout.number(1, units[0].rec, "ID"), db);
}

TEST(Modify, OlderServersRefuseWhatTheyCannotRead)
{
    struct Case {
        uint32_t version;
        int table;
    } cases[] = { { 0x30100, 0x43 }, { 0x20000, 0x22 } };
    // Each older version refuses the whole request with -101 and stores nothing.
    for (const Case &c : cases) {
        Tree t(c.version);
        Bytes unit;
        unit.u8(16).raw(
            t.layout.record(16, { { "PN", "N" } }, { { "ND", t.l.server->id_of("W3") } }));
        EXPECT_EQ(error_code(t.ask(130, c.table, 1, unit)), -101) << std::hex << c.version;
        EXPECT_EQ(t.l.server->id_of("W3.N"), -1);
    }
}

TEST(Modify, MalformedRequestsChangeNothingAndTheLinkGoesOn)
{
    Tree t;
    const std::vector<uint8_t> record
        = t.layout.record(32, { { "PN", "X" } }, { { "ND", t.l.server->id_of("W3.U1") } });
    // The first 50 bytes of a class 32 record, sent as the short-record case.
    std::vector<uint8_t> truncated(record.begin(), record.begin() + 50);
    // In the case "name past the end", a length prefix of 40 is followed only by the four bytes of
    // the text W3.
    struct Case {
        const char *what;
        int command;
        int32_t count;
        Bytes units;
        int32_t code;
    } cases[] = {
        { "unknown class", 130, 1, Bytes {}.u8(99).raw(record), -100 },
        { "short record", 130, 1, Bytes {}.u8(32).raw(truncated), -100 },
        { "second object missing", 130, 2, Bytes {}.u8(32).raw(record), -100 },
        { "count above the limit", 130, 10001, Bytes {}.u8(32).raw(record), -106 },
        { "negative count", 120, -1, Bytes {}, -113 },
        { "name past the end", 140, 1, Bytes {}.u16(40).text("W3"), -100 },
    };
    // Each case gets a plain error reply on the same link; afterwards nothing has been made and a
    // normal read still works.
    for (const Case &c : cases)
        EXPECT_EQ(error_code(t.ask(c.command, 0x22, c.count, c.units)), c.code) << c.what;
    EXPECT_EQ(t.l.server->id_of("W3.U1.X"), -1);
    EXPECT_EQ(t.by_name({ "W3.U1.LOAD" }).size(), 1u);
}

TEST(Faults, ErrorReplyRefusesChangesAndKeepsNothing)
{
    Tree t;
    Server &s = *t.l.server;
    // With this fault set, a value write, a table 0x29 request and a delete all get error reply
    // -109.
    s.set_fault(rtdbsim::Fault::ErrorReply, -109);
    const int32_t load = s.id_of("W3.U1.LOAD");
    const std::vector<uint8_t> changes[] = {
        request(120, 0x23, 0, 0, 1, Bytes {}.u8(4).i32(load).i32(1).u16(100).f64(1)),
        request(130, 0x29, 0, 0, 1, Bytes {}.i32(load).u8(4).i32(1).i32(1).u16(100).f64(1)),
        request(140, 0x22, 0, 1, 1, Bytes {}.text("W3.U1.LOAD")),
    };
    for (const auto &req : changes)
        EXPECT_EQ(error_code(t.l.client->ask(req)), -109);
    s.set_fault(rtdbsim::Fault::None);
    // None of them reached the server's state: no write is kept and LOAD keeps its id.
    EXPECT_TRUE(s.writes().empty());
    EXPECT_EQ(s.id_of("W3.U1.LOAD"), load);
}

TEST(Modify, ReadersOfOtherLinksSeeWholeReplies)
{
    Tree t;
    const int32_t node = t.l.server->id_of("W3.U1");
    const Bytes insert = t.point(32, "FLIP", node, "");
    // A second link inserts and deletes FLIP 100 times while this link lists the node; an ASSERT
    // inside the lambda ends only that thread.
    std::thread changer([&] {
        RawClient c(t.l.server->port());
        ASSERT_EQ(c.login("sis", "pw1"), 0);
        for (int i = 0; i < 100; ++i) {
            c.ask(request(130, 0x22, 0, 1, 1, insert));
            c.ask(request(140, 0x22, 0, 1, 1, Bytes {}.text("W3.U1.FLIP")));
        }
    });
    for (int i = 0; i < 100; ++i) {
        Reader r = t.l.client->ask(request(110, 0x25, 0, 0, 1, Bytes {}.i32(node)));
        // The count is read at offset 8 from a copy, so r still starts at 0 for objects_of(); a
        // reply under 12 bytes gives -1.
        const int32_t n = r.b.size() >= 12 ? Reader { r.b, 8 }.i32() : -1;
        // The node holds two points, or three while FLIP exists, and the reply must parse whole at
        // either count.
        ASSERT_TRUE(n == 2 || n == 3) << n;
        EXPECT_EQ(objects_of(r, t.layout, n).size(), static_cast<size_t>(n));
    }
    changer.join();
}
