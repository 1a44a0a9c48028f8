/*
 * Tests how a group's shortcut rows become menu entries for the session user. The fixture gives
 * group G1 five rows that differ in whether they are in use, whether they are public and who made
 * them. LoadGroupShortcuts is run for several user names to show which rows each sees. The tests
 * also cover captions with and without the group prefix, hint round-trips, items the workstation
 * has hidden, and groups that cannot be read.
 */
#include "../../analysis/statistics/StatisticsFixture.h"

#include "core/Lookups.h"
#include "core/menus/ShortcutEntries.h"

#include <QDir>

using namespace zendrik;

namespace
{

// Group G1 "一组" with five shortcut rows of differing use, publicity and creator.
class ShortcutEntries : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped())
            return;
        qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath("config").toUtf8());
        // The session holds rights 40 in every test here, so differences in the results come from
        // the user name alone.
        session.setRights(40);
        makeGroup("G1", "一组");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段],[应用],[公用],[创建者]) Values "
            "('公共月报','g','月',1,1,'{other}'),"
            "('我的周报','g','周',1,0,'{u1}'),"
            "('停用','g','24',0,1,'{u1}'),"
            "('他人','g','24',1,0,'{other}'),"
            "('百分','g','24',1,0,'{a%b}')");
    }
    // Sets the session user and returns the menu items that user gets without the group prefix. A
    // failed load is recorded as a test failure but still returns what was read.
    QStringList items(const char *user)
    {
        session.setUserName(user);
        QList<ShortcutEntry> entries;
        EXPECT_TRUE(LoadGroupShortcuts(*data, "G1", false, entries));
        QStringList out;
        for (const ShortcutEntry &e : entries)
            out << e.menuItem;
        return out;
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Engines, ShortcutEntries, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(ShortcutEntries, RowsInUseThatArePublicOrTheUsersOwn)
{
    // The row with 应用 0 never appears, even though it is public and owned by u1, and another
    // user's private row stays hidden even at rights 40.
    EXPECT_EQ(items("u1"), QStringList({ "公共月报", "我的周报" }));
    EXPECT_EQ(items("U1"), QStringList({ "公共月报", "我的周报" }));
    // The creator must match the whole name apart from case: "u" does not match "{u1}", and "a%b"
    // matches "{a%b}" but "aXb" does not, so % is not a wildcard.
    EXPECT_EQ(items("u"), QStringList({ "公共月报" }));
    EXPECT_EQ(items("a%b"), QStringList({ "公共月报", "百分" }));
    EXPECT_EQ(items("aXb"), QStringList({ "公共月报" }));
    EXPECT_EQ(items(""), QStringList({ "公共月报" }));
}

TEST_P(ShortcutEntries, CaptionsHintsAndTheWorkstationsHiddenItems)
{
    session.setUserName("u1");
    // Hiding an item through the user configuration removes it from the loaded entries, whichever
    // caption form is asked for.
    ASSERT_TRUE(userconfig::setUseMenu("一组", "公共月报", false));
    ASSERT_TRUE(userconfig::setUseMenu("一组", "我的周报", true));

    QList<ShortcutEntry> entries;
    ASSERT_TRUE(LoadGroupShortcuts(*data, "G1", true, entries));
    ASSERT_EQ(entries.size(), 1);
    // With the prefix flag set, the caption puts the group description in braces before the item.
    EXPECT_EQ(entries[0].caption, "{一组}.我的周报");
    // The hint joins the group id and the menu item with a carriage return, and fromHint splits
    // them back.
    EXPECT_EQ(entries[0].hint(), "G1\r我的周报");
    const ShortcutEntry back = ShortcutEntry::fromHint(entries[0].hint());
    EXPECT_EQ(back.groupId, "G1");
    EXPECT_EQ(back.menuItem, "我的周报");

    ASSERT_TRUE(LoadGroupShortcuts(*data, "G1", false, entries));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].caption, "我的周报");
}

TEST_P(ShortcutEntries, UnreadableGroupsGiveNothing)
{
    // The list starts non-empty to show that a failed load clears it.
    QList<ShortcutEntry> entries { ShortcutEntry { "X", "x", "x" } };
    EXPECT_FALSE(LoadGroupShortcuts(*data, "Nope", true, entries));
    EXPECT_TRUE(entries.isEmpty());

    ASSERT_TRUE(data->ExecuteSQLScript("Insert Into [SetZendrikBase] "
                                       "([数据组],[描述],[主数据库],[辅助数据库]) "
                                       "Values ('G2','二组','Gone','GoneAssist')"));
    // A group that is registered but whose databases do not exist also fails and leaves the list
    // empty.
    EXPECT_FALSE(LoadGroupShortcuts(*data, "G2", true, entries));
    EXPECT_TRUE(entries.isEmpty());
}
