/*
 * Tests the contest scoring helpers. ScoreTeamValues turns one indicator's team values into scores
 * by method, and the checks are hand-worked tables. Report-name, filter and change-log helpers are
 * compared with exact strings. An engine-parameterised fixture runs ScoreAllIndicators and
 * ComputeContestScores on a cached ContestRowStore and checks that nothing reaches the table
 * before applyUpdates. It then saves a score report and rebuilds the summary rows from it.
 */
#include "ContestFixture.h"

#include "analysis/contest/ContestGeneration.h"
#include "analysis/contest/ContestScoring.h"
#include "analysis/contest/ScoreSummary.h"

using namespace zendrik;

namespace
{

using Values = QList<std::optional<double>>;
// Short name for a missing optional in the case tables.
constexpr std::nullopt_t none = std::nullopt;

// Builds an IndicatorScoring from its method word, default score, tolerance and a table of (rank
// or data value, score) pairs.
IndicatorScoring scoring(const char *method, std::optional<double> byDefault,
    std::optional<double> tolerance, QList<std::pair<double, std::optional<double>>> table)
{
    IndicatorScoring s;
    s.method = QString::fromUtf8(method);
    s.defaultScore = byDefault;
    s.tolerance = tolerance;
    s.table = table;
    return s;
}

// Checks sizes and presence first, so a missing score never gets dereferenced. Present scores must
// match to 1e-9.
void expectValues(const Values &actual, const Values &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < int(expected.size()); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(actual[i].has_value(), expected[i].has_value());
        if (expected[i]) {
            EXPECT_NEAR(*actual[i], *expected[i], 1e-9);
        }
    }
}

TEST(ScoreTeamValues, EachMethodOnTablesWorkedOutByHand)
{
    // Three-rank table used by several cases: rank 1 scores 9, rank 2 scores 6, rank 3 scores 3.
    const QList<std::pair<double, std::optional<double>>> ranks3 = { { 1, 9 }, { 2, 6 }, { 3, 3 } };
    struct Case {
        const char *name;
        IndicatorScoring scoring;
        Values values;
        Values scores;
        ScoringProblem problem;
    };
    // Rank case: 95 ranks 1 and gets 10, and 80 ranks 4 and gets 4. In the chain case all three 5s
    // tie at tolerance 0 and share (9 + 6 + 3) / 3 = 6. For {3, none, 1}, 3 ranks 1 and gets 9, 1
    // ranks 2 and gets 6, and the missing value gets the default 5 or, with no default, the last
    // rank's 3. A table lacking rank 3 leaves every score missing and reports IncompleteTable.
    for (const Case &c : std::vector<Case> {
             // 90 and 89.5 lie within the tolerance and share (8 + 6) / 2.
             { "rank ties inside the tolerance",
                 scoring("排序", none, 1, { { 1, 10 }, { 2, 8 }, { 3, 6 }, { 4, 4 } }),
                 { 90, 95, 80, 89.5 }, { 7, 10, 4, 7 }, ScoringProblem::None },
             { "rank chain of three", scoring("排序", none, 0, ranks3), { 5, 5, 5 }, { 6, 6, 6 },
                 ScoringProblem::None },
             // Without a tolerance equal values keep their roster order.
             { "rank without tolerance", scoring("排序", none, none, ranks3), { 5, 5, 1 },
                 { 9, 6, 3 }, ScoringProblem::None },
             { "rank missing value takes the default", scoring("排序", 5, none, ranks3),
                 { 3, none, 1 }, { 9, 5, 6 }, ScoringProblem::None },
             { "rank missing value without default takes the last rank",
                 scoring("排序", none, none, ranks3), { none, 3, 1 }, { 3, 9, 6 },
                 ScoringProblem::None },
             { "rank table without rank 3", scoring("排序", 5, none, { { 1, 9 }, { 2, 6 } }),
                 { 3, 2, 1 }, { none, none, none }, ScoringProblem::IncompleteTable },
             // Between 80 → 60 and 100 → 100 on a straight line, the ends beyond.
             { "data interpolates", scoring("数据", 7, none, { { 80, 60 }, { 100, 100 } }),
                 { 90, 120, 70, none, 80 }, { 80, 100, 60, 7, 60 }, ScoringProblem::None },
             { "data without a table", scoring("数据", 7, none, {}), { 90, none }, { none, 7 },
                 ScoringProblem::None },
             { "proportional", scoring("正比", 100, none, {}), { 10, 10, 40 }, { 50, 50, 200 },
                 ScoringProblem::None },
             { "inverse", scoring("反比", 100, none, {}), { 10, 10, 40 }, { 150, 150, 0 },
                 ScoringProblem::None },
             { "proportional counts a missing value as 0", scoring("正比", 100, none, {}),
                 { 10, none, 20 }, { 100, 0, 200 }, ScoringProblem::None },
             { "proportional without default", scoring("正比", none, none, {}), { 10, 20 },
                 { none, none }, ScoringProblem::None },
             { "proportional around 0", scoring("正比", 100, none, {}), { 0.1, -0.1, 0.2 },
                 { none, none, none }, ScoringProblem::AverageNearZero },
             { "manual", scoring("人工", 100, none, ranks3), { 1, 2, 3 }, { none, none, none },
                 ScoringProblem::None },
         }) {
        SCOPED_TRACE(c.name);
        // Copied because ScoreTeamValues overwrites the values with scores in place.
        Values values = c.values;
        // Data case: 90 → 60 + (90 - 80) × 40 / 20 = 80, 120 is held at 100, and 70 is held at 60.
        // Proportional with default 100 scores 100 × value / average: the average of 10, 10 and 40
        // is 20, giving 50, 50, 200. Inverse gives 100 × (2 - value / average) = 150, 150, 0. A
        // missing value counts as 0, so the average of 10, 0 and 20 is 10. Values averaging about
        // 0.067 give AverageNearZero, and 人工 leaves every score missing.
        EXPECT_EQ(ScoreTeamValues(c.scoring, values), c.problem);
        expectValues(values, c.scores);
    }
}

