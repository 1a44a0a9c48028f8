/*
 * Feeds hand-built byte streams through MemoryReader into the reply readers and checks both what
 * they decode and how far they read. History units are read into zt2_result objects, which the
 * tests then drain through zt2_fetch_timed_value, zt2_fetch_stat_value and zt2_raw_to_span. Result
 * holds each of these objects in a unique_ptr that calls zt2_free_result. The tests expect
 * malformed input to give ZT2_SOCKET_ERROR. An error code carried by the server ends up in the
 * error out-parameter, or as ZT2_ERROR_REPLY from the header reader.
 */
#include "Bytes.h"

#include "ztapi2.h"
#include "ztapi2/protocol/HistoryResult.h"
#include "ztapi2/protocol/Reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Dravon;

namespace
{

// Frees through zt2_free_result, so a result is released even when an ASSERT leaves the test
// early.
struct ResultDeleter {
    void operator()(zt2_result *r) const { zt2_free_result(r); }
};
using Result = std::unique_ptr<zt2_result, ResultDeleter>;

// By default a result has type 0 over times 0 to 100 at interval 1. The type decides how rows
// decode: types 8 to 14 carry doubles, and only type 15 yields statistics rows.
Result newResult(int type = 0, int start = 0, int end = 100, int interval = 1)
{
    return Result(zt2_result::create(type, start, end, interval));
}

struct Row {
    int time;
    unsigned short status;
    double value;
    // The defaulted comparison lets whole vectors of rows be checked with one EXPECT_EQ.
    bool operator==(const Row &) const = default;
};

// Fetches until zt2_fetch_timed_value returns 0, copying the reused row into the vector each time.
std::vector<Row> fetchAll(zt2_result *r)
{
    std::vector<Row> rows;
    Row row {};
    while (zt2_fetch_timed_value(r, &row.time, &row.status, &row.value))
        rows.push_back(row);
    return rows;
}

// Float rows (kind 0): time, status, value.
Bytes &floatRow(Bytes &b, int t, double v, uint16_t s = 100)
{
    // The value is narrowed to float, so the tests use values such as 2.0 or 0.125 that compare
    // equal after the round trip.
    return b.i32(t).be16(s).f32(float(v));
}

// Filled by zt2_raw_to_span: the count and three parallel arrays of times, statuses and values.
struct Span {
    int count = 0;
    int *times = nullptr;
    unsigned short *statuses = nullptr;
    double *values = nullptr;
};

// The span of a raw result read from two float rows of `kind`; the later row comes first on
// the wire, as a block hands its rows out from the end.
Span spanOfTwoRows(zt2_result *r, uint8_t kind, Row earlier, Row later)
{
    Bytes b;
    // One kind byte, then a single block of two rows.
    b.u8(kind).i32(2);
    floatRow(b, later.time, later.value, later.status);
    floatRow(b, earlier.time, earlier.value, earlier.status);
    // A block count of zero ends the unit, and readHistoryUnitOld expects that ending.
    b.i32(0);
    int error = 0;
    MemoryReader in(b.v.data(), b.v.size());
    EXPECT_EQ(readHistoryUnitOld(in, r, &error), 0);
    Span s;
    EXPECT_EQ(zt2_raw_to_span(r, &s.count, &s.times, &s.statuses, &s.values), 0);
    return s;
}

} // namespace

// readReplyHeader is told to expect a count of 2. An error header is accepted as ZT2_ERROR_REPLY
// only when the trailing magic follows it, and any other count, a wrong magic or a short stream is
// a socket error.
TEST(ReplyHeader, Forms)
{
    struct Case {
        const char *what;
        Bytes bytes;
        int expected;
    };
    const Case cases[] = {
        { "good", Bytes().header(0, 2), 0 },
        { "wrong magic", Bytes().i32(0x10203041).i32(0).i32(2), ZT2_SOCKET_ERROR },
        { "error reply", Bytes().header(-1, -103).magic(), ZT2_ERROR_REPLY },
        { "error reply, bad trailer", Bytes().header(-1, -103).i32(7), ZT2_SOCKET_ERROR },
        { "error reply, cut short", Bytes().header(-1, -103), ZT2_SOCKET_ERROR },
        { "other count", Bytes().header(0, 3), ZT2_SOCKET_ERROR },
        { "cut short", Bytes().magic().i32(0), ZT2_SOCKET_ERROR },
    };
    for (const Case &c : cases) {
        MemoryReader in(c.bytes.v.data(), c.bytes.v.size());
        EXPECT_EQ(readReplyHeader(in, 2), c.expected) << c.what;
    }
}

