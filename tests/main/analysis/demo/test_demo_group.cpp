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

INSTANTIATE_TEST_SUITE_P(
    Engines, DemoGroupTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());
