/*
 * Feeds hand-built replies to the query parsers, mostly in pieces of 1, 3 and 7 bytes and whole,
 * so no result may depend on where a read is cut. History replies carry per-point blocks of rows,
 * and each point is ended by a separator unit. Realtime and child replies carry one unit per item,
 * and refusals become units with an error code. A ServerContext given through prepare() switches
 * the parsers to old-server error units or to records laid out by a scheme, and setModes gives the
 * history parser one mode per requested point.
 */
#include "../protocol/Bytes.h"

#include "ztapi2/protocol/Scheme.h"
#include "ztapi2/query/Parser.h"

#include <gtest/gtest.h>

using namespace Dravon::zeltor;

namespace
{

// Feeds the reply in pieces; the parser's last result.
int feed(ParserBase &p, const std::vector<uint8_t> &reply, size_t piece)
{
    // start() resets the parser. parse returns a positive value while it wants more, 0 when done
    // and a negative code on failure; the loop stops on either, or when the reply runs out. With
    // piece 3, a 10-byte reply goes in as 3, 3, 3 and 1 bytes.
    p.start();
    int r = 1;
    for (size_t at = 0; at < reply.size() && r > 0; at += piece)
        r = p.parse(reply.data() + at, std::min(piece, reply.size() - at));
    return r;
}

Bytes timedRow(int32_t t, uint16_t s, double v)
{
    Bytes b;
    b.i32(t).be16(s).f64(v);
    return b;
}

Bytes &append(Bytes &b, const Bytes &more)
{
    b.v.insert(b.v.end(), more.v.begin(), more.v.end());
    return b;
}

// std::min clamps SIZE_MAX to the rest of the reply, so the last entry feeds it in one call.
constexpr size_t kPieces[] = { 1, 3, 7, SIZE_MAX };

} // namespace

TEST(QueryParsers, HistoryBlocksEndEachPointWithASeparator)
{
    // Point 0: blocks of 3 and 2 rows then 0; point 1: refused with a server code.
    Bytes r;
    // Two points. Kind byte 36 comes first, then a block count before each block of rows.
    r.header(0, 2).u8(36).i32(3);
    for (int i = 0; i < 3; ++i)
        append(r, timedRow(100 - i, 0, i));
    r.i32(2);
    for (int i = 3; i < 5; ++i)
        append(r, timedRow(100 - i, 0x80, i));
    // A zero block ends point 0; 0xFF and a code refuse point 1.
    r.i32(0).u8(0xFF).i32(-103).magic();

    for (size_t piece : kPieces) {
        HistorySelectParse p;
        p.setModes({ 11, 11 });
        ASSERT_EQ(feed(p, r.v, piece), 0) << piece;
        EXPECT_FALSE(p.error().failed());
        const auto &u = p.units();
        // Five rows, the separator closing point 0, and the error unit of point 1.
        ASSERT_EQ(u.size(), 7u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(u[i].error, 0);
            EXPECT_EQ(u[i].row.time, 100 - i);
            EXPECT_EQ(u[i].row.values[0], i);
        }
        EXPECT_EQ(u[3].row.status, 0x80);
        EXPECT_EQ(u[5].error, kUnitSeparator);
        EXPECT_EQ(u[6].error, -103);
        // Point 1's units start at index 6, after point 0's five rows and its separator.
        EXPECT_EQ(p.objectStarts(), (std::vector<int> { 0, 6 }));
    }
}

TEST(QueryParsers, RawAndStatisticsRecordsByMode)
{
    Bytes r;
    r.header(0, 2);
    // In mode 0 the row is read by its kind byte: a block of one row with time 50, status 3 and an
    // int16 value of -7, then a zero block.
    r.u8(32 + 2).i32(1).i32(50).be16(3).be16(uint16_t(-7)).i32(0); // int16 raw row
    // In mode 15 the same kind byte 32 opens a statistics record: time, status, three doubles, two
    // counts, then three more doubles.
    r.u8(32).i32(1).i32(60).be16(0).f64(1.5).f64(2.5).f64(0.5).i32(61).i32(62).f64(9).f64(1).f64(2);
    r.i32(0).magic();

    HistorySelectParse p;
    p.setModes({ 0, 15 });
    ASSERT_EQ(feed(p, r.v, SIZE_MAX), 0);
    const auto &u = p.units();
    // Each point's single record is followed by its separator, at indexes 1 and 3.
    ASSERT_EQ(u.size(), 4u);
    EXPECT_EQ(u[0].layout, HistoryUnit::kTimed);
    EXPECT_EQ(u[0].row.values[0], -7);
    EXPECT_EQ(u[0].row.status, 3);
    EXPECT_EQ(u[2].layout, HistoryUnit::kStatistics);
    const ZTStatValue &s = u[2].row;
    EXPECT_EQ(s.time, 60);
    EXPECT_EQ(s.values[1], 2.5);
    EXPECT_EQ(s.counts[0], 61);
    EXPECT_EQ(s.counts[1], 62);
    EXPECT_EQ(s.more_values[0], 9);
    EXPECT_EQ(s.more_values[2], 2);
}

