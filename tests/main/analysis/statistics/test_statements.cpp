/*
 * Checks report-period arithmetic and the three ways a report indicator gets its period values: a
 * statement on the group's target table, a statement on the sampled assist table, and a copy of
 * another group's indicator. The fixture fills group G1 with three complete 8-hour target rows, a
 * running row at 16:00 and two hours of minute samples. Each computing call fills a PeriodValues
 * list, which valuesOf and startsOf flatten so it can be compared. A failing call must return
 * false and leave the tables unchanged. It must also leave exactly one note, unless the session is
 * unattended.
 */
#include "StatisticsFixture.h"

#include "common/db/Dialect.h"

#include "analysis/generation/ReportPeriods.h"
#include "analysis/generation/StatementStatistics.h"
#include "core/Lookups.h"

#include <vector>

using namespace zendrik;

namespace
{

// Values come in period order; an empty optional stands for a period without a value.
std::vector<std::optional<double>> valuesOf(const PeriodValues &periods)
{
    std::vector<std::optional<double>> v;
    for (const PeriodValue &p : periods)
        v.push_back(p.value);
    return v;
}

// A period whose start is invalid is shown as "skip", so a skipped period keeps its place in the
// list.
QStringList startsOf(const PeriodValues &periods)
{
    QStringList s;
    for (const PeriodValue &p : periods)
        s << (p.start.isValid() ? p.start.toString("MM-dd hh:mm") : QStringLiteral("skip"));
    return s;
}

TEST(ReportPeriods, CountsPeriodsOfAStretch)
{
    const QDateTime s(QDate(2024, 1, 1), QTime(0, 0));
    // Each case is a stretch of `seconds` from s, cut into periods of `span` hours: `periods` is
    // what ReportPeriodCount gives and `through` is the size of ReportPeriodListThrough.
    struct Case {
        qint64 seconds;
        int span;
        int periods;
        int through;
    };
    // Through counts the grid starts from s up to and including the end. For 10:20 with span 8
    // these are 00:00 and 08:00. An end exactly two days on gives three, an end equal to s gives
    // one, and an end before s gives none.
    for (const Case &c : std::vector<Case> {
             { 86400, 24, 1, 2 }, // exactly one span
             { 86400 + 360, 24, 2, 2 }, // a running period of 6 minutes
             { 86400 + 240, 24, 1, 2 }, // 4 minutes are too short for a period
             { 2 * 86400, 24, 2, 3 }, // the end lies on the grid
             { 10 * 3600 + 1200, 8, 2, 2 }, // 08:00 runs until 10:20
             { 0, 24, 0, 1 },
             { -3600, 1, 0, 0 },
         }) {
        const QDateTime e = AddWallSeconds(s, c.seconds);
        EXPECT_EQ(ReportPeriodCount(s, e, c.span), c.periods) << c.seconds << " " << c.span;
        EXPECT_EQ(ReportPeriodListThrough(s, e, c.span).size(), c.through) << c.seconds;
    }
    const QDateTime end(QDate(2024, 1, 1), QTime(10, 20));
    EXPECT_TRUE(IsRunningPeriod(QDateTime(QDate(2024, 1, 1), QTime(8, 0)), 8, end));
    // 08:00 to 10:20 is 2 h 20 min, which is 140 minutes.
    EXPECT_EQ(RunningPeriodMinutes(QDateTime(QDate(2024, 1, 1), QTime(8, 0)), end), 140);
    // Within 30 seconds after its end a period counts as complete.
    EXPECT_FALSE(IsRunningPeriod(s, 8, AddWallSeconds(s, 8 * 3600 - 30)));
    // An end 30 s short of 08:00 leaves the first 8-hour period complete, while an end 31 s short
    // keeps it running.
    EXPECT_TRUE(IsRunningPeriod(s, 8, AddWallSeconds(s, 8 * 3600 - 31)));
}

class StatementTest : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        // SetUp stops here when this engine's run is skipped, so no tables are touched.
        if (IsSkipped())
            return;
        makeGroup("G1", "一组");
        session.setGroup("G1", "一组");
        addColumns("G1", KindTarget, { "A", "B" });
        addColumns("G1", KindAssist, { "P" });
        const QString insertTarget = "Insert Into [G1_Target] ([开始时间],[时段(h)],[A],[B]) "
                                     "Values (?,?,?,?)";
        exec("G1", GroupColumnMainDatabase, insertTarget, { "2024-01-01 00:00:00", 8, 1, 2 });
        exec("G1", GroupColumnMainDatabase, insertTarget, { "2024-01-01 08:00:00", 8, 3, 4 });
        exec("G1", GroupColumnMainDatabase, insertTarget, { "2024-01-01 16:00:00", 8, 100, 100 });
        // A negative 时段(h) marks the running row. Its magnitude, 140, is the minutes from 16:00 to
        // an end of 18:20, which is how the 18:20 cases pick this row over the complete 16:00 row.
        exec("G1", GroupColumnMainDatabase, insertTarget, { "2024-01-01 16:00:00", -140, 5, 6 });
        // Two hours of samples a minute apart; P runs 0 to 9 each ten minutes.
        for (int m = 0; m < 120; ++m)
            exec("G1", GroupColumnAssistDatabase,
                "Insert Into [G1_Assist] ([tm_tag],[Team],[P]) Values (?,0,?)",
                { SqlDateTimeText(day.addSecs(m * 60)), m % 10 });
        // Notes left by the setup are cleared, so each test sees only the notes of its own calls.
        notes->clear();
    }

    const QDateTime day = at("2024-01-01 00:00:00");
    // Adds A and B of the row whose start and span match the period; the placeholders are filled
    // per period. The lower-case :targettable still names the target table, as the sums below
    // show.
    const QString sumOfRow = "Select [A] + [B] From :targettable Where :StartTField = :StartTime "
                             "And :SubTField = :SubTime";
    // Counts the period's samples with P of 5 or more, which is 30 of each hour's 60.
    const QString countHigh = "Select Count(*) From :AssistTable Where :DateTimeField >= "
                              ":StartTime And :DateTimeField < :EndTime And [P] >= 5";
};

