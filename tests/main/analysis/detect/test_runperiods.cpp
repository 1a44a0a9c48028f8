/*
 * Tests run-record retrieval: RetrieveRunRecords finds the runs of an indicator's value within its
 * bounds, returns them as shown rows and stores complete runs in G1_RunRecord, with -1-hour rows
 * for the gaps between them. FindUnsearchedWindows cuts a list of windows down to the parts that
 * stored rows do not cover, which is how later retrievals avoid searching again. retrieve defaults
 * to the single day 2024-01-01, and shown and table turn results into text rows for comparison.
 */
#include "DetectFixture.h"

#include "analysis/records/RunPeriodRetrieval.h"

#include <tuple>

using namespace zendrik;

class RunPeriodTest : public zendrik::testing::OnEachEngine<DetectTest>
{
protected:
    // Uses the fixture's progress, so no retrieval here is stopped.
    RunRetrievalResult retrieve(
        const QStringList &names, QDate from = QDate(2024, 1, 1), QDate to = QDate(2024, 1, 1))
    {
        return RetrieveRunRecords(*data, {}, names, from, to, progress);
    }
    // Shown rows as start, end, hours, remark, stored.
    static std::vector<QStringList> shown(const RunRetrievalResult &r)
    {
        std::vector<QStringList> out;
        for (const RunRecordRow &row : r.rows)
            out.push_back({ row.start.isValid() ? row.start.toString("dd hh:mm") : "",
                row.end.isValid() ? row.end.toString("dd hh:mm") : "",
                row.hours ? QString::number(*row.hours) : "", row.remark,
                row.stored ? "stored" : "" });
        return out;
    }
    // Times come back as "hh:mm" from rows, so stored rows are compared without their date.
    std::vector<QStringList> table()
    {
        return rows("Select [指标名称],[开始时间],[开始班组],[结束时间],[结束班组],[时长(h)],"
                    "[参数均值] From [G1_RunRecord] Order By [指标名称],[开始时间]");
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, RunPeriodTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(RunPeriodTest, FirstQueryStoresRunsAndMarksTheGapsSecondFindsNothingNew)
{
    // R's runs on the day are slots 48-60, 84-90 and 91-96, that is 08:00-10:00, 14:00-15:00 and
    // 15:10-16:00, the last lasting 50/60 hours.
    addIndicator(1, 212, "磨煤机", "[W3.U1.R]", 0.5, {});
    addIndicator(2, 211, "仅显示", "[W3.U1.R]", 0.5, {});

    RunRetrievalResult r = retrieve({ "磨煤机", "仅显示" });
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join("\n").toStdString();
    EXPECT_EQ(shown(r),
        (std::vector<QStringList> { { "01 08:00", "01 10:00", "2", "", "stored" },
            { "01 14:00", "01 15:00", "1", "", "stored" },
            { "01 15:10", "01 16:00", QString::number(50 / 60.0), "", "stored" } }));
    // Only the class-212 indicator is stored; the gaps carry -1 hours and no team or average.
    EXPECT_EQ(table(),
        (std::vector<QStringList> {
            { "磨煤机", "08:00", "甲", "10:00", "甲", "2", "1" },
            { "磨煤机", "10:00", "", "14:00", "", "-1", "" },
            { "磨煤机", "14:00", "乙", "15:00", "乙", "1", "1" },
            { "磨煤机", "15:00", "", "15:10", "", "-1", "" },
            { "磨煤机", "15:10", "乙", "16:00", "乙", QString::number(50 / 60.0), "1" },
        }));

    // Only the edges before 08:00 and after 16:00 are searched again; they stay unmarked.
    r = retrieve({ "磨煤机" });
    EXPECT_TRUE(r.rows.isEmpty());
    EXPECT_EQ(table().size(), 5u);
}

TEST_P(RunPeriodTest, AStretchBetweenStoredDaysIsSearchedAndMarked)
{
    addIndicator(1, 212, "磨煤机", "[W3.U1.R]", 0.5, {});
    // now is on day 6, so every day searched below lies in the past.
    now = QDateTime(QDate(2024, 1, 6), QTime(0, 0));
    retrieve({ "磨煤机" });
    retrieve({ "磨煤机" }, QDate(2024, 1, 3), QDate(2024, 1, 3));
    // Days 1 and 3 are known: day 2 is searched between them, and the edges of the range.
    const QDate from(2023, 12, 31);
    const QDate to(2024, 1, 4);
    RunRetrievalResult r = retrieve({ "磨煤机" }, from, to);
    std::vector<QStringList> expected;
    for (const char *d : { "31", "02", "04" })
        for (const auto &[start, end, hours] :
            std::vector<std::tuple<QString, QString, QString>> { { " 08:00", " 10:00", "2" },
                { " 14:00", " 15:00", "1" }, { " 15:10", " 16:00", QString::number(50 / 60.0) } })
            expected.push_back({ d + start, d + end, hours, "", "stored" });
    // Days 1 and 3 are already stored and are not shown again; only Dec 31, Jan 2 and Jan 4 come
    // back.
    EXPECT_EQ(shown(r), expected);

    // Everything between the first and the last run of the range is now covered.
    r = retrieve({ "磨煤机" }, from, to);
    EXPECT_TRUE(r.rows.isEmpty());
    QList<QDateTime> starts { QDateTime(from, QTime(0, 0)) };
    QList<QDateTime> ends { QDateTime(to.addDays(1), QTime(0, 0)) };
    ASSERT_TRUE(FindUnsearchedWindows(*data, {}, "磨煤机", starts[0], ends[0], starts, ends));
    // What remains is the stretch before Dec 31's first run at 08:00 and the stretch after Jan 4's
    // last run at 16:00.
    EXPECT_EQ(
        starts, (QList<QDateTime> { QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(16, 0)) }));
    EXPECT_EQ(ends,
        (QList<QDateTime> { QDateTime(from, QTime(8, 0)), QDateTime(to.addDays(1), QTime(0, 0)) }));
}

TEST_P(RunPeriodTest, RunsAtTheEdgesAreShownButNotStored)
{
    addIndicator(1, 212, "磨煤机", "[W3.U1.R]", 0.5, {});
    // ON is always 1, so the whole range is inside and comes back as one row without times, marked
    // 全时段.
    addIndicator(2, 212, "常开", "[W3.U1.ON]", 1, 1); // a value equal to a bound is inside

    now = day("09:00:00"); // the range ends at 08:55
    RunRetrievalResult r = retrieve({ "常开", "磨煤机" });
    // The 08:00 run is still going at the range's end, so it is shown without an end, and nothing
    // is stored, not even gaps.
    EXPECT_EQ(shown(r),
        (std::vector<QStringList> {
            { "01 08:00", "", "", "", "" }, { "", "", "", "全时段", "" } }));
    EXPECT_TRUE(table().empty());

    // With a later now the same day gives its three runs and two gap rows.
    now = QDateTime(QDate(2024, 1, 3), QTime(0, 0));
    r = retrieve({ "磨煤机" });
    EXPECT_EQ(r.rows.size(), 3);
    EXPECT_EQ(table().size(), 5u);
}

TEST_P(RunPeriodTest, AStretchThatCouldNotBeSearchedIsNotMarked)
{
    addIndicator(1, 212, "坏点", "[W3.U1.NOPE]", 0.5, {});
    exec("G1", 2,
        "Insert Into [G1_RunRecord] ([指标名称],[开始时间],[结束时间],[时长(h)]) Values "
        "('坏点','2024-01-01 04:00:00','2024-01-01 05:00:00',1),"
        "('坏点','2024-01-01 10:00:00','2024-01-01 11:00:00',1)");
    // Searching the unknown point fails around the two stored rows: three problems, a single note
    // naming the point, and no gap rows are added.
    const RunRetrievalResult r = retrieve({ "坏点" });
    EXPECT_TRUE(r.rows.isEmpty());
    EXPECT_EQ(r.problems.size(), 3);
    EXPECT_EQ(table().size(), 2u);
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts()[0].contains("W3.U1.NOPE", Qt::CaseInsensitive));
}

