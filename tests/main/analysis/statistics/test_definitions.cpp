/*
 * Checks that report indicators and contest definitions read from G1_TargetSet fill their
 * StatisticDefinition from the same columns, on each engine. addFull writes a row with a formula,
 * method, condition and every limit set to a different number, and addBare writes one with only
 * order, use, process and name. numbers() lists the seven limits in a fixed order so a whole row
 * compares at once.
 */
#include "StatisticsFixture.h"

#include "analysis/contest/ContestGeneration.h"
#include "analysis/generation/ReportGeneration.h"
#include "core/Lookups.h"

using namespace zendrik;

namespace
{

class DefinitionsTest : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped())
            return;
        makeGroup("G1", "一组");
    }
    // Every limit distinct, so that a value read from the wrong column shows.
    void addFull(int order, const char *use, int cls, const char *name)
    {
        // Divisor through condition maximum get 2 to 8, the same order numbers() lists them in.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[指标计算],[统计方法],"
            "[统计参数],[低超标值],[高超标值],[取值下限],[取值上限],[条件计算],[条件下限],"
            "[条件上限]) Values (?,?,?,?,'[W3.U1.A]','最大值',2,3,4,5,6,'[W3.U1.B]',7,8)",
            { order, use, cls, name });
    }
    void addBare(int order, const char *use, int cls, const char *name)
    {
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values (?,?,?,?)",
            { order, use, cls, name });
    }
    static std::vector<std::optional<double>> numbers(const StatisticDefinition &d)
    {
        return { d.divisor, d.low, d.high, d.validMin, d.validMax, d.conditionMin, d.conditionMax };
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, DefinitionsTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(DefinitionsTest, ReportAndCompetitionReadTheSameStatisticColumns)
{
    // 数据报表 rows with process 2 load as report indicators and 指标竞赛 rows with 102 as contest
    // definitions; the full row of each kind is expected at index 0.
    addFull(1, "数据报表", 2, "R");
    addBare(2, "数据报表", 2, "R0");
    addFull(3, "指标竞赛", 102, "C");
    addBare(4, "指标竞赛", 102, "C0");
    QList<ReportIndicator> report;
    ASSERT_TRUE(LoadReportIndicators(*data, "G1", report));
    QList<ContestDefinition> contest;
    ASSERT_TRUE(LoadContestDefinitions(*data, "G1", contest));
    ASSERT_EQ(report.size(), 2);
    ASSERT_EQ(contest.size(), 2);

    const std::vector<std::optional<double>> full { 2, 3, 4, 5, 6, 7, 8 };
    const std::vector<std::optional<double>> none(7);
    for (const StatisticDefinition *d : { &report[0].statistic, &contest[0].statistic }) {
        EXPECT_EQ(d->formula, "[W3.U1.A]");
        EXPECT_EQ(d->method, "最大值");
        EXPECT_EQ(d->condition, "[W3.U1.B]");
        EXPECT_EQ(numbers(*d), full);
    }
    for (const StatisticDefinition *d : { &report[1].statistic, &contest[1].statistic }) {
        EXPECT_TRUE(d->formula.isEmpty());
        EXPECT_TRUE(d->condition.isEmpty());
        // A limit left NULL in the table loads as an empty optional, not as zero.
        EXPECT_EQ(numbers(*d), none); // NULL is no limit, not 0
    }
}

} // namespace
