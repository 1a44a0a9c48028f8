#include "DemoFixture.h"

#include "analysis/contest/ContestGeneration.h"
#include "analysis/contest/ContestRowStore.h"
#include "analysis/contest/ContestSelection.h"
#include "analysis/contest/ContestShortcut.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/ProgressSink.h"
#include "core/Lookups.h"
#include "core/groups/GroupTables.h"
#include "core/menus/ShortcutEntries.h"

using namespace zendrik;

TEST_P(DemoGroupTest, EveryTableTheWindowsShowHasRowsAfterGeneration)
{
    QStringList problems;
    EXPECT_TRUE(demo::GenerateDemoData(*data, "Demo", now, 2, problems))
        << problems.join('\n').toStdString();

    for (const int kind : { KindShiftList, KindTargetSet, KindScoreSet, KindChartSet, KindAssist,
             KindTarget, KindStateRecord, KindContest })
        EXPECT_GT(rows(kind), 0) << GroupTableKindWord(kind).toStdString();
    EXPECT_GT(rows(KindOverLimit, "[指标名称] <> '上次检索时间'"), 0);
    EXPECT_GT(rows(KindRunRecord, "[时长(h)] > 0"), 0);
    // Twelve-hour shifts over two days; the alarm fires on some of them.
    const int reportRows = rows(KindTarget, "[时段(h)] = 12");
    EXPECT_EQ(reportRows, 4);
    EXPECT_LT(rows(KindStateRecord), reportRows);
    // The four teams of the roster take their shifts in turn.
    EXPECT_EQ(rows(KindTarget, "[时段(h)] = 12 And [班组] In ('甲','乙','丙','丁')"), reportRows);
    EXPECT_TRUE(notes->entries.empty()) << notes->texts().join('\n').toStdString();

    // The demo plant's signals give the same results whichever engine keeps them.
    const struct {
        int kind;
        const char *value;
        const char *where;
        double expected;
    } results[] = {
        { KindTarget, "Sum([1号机组负荷])", "[时段(h)] = 12", 1680 },
        { KindTarget, "Sum([1号机主汽温度合格率])", "[时段(h)] = 12", 1.464 },
        { KindTarget, "Max([全厂负荷])", "[班组] = '乙'", 648.454 },
        { KindStateRecord, "Sum([统计值])", "[报警等级] = 1", 655.635 },
        { KindContest, "[甲]", "[指标名称] = '1号机平均负荷'", 519.364 },
        { KindContest, "[丁分数]", "[指标名称] = '1号机汽温合格率'", 8 },
        { KindContest, "[乙分数]", "[指标名称] = '分数汇总'", 10 },
        { KindContest, "[丙分数]", "[指标名称] = '百分制换算'", 128.571 },
        { KindOverLimit, "Count(*)", "[指标名称] = '1号机主汽温度超限'", 20 },
        { KindOverLimit, "Sum([时长(h)])", "[指标名称] = '1号机烟气含氧量超限'", 10.753 },
        { KindOverLimit, "Max([极值])", "[指标名称] = '1号机主汽温度超限'", 546.87 },
        { KindRunRecord, "Count(*)", "[时长(h)] > 0", 4 },
        { KindRunRecord, "Sum([时长(h)])", "[时长(h)] > 0", 36 },
    };
    for (const auto &r : results)
        EXPECT_EQ(
            number(r.kind, QString::fromUtf8(r.value), QString::fromUtf8(r.where)), r.expected)
            << r.value << " Where " << r.where;

    // A second run makes nothing twice.
    const int alarms = rows(KindStateRecord), ledger = rows(KindOverLimit);
    EXPECT_TRUE(demo::GenerateDemoData(*data, "Demo", now, 2, problems));
    EXPECT_EQ(rows(KindTarget, "[时段(h)] = 12"), reportRows);
    EXPECT_EQ(rows(KindStateRecord), alarms);
    EXPECT_EQ(rows(KindOverLimit), ledger);
}