TEST_P(RunPeriodTest, UnsearchedWindowsSkipCoveredStretches)
{
    exec("G1", 2,
        "Insert Into [G1_RunRecord] ([指标名称],[开始时间],[结束时间],[时长(h)]) Values "
        "('M','2023-12-31 23:00:00','2024-01-01 01:00:00',2),"
        "('M','2024-01-01 05:00:00','2024-01-01 05:00:01',-1),"
        "('M','2024-01-01 05:00:02','2024-01-01 06:00:00',-1),"
        "('other','2024-01-01 12:00:00','2024-01-01 13:00:00',1)");
    QList<QDateTime> starts { day("00:00:00") };
    QList<QDateTime> ends { day("20:00:00") };
    // The name "m" finds the rows of 'M', and the 'other' row is ignored. The result is cut from
    // the given list rather than from the range argument, so it ends at 20:00; the one-second hole
    // between the two gap rows at 05:00 is not returned.
    ASSERT_TRUE(FindUnsearchedWindows(
        *data, {}, "m", day("00:00:00"), day("23:59:59").addSecs(1), starts, ends));
    EXPECT_EQ(starts, (QList<QDateTime> { day("01:00:00"), day("06:00:00") }));
    EXPECT_EQ(ends, (QList<QDateTime> { day("05:00:00"), day("20:00:00") }));
}

TEST_P(RunPeriodTest, StoppingEndsAfterTheCurrentIndicator)
{
    addIndicator(1, 212, "磨煤机", "[W3.U1.R]", 0.5, {});
    addIndicator(2, 212, "常开", "[W3.U1.ON]", 1, 1);
    // Stopping after one step lets the first indicator finish with its 3 runs and 5 rows, while 常开
    // is not searched.
    StopAfterSteps stopping(1);
    const RunRetrievalResult r = RetrieveRunRecords(
        *data, {}, { "磨煤机", "常开" }, QDate(2024, 1, 1), QDate(2024, 1, 1), stopping);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.rows.size(), 3);
    EXPECT_EQ(table().size(), 5u);
}
