/*
 * Tests which of G1's indicators ContestIndicatorTable lists and selects. Selection can be preset
 * from a scored indicator through the indicators its formula names, by a group column, or by a
 * condition whose value is bound. applyTo marks the chosen ContestDefinitions without writing to
 * TargetSet. The period helpers are checked against fixed dates.
 */
#include "ContestFixture.h"

#include "analysis/contest/ContestGeneration.h"
#include "analysis/contest/ContestSelection.h"
#include "core/groups/GroupTables.h"

using namespace zendrik;

namespace
{

class SelectionTest : public zendrik::testing::OnEachEngine<ContestTest>
{
protected:
    void SetUp() override
    {
        ContestTest::SetUp();
        if (IsSkipped())
            return;
        // Adds the group column that the update below sets to 1 for A and E'x.
        ASSERT_TRUE(AddIndicatorGroupColumn(*data, "G1", "班组考核"));
        // The formulas chain: C names [B] and B names [A]. D's class 104 keeps it off the list,
        // and the quote in E'x exercises the value binding.
        addIndicator(1, "A", 102, "[W3.U1.P]", "平均值", false);
        addIndicator(2, "B", 107, "[A]*2", {}, false);
        addIndicator(3, "C", 108, "[B]+1", {}, false);
        addIndicator(4, "D", 104, "", {}, false);
        addIndicator(5, "E'x", 101, "", {}, false);
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_TargetSet] Set [计分方法] = '排序' Where [序号] = 3");
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_TargetSet] Set [班组考核] = 1 Where [序号] In (1, 5)");
        notes->clear();
    }
    // Converts to std::vector so EXPECT_EQ can compare with a literal list.
    std::vector<int> selected(const ContestIndicatorTable &t)
    {
        const QList<int> s = t.selectedSeqs();
        return { s.begin(), s.end() };
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, SelectionTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(SelectionTest, SelectionStaysOutOfTargetSet)
{
    ContestIndicatorTable table;
    ASSERT_TRUE(table.load(*data, "G1"));
    // Classes 103 to 105 cannot be chosen.
    EXPECT_EQ(table.rowCount(), 4);
    // The scored C, then what it names, and what that names in turn.
    table.presetSelection();
    EXPECT_EQ(selected(table), std::vector<int>({ 1, 2, 3 }));

    table.selectOnlyGroup("班组考核");
    EXPECT_EQ(selected(table), std::vector<int>({ 1, 5 }));
    EXPECT_EQ(table.groupColumns(), QStringList({ "班组考核" }));
    // A condition: the value is bound, quotes and all, never spliced.
    table.selectOnlyGroup("无此组");
    // The outer quotes are dropped and the rest is matched literally. So E''x matches nothing,
    // while the next condition's E'x matches indicator 5.
    ASSERT_TRUE(table.selectWhere(*data, "指标名称", " like ", "'E''x'"));
    EXPECT_TRUE(selected(table).empty());
    ASSERT_TRUE(table.selectWhere(*data, "指标名称", " = ", "'E'x'"));
    EXPECT_EQ(selected(table), std::vector<int>({ 5 }));
    // C is the only class at 108 or above, so 5 stays from the last condition and the result
    // accumulates.
    ASSERT_TRUE(table.selectWhere(*data, "统计过程", " >= ", "108"));
    EXPECT_EQ(selected(table), std::vector<int>({ 3, 5 }));
    // A field that is not a column name is refused.
    EXPECT_FALSE(table.selectWhere(*data, "x) Or (1=1", " = ", "1"));

    QList<ContestDefinition> definitions;
    ASSERT_TRUE(LoadContestDefinitions(*data, "G1", definitions));
    table.applyTo(definitions);
    for (const ContestDefinition &d : definitions)
        EXPECT_EQ(d.selected, d.seq == 3 || d.seq == 5) << d.seq;
    // Selection lives only in the definitions. No TargetSet row gained 主要参数 = 1.
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase, "Select * From [G1_TargetSet] Where [主要参数] = 1"),
        0);
}

// On the 5th the default is the whole previous month, and on the 20th it runs from the month's
// start to that day's midnight. A valid period is at most one year and must have an end after its
// start.
TEST(ContestPeriod, DefaultAndLimits)
{
    const auto t = [](const char *text) {
        return QDateTime::fromString(QString::fromUtf8(text), "yyyy-MM-dd hh:mm");
    };
    QDateTime start, end;
    DefaultContestPeriod(t("2024-03-05 10:00"), start, end);
    EXPECT_EQ(start, t("2024-02-01 00:00"));
    EXPECT_EQ(end, t("2024-03-01 00:00"));
    DefaultContestPeriod(t("2024-03-20 10:00"), start, end);
    EXPECT_EQ(start, t("2024-03-01 00:00"));
    EXPECT_EQ(end, t("2024-03-20 00:00"));
    EXPECT_TRUE(IsContestPeriodValid(t("2024-01-01 00:00"), t("2025-01-01 00:00")));
    EXPECT_FALSE(IsContestPeriodValid(t("2024-01-01 00:00"), t("2025-01-01 00:01")));
    EXPECT_FALSE(IsContestPeriodValid(t("2024-01-01 00:00"), t("2024-01-01 00:00")));
}

} // namespace