// A span from the first of a month to the first of the next is named by year and month alone.
// Otherwise the name shows both ends, with the year on the end only when it changes. IsWholeMonth
// accepts 02-29 20:00 to 03-31 20:00 but not a two-month span. The filter parts put the group
// first, split off year and month, and keep at most three words.
TEST(ScoreReportNames, DefaultNamesAndFilterParts)
{
    const auto t = [](const char *text) {
        return QDateTime::fromString(QString::fromUtf8(text), "yyyy-MM-dd hh:mm");
    };
    EXPECT_EQ(DefaultScoreReportName(t("2024-03-01 00:00"), t("2024-04-01 00:00"), "一组"),
        QStringLiteral("2024年03月一组指标计分报表"));
    EXPECT_EQ(DefaultScoreReportName(t("2024-03-01 08:00"), t("2024-03-02 08:00"), "一组"),
        QStringLiteral("2024年03月01日08:00至03月02日08:00一组指标计分报表"));
    EXPECT_EQ(DefaultScoreReportName(t("2024-12-31 00:00"), t("2025-01-02 00:00"), "一组"),
        QStringLiteral("2024年12月31日00:00至2025年01月02日00:00一组指标计分报表"));
    EXPECT_TRUE(IsWholeMonth(t("2024-02-29 20:00"), t("2024-03-31 20:00")));
    EXPECT_FALSE(IsWholeMonth(t("2024-03-01 00:00"), t("2024-05-01 00:00")));

    EXPECT_EQ(ScoreReportFilterParts(QStringLiteral(" 2024年03月 一组"), "一组"),
        QStringList({ "一组", "2024年", "03月" }));
    EXPECT_EQ(ScoreReportFilterParts(QStringLiteral("ab cd ef gh"), "一组"),
        QStringList({ "ab", "cd", "ef" }));
}

// R scores by rank with tolerance 1 from the table 9, 6, 3, P scores proportionally with default
// 10, and M is 人工. The team values make R's 5 and 4.5 tie within the tolerance, and P's 0.1, 0 and
// -0.1 average to 0.
class ScoringTest : public zendrik::testing::OnEachEngine<ContestTest>
{
protected:
    void SetUp() override
    {
        ContestTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(EnsureContestFields(*data, "G1"));
        addIndicator(1, "R", 107, "");
        addIndicator(2, "P", 107, "");
        addIndicator(3, "M", 101, "");
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_TargetSet] Set [计分方法] = '排序', [忽略数据差] = 1, [状态分析] = '2' "
            "Where [序号] = 1");
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_TargetSet] Set [计分方法] = '正比', [默认分数] = 10, [状态分析] = '1' "
            "Where [序号] = 2");
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_TargetSet] Set [计分方法] = '人工' "
            "Where [序号] = 3");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ScoreSet] ([指标名称],[排序],[分值]) Values "
            "('R',1,9),('R',2,6),('R',3,3)");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_Contest] ([开始时间],[结束时间],[序号],[指标名称],[甲],[乙],[丙]) "
            "Values ('2024-01-01 00:00:00','2024-01-02 00:00:00',1,'R',5,4.5,1),"
            "('2024-01-01 00:00:00','2024-01-02 00:00:00',2,'P',0.1,0,-0.1),"
            "('2024-01-01 00:00:00','2024-01-02 00:00:00',3,'M',1,2,3)");
        // Clears setup notes, so the one expected note is the only one.
        notes->clear();
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, ScoringTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(ScoringTest, ScoresWaitInACachedStoreUntilApplied)
{
    ContestRowStore store;
    // A cached store keeps its changes in memory until applyUpdates writes them.
    store.setCached(true);
    ASSERT_TRUE(store.load(*data, "G1", { 1, 2, 3, kScoreTotalSeq, kScorePercentSeq }, start, end));
    ScoreAllIndicators(*data, "G1", store);
    ComputeContestScores(*data, &store, "G1");
    // The average of P lies near 0: said, and P stays unscored.
    EXPECT_EQ(notes->texts(),
        QStringList { QStringLiteral("P：本组数据无法以正比、反比计分，请调整数据或计分方法！") });
    // R, P and M plus the score-total and percent rows.
    ASSERT_EQ(store.rows().size(), 5);
    const ContestRow &r = store.rows()[store.indexOf("R")];
    // 5 and 4.5 share ranks 1 and 2, so each gets (9 + 6) / 2 = 7.5, and 1 takes rank 3's score 3.
    EXPECT_EQ(r.value("甲分数"), 7.5);
    EXPECT_EQ(r.value("乙分数"), 7.5);
    EXPECT_EQ(r.value("丙分数"), 3.0);
    EXPECT_EQ(r.weight, 2.0);
    EXPECT_FALSE(store.rows()[store.indexOf("P")].value("甲分数"));
    EXPECT_FALSE(store.rows()[store.indexOf("M")].weight);
    // Nothing reached the table before the update.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_Contest]"), 3);
    EXPECT_TRUE(store.hasPendingRows());
    // Writes the cached rows. Only after this can contestRows see the summary.
    ASSERT_TRUE(store.applyUpdates());
    const auto rows = contestRows();
    EXPECT_EQ(rows.at("R").at("计分系数"), 2.0);
    // 7.5 × weight 2.
    EXPECT_EQ(rows.at(kScoreTotalName).at("甲分数"), 15.0);
    // F = (9 + 6 + 3) × 2 + 10 × 3 for P, whose weight stands though it has no scores;
    // P = (T + (F - S) / 3) × 300 / F.
    EXPECT_NEAR(*rows.at(kScorePercentName).at("丙分数"), (6 + (66.0 - 36) / 3) * 300 / 66, 1e-4);
}