// An expected count of -1 accepts whatever count the header carries and reports it through count;
// -2 is still refused.
TEST(ReplyHeader, ListRepliesTakeAnyCountButANegativeOne)
{
    int32_t count = -5;
    Bytes good = Bytes().header(0, 7);
    MemoryReader in(good.v.data(), good.v.size());
    EXPECT_EQ(readReplyHeader(in, -1, &count), 0);
    EXPECT_EQ(count, 7);
    Bytes bad = Bytes().header(0, -2);
    MemoryReader in2(bad.v.data(), bad.v.size());
    EXPECT_EQ(readReplyHeader(in2, -1, &count), ZT2_SOCKET_ERROR);
}

// Kind 1 record: time 50, status bytes 0x01 0x02, then a value byte of 1. The status comes out as
// 0x0102 with bit 0 set by the value, so 0x0103, and the value is 1.0.
TEST(RealtimeRecord, DigitalValueShowsInStatusBitZero)
{
    Bytes b;
    b.i32(50).raw({ 0x01, 0x02 }).u8(0x01);
    MemoryReader in(b.v.data(), b.v.size());
    int t = 0;
    unsigned short s = 0;
    double v = 0;
    ASSERT_EQ(readRealtimeRecord(in, 1, &t, &s, &v), 0);
    EXPECT_EQ(t, 50);
    EXPECT_EQ(s, 0x0103);
    EXPECT_EQ(v, 1.0);
}