INSTANTIATE_TEST_SUITE_P(
    Engines, StatementTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(StatementTest, TargetStatementFindsTheRunningRowByItsMinutes)
{
    struct Case {
        const char *end;
        std::optional<double> divisor;
        std::vector<std::optional<double>> values;
    };
    // At 18:20 the third period has run 140 minutes, so the running row gives 5 + 6 = 11. At the
    // next midnight that period is complete and the 8-hour row gives 100 + 100 = 200. A divisor of
    // 0 leaves the sums undivided, the same as no divisor, while 2 halves them.
    for (const Case &c : std::vector<Case> {
             { "2024-01-01 18:20:00", std::nullopt, { 3, 7, 11 } },
             { "2024-01-01 18:20:00", 0.0, { 3, 7, 11 } },
             { "2024-01-01 18:20:00", 2.0, { 1.5, 3.5, 5.5 } },
             { "2024-01-02 00:00:00", std::nullopt, { 3, 7, 200 } },
         }) {
        PeriodValues periods;
        ASSERT_TRUE(
            ComputeTargetStatement(*data, "", sumOfRow, c.divisor, 8, day, at(c.end), periods));
        EXPECT_EQ(startsOf(periods), QStringList({ "01-01 00:00", "01-01 08:00", "01-01 16:00" }));
        EXPECT_EQ(valuesOf(periods), c.values) << c.end;
    }
    EXPECT_TRUE(notes->entries.empty());
}

TEST_P(StatementTest, AssistStatementTurnsSampleCountsIntoSeconds)
{
    struct Case {
        QString method;
        std::optional<double> divisor;
        QString statement;
        double value;
    };
    // :Interval0 takes the 60-second sample interval passed below, so the scaled count is 30 × 60
    // = 1800.
    const QString scaled = QString(countHigh).replace("Count(*)", "Count(*) * :Interval0");
    // The time methods turn the 30 counted samples into 30 × 60 = 1800 seconds, and 超标时间 then
    // divides that by 3600 to give 0.5. The other methods keep the plain count of 30, which 最小值
    // divides by 3 to get 10. Under 平均值 the statement that already scales gives 1800 without being
    // scaled a second time.
    for (const Case &c : std::vector<Case> {
             { "累计时间", std::nullopt, countHigh, 1800 },
             { "累计值", std::nullopt, countHigh, 1800 },
             { "异常时间", std::nullopt, countHigh, 1800 },
             { "合格时间", std::nullopt, countHigh, 1800 },
             { "超标时间", 3600.0, countHigh, 0.5 },
             { "平均值", std::nullopt, countHigh, 30 },
             { "合格率", std::nullopt, countHigh, 30 },
             { "最大值", std::nullopt, countHigh, 30 },
             { "最小值", 3.0, countHigh, 10 },
             { "", std::nullopt, countHigh, 30 },
             { "平均值", std::nullopt, scaled, 1800 },
         }) {
        PeriodValues periods;
        // A span of 1 hour over two hours gives the two periods at 00:00 and 01:00.
        ASSERT_TRUE(ComputeAssistStatement(*data, "G1", c.statement, c.method, c.divisor, 1, 60,
            day, at("2024-01-01 02:00:00"), periods));
        EXPECT_EQ(startsOf(periods), QStringList({ "01-01 00:00", "01-01 01:00" }));
        EXPECT_EQ(valuesOf(periods), std::vector<std::optional<double>>({ c.value, c.value }))
            << c.method.toStdString();
    }
    EXPECT_TRUE(notes->entries.empty());
}

TEST_P(StatementTest, EmptyStatementAndEmptyResultGiveEmptyValues)
{
    PeriodValues periods;
    // A blank statement still lays out the two day periods, each without a value.
    ASSERT_TRUE(ComputeTargetStatement(
        *data, "G1", "  ", std::nullopt, 24, day, at("2024-01-03 00:00:00"), periods));
    EXPECT_EQ(startsOf(periods), QStringList({ "01-01 00:00", "01-02 00:00" }));
    EXPECT_EQ(valuesOf(periods), std::vector<std::optional<double>>(2));

    // A result whose only row is NULL gives no value. The list from the previous call is replaced,
    // not appended to, so it shrinks to the single hour.
    ASSERT_TRUE(ComputeAssistStatement(*data, "G1",
        "Select [P] From :AssistTable Where [P] > 100 Union All Select Null", "累计时间", 2.0, 1,
        60, day, at("2024-01-01 01:00:00"), periods));
    EXPECT_EQ(valuesOf(periods), std::vector<std::optional<double>>(1));
    // No rows at all likewise leaves the hour's value empty.
    ASSERT_TRUE(ComputeAssistStatement(*data, "G1", "Select [P] From :AssistTable Where [P] > 100",
        "累计时间", 2.0, 1, 60, day, at("2024-01-01 01:00:00"), periods));
    EXPECT_EQ(valuesOf(periods), std::vector<std::optional<double>>(1));
    EXPECT_TRUE(notes->entries.empty());
}

TEST_P(StatementTest, FailingStatementsAreReportedAndWriteNothing)
{
    struct Case {
        bool assist;
        QString statement;
        QString shown;
    };
    for (const Case &c : std::vector<Case> {
             { false, "Select [Nope] From :TargetTable", "Select [Nope] From [G1_Target]" },
             // Class 6 does not fill :Team; the statement keeps it and fails.
             { true, "Select Count(*) From :AssistTable Where :TeamField = :Team",
                 "Select Count(*) From [G1_Assist] Where [Team] = :Team" },
             { true, "Delete From :AssistTable", "Delete From [G1_Assist]" },
             { false, "Update :TargetTable Set [A] = 0", "Update [G1_Target] Set [A] = 0" },
             { true, "Select 'x'", "Select 'x'" },
         }) {
        // Each statement runs attended and then unattended. The notes are cleared every time, so a
        // count of one belongs to this run.
        for (bool unattended : { false, true }) {
            session.setUnattended(unattended);
            notes->clear();
            PeriodValues periods;
            // Statements that change data, or give a non-numeric value, fail in the same way as
            // statements that cannot run.
            const bool ok = c.assist ? ComputeAssistStatement(*data, "G1", c.statement, "平均值",
                                std::nullopt, 1, 60, day, at("2024-01-01 02:00:00"), periods)
                                     : ComputeTargetStatement(*data, "G1", c.statement,
                                         std::nullopt, 8, day, at("2024-01-01 18:20:00"), periods);
            EXPECT_FALSE(ok) << c.statement.toStdString();
            // The title, then why in Chinese (the engine's words may follow), then the statement.
            if (unattended) {
                EXPECT_EQ(notes->texts(), QStringList()) << c.statement.toStdString();
                continue;
            }
            ASSERT_EQ(notes->texts().size(), 1) << c.statement.toStdString();
            // The note's lines are separated by carriage returns.
            const QStringList lines = notes->texts()[0].split(u'\r');
            ASSERT_GE(lines.size(), 3) << notes->texts()[0].toStdString();
            EXPECT_EQ(lines.first(), "运算语句错误!");
            EXPECT_EQ(lines.last(), c.shown);
            // The reason line begins with a character above U+2E80, which is where the CJK blocks
            // of Unicode start.
            EXPECT_TRUE(lines[1].at(0).unicode() > 0x2E80) << lines[1].toStdString();
        }
    }
    // Neither the Delete nor the Update took effect: all 120 samples remain and no target row has
    // A set to 0.
    EXPECT_EQ(count("G1", GroupColumnAssistDatabase, "Select * From [G1_Assist]"), 120);
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_Target] Where [A] = 0"), 0);
}