TEST_P(DemoGroupTest, IndicatorsAreStoredAsTheEditorStoresThem)
{
    // Booleans as 0/1, never as words; every class a window shows is there.
    EXPECT_EQ(rows(KindTargetSet, "[主要参数] Not In (0, 1)"), 0);
    EXPECT_GT(rows(KindTargetSet, "[主要参数] = 1"), 0);
    EXPECT_GT(rows(KindTargetSet, "[主要参数] = 0"), 0);
    for (const int cls : { 0, 1, 2, 6, 7, 102, 202, 212, 226, 227 })
        EXPECT_GT(rows(KindTargetSet, QString("[统计过程] = %1").arg(cls)), 0) << cls;
    EXPECT_GT(rows(KindTargetSet, "[状态分析] Is Not Null"), 0);
    EXPECT_GT(rows(KindTargetSet, "[条件计算] Is Not Null"), 0);
}

TEST_P(DemoGroupTest, ItsShortcutIsInTheMenuAndShowsYesterdaysMainIndicators)
{
    // The shortcut editor offers the group, and the main window's "快捷查询" lists the entry.
    EXPECT_EQ(IndicatorGroupColumns(*data, "Demo"), QStringList({ "主要指标" }));
    QList<ShortcutEntry> entries;
    ASSERT_TRUE(LoadGroupShortcuts(*data, "Demo", true, entries));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].caption, QStringLiteral("{演示数据组}.昨日主要指标"));

    // Clicked at 10:30: the plant day that ended at 08:00.
    ShortcutDefinition shortcut;
    ASSERT_TRUE(ReadShortcutDefinition(*data, "Demo", entries[0].menuItem, shortcut));
    QDateTime start, end;
    ASSERT_TRUE(ComputeShortcutPeriod(shortcut, 0, GetServerTime(*data, true), start, end));
    EXPECT_EQ(start, at("2024-03-09 08:00:00"));
    EXPECT_EQ(end, at("2024-03-10 08:00:00"));

    // Its group ticks both competition indicators; their rows hold the two teams of that day
    // (甲 by day, 乙 by night in the two-day cycle) and nothing for the two off duty.
    ContestIndicatorTable indicators;
    ASSERT_TRUE(indicators.load(*data, "Demo"));
    indicators.selectOnlyGroup(shortcut.indicatorGroup);
    indicators.addReferencedIndicators();
    EXPECT_EQ(indicators.selectedSeqs(), QList<int>({ 50, 51 }));
    QList<ContestDefinition> definitions;
    ASSERT_TRUE(LoadContestDefinitions(*data, "Demo", definitions));
    indicators.applyTo(definitions);
    ContestRunOptions options;
    options.group = "Demo";
    options.start = start;
    options.end = end;
    options.interval102 = 60;
    SilentProgress progress;
    ASSERT_TRUE(GenerateContestData(*data, definitions, options, progress));
    ContestRowStore shown;
    ASSERT_TRUE(shown.load(*data, "Demo", indicators.selectedSeqs(), start, end));
    ASSERT_EQ(shown.rows().size(), 2);
    for (const ContestRow &r : shown.rows()) {
        const auto on
            = [&r](const char *team) { return r.value(QString::fromUtf8(team)).has_value(); };
        EXPECT_TRUE(on("甲") && on("乙") && on("汇总")) << r.name.toStdString();
        EXPECT_FALSE(on("丙") || on("丁")) << r.name.toStdString();
    }
    EXPECT_TRUE(notes->entries.empty()) << notes->texts().join('\n').toStdString();
}

TEST_P(DemoGroupTest, MakingTheDemoAgainKeepsTheGroupAndShortcutAsTheUserLeftThem)
{
    // A user moved an indicator out of the group and renamed the shortcut.
    exec("Demo", GroupColumnMainDatabase,
        "Update [Demo_TargetSet] Set [主要指标] = 0 Where [序号] = 12");
    exec("Demo", GroupColumnMainDatabase, "Update [Demo_MenuSet] Set [菜单项] = '昨日'");
    QString error;
    ASSERT_TRUE(demo::MakeDemoDefinitions(*data, "Demo", error)) << error.toStdString();
    EXPECT_EQ(IndicatorGroupColumns(*data, "Demo"), QStringList({ "主要指标" }));
    EXPECT_EQ(rows(KindTargetSet, "[主要指标] = 1"), 5);
    EXPECT_EQ(rows(KindMenuSet), 1);
    EXPECT_EQ(rows(KindMenuSet, "[菜单项] = '昨日'"), 1);
    EXPECT_TRUE(notes->entries.empty()) << notes->texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Engines, DemoGroupTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());
