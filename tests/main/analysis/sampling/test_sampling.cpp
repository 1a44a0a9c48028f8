/*
 * Tests, on each database engine, how GenerateAssistData turns point history from a simulated
 * server into rows of G1_Assist: one row per grid time, with a team number and one REAL column per
 * sampled indicator. Before each test the fixture creates the group's two databases and tables, a
 * daily two-shift list and four indicators, then starts the server and opens the connection that
 * sample() passes on. rows() reads the table back, keyed by normalised tm_tag text. The tests
 * cover chunked requests, bad stretches, keeping or resampling stored rows, grid alignment, gap
 * finding, unknown points, a lost server, stopping, local times and a run killed in a child
 * process.
 */
#include "../../../common/ztaccess/SisServer.h"

#include "analysis/generation/BaseSampling.h"
#include "support/ConfigDatabaseFixture.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupTables.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace zendrik;

namespace
{

// A and B hold the seconds of the day (B's maximum within an hour lies 50 minutes later);
// A is bad from 10:00 to 12:00 and B from 10:00 to 11:00 every day.
const char *kPoints = "user sis pw\n"
                      "point W3.U1.A type=4 signal=ramp from=0 to=86400 period=86400 step=3600 "
                      "bad=86400:7200:36000\n"
                      "point W3.U1.B type=4 signal=ramp from=0 to=86400 period=86400 step=600 "
                      "bad=86400:3600:36000\n"
                      "point W3.U1.C type=4 signal=constant value=5 step=3600\n";

// One stored row; an empty optional is either a NULL cell or a column the table lacks, since
// cell() returns nullopt for both.
struct AssistRow {
    int team;
    std::optional<double> a, b, c;
};

class SamplingTest : public zendrik::testing::OnEachEngine<ConfigDatabaseTest>
{
protected:
    // Runs once for the suite so that the times built by at() fall on the same UTC days as the
    // server's signals; StoredTimesAreLocalAwayFromUtc switches zones itself and sets UTC back.
    static void SetUpTestSuite()
    {
        // The signals are laid out on UTC days.
        qputenv("TZ", "UTC");
        tzset();
    }
    void SetUp() override
    {
        ConfigDatabaseTest::SetUp();
        // A skipped engine gets nothing else, since there is no data module to prepare.
        if (IsSkipped())
            return;
        // Both databases named in the SetZendrikBase row below must exist before CreateGroupTables
        // can put the group's tables in them.
        for (const char *db : { "ZMain", "ZAssist" }) {
            ASSERT_TRUE(RunDatabaseCode(*data, "CreateDataBase", db, {}));
            ASSERT_TRUE(RunDatabaseCode(*data, "SetDataBase", db, {}));
        }
        ASSERT_TRUE(data->ExecuteSQLScript(
            "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库]) "
            "Values ('G1','一组','ZMain','ZAssist')"));
        ASSERT_TRUE(CreateGroupTables(*data, "G1", "ZMain", "ZAssist"));
        // Day shift of team 甲 (position 0) from 08:00, night shift of 乙 (1) from 20:00.
        exec("ZMain",
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','白班','2026-01-01 08:00:00','2026-01-01 20:00:00'),"
            "(2,'乙','夜班','2026-01-01 20:00:00','2026-01-02 08:00:00')");
        addIndicator(1, "A", "W3.U1.A", "平均值");
        // For a base value only the first item of a formula counts.
        addIndicator(2, "B", "[w3.u1.b(max)]*2", "平均值");
        addIndicator(3, "C", "[W3.U1.C]", "最小值");
        addIndicator(4, "R", "[W3.U1.A]", "平均值", 2); // a report indicator: not sampled

        // A server that greets nobody: what the sampling gets does not hang on how soon a
        // greeting would reach the client.
        sis = StartSisServer(kPoints, false);
        ASSERT_TRUE(sis);
        // Must come before connection.open, which then reaches the simulated server's port rather
        // than a real one.
        PointDataSourceAt(sis->port());
        ASSERT_TRUE(connection.open(false));
        // Setup may have raised notes; clearing them lets each test count only the notes of its
        // own runs.
        notes->clear();
    }
    void TearDown() override
    {
        connection.close();
        ConfigDatabaseTest::TearDown();
    }