TEST_P(StatementTest, CopiesAnotherGroupsRowsOfTheSameSpan)
{
    makeGroup("G2", "二组");
    addColumns("G2", KindTarget, { "X" });
    const QString insert = "Insert Into [G2_Target] ([开始时间],[时段(h)],[X]) Values (?,?,?)";
    exec("G2", GroupColumnMainDatabase, insert, { "2024-01-01 00:00:00", 24, 48 });
    exec("G2", GroupColumnMainDatabase, insert, { "2024-01-02 00:00:00", 8, 999 });
    exec("G2", GroupColumnMainDatabase, insert, { "2024-01-03 00:00:00", 24, QVariant() });
    exec("G2", GroupColumnMainDatabase, insert, { "2024-01-04 00:00:00", 24, 7 });

    // The column part of the reference matches whatever its ASCII letter case.
    for (const QString reference : { "X@二组", "x@二组" }) {
        PeriodValues periods;
        ASSERT_TRUE(CopyGroupIndicator(
            *data, reference, 24.0, 24, day, at("2024-01-03 00:00:00"), periods));
        EXPECT_EQ(startsOf(periods), QStringList({ "01-01 00:00", "skip", "01-03 00:00" }));
        EXPECT_EQ(valuesOf(periods), std::vector<std::optional<double>>({ 2, {}, {} }));
    }
    // A month is the other group's month row of that start, whatever its length; the day row
    // of the same start is none.
    exec("G2", GroupColumnMainDatabase, insert, { "2024-01-01 00:00:00", 744, 31 });
    PeriodValues month;
    // A start equal to the end still gives one period. Span 720 is asked for, and the 744-hour row
    // of that start is taken.
    ASSERT_TRUE(CopyGroupIndicator(*data, "X@二组", std::nullopt, 720, day, day, month));
    EXPECT_EQ(startsOf(month), QStringList({ "01-01 00:00" }));
    EXPECT_EQ(valuesOf(month), std::vector<std::optional<double>>({ 31 }));
    EXPECT_TRUE(notes->entries.empty());

    // Each of these is refused with one note that repeats the reference: no group part, an unknown
    // group, an unknown column, a bracket in the name and an empty name.
    for (const QString reference : { "X", "X@无此组", "Y@二组", "X]@二组", "@二组" }) {
        notes->clear();
        PeriodValues periods;
        EXPECT_FALSE(CopyGroupIndicator(
            *data, reference, std::nullopt, 24, day, at("2024-01-03 00:00:00"), periods))
            << reference.toStdString();
        ASSERT_EQ(notes->entries.size(), 1u) << reference.toStdString();
        EXPECT_TRUE(notes->entries[0].text.startsWith("引用指标错误!\r" + reference));
    }
}

} // namespace
