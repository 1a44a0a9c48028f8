/*
 * Builds requests with the writers of Request.h into a ByteWriter and compares the bytes with
 * hand-laid expectations. The requests covered are history by id and by name, values narrowed by
 * type, cache writes, the bare time request and select by name. Each request starts and ends with
 * the magic. Between them come a select code, a table word, a database number, a mode and a count,
 * then the items.
 */
#include "Bytes.h"

#include "ztapi2/protocol/Request.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Dravon;

TEST(Requests, HistoryByIdMatchesTheWireLayout)
{
    const int ids[] = { 0x00100005, 0x00100006 };
    const int types[] = { 0, 8 };
    ByteWriter w;
    // The span is start 0, end 90 and interval 30; each point is written as id, type and a zero
    // word, followed by start, end and interval.
    ASSERT_EQ(writeHistoryById(w, kTableHistory, 1, 2, ids, types, { 0, 90, 30 }), 0);

    const std::vector<uint8_t> expected = {
        0x10, 0x20, 0x30, 0x40, // magic
        0x00, 0x00, 0x00, 0x6E, // select
        0x30, 0x00, 0x00, 0x00, // history table in the top byte
        0x00, 0x01, // database
        0x00, 0x00, // mode: ids
        0x00, 0x00, 0x00, 0x02, // count
        0x00, 0x10, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // id, type 0, 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00, 0x01, // raw: interval 1
        0x00, 0x10, 0x00, 0x06, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, // id, type 8, 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00, 0x1E, // interval 30
        0x10, 0x20, 0x30, 0x40, // magic
    };
    EXPECT_EQ(w.data, expected);
}

TEST(Requests, HistoryByNameSendsTheCallersIntervalForRawReads)
{
    const int types[] = { 0 };
    ByteWriter w;
    ASSERT_EQ(
        writeHistoryByName(w, kTableHistoryOld, 4095, { "W3.N1.P1" }, types, { 10, 70, 30 }), 0);
    Bytes e;
    e.magic().i32(110).be32(0x29000000).be16(4095).be16(1).i32(1);
    e.text("W3.N1.P1").i32(0).i32(0).i32(10).i32(70).i32(30).magic();
    EXPECT_EQ(w.data, e.v);
}

TEST(Requests, ValuesAreNarrowedByType)
{
    struct Case {
        int type;
        double value;
        std::vector<uint8_t> bytes;
    };
    // Type 1 writes 2.0 as 0x00 and 3.0 as 0x01. Type 2 writes -1.7 as -1, and type 3 writes 1e12
    // as 0x7FFFFFFF and NaN as 0. Type 0 writes the big-endian float 0x3FC00000, and type 5 writes
    // nothing.
    const Case cases[] = {
        { 1, 2.0, { 0x00 } },
        { 1, 3.0, { 0x01 } },
        { 2, -1.7, { 0xFF, 0xFF } },
        { 3, 1e12, { 0x7F, 0xFF, 0xFF, 0xFF } },
        { 3, std::nan(""), { 0, 0, 0, 0 } },
        { 0, 1.5, { 0x3F, 0xC0, 0x00, 0x00 } },
        { 5, 7.0, {} },
    };
    for (const Case &c : cases) {
        ByteWriter w;
        writeValue(w, c.type, c.value);
        EXPECT_EQ(w.data, c.bytes) << "type " << c.type << " value " << c.value;
    }
}

TEST(Requests, CacheWriteGroupsRecordsByAscendingId)
{
    const int ids[] = { 7, 5, 7 };
    const int times[] = { 100, 200, 300 };
    const unsigned short statuses[] = { 1, 2, 3 };
    const double values[] = { 1, 2, 3 };
    std::vector<int> order;
    ByteWriter w;
    // Ids 7, 5, 7 become two groups: id 5 with its one record, then id 7 with the records at 100
    // and 300 in input order. order reports the ids in the order written.
    ASSERT_EQ(writeCache(w, 0, kModeIsolator1, 3, 3, ids, times, statuses, values, order), 0);
    EXPECT_EQ(order, (std::vector<int> { 5, 7 }));
    Bytes e;
    e.magic().i32(130).be32(0x29000000).be16(0).be16(4 | 8).i32(2);
    // Each group is the id, a byte 3 and the record count, then time, status and value for each
    // record.
    e.i32(5).u8(3).i32(1).i32(200).be16(2).i32(2);
    e.i32(7).u8(3).i32(2).i32(100).be16(1).i32(1).i32(300).be16(3).i32(3);
    e.magic();
    EXPECT_EQ(w.data, e.v);
}

TEST(Requests, TimeRequestOfABareServerCarriesTableZero)
{
    ByteWriter w;
    // For the bare server, the table word is 0 rather than a table in its top byte.
    writeTimeRequest(w, kTableTimeBare, 0);
    Bytes e;
    e.magic().i32(110).be32(0).be16(0).be16(0).i32(0).magic();
    EXPECT_EQ(w.data, e.v);
}

TEST(Requests, NameLengthKeepsItsLow16BitsAndTheStreamInStep)
{
    // The name is 65539 bytes long, and 65539 & 0xFFFF = 3. The written length and the bytes that
    // follow agree at "AAA", so the magic lands where a reader looks for it.
    const std::string name = std::string(65536, 'A') + "XYZ";
    ByteWriter w;
    ASSERT_EQ(writeSelectByName(w, kTableIdByName, 0, { name }), 0);
    Bytes e;
    e.magic().i32(110).be32(0x21000000).be16(0).be16(1).i32(1).text("AAA").magic();
    EXPECT_EQ(w.data, e.v);
}