    // An ASSERT inside this void helper ends only the helper, so the calling test goes on after a
    // failed statement; the driver's error text is printed with the failure.
    void exec(const char *database, const QString &sql, const SqlParams &params = {})
    {
        DbConnection c(connectionTo(database));
        QString error;
        ASSERT_TRUE(ExecuteSQL(c, sql, params, &error)) << error.toStdString();
    }
    void addIndicator(
        int order, const QString &name, const QString &formula, const QString &method, int cls = 0)
    {
        exec("ZMain",
            "Insert Into [G1_TargetSet] "
            "([序号],[用途],[统计过程],[指标计算],[指标名称],[统计方法]) "
            "Values (?,?,?,?,?,?)",
            { order, cls == 0 ? "公用" : "数据报表", cls, formula, name, method });
    }
    // Rows of Assist by tm_tag text.
    std::map<QString, AssistRow> rows()
    {
        std::map<QString, AssistRow> out;
        DbConnection c(data->BuildConnectionString("G1", 3, 0));
        QSqlQuery q = NewQuery(c);
        EXPECT_TRUE(ExecQuery(q, "Select * From [G1_Assist]"));
        // Looks the column up by name on every call, so a column the table lacks gives nullopt
        // rather than a failure.
        auto cell = [&](const char *name) -> std::optional<double> {
            const int i = q.record().indexOf(name);
            if (i < 0 || q.value(i).isNull())
                return std::nullopt;
            return q.value(i).toDouble();
        };
        // tm_tag is parsed and formatted again so the key matches SqlDateTimeText of a QDateTime;
        // the map orders keys by text, which for this fixed-width format is time order, and a
        // repeated time keeps the last row read.
        while (q.next())
            out[SqlDateTimeText(SqlDateTimeValue(q.value("tm_tag")))]
                = { q.value("Team").toInt(), cell("A"), cell("B"), cell("C") };
        return out;
    }
    // keep tells whether samples already stored are kept; interval is the grid step in seconds,
    // hourly by default.
    AssistSamplingResult sample(
        bool keep, const QDateTime &start, const QDateTime &end, int interval = 3600)
    {
        return GenerateAssistData(
            *data, "G1", keep, interval, start, end, connection.handle(), progress);
    }
    // Day 1 is 2026-01-01, so at(34, 0) is 2026-02-03 00:00; the time is local, which is UTC under
    // this suite.
    static QDateTime at(int day, int hour, int minute = 0)
    {
        return QDateTime(QDate(2026, 1, 1).addDays(day - 1), QTime(hour, minute));
    }

    std::unique_ptr<rtdbsim::Server> sis;
    SISConnection connection;
    SilentProgress progress;
};

// Each TEST_P below runs once per engine that AllEngines yields, named by EngineName.
INSTANTIATE_TEST_SUITE_P(
    Engines, SamplingTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

// Magnitudes beyond float range go to plus or minus 3e38, tiny ones such as 1e-38 go to 0, while
// 2e-37 and ordinary values are kept.
TEST(ClampToReal, HoldsValuesARealColumnCanStore)
{
    for (const auto &[in, out] :
        std::vector<std::pair<double, float>> { { 5e38, 3e38f }, { -5e38, -3e38f }, { 1e-38, 0.0f },
            { -1e-38, 0.0f }, { 1.5, 1.5f }, { 2e-37, 2e-37f } })
        EXPECT_EQ(ClampToReal(in), out) << in;
}

TEST_P(SamplingTest, SamplesTwoChunksOnTheGridWithTeamsAndSkipsBadStretches)
{
    // Only the requests of this run are looked at; setup's own traffic is dropped.
    sis->clear_log();
    const QDateTime start = at(1, 0);
    const QDateTime end = at(34, 0); // 33 days: two requests of at most 31 days
    const AssistSamplingResult r = sample(true, start, end);
    EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    EXPECT_TRUE(notes->texts().isEmpty());

    std::vector<std::pair<int, int>> ranges;
    for (const auto &req : sis->requests())
        for (const auto &h : req.history)
            if (h.name == "W3.U1.A")
                ranges.emplace_back(h.start, h.end);
    // The requests carry times in the encoding ZTEncodeDateTime gives, so t0 is the start as the
    // server sees it.
    const int t0 = ZTEncodeDateTime(start);
    // The second pass asks again for the rows with an empty cell, one hour each.
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], std::make_pair(t0, t0 + 31 * 86400));
    // The second chunk starts where the first stopped and covers the last 2 days, ending an hour
    // past `end`.
    EXPECT_EQ(ranges[1], std::make_pair(t0 + 31 * 86400, t0 + 33 * 86400 + 3600));