TEST(QueryParsers, MalformedRepliesFailWithTheirCodes)
{
    struct Case {
        const char *what;
        Bytes reply;
        int result;
        int error;
    };
    std::vector<Case> cases;
    // The result and the error code need not agree: a negative block length returns -1 but records
    // -100.
    cases.push_back({ "bad leading magic", Bytes().i32(1).i32(0).i32(1), -1, -1 });
    cases.push_back({ "bad trailer", Bytes().header(0, 0).i32(7), -1, -1 });
    cases.push_back({ "negative block", Bytes().header(0, 1).u8(36).i32(-4), -1, -100 });
    cases.push_back({ "kind beyond the value types", Bytes().header(0, 1).u8(37 + 8), -100, -100 });
    // The header announces two points while setModes asked for one.
    cases.push_back({ "more points than asked", Bytes().header(0, 2), -100, -100 });
    for (auto &c : cases) {
        HistorySelectParse p;
        p.setModes({ 0 });
        EXPECT_EQ(feed(p, c.reply.v, SIZE_MAX), c.result) << c.what;
        EXPECT_EQ(p.error().code(), c.error) << c.what;
        // The parser is left done after each of these failures.
        EXPECT_TRUE(p.done()) << c.what;
    }
}

TEST(QueryParsers, EmptyAndErrorReplies)
{
    HistorySelectParse empty;
    empty.setModes({});
    // No points were asked and none are answered, so the parse succeeds with no units.
    EXPECT_EQ(feed(empty, Bytes().header(0, 0).magic().v, SIZE_MAX), 0);
    EXPECT_FALSE(empty.error().failed());
    EXPECT_EQ(empty.unitCount(), 0u);

    IDSelectParse refused;
    // A refusal header parses to completion (0) while the error holds the server's code; it is fed
    // two bytes at a time.
    EXPECT_EQ(feed(refused, Bytes().header(-1, -101).magic().v, 2), 0);
    EXPECT_EQ(refused.error().code(), -101);
}

TEST(QueryParsers, RealtimeErrorUnitsOfOldAndNewServers)
{
    auto context = std::make_shared<ServerContext>();
    // Old server: the negative kind stands alone and the next unit follows at once.
    context->flags = ServerContext::kOldServer;
    Bytes old;
    // The 0xFF stands alone as the error. Kind 33 follows at once with time 9, status 0x0102 and a
    // one-byte digital 2, which reads as 1.0.
    old.header(0, 2).u8(0xFF).u8(32 + 1).i32(9).be16(0x0102).u8(2).magic();
    ValueSelectParse p;
    p.prepare(context);
    ASSERT_EQ(p.parse(old.v.data(), old.v.size()), 0);
    ASSERT_EQ(p.units().size(), 2u);
    EXPECT_EQ(p.units()[0].error, kUnitNoCode);
    EXPECT_EQ(p.units()[1].time, 9);
    EXPECT_EQ(p.units()[1].status, 0x0102);
    EXPECT_EQ(p.units()[1].value, 1.0);

    context->flags = 0;
    Bytes newer;
    // For a newer server the 0xFF is followed by a four-byte code.
    newer.header(0, 2).u8(0xFF).i32(-103).u8(32 + 4).i32(9).be16(0).f64(-2.25).magic();
    ValueSelectParse q;
    q.prepare(context);
    ASSERT_EQ(q.parse(newer.v.data(), newer.v.size()), 0);
    ASSERT_EQ(q.units().size(), 2u);
    EXPECT_EQ(q.units()[0].error, -103);
    EXPECT_EQ(q.units()[1].value, -2.25);
}

