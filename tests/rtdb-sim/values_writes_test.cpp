/*
 * Checks current values read by id, snapshot reads at an exact time, and the write forms of newer
 * versions: cache units, value-only units sharing one time, and per-unit refusal of types without
 * value bytes. rows_of and snapshot_unit build the single-point reads that the tests compare as
 * time-to-value maps.
 */
#include "SimHelpers.h"

using namespace simtest;
using rtdbsim::WrittenValue;

namespace
{

// Rows of one point by (time -> value) from a single-point history reply.
std::map<int32_t, double> rows_of(Reader r, bool new_style, int type = 0)
{
    // A later row with the same time replaces an earlier one in the map. A reply with a point
    // count other than one is reported but still read.
    std::map<int32_t, double> out;
    auto points = read_history(r, new_style, { type });
    EXPECT_EQ(points.size(), 1u);
    for (const PointReply &p : points)
        for (const Row &row : p.rows)
            out[row.time] = row.value;
    return out;
}

// Identifies the point by name when one is given and by id otherwise, then fixes the remaining
// fields around time and time + 2.
Bytes snapshot_unit(const std::string &name, int32_t id, int32_t time)
{
    Bytes u;
    if (name.empty())
        u.i32(id);
    else
        u.text(name);
    u.i32(0).i32(0).i32(time).i32(time + 2).i32(1);
    return u;
}

} // namespace