    const auto stored = rows();
    // Every hour up to the end included, but 10:00, where two of three points are bad.
    EXPECT_EQ(stored.size(), size_t(33 * 24 + 1 - 33));
    for (QDateTime t = start; t <= end; t = t.addSecs(3600)) {
        const QString key = SqlDateTimeText(t);
        SCOPED_TRACE(key.toStdString());
        const int hour = t.time().hour();
        const auto it = stored.find(key);
        // At 10:00 both A and B are bad, two of the three sampled points, so no row is written.
        if (hour == 10) {
            EXPECT_EQ(it, stored.end());
            continue;
        }
        ASSERT_NE(it, stored.end());
        const AssistRow &row = it->second;
        // The shift list covers one day only, yet the team is checked on every day: 0 from 08:00
        // to 20:00, 1 otherwise.
        EXPECT_EQ(row.team, hour >= 8 && hour < 20 ? 0 : 1);
        const int secondOfDay = hour * 3600;
        // At 11:00 only A is bad, one of three, so the row is stored with A left empty.
        if (hour == 11)
            EXPECT_FALSE(row.a);
        else
            EXPECT_EQ(row.a, secondOfDay);
        // B is sampled with max, which within an hour lies 3000 seconds past the hour's start; the
        // *2 of its formula is not applied.
        EXPECT_EQ(row.b, secondOfDay + 3000);
        EXPECT_EQ(row.c, 5.0);
    }
}

TEST_P(SamplingTest, KeepsExistingSamplesAndClearsOffGridRowsWhenAskedTo)
{
    // Adds the A, B and C columns so the inserts below can fill them before any sampling has run.
    ASSERT_TRUE(AddMissingRealColumns(*data, "G1", KindAssist, { "A", "B", "C" }));
    for (const bool keep : { true, false }) {
        SCOPED_TRACE(keep ? "keep" : "resample");
        exec("ZAssist", "Delete From [G1_Assist]");
        // Two rows before sampling: 05:00 on the hourly grid and 05:30 off it, with values no
        // point gives.
        exec("ZAssist",
            "Insert Into [G1_Assist] ([tm_tag],[Team],[A],[B],[C]) Values (?,1,-1,-1,-1)",
            { SqlDateTimeText(at(1, 5)) });
        exec("ZAssist",
            "Insert Into [G1_Assist] ([tm_tag],[Team],[A],[B],[C]) Values (?,1,-2,-2,-2)",
            { SqlDateTimeText(at(1, 5, 30)) });
        EXPECT_TRUE(sample(keep, at(1, 0), at(1, 8)).ok());
        const auto stored = rows();
        // The 05:00 value survives in both modes, while 06:00 is sampled from the server.
        EXPECT_EQ(stored.at(SqlDateTimeText(at(1, 5))).a, -1.0);
        EXPECT_EQ(stored.at(SqlDateTimeText(at(1, 6))).a, 6 * 3600.0);
        // The rows of another grid go only when existing samples are kept.
        EXPECT_EQ(stored.count(SqlDateTimeText(at(1, 5, 30))), keep ? 0u : 1u);
        // Keeping gives the 9 grid hours 00:00 to 08:00; resampling gives those plus 05:30.
        EXPECT_EQ(stored.size(), keep ? 9u : 10u);
    }

    // With existing samples kept, a sampled stretch asks the server for nothing.
    sis->clear_log();
    // Runs over the stretch the loop just filled, with existing samples kept.
    EXPECT_TRUE(sample(true, at(1, 0), at(1, 8)).ok());
    EXPECT_TRUE(sis->requests().empty());
}