TEST_P(ScoringTest, SavedReportGivesBackItsSummaryRows)
{
    ContestRowStore store;
    store.setCached(true);
    ASSERT_TRUE(store.load(*data, "G1", { 1, 2, 3, kScoreTotalSeq, kScorePercentSeq }, start, end));
    ScoreAllIndicators(*data, "G1", store);
    ComputeContestScores(*data, &store, "G1");
    const QStringList teams = { "甲", "乙", "丙" };
    // Returns the index of the row named 报表, adding one if it is not in the store.
    ContestRow &report = store.rows()[store.locateOrAppend("报表")];
    report.seq = kScoreReportSeq;
    report.start = start;
    report.end = end;
    // The remark records every seq the store holds, including both summary seqs, so the report can
    // be reopened with the same rows.
    report.remark = ContestSeqList(&store, true);
    // Copies the summary rows' team scores and weights into the report row before it is stored and
    // written.
    ReportFromSummaryRows(store, teams, report);
    store.put(report, true);
    ASSERT_TRUE(store.applyUpdates());
    EXPECT_EQ(report.remark, "1,2,3,9984,9985");

    ContestRowStore saved;
    // Loads the report by its seq alone, with an empty period.
    ASSERT_TRUE(saved.load(*data, "G1", { kScoreReportSeq }, {}, {}));
    ASSERT_EQ(saved.rows().size(), 1);
    const ContestRow reopened = saved.rows()[0];
    EXPECT_EQ(ParseSeqList(reopened.remark), QList<int>({ 1, 2, 3, 9984, 9985 }));

    // Summary rows wiped, then filled from the report: as they were.
    ContestRowStore again;
    again.setCached(true);
    // Reloads the same seqs the report listed, for the same period.
    ASSERT_TRUE(again.load(*data, "G1", ParseSeqList(reopened.remark), start, end));
    const ContestRow total = again.rows()[again.indexOf(kScoreTotalName)];
    const ContestRow percent = again.rows()[again.indexOf(kScorePercentName)];
    // Only the two summary rows have seqs above 9980. Clearing them proves the values below come
    // from the report.
    for (ContestRow &row : again.rows())
        if (row.seq > 9980) {
            row.values.clear();
            row.weight.reset();
        }
    SummaryRowsFromReport(reopened, again, teams);
    for (const QString &team : teams) {
        EXPECT_EQ(again.rows()[again.indexOf(kScoreTotalName)].value(team + "分数"),
            total.value(team + "分数"));
        EXPECT_EQ(again.rows()[again.indexOf(kScorePercentName)].value(team + "分数"),
            percent.value(team + "分数"));
    }
    EXPECT_EQ(again.rows()[again.indexOf(kScorePercentName)].weight, percent.weight);
}

// Each before-value is written as field/value, joined by "，". The 说明 part appears only when its
// text is non-empty, and "||" plus the last argument only when that is non-empty. With no pairs
// the 更改前 part is dropped.
TEST(ContestChangeLog, RemarkOfARowChangedByHand)
{
    EXPECT_EQ(ContestChangeLog({ { "甲", "12.5" } }, "复核", "张三", "A"),
        QStringLiteral("更改前：甲/12.5；说明：复核；更改人：张三||A"));
    EXPECT_EQ(ContestChangeLog({ { "甲", "" }, { "汇总", "3" } }, "", "张三", ""),
        QStringLiteral("更改前：甲/，汇总/3；更改人：张三"));
    EXPECT_EQ(
        ContestChangeLog({}, "只说明", "张三", ""), QStringLiteral("说明：只说明；更改人：张三"));
}

} // namespace
