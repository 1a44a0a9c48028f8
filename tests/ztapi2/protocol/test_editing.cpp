/*
 * Checks the edit rules of ZTObjectImpl on a hand-built point table. The tests expect editDouble,
 * editInt, editText, editFromText and assign to return 1 when the stored value changes, 0 when the
 * edit leaves it as it was, and -1 when the edit is refused. PointTable registers its fields once
 * per test. Every range case starts from its own rangedPoint, so no case sees another's edits.
 */
#include "ztapi2/protocol/ObjectTree.h"

#include <gtest/gtest.h>

using namespace Dravon;

namespace
{

struct PointTable {
    TableInfo table { 32, 0x30200, "Analog" };
    PointTable()
    {
        struct F {
            const char *code;
            int type, length;
        };
        // Each entry gives a field code, a field type and its byte length; the text fields PN, ED
        // and EX differ only in length.
        const F fields[] = { { "ID", kFieldInt32, 4 }, { "PN", kFieldText, 32 },
            { "ED", kFieldText, 12 }, { "EX", kFieldText, 12 }, { "BV", kFieldFloat, 4 },
            { "TV", kFieldFloat, 4 }, { "LL", kFieldFloat, 4 }, { "HL", kFieldFloat, 4 },
            { "DB", kFieldFloat, 4 }, { "KZ", kFieldInt8, 1 }, { "PT", kFieldInt8, 1 },
            { "ND", kFieldInt32, 4 }, { "LC", kFieldInt8, 1 } };
        for (const F &f : fields) {
            FieldInfo info;
            info.code = f.code;
            info.type = f.type;
            info.length = f.length;
            info.flags[1] = 1;
            table.registerField(info, true);
        }
    }
};

// The common start of every range case: bottom 20, top 200, low limit 30, high limit 150, so both
// limits lie inside the span.
ZTObjectImpl rangedPoint(const TableInfo &t)
{
    ZTObjectImpl p(&t);
    p.setDouble("BV", 20);
    p.setDouble("TV", 200);
    p.setDouble("LL", 30);
    p.setDouble("HL", 150);
    return p;
}

} // namespace

// Worked case: editing TV to 10 puts the top below the bottom of 20, so the bottom moves to 10 -
// 100 = -90 and the high limit of 150 comes down to the new top of 10. The last case expects a
// step of 0.00001 on LL to count as no change.
TEST(Editing, RangeRulesKeepBottomTopAndLimitsInOrder)
{
    PointTable t;
    struct Case {
        const char *code;
        double value;
        int result;
        double bv, tv, ll, hl;
    };
    // Each case gives the field edited, the new value and the expected return, then BV, TV, LL and
    // HL as they should be afterwards.
    const Case cases[] = {
        { "TV", 10, 1, -90, 10, 30, 10 }, // top below bottom: bottom follows 100 lower
        { "BV", 250, 1, 250, 350, 250, 150 }, // bottom above top: top follows 100 higher
        { "BV", 40, 1, 40, 200, 40, 150 }, // the low limit rises with the bottom
        { "LL", 5, 1, 20, 200, 20, 150 }, // the low limit never below the bottom
        { "HL", 500, 1, 20, 200, 30, 200 }, // the high limit never above the top
        { "LL", 30.00001, 0, 20, 200, 30, 150 },
    };
    // A fresh rangedPoint per case keeps the cases independent of their order.
    for (const Case &c : cases) {
        ZTObjectImpl p = rangedPoint(t.table);
        EXPECT_EQ(p.editDouble(c.code, c.value), c.result) << c.code << " " << c.value;
        EXPECT_EQ(p.getDouble("BV"), c.bv) << c.code << " " << c.value;
        EXPECT_EQ(p.getDouble("TV"), c.tv) << c.code << " " << c.value;
        EXPECT_EQ(p.getDouble("LL"), c.ll) << c.code << " " << c.value;
        EXPECT_EQ(p.getDouble("HL"), c.hl) << c.code << " " << c.value;
    }
}

TEST(Editing, DeadbandHasAFloor)
{
    PointTable t;
    ZTObjectImpl p(&t.table);
    EXPECT_EQ(p.editDouble("DB", 0.0), 1);
    // DB is a 4-byte float field, so the floor reads back as the float nearest 0.0001, not as the
    // double 0.0001.
    EXPECT_EQ(p.getDouble("DB"), double(float(0.0001)));
    // Without compression the floor does not hold, and so small a step is no change.
    ZTObjectImpl q(&t.table);
    q.setInt("KZ", 2);
    EXPECT_EQ(q.editDouble("DB", 0.00005), 0);
    EXPECT_EQ(q.getDouble("DB"), 0.0);
}

TEST(Editing, IntegerAndTextRules)
{
    PointTable t;
    ZTObjectImpl p(&t.table);
    // ND refuses edits, and PN refuses them too further down; both return -1.
    EXPECT_EQ(p.editInt("ND", 5), -1);
    EXPECT_EQ(p.editInt("PT", 7), 0); // becomes 0, which it already was
    // KZ takes 9 as 1, and the return is still 1 because the stored value changed from 0.
    EXPECT_EQ(p.editInt("KZ", 9), 1);
    EXPECT_EQ(p.getInt("KZ"), 1);
    EXPECT_EQ(p.editText("PN", "X"), -1);
    // ED turns commas and tabs into spaces, while EX keeps its comma.
    EXPECT_EQ(p.editText("ED", "a,b\tc"), 1);
    char buf[16];
    p.getString("ED", buf, sizeof buf);
    EXPECT_STREQ(buf, "a b c");
    EXPECT_EQ(p.editText("ED", "a b c"), 0);
    EXPECT_EQ(p.editText("EX", "x,y"), 1);
    p.getString("EX", buf, sizeof buf);
    EXPECT_STREQ(buf, "x,y");

    // editFromText reads the leading number of "12abc", stores it as KZ allows (1) and rewrites
    // the caller's text to the stored value.
    std::string text = "12abc";
    EXPECT_EQ(p.editFromText("KZ", text), 0); // 12 becomes 1, which it already is
    EXPECT_EQ(text, "1");
    text = "2";
    EXPECT_EQ(p.editFromText("KZ", text), 1);
    text = "33.5";
    EXPECT_EQ(p.editFromText("BV", text), 1);
    EXPECT_EQ(text, "33.5");
    text = "x";
    EXPECT_EQ(p.editFromText("NOPE", text), -1);

    ZTObjectImpl other(&t.table);
    // assign copies the values of p, so a second assign finds nothing to change and returns 0; an
    // object of another table is refused with -1.
    EXPECT_EQ(other.assign(p), 1);
    EXPECT_EQ(other.assign(p), 0);
    TableInfo another(33, 0, "Digital");
    ZTObjectImpl foreign(&another);
    EXPECT_EQ(foreign.assign(p), -1);
}