// A stretch asked for from a time off the grid (a ledger marker at an open period's start, a
// user's start) is sampled on the group's grid: the samples stored on it stay as they are and
// the new ones join them, whether existing samples are kept or the stretch is sampled again.
TEST_P(SamplingTest, AStartOffTheGridSamplesOnTheGroupsGrid)
{
    ASSERT_TRUE(AddMissingRealColumns(*data, "G1", KindAssist, { "A", "B", "C" }));
    for (const bool keep : { true, false }) {
        SCOPED_TRACE(keep ? "keep" : "resample");
        exec("ZAssist", "Delete From [G1_Assist]");
        // Rows 00:00 to 04:00 exist already with -1, so both modes must keep them and sample 05:00
        // to 08:00 from the server.
        for (int h = 0; h < 5; ++h)
            exec("ZAssist",
                "Insert Into [G1_Assist] ([tm_tag],[Team],[A],[B],[C]) Values (?,1,-1,-1,-1)",
                { SqlDateTimeText(at(1, h)) });
        // 02:20:32 is off the hourly grid; the stored times must still be exactly 00:00 to 08:00
        // on the hour.
        EXPECT_TRUE(sample(keep, at(1, 2, 20).addSecs(32), at(1, 8)).ok());
        const auto stored = rows();
        QStringList times;
        for (const auto &[time, row] : stored)
            times << time;
        QStringList grid;
        for (int h = 0; h <= 8; ++h)
            grid << SqlDateTimeText(at(1, h));
        EXPECT_EQ(times, grid);
        for (int h = 0; h <= 8; ++h)
            EXPECT_EQ(stored.at(SqlDateTimeText(at(1, h))).a, h < 5 ? -1.0 : h * 3600.0) << h;
    }
    // With a 60 s grid 02:20:32 goes down to 02:20:00, a time already on the grid comes back
    // unchanged, and with 3600 s 02:20 goes down to 02:00.
    EXPECT_EQ(AssistGridStart(at(1, 2, 20).addSecs(32), 60), at(1, 2, 20));
    EXPECT_EQ(AssistGridStart(at(1, 2, 20), 60), at(1, 2, 20));
    EXPECT_EQ(AssistGridStart(at(1, 2, 20), 3600), at(1, 2));
}

TEST_P(SamplingTest, UnknownPointIsAFailureAndCountsAsNotValid)
{
    // A fifth sampled indicator on a point the server does not know.
    addIndicator(5, "N", "[W3.U1.NOPE]", "平均值");
    struct Case {
        const char *dropped;
        size_t stored; // samples of 00:00 to 06:00
    };
    // Three of four points valid are a majority; one of two is not.
    for (const Case &c : { Case { "''", 7 }, Case { "'B','C'", 0 } }) {
        SCOPED_TRACE(c.dropped);
        notes->clear();
        exec("ZAssist", "Delete From [G1_Assist]");
        exec(
            "ZMain", QString("Delete From [G1_TargetSet] Where [指标名称] In (%1)").arg(c.dropped));
        const AssistSamplingResult r = sample(true, at(1, 0), at(1, 6));
        EXPECT_TRUE(r.failed());
        ASSERT_EQ(notes->entries.size(), 1u);
        EXPECT_TRUE(notes->entries[0].text.contains("W3.U1.NOPE", Qt::CaseInsensitive))
            << notes->entries[0].text.toStdString();
        const auto stored = rows();
        EXPECT_EQ(stored.size(), c.stored);
        // Every stored row has all three known points filled, none left empty by the unknown one.
        for (const auto &[time, row] : stored)
            EXPECT_TRUE(row.a && row.b && row.c) << time.toStdString();
    }
}

TEST_P(SamplingTest, NothingToSampleIsASkipNotAFailure)
{
    // No shifts and an indicator with an empty formula: the run reports two skips, is neither ok
    // nor failed and writes nothing.
    exec("ZMain", "Delete From [G1_ShiftList]");
    addIndicator(5, "E", "", "平均值");
    const AssistSamplingResult r = sample(true, at(1, 0), at(1, 6));
    EXPECT_FALSE(r.failed());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.skipped.size(), 2) << r.skipped.join("\n").toStdString();
    EXPECT_TRUE(rows().empty());
}

TEST_P(SamplingTest, LostServerIsReportedAndStopEndsTheRun)
{
    // With the server gone the run fails, raises exactly one note and stores no row.
    sis->stop();
    const AssistSamplingResult lost = sample(true, at(1, 0), at(1, 6));
    EXPECT_FALSE(lost.ok());
    EXPECT_EQ(notes->entries.size(), 1u);
    EXPECT_TRUE(rows().empty());

    for (const bool unattended : { false, true }) {
        notes->clear();
        session.setUnattended(unattended);
        // A null handle fails at once; only an attended run shows kSISConnectionError.
        EXPECT_FALSE(
            GenerateAssistData(*data, "G1", true, 3600, at(1, 0), at(1, 6), nullptr, progress)
                .ok());
        EXPECT_EQ(notes->texts(), unattended ? QStringList() : QStringList { kSISConnectionError });
    }
    // The session is shared with later steps, so unattended mode is turned off again.
    session.setUnattended(false);

    notes->clear();
    // A stop set before the run ends it with stopped set and no note.
    progress.stop = true;
    const AssistSamplingResult stopped = sample(true, at(1, 0), at(1, 6));
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(notes->entries.empty());
}