TEST(QueryParsers, ChildItemsWithNamesAndRefusals)
{
    Bytes r;
    // Three items: id 5 with a name, -103 in the id place standing for a refusal, and id 6 with a
    // six-byte name field.
    r.header(0, 3).i32(5).text("LOAD").i32(-103).i32(6).be16(6).raw({ 'T', 'E', 0, 'x', 'y', 'z' });
    r.magic();
    for (size_t piece : kPieces) {
        ChildSelectParse p;
        ASSERT_EQ(feed(p, r.v, piece), 0) << piece;
        const auto &u = p.units();
        ASSERT_EQ(u.size(), 3u);
        EXPECT_EQ(u[0].name, "LOAD");
        EXPECT_EQ(u[1].error, -103);
        EXPECT_EQ(u[2].id, 6);
        // The name ends at the first zero byte inside its field.
        EXPECT_EQ(u[2].name, "TE");
    }
}

TEST(QueryParsers, RealtimeRecordsOfEveryValueType)
{
    // Two units per reply so that a record size off by one byte shows in the second unit.
    struct Case {
        uint8_t type;
        Bytes value;
        double expected;
    };
    // The kind byte is 32 plus the value type. The digital byte 2 reads as 1.0 and the 16-bit
    // value is sign-extended to -300.
    const Case cases[] = {
        { 0, Bytes().f32(-1.5f), -1.5 },
        { 1, Bytes().u8(2), 1.0 },
        { 2, Bytes().be16(uint16_t(-300)), -300 },
        { 3, Bytes().i32(-70000), -70000 },
        { 4, Bytes().f64(0.125), 0.125 },
    };
    for (const Case &c : cases) {
        Bytes r;
        r.header(0, 2);
        for (int32_t t : { 10, 20 })
            append(r.u8(32 + c.type).i32(t).be16(0x8001), c.value);
        r.magic();
        for (size_t piece : kPieces) {
            ValueSelectParse p;
            ASSERT_EQ(feed(p, r.v, piece), 0) << int(c.type) << " " << piece;
            ASSERT_EQ(p.units().size(), 2u) << int(c.type);
            for (size_t k = 0; k < 2; ++k) {
                EXPECT_EQ(p.units()[k].error, 0);
                EXPECT_EQ(p.units()[k].time, k ? 20 : 10) << int(c.type);
                EXPECT_EQ(p.units()[k].status, 0x8001) << int(c.type);
                EXPECT_EQ(p.units()[k].value, c.expected) << int(c.type);
            }
        }
    }
}

namespace
{

// One field of the scheme's realtime part: its code, field type, and byte offset and length inside
// the record.
struct RealtimeField {
    const char *code;
    int type;
    int offset;
    int length;
};

// A context whose scheme gives class `cls` the realtime part `fields` and a record field.
std::shared_ptr<ServerContext> schemeContext(int cls, const std::vector<RealtimeField> &fields)
{
    // Builds one table for class cls, registers each field in area 0 plus an ID field at offset 0,
    // and wraps the tables in RecordLayouts on a fresh context. Parsers prepared with that context
    // read the class by these fields.
    Dravon::SchemeTables tables;
    auto t = std::make_unique<Dravon::TableInfo>(cls, 0x010000, "PointOfTest");
    for (const RealtimeField &f : fields) {
        Dravon::FieldInfo info;
        info.code = f.code;
        info.area = 0;
        info.type = f.type;
        info.offset = f.offset;
        info.length = f.length;
        EXPECT_EQ(t->registerField(info), 0) << f.code;
    }
    Dravon::FieldInfo id;
    id.code = "ID";
    id.offset = 0;
    t->registerField(id);
    tables.add(std::move(t));
    auto context = std::make_shared<ServerContext>();
    context->layouts = std::make_shared<RecordLayouts>(tables);
    return context;
}

} // namespace

