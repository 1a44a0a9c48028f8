/*
 * Checks the virtual field catalogue and its per-kind tables. It confirms the catalogue's size and
 * the number and column of six known codes. It then counts the fields listed for each table kind
 * and looks up columns in the kind-10 table, which finds PN by the name CORESQLNAME and refuses
 * columns that table does not hold.
 */
#include "ztapi2/protocol/VirtualFields.h"

#include <gtest/gtest.h>

using namespace Dravon;

TEST(VirtualFields, CatalogueNumbersAndColumns)
{
    const auto &all = virtualFieldCatalogue();
    // There are 56 entries, yet SY carries number 57, so numbers are not positions and each case
    // is found by its code.
    ASSERT_EQ(all.size(), 56u);
    struct Case {
        const char *code;
        int number;
        const char *column;
    };
    const Case cases[] = { { "TM", 4, "coreSqlTime" }, { "ZL", 9, "coreSqlZL" },
        { "CT", 21, "coreSqlConfigTime" }, { "ND", 47, "coreSqlParentID" },
        { "SY", 57, "coreSqlTimeSync" }, { "EU", 27, "coreSqlEU" } };
    for (const Case &c : cases) {
        bool found = false;
        for (const auto &f : all)
            if (std::string(f.code) == c.code) {
                found = true;
                EXPECT_EQ(f.number, c.number) << c.code;
                EXPECT_EQ(f.column, c.column) << c.code;
            }
        EXPECT_TRUE(found) << c.code;
    }
}

TEST(VirtualFields, TablesByKindAndColumnLookup)
{
    struct Case {
        int kind;
        size_t fields;
    };
    // Kind 11 gives an empty table rather than an error.
    const Case cases[] = { { 0, 6 }, { 3, 7 }, { 8, 11 }, { 9, 10 }, { 10, 38 }, { 11, 0 } };
    for (const Case &c : cases)
        EXPECT_EQ(virtualTableFields(c.kind).size(), c.fields) << c.kind;
    const auto point = virtualTableFields(10);
    const VirtualField *name = findVirtualColumn(point, "CORESQLNAME");
    ASSERT_TRUE(name);
    EXPECT_STREQ(name->code, "PN");
    // coreSqlTime is TM's column in the catalogue but not in the kind-10 table, so the lookup
    // searches only the table it is given.
    EXPECT_FALSE(findVirtualColumn(point, "coreSqlTime"));
    EXPECT_FALSE(findVirtualColumn(point, "coreSqlBC"));
}