// Stops when the bar has moved `steps` times.
class StopAfterSteps : public SilentProgress
{
public:
    // left counts steps down; once stop is set it stays set, since later steps cannot clear it.
    explicit StopAfterSteps(int steps)
        : left(steps)
    {
    }
    void stepIt() override
    {
        SilentProgress::stepIt();
        stop = stop || --left <= 0;
    }
    int left;
};

TEST_P(SamplingTest, StopDuringSamplingKeepsTheRowsSoFar)
{
    // One-minute samples over three days; the second step stops the run.
    StopAfterSteps stopping(2); // at the first sample and a day of minutes later
    const AssistSamplingResult r = GenerateAssistData(
        *data, "G1", true, 60, at(1, 0), at(4, 0), connection.handle(), stopping);
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(notes->texts().isEmpty());
    const auto stored = rows();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.begin()->first, SqlDateTimeText(at(1, 0)));
    // Rows written before the stop stay: the last is 00:00 on day 2, 1440 minutes after the first.
    EXPECT_EQ(stored.rbegin()->first, SqlDateTimeText(at(2, 0)));
}

TEST_P(SamplingTest, StoredTimesAreLocalAwayFromUtc)
{
    // Under a zone away from UTC the stored tm_tag must still be the local wall time given.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    const AssistSamplingResult r = sample(true, at(1, 0), at(1, 3));
    const auto stored = rows();
    sis->clear_log();
    const AssistSamplingResult again = sample(true, at(1, 0), at(1, 3));
    const auto requests = sis->requests();
    // Everything that depends on the zone is read before UTC is restored, so the checks run under
    // the suite's zone.
    qputenv("TZ", "UTC");
    tzset();
    EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    EXPECT_TRUE(again.ok());
    QStringList keys;
    for (const auto &[time, row] : stored)
        keys << time;
    EXPECT_EQ(keys.join(' ').toStdString(),
        "2026-01-01 00:00:00 2026-01-01 01:00:00 2026-01-01 02:00:00 2026-01-01 03:00:00");
    // The samples are found where they were stored: nothing is asked again.
    EXPECT_TRUE(requests.empty());
}

TEST_P(SamplingTest, GapsAreTheStretchesWithoutSamplesOnTheGrid)
{
    ASSERT_TRUE(AddMissingRealColumns(*data, "G1", KindAssist, { "A", "B", "C" }));
    using Stretch = std::pair<QDateTime, QDateTime>;
    struct Case {
        const char *what;
        QList<QDateTime> stored;
        QDateTime end;
        QList<Stretch> gaps;
        QString storedText = {}; // one more tm_tag, stored as this text
    };
    auto hours = [](std::initializer_list<int> list) {
        QList<QDateTime> out;
        for (int h : list)
            out << at(1, h);
        return out;
    };
    const std::vector<Case> cases {
        { "nothing stored", {}, at(1, 8), { { at(1, 0), at(1, 8) } } },
        { "all stored", hours({ 0, 1, 2, 3, 4, 5, 6, 7 }), at(1, 8), {} },
        { "one missing", hours({ 0, 1, 2, 4, 5, 6, 7 }), at(1, 8), { { at(1, 3), at(1, 4) } } },
        { "head and tail", hours({ 2, 3 }), at(1, 8),
            { { at(1, 0), at(1, 2) }, { at(1, 4), at(1, 8) } } },
        { "short tail", hours({ 0, 1, 2, 3, 4, 5, 6 }), at(1, 7, 30), {} },
        { "long tail", hours({ 0, 1, 2, 3, 4, 5, 6 }), at(1, 7, 31),
            { { at(1, 7), at(1, 7, 31) } } },
        { "off the grid", hours({ 0, 1, 2 }) << at(1, 2, 30) << hours({ 3, 4, 5, 6, 7 }), at(1, 8),
            {} },
        { "a time written without seconds", hours({ 0, 1, 2, 4, 5, 6, 7 }), at(1, 8), {},
            "2026-01-01 03:00" },
    };
    // Each case starts from an empty table and hands FindAssistGaps one stretch from 00:00 to the
    // case's end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        exec("ZAssist", "Delete From [G1_Assist]");
        for (const QDateTime &t : c.stored)
            exec("ZAssist", "Insert Into [G1_Assist] ([tm_tag],[Team]) Values (?,0)",
                { SqlDateTimeText(t) });
        // Written as raw text so a tm_tag without seconds is tested; the 03:00 it names fills the
        // 03:00 gap.
        if (!c.storedText.isEmpty())
            exec("ZAssist", "Insert Into [G1_Assist] ([tm_tag],[Team]) Values (?,0)",
                { c.storedText });
        // starts and ends go in as the asked stretch and come back as the gaps, pairwise by index.
        QList<QDateTime> starts { at(1, 0) }, ends { c.end };
        ASSERT_TRUE(FindAssistGaps(*data, "G1", 3600, starts, ends));
        QList<Stretch> gaps;
        // Pairs up only to the shorter list, so the comparison with c.gaps covers the pairs built
        // here.
        for (int i = 0; i < starts.size() && i < ends.size(); ++i)
            gaps << Stretch { starts[i], ends[i] };
        EXPECT_EQ(gaps, c.gaps);
        // In every case no 02:30 row remains after FindAssistGaps, including the case that stored
        // one.
        EXPECT_EQ(rows().count(SqlDateTimeText(at(1, 2, 30))), 0u);
    }
}