TEST(QueryParsers, RecordsLaidOutByTheServersScheme)
{
    using namespace Dravon;
    struct Case {
        const char *what;
        int cls;
        std::vector<RealtimeField> fields;
        Bytes record; // time 10
        double value;
        uint16_t status = 0x8001;
    };
    // In the first case the record is 4+2+1+4 = 11 bytes: an int8 value of -3, then an MS field
    // the parser must step over. The text case reads 2.5 from an 8-byte field up to its zero. The
    // last case has three one-byte fields, with status 0x7F and a bit field of 4 read as 1.
    const Case cases[] = {
        { "switch value followed by a field of the server's own", 33,
            { { "TM", kFieldInt32, 0, 4 }, { "AS", kFieldInt16, 4, 2 }, { "AV", kFieldInt8, 6, 1 },
                { "MS", kFieldInt32, 7, 4 } },
            Bytes().i32(10).be16(0x8001).u8(uint8_t(-3)).i32(999), -3 },
        { "double value and a four-byte status", 32,
            { { "TM", kFieldInt32, 0, 4 }, { "AS", kFieldInt32, 4, 4 },
                { "AV", kFieldDouble, 8, 8 } },
            Bytes().i32(10).i32(0x8001).f64(-0.375), -0.375 },
        { "value as text", 40,
            { { "TM", kFieldInt32, 0, 4 }, { "AS", kFieldInt16, 4, 2 },
                { "AV", kFieldText, 6, 8 } },
            Bytes().i32(10).be16(0x8001).raw({ '2', '.', '5', 0, '9', '9', 0, 0 }), 2.5 },
        { "status in front of the time", 34,
            { { "TM", kFieldInt32, 2, 4 }, { "AS", kFieldInt16, 0, 2 },
                { "AV", kFieldFloat, 6, 4 } },
            Bytes().be16(0x8001).i32(10).f32(7.25f), 7.25 },
        { "a record shorter than the fixed header", 35,
            { { "TM", kFieldInt8, 0, 1 }, { "AS", kFieldInt8, 1, 1 }, { "AV", kFieldBit, 2, 1 } },
            Bytes().u8(10).u8(0x7F).u8(4), 1, 0x7F },
    };
    for (const Case &c : cases) {
        auto context = schemeContext(c.cls, c.fields);
        // Two units, so that a record size off by a byte shows in the second one.
        Bytes realtime, history;
        realtime.header(0, 2);
        // Each realtime unit is the class byte followed by the record, written twice.
        append(append(realtime.u8(uint8_t(c.cls)), c.record).u8(uint8_t(c.cls)), c.record).magic();
        // The history reply holds one point with a block of two records, then a zero block.
        append(append(history.header(0, 1).u8(uint8_t(c.cls)).i32(2), c.record), c.record);
        history.i32(0).magic();

        ValueSelectParse values;
        values.prepare(context);
        // Fed in 3- and 5-byte pieces so that records straddle reads.
        ASSERT_EQ(feed(values, realtime.v, 3), 0) << c.what;
        HistorySelectParse rows;
        rows.prepare(context);
        rows.setModes({ 0 });
        ASSERT_EQ(feed(rows, history.v, 5), 0) << c.what;
        ASSERT_EQ(values.units().size(), 2u) << c.what;
        ASSERT_EQ(rows.units().size(), 3u) << c.what;
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(values.units()[k].time, 10) << c.what;
            EXPECT_EQ(values.units()[k].status, c.status) << c.what;
            EXPECT_EQ(values.units()[k].value, c.value) << c.what;
            EXPECT_EQ(rows.units()[k].row.time, 10) << c.what;
            EXPECT_EQ(uint16_t(rows.units()[k].row.status), c.status) << c.what;
            EXPECT_EQ(rows.units()[k].row.values[0], c.value) << c.what;
        }
        // The zero block closes the point with a separator unit.
        EXPECT_EQ(rows.units()[2].error, kUnitSeparator) << c.what;
    }
}

TEST(QueryParsers, ClassesTheSchemeCannotReadAreRefused)
{
    using namespace Dravon;
    const RealtimeField tm { "TM", kFieldInt32, 0, 4 }, as { "AS", kFieldInt16, 4, 2 };
    struct Case {
        const char *what;
        std::vector<RealtimeField> fields;
        int kind;
    };
    // Class 40 gets a scheme that cannot be used for the kind sent, and every case must fail with
    // kParseFormat.
    const Case cases[] = {
        // A server with a scheme is never read by the fixed records, even for a kind they know.
        { "class not in the scheme", { tm, as, { "AV", kFieldFloat, 6, 4 } }, 32 },
        { "no value field", { tm, as }, 40 },
        { "value of raw bytes", { tm, as, { "AV", kFieldRaw, 6, 4 } }, 40 },
        { "field beyond the record", { tm, as, { "AV", kFieldFloat, 8, 4 } }, 40 },
    };
    for (const Case &c : cases) {
        auto context = schemeContext(40, c.fields);
        Bytes r;
        // Time, status and a float, then eight zero bytes, so the reply does not run short of any
        // of these layouts.
        r.header(0, 1).u8(uint8_t(c.kind)).i32(10).be16(0).f32(1).zeros(8).magic();
        ValueSelectParse p;
        p.prepare(context);
        EXPECT_EQ(feed(p, r.v, SIZE_MAX), kParseFormat) << c.what;
        EXPECT_EQ(p.error().code(), kParseFormat) << c.what;
    }
}
