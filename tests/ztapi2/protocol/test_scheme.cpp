/*
 * Builds a scheme reply by hand and checks readSchemeReply, the SchemeTables it fills, and the
 * object classes working on those tables. table writes one class with its field records, and
 * schemeReply lays out the header and four tables. Loaded reads them afresh for each test. The
 * object tests decode records against the merged point table, read and write fields by code, and
 * round-trip a node through encode.
 */
#include "Bytes.h"

#include "ztapi2.h"
#include "ztapi2/protocol/ObjectTree.h"
#include "ztapi2/protocol/Scheme.h"

#include <gtest/gtest.h>

using namespace Dravon;

namespace
{

// area, type, offset and length are written as given; editable becomes the second of the three
// flag bytes.
struct Field {
    const char *code;
    int area, type, offset, length;
    uint8_t editable = 0;
};

void table(Bytes &b, int cls, const char *name, std::initializer_list<Field> fields)
{
    b.i32(cls).text(name).i32(int32_t(fields.size()));
    for (const Field &f : fields) {
        // Each field record is: code, a description, area, type, offset, length, the bytes 5,
        // editable and 0, then two empty texts.
        b.text(f.code).text(std::string("about ") + f.code);
        b.i32(f.area).i32(f.type).i32(f.offset).i32(f.length);
        b.u8(5).u8(f.editable).u8(0).text("").text("");
    }
}

Bytes schemeReply(int tableCount)
{
    Bytes b;
    // Header: magic, 0, the version 0x30200, the word 0x010203, the name "test", 0, then the table
    // count. There is no trailing magic, so callers can add it or leave it off.
    b.magic().i32(0).i32(0x30200).i32(0x010203).text("test").i32(0).i32(tableCount);
    table(b, 0, "Server", { { "ID", 1, 3, 0, 4 }, { "PN", 1, 5, 4, 32 } });
    table(b, 16, "Node", { { "ID", 1, 3, 0, 4 }, { "PN", 1, 5, 4, 32 }, { "ED", 1, 6, 0, 8 } });
    table(b, 32, "Analog",
        { { "ID", 1, 3, 0, 4 }, { "PN", 1, 5, 4, 32 }, { "EU", 1, 5, 36, 8 }, { "LL", 1, 4, 44, 4 },
            { "TV", 1, 7, 48, 8 }, { "XX", 1, 12, 56, 4 }, // a type no client knows
            { "LT", 0, 6, 0, 10 }, // long text outside the record
            { "KR", 1, 10, 56, 4 }, { "AV", 0, 7, 8, 8 } });
    table(b, 33, "Digital", { { "ID", 1, 3, 0, 4 }, { "ST", 1, 5, 60, 8 } });
    return b;
}

struct Loaded {
    SchemeTables tables;
    int32_t version = 0;
    int result = 0;
    Loaded()
    {
        Bytes b = schemeReply(4);
        // Appends the trailing magic that schemeReply leaves off.
        b.magic();
        MemoryReader in(b.v.data(), b.v.size());
        result = readSchemeReply(in, &version, tables);
    }
};

} // namespace

// Besides the four tables sent, the reader makes a Database table and class 14 locally. Point area
// 1 ends where Digital's ST ends: 60 + 8 = 68. Area 0 ends with AV: 8 + 8 = 16. XX and LT are left
// out of the point table.
TEST(Scheme, ReadsTablesAndMakesTheLocalOnes)
{
    Loaded s;
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(s.version, 0x30200);
    EXPECT_EQ(s.tables.major, 1);
    EXPECT_EQ(s.tables.patch, 3);
    ASSERT_TRUE(s.tables.server && s.tables.node && s.tables.point && s.tables.database);
    EXPECT_EQ(s.tables.database->name, "Database");
    EXPECT_TRUE(s.tables.database->find("PN"));
    const TableInfo *idName = s.tables.classInfo(14);
    ASSERT_TRUE(idName);
    EXPECT_EQ(idName->fields.size(), 2u);
    // Point classes share one merged table.
    EXPECT_EQ(s.tables.classInfo(33), s.tables.point);
    EXPECT_TRUE(s.tables.point->find("ST"));
    EXPECT_FALSE(s.tables.point->find("XX"));
    EXPECT_FALSE(s.tables.point->find("LT"));
    EXPECT_FALSE(s.tables.point->find("OV"));
    EXPECT_EQ(s.tables.point->areaSize[1], 68);
    EXPECT_EQ(s.tables.point->areaSize[0], 16);
    EXPECT_EQ(s.tables.node->varTextFields.size(), 1u);
}