// Killed at its first sample: the rows off the new grid were deleted by then, but a clean-up
// that went to the disk without the samples replacing them would leave a hole until the next run.
class KillAtFirstSample : public SilentProgress
{
public:
    // SIGKILL ends the process at once, with no cleanup and no further writes.
    void stepIt() override { raise(SIGKILL); }
};

// A sampling of G1 on the test's program folder (args[0]) over 2026-01-01 00:00 to 08:00,
// keeping what is stored, that kills itself at its first sample.
ZENDRIK_CHILD_SCENARIO(sampleUntilKilled)
{
    // Works on the parent's program folder, so it reaches the same databases as the test; 2 and 0
    // are exit codes the parent does not expect.
    ChildWorkstation other(args.at(0));
    SISConnection sis;
    if (!sis.open(false))
        return 2;
    KillAtFirstSample killing;
    // Parsed as a local time, the same as at(1, 0) in the parent.
    const QDateTime day = QDateTime::fromString("2026-01-01 00:00:00", "yyyy-MM-dd hh:mm:ss");
    GenerateAssistData(
        *other.data, "G1", true, 3600, day, day.addSecs(8 * 3600), sis.handle(), killing);
    return 0;
}

TEST_P(SamplingTest, AKilledRunLeavesTheOffGridRowsUntilTheirReplacementsAreStored)
{
    ASSERT_TRUE(AddMissingRealColumns(*data, "G1", KindAssist, { "A", "B", "C" }));
    QStringList old;
    for (int h = 0; h < 8; ++h) {
        // Eight rows at half past each hour, all off the hourly grid the run uses.
        old << SqlDateTimeText(at(1, h, 30));
        exec("ZAssist", "Insert Into [G1_Assist] ([tm_tag],[Team],[A],[B],[C]) Values (?,1,1,1,1)",
            { old.last() });
    }
    // The child has to die by SIGKILL for the check below to mean anything.
    EXPECT_EQ(zendrik::testing::runChildScenario("sampleUntilKilled", { dir.path().toStdString() }),
        128 + SIGKILL);
    QStringList left;
    for (const auto &[time, row] : rows())
        left << time;
    // After the kill all eight off-grid rows are still there and no grid row was added.
    EXPECT_EQ(left, old);

    connection.close();
    ASSERT_TRUE(connection.open(false));
    // A full run then replaces them with the 9 grid hours 00:00 to 08:00 alone.
    EXPECT_TRUE(sample(true, at(1, 0), at(1, 8)).ok());
    left.clear();
    for (const auto &[time, row] : rows())
        left << time;
    EXPECT_EQ(left.size(), 9);
    EXPECT_EQ(left.first(), SqlDateTimeText(at(1, 0)));
    EXPECT_EQ(left.last(), SqlDateTimeText(at(1, 8)));
}

} // namespace