// BIG has a one-second raw step, and 1,000,000 mod 100 is 0, inside its bad stretch. LOAD gives
// its 60 s grid row at 999,960 with 2760 as a float. The unknown 77 gets the marker and -103, and
// the server logs all three ids in the order asked.
TEST(Values, ByIdCarryTheSignalAndStatusAtServerTime)
{
    auto l = logged_in();
    const int32_t big = l.server->id_of("W3.U2.BIG"), load = l.server->id_of("W3.U1.LOAD");
    Reader r = l.client->ask(request(110, 0x23, 0, 0, 3, Bytes {}.i32(big).i32(load).i32(77)));
    ASSERT_TRUE(header(r, 3));
    EXPECT_EQ(r.u8(), 0x24);
    EXPECT_EQ(r.i32(), 1'000'000); // one-second raw step: the server time itself
    EXPECT_EQ(r.u16(), 0x8000); // inside the bad stretch of every 100 s
    EXPECT_EQ(r.f64(), 2.5);
    EXPECT_EQ(r.u8(), 0x20);
    EXPECT_EQ(r.i32(), 999'960);
    EXPECT_EQ(r.u16(), 100);
    EXPECT_EQ(r.f32(), 2760.0f);
    EXPECT_EQ(r.u8(), 0xFF);
    EXPECT_EQ(r.i32(), -103);
    EXPECT_TRUE(ends_well(r));
    EXPECT_EQ(l.server->requests().back().ids, (std::vector<int32_t> { big, load, 77 }));
}

// Case one reads by name through the new table, and case two reads by id through the old one. 600
// is on the ramp's 60 s grid and returns exactly that row. 630 is not on the grid and returns
// nothing until a snapshot is written there, after which the read gives 7.25.
TEST(Snapshots, AnswerRowsAtTheExactTimeOnlyAndSeeWrites)
{
    struct Case {
        uint32_t version;
        int table;
        bool by_name;
    } cases[] = { { 0x30200, 0x30, true }, { 0x30100, 0x29, false } };
    for (const Case &c : cases) {
        auto l = logged_in(c.version);
        const int32_t load = l.server->id_of("W3.U1.LOAD");
        const std::string name = c.by_name ? "W3.U1.LOAD" : "";
        const uint16_t mode = c.by_name ? 1 : 0;
        const bool new_style = c.table == 0x30;

        auto on_grid = rows_of(
            l.client->ask(request(110, c.table, 0, mode, 1, snapshot_unit(name, load, 600))),
            new_style);
        EXPECT_EQ(on_grid, (std::map<int32_t, double> { { 600, 600 } })) << std::hex << c.version;
        auto off_grid = rows_of(
            l.client->ask(request(110, c.table, 0, mode, 1, snapshot_unit(name, load, 630))),
            new_style);
        EXPECT_EQ(off_grid.count(630), 0u);

        Bytes snap;
        snap.i32(load).u8(4).i32(1).i32(630).u16(100).f64(7.25);
        Reader w = l.client->ask(request(130, 0x29, 0, 0, 1, snap));
        ASSERT_TRUE(header(w, 1));
        EXPECT_EQ(w.i32(), 0);
        auto written = rows_of(
            l.client->ask(request(110, c.table, 0, mode, 1, snapshot_unit(name, load, 630))),
            new_style);
        EXPECT_EQ(written, (std::map<int32_t, double> { { 630, 7.25 } }));
    }
}

// Mode 4 keeps all three records of the two units as cache writes, in the order sent. A history
// read over 240 to 300 then returns the written values instead of the ramp's rows at 240 and 300.
TEST(Writes, CacheUnitsKeepEveryRecordAsCache)
{
    auto l = logged_in();
    const int32_t load = l.server->id_of("W3.U1.LOAD"), big = l.server->id_of("W3.U2.BIG");
    Bytes units;
    units.i32(load).u8(4).i32(2).i32(300).u16(100).f64(1.5).i32(240).u16(100).f64(2.5);
    units.i32(big).u8(4).i32(1).i32(5).u16(101).f64(9);
    Reader r = l.client->ask(request(130, 0x29, 0, 4, 2, units));
    ASSERT_TRUE(header(r, 2));
    EXPECT_EQ(r.i32(), 0);
    EXPECT_EQ(r.i32(), 0);
    EXPECT_TRUE(ends_well(r));

    auto writes = l.server->writes();
    ASSERT_EQ(writes.size(), 3u);
    for (const WrittenValue &w : writes)
        EXPECT_EQ(w.kind, WrittenValue::Kind::Cache);
    EXPECT_EQ(writes[1].time, 240);
    EXPECT_EQ(writes[2].id, big);
    EXPECT_EQ(writes[2].status, 101);

    auto rows = rows_of(
        l.client->ask(request(110, 0x30, 0, 1, 1, history_unit("W3.U1.LOAD", 0, 240, 300, 1))),
        true);
    EXPECT_EQ(rows, (std::map<int32_t, double> { { 240, 2.5 }, { 300, 1.5 } }));
}

// Here the units follow one common time and a type, each unit an id and a 32-bit value. Version
// 0x30100 refuses the whole request with -101 and keeps nothing. 0x30200 writes both points at
// 777, and LOAD reads back 5 at that time with status 0.
TEST(Writes, ValueOnlyNeedsVersion30200AndTakesTheCommonTime)
{
    for (uint32_t version : { 0x30200u, 0x30100u }) {
        auto l = logged_in(version);
        const int32_t load = l.server->id_of("W3.U1.LOAD"), run = l.server->id_of("W3.U1.RUN");
        Bytes units;
        units.i32(777).u8(3).i32(load).i32(5).i32(run).i32(1);
        Reader r = l.client->ask(request(120, 0x23, 0, 0xC0, 2, units));
        if (version < 0x30200) {
            EXPECT_EQ(error_code(r), -101);
            EXPECT_TRUE(l.server->writes().empty());
            continue;
        }
        ASSERT_TRUE(header(r, 2));
        EXPECT_EQ(r.i32(), 0);
        EXPECT_EQ(r.i32(), 0);
        r = l.client->ask(request(110, 0x23, 0, 0, 1, Bytes {}.i32(load)));
        ASSERT_TRUE(header(r, 1));
        EXPECT_EQ(r.u8(), 0x20);
        EXPECT_EQ(r.i32(), 777);
        EXPECT_EQ(r.u16(), 0);
        EXPECT_EQ(r.f32(), 5.0f);
    }
}

// Types 5 and 7 carry no value bytes, so each such unit is refused with -113 on its own. In the
// realtime request the next unit is still read, and its unknown id gets -103. No write is kept.
TEST(Writes, TypeWithoutValueBytesIsRefusedPerUnit)
{
    auto l = logged_in();
    const int32_t load = l.server->id_of("W3.U1.LOAD");
    const std::vector<uint8_t> requests[] = {
        request(120, 0x23, 0, 0, 2,
            Bytes {}.u8(5).i32(load).i32(1).u16(100).i32(load + 999).i32(1).u16(100)),
        request(130, 0x29, 0, 0, 1, Bytes {}.i32(load).u8(7).i32(1).i32(10).u16(100)),
    };
    const std::vector<int32_t> codes[] = { { -113, -103 }, { -113 } };
    for (size_t i = 0; i < 2; ++i) {
        Reader r = l.client->ask(requests[i]);
        ASSERT_TRUE(header(r, static_cast<int32_t>(codes[i].size())));
        for (int32_t code : codes[i])
            EXPECT_EQ(r.i32(), code);
        EXPECT_TRUE(ends_well(r));
    }
    EXPECT_TRUE(l.server->writes().empty());
}
