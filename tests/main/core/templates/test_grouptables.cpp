/*
 * Tests how a data group's tables are named, built from the stored SQL templates, extended with
 * columns and protected by their keys and checks, on each database engine. The fixture's makeGroup
 * creates the main and assist databases from templates, registers G1 in SetZendrikBase and calls
 * CreateGroupTables. The helpers then read column names, run SQL against one database, count the
 * group's tables and look up index names. Expected column names pass through StoredNames for the
 * current engine. Failures are also checked through the notes the code under test records.
 */
#include "support/ConfigDatabaseFixture.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "core/groups/GroupTables.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

class GroupTablesTest : public zendrik::testing::OnEachEngine<ConfigDatabaseTest>
{
protected:
    // Group G1 with its two databases, made from the stored templates.
    void makeGroup()
    {
        for (const char *db : { "ZMain", "ZAssist" }) {
            // Each database is first created and then set up by its stored template. Both must run
            // before CreateGroupTables can place tables in them.
            ASSERT_TRUE(RunDatabaseCode(*data, "CreateDataBase", db, {}));
            ASSERT_TRUE(RunDatabaseCode(*data, "SetDataBase", db, {}));
        }
        ASSERT_TRUE(data->ExecuteSQLScript(
            "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库]) "
            "Values ('G1','一组','ZMain','ZAssist')"));
        ASSERT_TRUE(CreateGroupTables(*data, "G1", "ZMain", "ZAssist"))
            << notes->texts().join("\n").toStdString();
    }
    QStringList columns(int kind)
    {
        QStringList names;
        // Reads the column names of the given table kind of G1 through the configuration
        // connection, recording a test failure if they cannot be read.
        EXPECT_TRUE(GetTableFieldNames(*data, "G1", kind, names));
        return names;
    }
    QStringList stored(const QStringList &names) const
    {
        // Maps the expected names through StoredNames for the current engine, so they compare
        // equal to the names the engine reports.
        return zendrik::testing::StoredNames(engine(), names);
    }
    bool exec(const char *database, const QString &sql)
    {
        // Opens its own connection to the named database, so the SQL runs outside the
        // configuration connection.
        DbConnection c(connectionTo(database));
        return ExecuteSQL(c, sql);
    }
    // How many of the group's tables the database holds.
    int tablesIn(const char *database, const QString &group = "G1")
    {
        int count = 0;
        QStringList names;
        // GetTableFieldNames returns a bool, which is added as 0 or 1, so the count is the number
        // of table kinds whose table can be read in that database.
        for (int kind = 0; kind < kGroupTableKindCount; ++kind)
            count += zendrik::GetTableFieldNames(
                connectionTo(database), GroupTableName(group, kind), names);
        return count;
    }
    bool indexExists(const char *database, const QString &index)
    {
        // SQLite lists indexes in sqlite_master. Otherwise pg_indexes in the current schema is
        // searched with the name lowered, so the mixed-case names given here match lowercase
        // stored names.
        const QString sql = engine() == zendrik::testing::kSQLite
            ? "Select name From sqlite_master Where type = 'index' And name = ?"
            : "Select indexname From pg_indexes Where schemaname = current_schema() "
              "And indexname = lower(?)";
        return QueryRecordCount(connectionTo(database), sql, { index }) == 1;
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, GroupTablesTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

} // namespace

TEST(GroupTableName, NamesTablesOfValidGroupsOnly)
{
    // Valid names come back bracketed as "[group_kindname]", with the group kept in its given
    // case.
    EXPECT_EQ(GroupTableName("G1", KindTarget), "[G1_Target]");
    EXPECT_EQ(GroupTableName("G1", KindAssist), "[G1_Assist]");
    EXPECT_EQ(GroupTableName("g2", KindRunRecord), "[g2_RunRecord]");
    // An underscore, bracket or non-ASCII character in the group, an empty group, or a kind
    // outside 0 to 10 all give an empty name.
    for (const auto &[group, kind] : std::vector<std::pair<QString, int>> {
             { "G_1", 0 }, { "", 0 }, { "G1]", 0 }, { "组", 0 }, { "G1", 11 }, { "G1", -1 } })
        EXPECT_EQ(GroupTableName(group, kind), "") << group.toStdString() << " " << kind;
}

TEST_P(GroupTablesTest, CreatesTheElevenTablesInTheirDatabases)
{
    makeGroup();
    // Every new table has exactly its fixed columns, in order.
    for (int kind = 0; kind < kGroupTableKindCount; ++kind)
        EXPECT_EQ(columns(kind), stored(GroupTableFixedColumns(kind))) << kind;
    // One table kind lives in the assist database and the other ten in the main database.
    EXPECT_EQ(tablesIn("ZAssist"), 1);
    EXPECT_EQ(tablesIn("ZMain"), 10);
    // The stored Target template starts with a USE statement on the :BaseName: token, followed by
    // CRLF.
    EXPECT_EQ(GetCreateCode(*data, "Target").left(20), "USE [:BaseName:];\r\nC");
    // The unique keys keep their names.
    for (const auto &[database, index] : std::vector<std::pair<const char *, QString>> {
             { "ZMain", "IX_G1_TargetSet" }, { "ZMain", "IX_G1_ChartSet" },
             { "ZMain", "PK_G1_Target" }, { "ZMain", "PK_G1_StateRecord" },
             { "ZMain", "PK_G1_OverLimit" }, { "ZMain", "PK_G1_RunRecord" } })
        EXPECT_TRUE(indexExists(database, index)) << index.toStdString();

    // A second creation finds every table there, changes nothing and says so in its report.
    GroupBuildReport again;
    // The report lists every kind as existing, created and failed stay empty, and no note is
    // raised.
    EXPECT_TRUE(CreateGroupTables(*data, "G1", "ZMain", "ZAssist", &again));
    EXPECT_EQ(again.existing.size(), kGroupTableKindCount);
    EXPECT_TRUE(again.created.isEmpty());
    EXPECT_TRUE(again.failed.isEmpty());
    EXPECT_TRUE(notes->entries.empty());

    // A database that cannot take its table: the others are made, one message says what failed.
    notes->clear();
    // NoAssist was never created, so only the assist table fails. Its note names G2_Assist
    // followed by a full-width colon and does not mention the tables that were made.
    EXPECT_FALSE(CreateGroupTables(*data, "G2", "ZMain", "NoAssist"));
    ASSERT_EQ(notes->entries.size(), 1u);
    EXPECT_TRUE(notes->entries[0].text.contains("G2_Assist："))
        << notes->texts().join('|').toStdString();
    EXPECT_FALSE(notes->entries[0].text.contains("G2_Target"));
    // The ten main-database tables of G2 are still created, beside G1's tables in the same
    // database.
    EXPECT_EQ(tablesIn("ZMain", "G2"), kGroupTableKindCount - 1);
}

TEST_P(GroupTablesTest, GrowsReportTeamAndIndicatorGroupColumns)
{
    makeGroup();
    // Names repeated in the list, or already present, are skipped without regard to case. "LOAD"
    // adds nothing because "Load" exists, and the first spelling and order are kept.
    ASSERT_TRUE(AddMissingRealColumns(*data, "G1", KindTarget, { "负荷", "Load", "负荷" }));
    ASSERT_TRUE(AddMissingRealColumns(*data, "G1", KindTarget, { "LOAD", "效率" }));
    EXPECT_EQ(columns(KindTarget),
        stored(GroupTableFixedColumns(KindTarget) + QStringList { "负荷", "Load", "效率" }));

    ASSERT_TRUE(AddRealColumn(*data, "G1", KindAssist, "P1"));
    // TM_TAG clashes with the existing tm_tag column regardless of case, and a name holding a
    // bracket is refused. Each refusal raises one of the two notes counted below.
    EXPECT_FALSE(AddRealColumn(*data, "G1", KindAssist, "TM_TAG"));
    EXPECT_FALSE(AddRealColumn(*data, "G1", KindAssist, "x]; Drop Table [G1_Assist"));
    EXPECT_EQ(
        columns(KindAssist), stored(GroupTableFixedColumns(KindAssist) + QStringList { "P1" }));
    EXPECT_EQ(notes->entries.size(), 2u);

    // A team adds the team column and a second column named after it with 分数. Adding the same team
    // again succeeds and changes nothing, and 汇总 is refused.
    ASSERT_TRUE(AddTeamColumns(*data, "G1", "甲"));
    ASSERT_TRUE(AddTeamColumns(*data, "G1", "甲"));
    EXPECT_FALSE(AddTeamColumns(*data, "G1", "汇总"));
    EXPECT_EQ(columns(KindContest),
        stored(GroupTableFixedColumns(KindContest) + QStringList { "甲", "甲分数" }));

    ASSERT_TRUE(AddIndicatorGroupColumn(*data, "G1", "主要指标"));
    ASSERT_TRUE(AddIndicatorGroupColumn(*data, "G1", "Pumps"));
    // PUMPS duplicates Pumps regardless of case, and 指标名称 is an existing fixed column, so both are
    // refused.
    EXPECT_FALSE(AddIndicatorGroupColumn(*data, "G1", "PUMPS"));
    EXPECT_FALSE(AddIndicatorGroupColumn(*data, "G1", "指标名称"));
    EXPECT_EQ(IndicatorGroupColumns(*data, "G1"), stored({ "主要指标", "Pumps" }));
    // A row is written that uses the Pumps column before any column is dropped.
    EXPECT_TRUE(exec("ZMain",
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[Pumps]) "
        "Values (1,'公用',0,'P1',1)"));
    // Dropping fails for 备注, which is not in the group's indicator-group column list.
    EXPECT_FALSE(DropIndicatorGroupColumn(*data, "G1", "备注"));
    ASSERT_TRUE(DropIndicatorGroupColumn(*data, "G1", "主要指标"));
    EXPECT_EQ(IndicatorGroupColumns(*data, "G1"), stored({ "Pumps" }));
}

