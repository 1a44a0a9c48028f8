#include "DemoFixture.h"

#include "common/db/SqlRoutines.h"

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

INSTANTIATE_TEST_SUITE_P(
    Engines, DemoGroupTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());
