/*
 * Tests over-limit detection on the fixture's simulated signals, first for one indicator's history
 * scan and then for the full retrieval that writes G1_OverLimit with its marker row. detect opens
 * a SIS connection and scans one indicator between two times of 2024-01-01, returning the periods,
 * the position reached and any problem. retrieve runs RetrieveOverLimits with a callback that
 * answers 2024-01-01 00:00 whenever a start date is asked. Retrieval tests move `now` to choose
 * where a retrieval ends; the comments put that end five minutes before it.
 */
#include "DetectFixture.h"

#include "analysis/records/OverLimitRetrieval.h"

using namespace zendrik;

namespace
{

// One period as a case expects it; start and end are "hh:mm" on 2024-01-01, and extreme and
// average are checked only for closed periods.
struct Expected {
    const char *team;
    const char *start;
    const char *end; // "" while open
    float extreme;
    float average;
};

} // namespace

class OverLimitTest : public zendrik::testing::OnEachEngine<DetectTest>
{
protected:
    // Returns DetectHistoryOverLimits' own result, with periods, reached and problem filled by it;
    // a failed open is recorded by EXPECT_TRUE, but detection still runs.
    bool detect(const LimitIndicator &indicator, const char *from, const char *to,
        QList<TOverLimitPeriod> &periods, QDateTime &reached, QString &problem)
    {
        SISConnection sis;
        EXPECT_TRUE(sis.open(false));
        return DetectHistoryOverLimits(
            *data, {}, indicator, sis.handle(), day(from), day(to), 2, periods, reached, problem);
    }
    // asked counts how often the date is asked, so tests can tell whether RetrieveOverLimits asked
    // at all; a null pointer skips the counting.
    OverLimitRetrievalResult retrieve(int *asked = nullptr)
    {
        return RetrieveOverLimits(*data, {}, progress, [asked](QDateTime &date) {
            if (asked)
                ++*asked;
            date = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
            return true;
        });
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, OverLimitTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(OverLimitTest, HistoryDetectionFindsThePeriodsOfTheSignal)
{
    struct Case {
        const char *what;
        LimitIndicator indicator;
        const char *to;
        std::vector<Expected> periods;
        const char *reached;
    };
    const auto indicator
        = [](const char *formula, std::optional<double> low, std::optional<double> high,
              const char *condition = "", std::optional<double> conditionMin = {}) {
              LimitIndicator i;
              i.name = "超";
              i.formula = formula;
              i.low = low;
              i.high = high;
              i.condition = condition;
              i.conditionMin = conditionMin;
              return i;
          };
    // Worked values for V: 15 lies from 00:10 to 00:20 above a high of 10 and is split at the
    // 00:15 shift change into 乙 and 甲; -5 from 00:30 to 00:40 is below a low of 0. With the
    // formula, 15*2+1 gives 31 and -5*2+1 gives -9. Limits of -5 and 15 equal the extremes, so no
    // period is found. C is 0 until :30, so a condition minimum of 0.5 keeps only the low period.
    // Ending at 00:35 leaves the low period open, and reached stays at 00:30.
    const std::vector<Case> cases {
        { "a high period cut at the shift change, then a low one", indicator("[W3.U1.V]", 0, 10),
            "01:00:00",
            { { "乙", "00:10", "00:15", 15, 15 }, { "甲", "00:15", "00:20", 15, 15 },
                { "甲", "00:30", "00:40", -5, -5 } },
            "01:00" },
        { "condition limits without a condition are no limits",
            indicator("[W3.U1.V]", 0, 10, "", 0.5), "01:00:00",
            { { "乙", "00:10", "00:15", 15, 15 }, { "甲", "00:15", "00:20", 15, 15 },
                { "甲", "00:30", "00:40", -5, -5 } },
            "01:00" },
        { "only a high limit", indicator("[W3.U1.V]", {}, 10), "01:00:00",
            { { "乙", "00:10", "00:15", 15, 15 }, { "甲", "00:15", "00:20", 15, 15 } }, "01:00" },
        { "a value equal to the limit is not over it", indicator("[W3.U1.V]", -5, 15), "01:00:00",
            {}, "01:00" },
        { "a formula over the point", indicator("[W3.U1.V]*2+1", 0, 30), "01:00:00",
            { { "乙", "00:10", "00:15", 31, 31 }, { "甲", "00:15", "00:20", 31, 31 },
                { "甲", "00:30", "00:40", -9, -9 } },
            "01:00" },
        { "the condition keeps only the second half hour",
            indicator("[W3.U1.V]", 0, 10, "[W3.U1.C]", 0.5), "01:00:00",
            { { "甲", "00:30", "00:40", -5, -5 } }, "01:00" },
        { "a direct switch from high to low keeps each side's extreme",
            indicator("[W3.U1.D]", 0, 10), "00:40:00",
            { { "乙", "00:10", "00:15", 15, 15 }, { "甲", "00:15", "00:20", 15, 15 },
                { "甲", "00:20", "00:30", -5, -5 } },
            "00:40" },
        { "a period open at the end holds the position at its start", indicator("[W3.U1.V]", 0, 10),
            "00:35:00",
            { { "乙", "00:10", "00:15", 15, 15 }, { "甲", "00:15", "00:20", 15, 15 },
                { "甲", "00:30", "", -5, -5 } },
            "00:30" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<TOverLimitPeriod> periods;
        QDateTime reached;
        QString problem;
        ASSERT_TRUE(detect(c.indicator, "00:00:00", c.to, periods, reached, problem))
            << problem.toStdString();
        // ASSERT rather than EXPECT, so the loop below never indexes past the shorter list.
        ASSERT_EQ(periods.size(), qsizetype(c.periods.size()));
        for (int i = 0; i < periods.size(); ++i) {
            const TOverLimitPeriod &p = periods[i];
            const Expected &e = c.periods[size_t(i)];
            EXPECT_EQ(p.Name, "超");
            EXPECT_EQ(p.Team, QString::fromUtf8(e.team)) << i;
            EXPECT_EQ(p.Start.toString("hh:mm"), e.start) << i;
            EXPECT_EQ(p.End.isValid() ? p.End.toString("hh:mm") : QString(), e.end) << i;
            // An open period has no extreme or average to compare yet.
            if (*e.end) {
                EXPECT_FLOAT_EQ(p.Extreme, e.extreme) << i;
                EXPECT_FLOAT_EQ(p.Average, e.average) << i;
            }
        }
        EXPECT_EQ(reached.toString("hh:mm"), c.reached);
    }
}

// An unknown point makes detection fail, the problem names the point, and reached stays at the
// scan's start.
TEST_P(OverLimitTest, HistoryDetectionFailuresKeepThePositionAtTheStart)
{
    LimitIndicator unknown;
    unknown.name = "X";
    unknown.formula = "[W3.U1.NOPE]";
    unknown.high = 10;
    QList<TOverLimitPeriod> periods;
    QDateTime reached;
    QString problem;
    EXPECT_FALSE(detect(unknown, "00:00:00", "01:00:00", periods, reached, problem));
    EXPECT_TRUE(problem.contains("W3.U1.NOPE", Qt::CaseInsensitive)) << problem.toStdString();
    EXPECT_EQ(reached, day("00:00:00"));

    // No shift covers the samples.
    exec("G1", 2, "Delete From [G1_ShiftList]");
    LimitIndicator v = unknown;
    v.formula = "[W3.U1.V]";
    // The same scan of V that succeeds in the first test now fails, finds no periods and leaves
    // reached at 00:00.
    EXPECT_FALSE(detect(v, "00:00:00", "01:00:00", periods, reached, problem));
    EXPECT_TRUE(periods.isEmpty());
    EXPECT_EQ(reached, day("00:00:00"));
}

// Class 202 is written to the ledger and class 201 is not: none of the expected rows belong to
// 仅显示, although its limits of 0 and 1 would catch V. Each closed row lasts 5 minutes, so its hours
// are 5/60.
TEST_P(OverLimitTest, RetrievalContinuesAnOpenPeriodAndMovesTheMarker)
{
    addIndicator(1, 202, "Load", "[W3.U1.V]", 0, 10);
    addIndicator(2, 201, "仅显示", "[W3.U1.V]", 0, 1);
    int asked = 0;

    now = day("00:40:00"); // the retrieval ends at 00:35
    OverLimitRetrievalResult r = retrieve(&asked);
    ASSERT_TRUE(r.ran) << r.problems.join("\n").toStdString();
    EXPECT_EQ(asked, 1);
    // The marker sits at the start of the open period, not at the retrieval's end of 00:35.
    EXPECT_EQ(r.marker, day("00:30:00"));
    const QString ledger = "Select [指标名称],[单位],[班组],[开始时间],[结束时间],[时长(h)],[极值],"
                           "[平均值] From [G1_OverLimit] Order By [开始时间],[指标名称]";
    // The marker row moved to the open period.
    const std::vector<QStringList> expected {
        { "Load", "MW", "乙", "00:10", "00:15", QString::number(5 / 60.0), "15", "15" },
        { "Load", "MW", "甲", "00:15", "00:20", QString::number(5 / 60.0), "15", "15" },
        { "Load", "MW", "甲", "00:30", "", "", "", "" },
        { "上次检索时间", "", "", "00:30", "", "", "", "" },
    };
    EXPECT_EQ(rows(ledger), expected);

    // Renamed in ASCII case only, the indicator keeps its rows.
    exec("G1", 2, "Update [G1_TargetSet] Set [指标名称]='LOAD' Where [序号]=1");
    // The existing marker means the date is not asked again, so asked stays 1. The open 00:30 row
    // is closed at 00:40 under its old name, and since V is 5 from 01:00 to 01:05, no row is added
    // and the count stays 3 Load rows plus the marker.
    now = day("01:10:00"); // ends at 01:05
    r = retrieve(&asked);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.marker, day("01:05:00"));
    const auto open = rows("Select [结束时间],[极值],[平均值] From [G1_OverLimit] "
                           "Where [指标名称]='Load' And [开始时间]='2024-01-01 00:30:00'");
    EXPECT_EQ(open, (std::vector<QStringList> { { "00:40", "-5", "-5" } }));
    EXPECT_EQ(rows("Select * From [G1_OverLimit]").size(), 4u);
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();
}

// With only a class-201 indicator nothing runs, and the date is never asked.
TEST_P(OverLimitTest, NoMarkerWithoutAnAnswerOrWithoutDetectedIndicators)
{
    addIndicator(1, 201, "仅显示", "[W3.U1.V]", 0, 1);
    int asked = 0;
    EXPECT_FALSE(retrieve(&asked).ran);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(rows("Select * From [G1_OverLimit]").empty());

    // With a class-202 indicator the date is asked, offered as 2023-12-01 00:00; answering false
    // cancels the run and writes nothing.
    addIndicator(2, 202, "负荷", "[W3.U1.V]", 0, 10);
    const OverLimitRetrievalResult r = RetrieveOverLimits(*data, {}, progress, [&](QDateTime &d) {
        ++asked;
        EXPECT_EQ(d, QDateTime(QDate(2023, 12, 1), QTime(0, 0)));
        return false;
    });
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(rows("Select * From [G1_OverLimit]").empty());
}

TEST_P(OverLimitTest, AFailingIndicatorIsReportedAndHoldsTheMarker)
{
    // Runs once shown to a user and once unattended; tables and notes are cleared each time so the
    // counts below belong to one run.
    for (const bool unattended : { false, true }) {
        SCOPED_TRACE(unattended ? "unattended" : "interactive");
        exec("G1", 2, "Delete From [G1_OverLimit]");
        exec("G1", 2, "Delete From [G1_TargetSet]");
        notes->clear();
        session.setUnattended(unattended);
        addIndicator(0, 0, "A", "[W3.U1.V]", {}, {});
        addIndicator(1, 206, "坏语句", "Select x From Nowhere", 0, 10);
        addIndicator(2, 206, "均值",
            "Select Min(:DateTimeField), Max(:DateTimeField), Max([A]), Avg([A]) From "
            ":AssistTable Where :DateTimeField >= :StartTime And :DateTimeField < :EndTime",
            0, 10);
        addIndicator(3, 202, "负荷", "[W3.U1.V]", 0, 10);
        // The class-206 statement over :AssistTable reads V sampled once a minute from 00:00 to
        // 00:59: its maximum is 15 and its average (5+15+5-5+5+5)/6 = 5.
        now = day("01:05:00"); // ends at 01:00

        const OverLimitRetrievalResult r = retrieve();
        ASSERT_TRUE(r.ran);
        // The failing 坏语句 holds the marker at 00:00 although the other indicators were written.
        EXPECT_EQ(r.marker, day("00:00:00"));
        // The statement saw the base values sampled once a minute before it.
        EXPECT_EQ(rows("Select [开始时间],[结束时间],[极值],[平均值] From [G1_OverLimit] "
                       "Where [指标名称]='均值'"),
            (std::vector<QStringList> { { "00:00", "00:59", "15", QString::number(5.0) } }));
        EXPECT_EQ(rows("Select * From [G1_OverLimit] Where [指标名称]='负荷'").size(), 3u);
        ASSERT_EQ(r.problems.size(), 1);
        EXPECT_TRUE(r.problems[0].contains("坏语句"));
        const QStringList said = notes->texts();
        // Only the interactive run shows a note, with the error heading first and the failing
        // statement last.
        if (unattended) {
            EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
        } else {
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].startsWith("运算语句错误!\r")) << said[0].toStdString();
            EXPECT_TRUE(said[0].endsWith("Select x From Nowhere")) << said[0].toStdString();
        }
    }
}

TEST_P(OverLimitTest, StoppingKeepsWhatWasWrittenAndTheMarker)
{
    addIndicator(1, 202, "负荷", "[W3.U1.V]", 0, 10);
    addIndicator(2, 202, "翻转", "[W3.U1.D]", 0, 10);
    now = day("01:05:00");
    // The stop comes after one step: 负荷 is finished and keeps its 3 rows, 翻转 is never processed,
    // and the marker row stays at 00:00 because the run did not complete.
    StopAfterSteps stopping(1);
    const OverLimitRetrievalResult r = RetrieveOverLimits(*data, {}, stopping, [](QDateTime &date) {
        date = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
        return true;
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(rows("Select [指标名称],[开始时间] From [G1_OverLimit] Where [结束时间] Is Null"),
        (std::vector<QStringList> { { "上次检索时间", "00:00" } }));
    EXPECT_EQ(rows("Select * From [G1_OverLimit] Where [指标名称]='负荷'").size(), 3u);
    EXPECT_TRUE(rows("Select * From [G1_OverLimit] Where [指标名称]='翻转'").empty());
}
