/*
 * Checks the score-total and percent rows that ComputeContestScores adds to group G1's contest
 * table, on every database engine. The fixture stores one weighted indicator K with team scores
 * 10, 6 and 3, and one indicator U whose weight is NULL, plus a three-rank score table for K.
 * summarise loads both indicator rows and the two summary seqs for the fixture's period and then
 * computes. The tests vary the scoring method, hand edits and missing inputs, and read back the
 * rows the computation wrote.
 */
#include "ContestFixture.h"

#include "analysis/contest/ContestGeneration.h"
#include "analysis/contest/ScoreSummary.h"

using namespace zendrik;

namespace
{

class ScoreTest : public zendrik::testing::OnEachEngine<ContestTest>
{
protected:
    void SetUp() override
    {
        ContestTest::SetUp();
        if (IsSkipped())
            return;
        // Runs before the inserts below, which name the weight and team score columns.
        ASSERT_TRUE(EnsureContestFields(*data, "G1"));
        // One scored indicator (weight 1, scores 10, 6, 3), one without a weight.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_Contest] ([开始时间],[结束时间],[序号],[指标名称],[计分系数],"
            "[甲分数],[乙分数],[丙分数]) Values "
            "('2024-01-01 00:00:00','2024-01-02 00:00:00',1,'K',1,10,6,3),"
            "('2024-01-01 00:00:00','2024-01-02 00:00:00',2,'U',NULL,100,100,100)");
        // Both indicators get a TargetSet row, so the tests' updates by 序号 have a row to change.
        addIndicator(1, "K", 107, "");
        addIndicator(2, "U", 107, "");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ScoreSet] ([指标名称],[排序],[分值]) Values "
            "('K',1,10),('K',2,6),('K',3,3)");
        // Clears the notes the setup produced, so a test sees only its own notes, such as
        // kShiftListError.
        notes->clear();
    }
    void summarise()
    {
        ContestRowStore store;
        // The store holds both indicator rows and both summary seqs, so the computation can find
        // or add the two summary rows.
        ASSERT_TRUE(
            store.load(*data, "G1", { 1, 2, kScoreTotalSeq, kScorePercentSeq }, start, end));
        ComputeContestScores(*data, &store, "G1");
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, ScoreTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

// Checks only the first expected.size() team columns. A missing value must stay missing, and a
// present one must match to 1e-3.
void expectScores(
    const ContestTest::Row &row, const std::vector<std::optional<double>> &expected, double weight)
{
    const char *columns[] = { "甲分数", "乙分数", "丙分数" };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(columns[i]);
        const std::optional<double> v = row.at(QString::fromUtf8(columns[i]));
        ASSERT_EQ(v.has_value(), expected[i].has_value());
        if (v) {
            EXPECT_NEAR(*v, *expected[i], 1e-3);
        }
    }
    // On the summary rows the weight column holds a total: S (19 = 10 + 6 + 3) on the score-total
    // row and F on the percent row.
    EXPECT_NEAR(*row.at("计分系数"), weight, 1e-4);
}

TEST_P(ScoreTest, SummaryRowsForEachScoringMethod)
{
    // One scoring setup for indicator 1, with the F and percent scores expected for it.
    struct Case {
        const char *method;
        const char *state; // 状态分析
        double standard; // F
        std::vector<std::optional<double>> percent;
    };
    // T = 10, 6, 3 and S = 19; P = (T + (F - S) / 3) × 300 / F.
    for (const Case &c : std::vector<Case> {
             { "人工", "", 30, { 136.667, 96.667, 66.667 } },
             { "正比", "0.5*[x]", 15, { 173.333, 93.333, 33.333 } },
             { "反比", "abc", 30, { 136.667, 96.667, 66.667 } },
             { "排序", "", 19, { 157.895, 94.737, 47.368 } },
             { "数据", "2", 60, { 118.333, 98.333, 83.333 } },
             { "", "", 0, { {}, {}, {} } },
         }) {
        SCOPED_TRACE(c.method);
        // Only indicator 1's method and 状态分析 change from case to case. Its default score is reset
        // to 10 each time.
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_TargetSet] Set [计分方法] = ?, [默认分数] = 10, [状态分析] = ? "
            "Where [序号] = 1",
            { QString::fromUtf8(c.method), QString::fromUtf8(c.state) });
        // U is given a default of 1000 on every pass. Because its weight is NULL it must stay out
        // of F, and no expected F includes it.
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_TargetSet] Set [计分方法] = '人工', [默认分数] = 1000 Where [序号] = 2");
        summarise();
        const auto rows = contestRows();
        // Two indicator rows plus the score-total and percent rows.
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows.at(kScoreTotalName).at("序号"), double(kScoreTotalSeq));
        expectScores(rows.at(kScoreTotalName), { 10.0, 6.0, 3.0 }, 19);
        EXPECT_EQ(rows.at(kScorePercentName).at("序号"), double(kScorePercentSeq));
        expectScores(rows.at(kScorePercentName), c.percent, c.standard);
    }
}

TEST_P(ScoreTest, WeightsAndRowsChangedByHandCount)
{
    // The stored weight 2 and the edited 甲 score 12 feed the summary directly. Total = 2 × (12, 6,
    // 3) = 24, 12, 6, so S = 42. Then 甲's percent = (24 + (30 - 42) / 3) × 300 / 30 = 20 × 10 =
    // 200.
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_Contest] Set [计分系数] = 2, [甲分数] = 12, [备注] = '手改' Where [序号] = 1");
    // Has no Where clause, so both indicators become 人工 with default 10.
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_TargetSet] Set [计分方法] = '人工', [默认分数] = 10");
    summarise();
    auto rows = contestRows();
    // Weighted: 24, 12, 6; the edited row keeps its remark.
    expectScores(rows.at(kScoreTotalName), { 24.0, 12.0, 6.0 }, 42);
    // F = 10 × 3 from the scored row alone: the row without a weight is not scored.
    expectScores(rows.at(kScorePercentName), { 200.0, 80.0, 20.0 }, 30);
    QStringList remarks;
    contestRows(&remarks);
    EXPECT_TRUE(remarks.contains(QStringLiteral("手改")));
}

TEST_P(ScoreTest, NothingWithoutAScoredRowOrATeam)
{
    // With no weighted row nothing is scored, and only the two indicator rows remain.
    exec("G1", GroupColumnMainDatabase, "Update [G1_Contest] Set [计分系数] = NULL");
    summarise();
    EXPECT_EQ(contestRows().size(), 2u);

    exec("G1", GroupColumnMainDatabase, "Update [G1_Contest] Set [计分系数] = 1");
    // Renumbering shift list entry 3 to 7 also stops the summary and leaves the kShiftListError
    // note.
    exec("G1", GroupColumnMainDatabase, "Update [G1_ShiftList] Set [序号] = 7 Where [序号] = 3");
    summarise();
    EXPECT_EQ(contestRows().size(), 2u);
    EXPECT_TRUE(notes->texts().contains(kShiftListError));
    // Calls the computation with a null store. The test checks nothing about the outcome except
    // that the call returns.
    ComputeContestScores(*data, nullptr, "G1");
}

} // namespace