TEST(Scheme, BrokenRepliesFail)
{
    {
        // Leaving off the trailing magic makes the whole reply fail, even though all four tables
        // are complete.
        Bytes b = schemeReply(4); // no trailing magic
        SchemeTables t;
        int32_t v;
        MemoryReader in(b.v.data(), b.v.size());
        EXPECT_EQ(readSchemeReply(in, &v, t), ZT2_SOCKET_ERROR);
    }
    {
        // Five tables are announced but only four follow, so the reader runs into the magic where
        // a table should be.
        Bytes b = schemeReply(5).magic(); // one table fewer than announced
        SchemeTables t;
        int32_t v;
        MemoryReader in(b.v.data(), b.v.size());
        EXPECT_EQ(readSchemeReply(in, &v, t), ZT2_SOCKET_ERROR);
    }
    {
        // An error header with the trailing magic gives ZT2_ERROR_REPLY, not a socket error.
        Bytes b = Bytes().header(-1, -109).magic();
        SchemeTables t;
        int32_t v;
        MemoryReader in(b.v.data(), b.v.size());
        EXPECT_EQ(readSchemeReply(in, &v, t), ZT2_ERROR_REPLY);
    }
}

TEST(Objects, FieldsByCode)
{
    Loaded s;
    ZTObjectImpl point(s.tables.point);
    Bytes rec;
    // ID is 0x00500123: its low part 0x123 = 291 shows as the ID, and 0x00500123 >> 20 = 5 is the
    // database id.
    rec.be32(0x00500123).raw({ 'W', '3', '.', 'N', '1', '.', 'P', '1' }).zeros(24);
    rec.raw({ 'M', 'W' }).zeros(6).f32(-2.5f).f64(100.25).raw({ 0xAB, 0x01, 0x00, 0x00 });
    // Zeros pad the record to the 68 bytes of area 1.
    rec.zeros(68 - rec.v.size());
    MemoryReader in(rec.v.data(), rec.v.size());
    ASSERT_EQ(point.decode(in, 0x30200), 0);
    EXPECT_EQ(point.name(), "W3.N1.P1");
    EXPECT_EQ(point.databaseId(), 5);

    char buf[40];
    struct Case {
        const char *code;
        const char *text;
    };
    const Case cases[] = { { "ID", "291" }, { "PN", "W3.N1.P1" }, { "EU", "MW" }, { "LL", "-2.5" },
        { "TV", "100.25" }, { "KR", "AB01" } };
    for (const Case &c : cases) {
        ASSERT_EQ(point.getString(c.code, buf, sizeof buf), 0) << c.code;
        EXPECT_STREQ(buf, c.text) << c.code;
    }
    // An unknown code returns -1 and leaves an empty string.
    EXPECT_EQ(point.getString("XY", buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    // A buffer of 4 takes three characters and the terminator.
    ASSERT_EQ(point.getString("PN", buf, 4), 0);
    EXPECT_STREQ(buf, "W3.");

    int status = 0;
    EXPECT_EQ(point.getInt("PN"), 0);
    // A text field reads as 0, and LL's -2.5 reads as -2.
    EXPECT_EQ(point.getInt("LL"), -2);
    EXPECT_EQ(point.getInt("XY", &status), 0);
    // An unknown code reports status 65535.
    EXPECT_EQ(status, 65535);
    EXPECT_EQ(point.getDouble("TV"), 100.25);
    // Realtime fields report the status bits of the realtime part.
    EXPECT_EQ(point.getDouble("AV", &status), 0.0);
    EXPECT_EQ(status, 128 * 256);

    // LL is a float, so 7.9 reads back as float(7.9). KR's "ff" reads back as "FF", and EU keeps
    // only its 8 bytes, "a much l".
    point.setDouble("LL", 7.9);
    point.setInt("TV", 3);
    point.setString("KR", "ff");
    point.setString("EU", "a much longer unit");
    EXPECT_EQ(point.getDouble("LL"), float(7.9));
    EXPECT_EQ(point.getDouble("TV"), 3.0);
    point.getString("KR", buf, sizeof buf);
    EXPECT_STREQ(buf, "FF");
    point.getString("EU", buf, sizeof buf);
    EXPECT_STREQ(buf, "a much l");
}

TEST(Objects, DatabaseIdShowsItsNumber)
{
    Loaded s;
    ZTDatabase db(s.tables.database);
    // The id 5 << 20 shows as 5.
    db.setId(5 << 20);
    char buf[16];
    db.getString("ID", buf, sizeof buf);
    EXPECT_STREQ(buf, "5");
}

TEST(Objects, WireFormsByVersion)
{
    Loaded s;
    {
        ZTObjectImpl node(s.tables.node);
        // ED is 8 bytes long, so the 13-character text cannot be decoded.
        Bytes b = Bytes().be32(7).zeros(32).text("too long text");
        MemoryReader in(b.v.data(), b.v.size());
        EXPECT_EQ(node.decode(in, 0x30200), ZT2_SOCKET_ERROR);
    }
    {
        ZTObjectImpl node(s.tables.node);
        Bytes b = Bytes().be32(7).raw({ 'N', '1' }).zeros(30).text("desc");
        MemoryReader in(b.v.data(), b.v.size());
        ASSERT_EQ(node.decode(in, 0x30200), 0);
        char buf[16];
        node.getString("ED", buf, sizeof buf);
        EXPECT_STREQ(buf, "desc");
        ByteWriter w;
        // At the same version, encode writes the class byte 16 and then exactly the bytes decoded.
        node.encode(w, 0x30200);
        Bytes e = Bytes().u8(16);
        e.v.insert(e.v.end(), b.v.begin(), b.v.end());
        EXPECT_EQ(w.data, e.v);
    }
    {
        // Before whole objects a negative id ends the object at once.
        ZTObjectImpl node(s.tables.node);
        Bytes b = Bytes().i32(-1).u8(0xEE);
        MemoryReader in(b.v.data(), b.v.size());
        // Only the id is read, so the byte 0xEE is left.
        ASSERT_EQ(node.decode(in, 0x20000), 0);
        EXPECT_EQ(in.remaining(), 1u);
    }
}

TEST(ObjectTree, ChildrenByNameAndId)
{
    Loaded s;
    ZTRoot root(s.tables.server);
    // A root has id -2 before any child is added.
    EXPECT_EQ(root.id(), -2);
    for (int i = 0; i < 2; ++i) {
        auto db = std::make_unique<ZTDatabase>(s.tables.database);
        // The two databases get ids 1 << 20 and 2 << 20, so childById(2 << 20) finds DB2.
        db->setId((i + 1) << 20);
        db->setName(i ? "DB2" : "W3");
        root.addChild(std::move(db));
    }
    EXPECT_EQ(root.childCount(), 2);
    ASSERT_TRUE(root.childByName("DB2"));
    EXPECT_EQ(root.childById(2 << 20), root.childByName("DB2"));
    // removeChild hands back the removed child, and childById no longer finds it.
    auto removed = root.removeChild("DB2");
    ASSERT_TRUE(removed);
    EXPECT_FALSE(root.childById(2 << 20));
    EXPECT_STREQ(root.className(), "Root");
}