TEST(HistoryOld, BlocksComeOutInReverseOfArrival)
{
    // Block 1: rows at 30 and 20; block 2: row at 10 (a server sends newest first).
    Bytes b;
    // Kind 0 (float rows) and a first block of two rows.
    b.u8(0).i32(2);
    floatRow(b, 30, 3.0);
    floatRow(b, 20, 2.0);
    // A second block of one row, with status 0x8000 so that its row can be told apart.
    b.i32(1);
    floatRow(b, 10, 1.0, 0x8000);
    b.i32(0);
    auto r = newResult();
    int error = 99;
    MemoryReader in(b.v.data(), b.v.size());
    // On success, error is reset from 99 to 0, and remaining() of 0 shows that the reader consumed
    // the whole unit and no more.
    ASSERT_EQ(readHistoryUnitOld(in, r.get(), &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(zt2_num_rows(r.get()), 3);
    // Rows come out oldest first: the last block's last row first, back through the first block.
    EXPECT_EQ(fetchAll(r.get()),
        (std::vector<Row> { { 10, 0x8000, 1.0 }, { 20, 100, 2.0 }, { 30, 100, 3.0 } }));
    EXPECT_EQ(zt2_fetch_timed_value(r.get(), nullptr, nullptr, nullptr), 0);
}

TEST(HistoryOld, ServerCodeLeavesAnEmptyResult)
{
    Bytes b;
    // 0xFF in place of the kind byte brings a server code of -103; the reader still returns 0,
    // puts the code in error and adds no rows.
    b.u8(0xFF).i32(-103);
    auto r = newResult();
    int error = 0;
    MemoryReader in(b.v.data(), b.v.size());
    ASSERT_EQ(readHistoryUnitOld(in, r.get(), &error), 0);
    EXPECT_EQ(error, -103);
    EXPECT_EQ(zt2_num_rows(r.get()), 0);
}

TEST(HistoryOld, DecodesEachValueType)
{
    struct Case {
        int type;
        int kind;
        Bytes value;
        double expected;
    };
    const Case cases[] = {
        { 0, 1, Bytes().u8(0x01), 1.0 }, { 0, 2, Bytes().be16(0xFFFE), -2.0 },
        { 1, 3, Bytes().i32(-70000), -70000.0 }, { 2, 4, Bytes().f64(0.125), 0.125 },
        { 9, 1, Bytes().f64(2.5), 2.5 }, // types 8 to 14 carry a double whatever the kind
    };
    for (const Case &c : cases) {
        Bytes b;
        // One block of one row at time 5 with status 0; the value bytes of the case are spliced in
        // after it.
        b.u8(uint8_t(c.kind)).i32(1).i32(5).be16(0);
        b.v.insert(b.v.end(), c.value.v.begin(), c.value.v.end());
        b.i32(0);
        auto r = newResult(c.type);
        int error = 0;
        MemoryReader in(b.v.data(), b.v.size());
        ASSERT_EQ(readHistoryUnitOld(in, r.get(), &error), 0) << c.type << "/" << c.kind;
        EXPECT_EQ(fetchAll(r.get()), (std::vector<Row> { { 5, 0, c.expected } })) << c.type;
    }
}

TEST(HistoryOld, MalformedUnitsAreRefused)
{
    struct Case {
        const char *what;
        int type;
        Bytes bytes;
    };
    // In order: a kind above 4, history type 5, a block count of -1, a count of 1000000 with one
    // row present, a block with no closing zero, and a server code only two bytes long.
    const Case cases[] = {
        { "value type above 4", 0, Bytes().u8(5).i32(0) },
        { "history type 5", 5, Bytes().u8(0).i32(0) },
        { "negative block count", 0, Bytes().u8(0).i32(-1) },
        { "count beyond the data", 0, floatRow(Bytes().u8(0).i32(1000000), 1, 1.0) },
        { "no end block", 0, floatRow(Bytes().u8(0).i32(1), 1, 1.0) },
        { "code cut short", 0, Bytes().u8(0xFF).raw({ 0, 0 }) },
    };
    for (const Case &c : cases) {
        auto r = newResult(c.type);
        int error = 0;
        MemoryReader in(c.bytes.v.data(), c.bytes.v.size());
        EXPECT_EQ(readHistoryUnitOld(in, r.get(), &error), ZT2_SOCKET_ERROR) << c.what;
    }
}

TEST(HistoryNew, GroupsOfOnePointKeepBothBlocks)
{
    Bytes b;
    // New form: a flag byte 1, a point index, a kind byte and one block of rows; this group is for
    // point 1 with rows 40 and 30.
    b.u8(1).i32(1).u8(0).i32(2);
    floatRow(b, 40, 4.0);
    floatRow(b, 30, 3.0);
    // Point 0 gets only a server code, and a later group adds rows 20 and 10 to point 1; the flag
    // byte 0 ends the list.
    b.u8(1).i32(0).u8(0xFF).i32(-103);
    b.u8(1).i32(1).u8(0).i32(2);
    floatRow(b, 20, 2.0);
    floatRow(b, 10, 1.0);
    b.u8(0);
    Result a = newResult(), c = newResult();
    zt2_result *results[] = { a.get(), c.get() };
    int errors[] = { 7, 7 };
    MemoryReader in(b.v.data(), b.v.size());
    // errors[1] goes from 7 to 0, and both groups of point 1 land in the same result c.
    ASSERT_EQ(readHistoryGroups(in, results, 2, errors), 0);
    EXPECT_EQ(errors[0], -103);
    EXPECT_EQ(errors[1], 0);
    EXPECT_EQ(zt2_num_rows(a.get()), 0);
    // From the last row of the second group back to the first row of the first.
    EXPECT_EQ(fetchAll(c.get()),
        (std::vector<Row> {
            { 10, 100, 1.0 }, { 20, 100, 2.0 }, { 30, 100, 3.0 }, { 40, 100, 4.0 } }));
}

TEST(HistoryNew, MalformedGroupsAreRefused)
{
    struct Case {
        const char *what;
        Bytes bytes;
    };
    // A point index of 2 with only 2 points, index -1, flag 0x80, a list without the 0 flag, and a
    // point whose second group changes kind from 0 to 3 are all refused.
    const Case cases[] = {
        { "index beyond the points", Bytes().u8(1).i32(2).u8(0).i32(0).u8(0) },
        { "negative index", Bytes().u8(1).i32(-1).u8(0).i32(0).u8(0) },
        { "negative flag", Bytes().u8(0x80) },
        { "no end flag", Bytes().u8(1).i32(0).u8(0).i32(0) },
        { "kind changes within a point",
            floatRow(Bytes().u8(1).i32(0).u8(0).i32(1), 1, 1.0).u8(1).i32(0).u8(3).i32(0).u8(0) },
    };
    for (const Case &c : cases) {
        Result a = newResult(), d = newResult();
        zt2_result *results[] = { a.get(), d.get() };
        int errors[2] = {};
        MemoryReader in(c.bytes.v.data(), c.bytes.v.size());
        EXPECT_EQ(readHistoryGroups(in, results, 2, errors), ZT2_SOCKET_ERROR) << c.what;
    }
}

TEST(HistoryResult, StatisticsRowsOnlyFromType15)
{
    Bytes b;
    b.u8(0).i32(2);
    // A statistics row: time, big-endian status, three doubles, two 32-bit counts, three more
    // doubles.
    b.i32(60).be16(100).f64(1).f64(2).f64(3).i32(4).i32(5).f64(6).f64(7).f64(8);
    b.i32(120).be16(0x8001).f64(0).f64(0).f64(0).i32(0).i32(0).f64(0).f64(0).f64(0);
    b.i32(0);
    auto r = newResult(15);
    int error = 0;
    MemoryReader in(b.v.data(), b.v.size());
    ASSERT_EQ(readHistoryUnitOld(in, r.get(), &error), 0);
    ZTStatValue row;
    // Filling the row with 0xAB shows any byte the fetch leaves untouched.
    std::memset(&row, 0xAB, sizeof row);
    // Rows come out newest block last row first: the row at 120 first.
    ASSERT_EQ(zt2_fetch_stat_value(r.get(), &row), 1);
    EXPECT_EQ(row.status, short(0x8001));
    int wordAfterTime = 0;
    std::memcpy(&wordAfterTime, reinterpret_cast<const char *>(&row) + 4, 4);
    EXPECT_EQ(wordAfterTime, 0x8001) << "the two bytes after the status are zero";
    ASSERT_EQ(zt2_fetch_stat_value(r.get(), &row), 1);
    EXPECT_EQ(row.time, 60);
    EXPECT_EQ(row.status, 100);
    EXPECT_EQ(row.values[2], 3.0);
    EXPECT_EQ(row.counts[0], 4);
    EXPECT_EQ(row.counts[1], 5);
    EXPECT_EQ(row.more_values[0], 6.0);
    EXPECT_EQ(row.more_values[2], 8.0);
    EXPECT_EQ(zt2_fetch_stat_value(r.get(), &row), 0);
    // A type 0 result has no statistics rows, even though it was never filled.
    EXPECT_EQ(zt2_fetch_stat_value(newResult(0).get(), &row), 0);
}

TEST(RawToSpan, InterpolatesAnalogAndHoldsOtherKinds)
{
    struct Case {
        uint8_t kind;
        uint16_t secondStatus;
        double atFive;
    };
    // Each case gives a kind, the status of the second row and the value expected at time 5. Only
    // the kind 0x20 case with status 100 interpolates: 10 + (20 - 10) * 5 / 10 = 15. The other two
    // cases hold the earlier 10.
    const Case cases[] = { { 0x20, 100, 15.0 }, { 0x00, 100, 10.0 }, { 0x20, 0x8000, 10.0 } };
    for (const Case &c : cases) {
        // Times 0 to 10 at interval 5 give the three span times 0, 5 and 10.
        auto r = newResult(0, 0, 10, 5);
        const Span s
            = spanOfTwoRows(r.get(), c.kind, { 0, 100, 10.0 }, { 10, c.secondStatus, 20.0 });
        ASSERT_EQ(s.count, 3);
        EXPECT_EQ(std::vector<int>(s.times, s.times + 3), (std::vector<int> { 0, 5, 10 }));
        EXPECT_EQ(s.values[0], 10.0);
        EXPECT_EQ(s.values[1], c.atFive) << int(c.kind);
        EXPECT_EQ(s.values[2], 20.0);
        EXPECT_EQ(s.statuses[2], c.secondStatus);
    }
}

// Two server times more than 2^31 seconds apart: their gap must not wrap around.
TEST(RawToSpan, FarApartTimesInterpolateWithoutOverflow)
{
    // From -2000000000 to 2000000000 in steps of 1000000000 gives 5 times, and the gap of
    // 4000000000 exceeds the int32 range. The value at -1000000000 is 0 + 4 * (1000000000 /
    // 4000000000) = 1.
    auto r = newResult(0, -2000000000, 2000000000, 1000000000);
    const Span s
        = spanOfTwoRows(r.get(), 0x20, { -2000000000, 100, 0.0 }, { 2000000000, 100, 4.0 });
    ASSERT_EQ(s.count, 5);
    EXPECT_EQ(std::vector<double>(s.values, s.values + 5), (std::vector<double> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(s.times[4], 2000000000);
}

TEST(RawToSpan, RefusesWhatIsNotARawResult)
{
    int count = 0;
    int *t;
    unsigned short *s;
    double *v;
    // A null result and a type 8 result are refused; an empty type 0 result gives 0 with a count
    // of 0.
    EXPECT_EQ(zt2_raw_to_span(nullptr, &count, &t, &s, &v), ZT2_ERROR_REPLY);
    EXPECT_EQ(zt2_raw_to_span(newResult(8).get(), &count, &t, &s, &v), ZT2_ERROR_REPLY);
    EXPECT_EQ(zt2_raw_to_span(newResult(0).get(), &count, &t, &s, &v), 0);
    EXPECT_EQ(count, 0);
}

TEST(TimeReply, LayoutFollowsTheServerVersion)
{
    int32_t t = 0;
    // At version 0x30200 the time is the third word, while at 0x30100 it is the first; both
    // replies end with the magic.
    Bytes newer = Bytes().i32(1).i32(2).i32(1234).magic();
    MemoryReader a(newer.v.data(), newer.v.size());
    ASSERT_EQ(readTimeReply(a, 0x30200, &t), 0);
    EXPECT_EQ(t, 1234);
    Bytes older = Bytes().i32(5678).i32(9).magic();
    MemoryReader b(older.v.data(), older.v.size());
    ASSERT_EQ(readTimeReply(b, 0x30100, &t), 0);
    EXPECT_EQ(t, 5678);
}

TEST(RealtimeUnit, ServerCodeOnlyFromVersion30100)
{
    struct Case {
        int32_t version;
        Bytes bytes;
        int error;
        size_t left;
    };
    // At 0x30100, 0xFF starts a server code: error becomes -103 and only the byte 0xAA is left. At
    // 0x30000 the same bytes are not a code: error keeps 42 and only one byte is read. The third
    // case is a full kind 0x24 record, which sets error to 0.
    const Case cases[] = {
        { 0x30100, Bytes().u8(0xFF).i32(-103).u8(0xAA), -103, 1 },
        { 0x30000, Bytes().u8(0xFF).i32(-103).u8(0xAA), 42, 5 },
        { 0x30200, Bytes().u8(0x24).i32(9).be16(100).f64(1.5), 0, 0 },
    };
    for (const Case &c : cases) {
        MemoryReader in(c.bytes.v.data(), c.bytes.v.size());
        int t = -1, error = 42;
        unsigned short s = 0;
        double v = 0;
        ASSERT_EQ(readRealtimeUnit(in, c.version, &t, &s, &v, &error), 0) << c.version;
        EXPECT_EQ(error, c.error) << c.version;
        EXPECT_EQ(in.remaining(), c.left) << c.version;
    }
}

TEST(ChildIdName, NegativeIdStandsAloneAndLongNamesAreCut)
{
    Bytes b;
    // Pairs in order: id 10 with "N1", id -1 with no name after it, then id 12 with a name of 70
    // characters, and a final id 13 with no name.
    b.i32(10).text("N1").i32(-1).i32(12).text(std::string(70, 'x')).i32(13);
    MemoryReader in(b.v.data(), b.v.size());
    int32_t id = 0;
    std::string name;
    ASSERT_EQ(readChildIdName(in, &id, &name), 0);
    EXPECT_EQ(name, "N1");
    ASSERT_EQ(readChildIdName(in, &id, &name), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(name, "");
    ASSERT_EQ(readChildIdName(in, &id, &name), 0);
    // The 70-character name is cut to 60.
    EXPECT_EQ(name.size(), 60u);
    EXPECT_EQ(readChildIdName(in, &id, &name), ZT2_SOCKET_ERROR);
}