TEST_P(GroupTablesTest, TablesKeepTheirKeysAndChecks)
{
    makeGroup();
    struct Case {
        const char *sql;
        bool ok;
    };
    // The inserts run in order against one set of tables, so a refused row usually repeats a key
    // of an earlier accepted one. For example, the third Target insert repeats start time and 24 h
    // and is refused, while the same time with -90 is accepted.
    const std::vector<Case> cases {
        { "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values "
          "(9980,'数据报表',2,'Load1')",
            true },
        { "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values "
          "(9981,'数据报表',2,'X')",
            false },
        { "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values "
          "(-1,'数据报表',2,'Y')",
            false },
        { "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values "
          "(1,'数据报表',2,'LOAD1')",
            false },
        { "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values "
          "(2,'指标竞赛',102,'Load1')",
            true },
        { "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values ('2024-01-01 00:00:00', 24)",
            true },
        { "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values ('2024-01-01 00:00:00', -90)",
            true },
        { "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values ('2024-01-01 00:00:00', 24)",
            false },
        { "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段]) Values ('a','g','月')", true },
        { "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段]) Values ('b','g','168')", true },
        { "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段]) Values ('c','g','年')", false },
        { "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段]) Values ('A','g','周')", false },
        { "Insert Into [G1_ChartSet] ([类型],[标识],[Y指标]) Values ('列趋势','L','Load1')", true },
        { "Insert Into [G1_ChartSet] ([类型],[标识],[Y指标]) Values ('列趋势','L','Load2')",
            false },
        { "Insert Into [G1_ChartSet] ([类型],[标识],[Y指标],[公用],[创建者]) Values "
          "('列趋势','L','x',1,'{u}')",
            true },
        { "Insert Into [G1_ChartSet] ([类型],[标识],[Y指标],[公用],[创建者]) Values "
          "('列趋势','L','x',1,'{U}')",
            false },
        { "Insert Into [G1_ChartSet] ([类型],[标识],[Y指标]) Values ('饼图','P','x')", false },
        { "Insert Into [G1_StateRecord] ([开始时间],[时段(h)],[指标名称]) Values ('2024-01-01 "
          "00:00:00',8,'a')",
            true },
        { "Insert Into [G1_StateRecord] ([开始时间],[时段(h)],[指标名称]) Values ('2024-01-01 "
          "00:00:00',8,'A')",
            false },
        { "Insert Into [G1_OverLimit] ([指标名称],[开始时间]) Values ('a','2024-01-01 00:00:00')",
            true },
        { "Insert Into [G1_OverLimit] ([指标名称],[开始时间]) Values ('a','2024-01-01 00:00:00')",
            false },
        { "Insert Into [G1_RunRecord] ([指标名称],[开始时间]) Values ('a','2024-01-01 00:00:00')",
            true },
        { "Insert Into [G1_RunRecord] ([指标名称],[开始时间]) Values ('a','2024-01-01 00:00:00')",
            false },
        { "Insert Into [G1_ShiftList] ([班组],[班次],[开始时间],[结束时间]) Values "
          "('甲','夜','2024-01-01 00:00:00','2024-01-01 08:00:00')",
            true },
        { "Insert Into [G1_ShiftList] ([班组],[班次],[开始时间],[结束时间]) Values "
          "('乙','夜','2024-01-01 00:00:00','2024-01-01 08:00:00')",
            false },
        { "Insert Into [G1_ScoreSet] ([指标名称],[分值]) Values ('a',NULL)", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(exec("ZMain", c.sql), c.ok) << c.sql;
    // Assist rows share the tm_tag key, so the same time with another Team value is refused.
    EXPECT_TRUE(exec(
        "ZAssist", "Insert Into [G1_Assist] ([tm_tag],[Team]) Values ('2024-01-01 00:00:00',0)"));
    EXPECT_FALSE(exec(
        "ZAssist", "Insert Into [G1_Assist] ([tm_tag],[Team]) Values ('2024-01-01 00:00:00',1)"));
}

TEST_P(GroupTablesTest, BadNamesCreateNothing)
{
    // The databases are created but not set up. No group table may appear in them.
    for (const char *db : { "ZMain", "ZAssist" })
        ASSERT_TRUE(RunDatabaseCode(*data, "CreateDataBase", db, {}));
    struct Case {
        const char *group;
        const char *main;
        const char *assist;
    };
    // Each case has one bad name: a hyphen in the group, or a bracket, quote or newline in a
    // database name. Each must fail with one note.
    for (const auto &c :
        std::vector<Case> { { "G-1", "ZMain", "ZAssist" }, { "G1", "ZMain", "Z]Assist" },
            { "G1", "Z'Main", "ZAssist" }, { "G1", "ZMain\n", "ZAssist" } }) {
        notes->clear();
        EXPECT_FALSE(CreateGroupTables(*data, c.group, c.main, c.assist))
            << c.group << c.main << c.assist;
        EXPECT_EQ(notes->entries.size(), 1u);
    }
    EXPECT_EQ(tablesIn("ZMain"), 0);
    EXPECT_EQ(tablesIn("ZAssist"), 0);

    notes->clear();
    // A database name that climbs out of the folder, an unknown template, and creating ZMain again
    // after it was already created here all fail, each with its own note.
    EXPECT_FALSE(RunDatabaseCode(*data, "CreateDataBase", "../Escape", {}));
    EXPECT_FALSE(RunCreateCode(*data, "NoSuchTemplate", "ZMain", "G1_X"));
    EXPECT_FALSE(RunDatabaseCode(*data, "CreateDataBase", "ZMain", {}));
    EXPECT_EQ(notes->entries.size(), 3u);
    // The refused name must not leave an Escape.sqlite file above the test folder.
    EXPECT_FALSE(QDir(dir.path() + "/..").exists("Escape.sqlite"));
}
