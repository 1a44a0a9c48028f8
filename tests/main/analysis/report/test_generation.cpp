#include "../../../common/ztaccess/SisServer.h"
#include "../statistics/StatisticsFixture.h"
#include "support/FreezingProxy.h"

#include "analysis/generation/GenerationLock.h"
#include "analysis/generation/ReportGeneration.h"
#include "analysis/generation/ReportPeriods.h"
#include "analysis/generation/TargetRowStore.h"
#include "analysis/records/StateAlarms.h"
#include "common/db/Dialect.h"
#include "common/db/PostgresDialect.h"
#include "common/ini/IniFile.h"
#include "common/seams/ProgressSink.h"
#include "core/Lookups.h"
#include "support/ChildScenario.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zendrik;

namespace
{

// A is 5 at every second; the report statements build on it.
const char *kPoints = "point W3.U1.A type=4 step=60 signal=constant value=5\n";

const QString kT7 = "Select [H]*2 From [:TargetTable] Where [:StartTField] = :StartTime And "
                    "[:SubTField] = :SubTime";
const QString kS6 = "Select Avg([P]) From [:AssistTable] Where [:DateTimeField] >= :StartTime "
                    "And [:DateTimeField] < :EndTime";

struct Row {
    QString team;
    std::map<QString, std::optional<double>> cells;
};

// One generation of G1 as the report window runs it; a failed load of the indicators is one
// of the result's problems.
ReportGenerationResult generateReport(TDataModule_Data &data, ProgressSink &progress, int span,
    const char *start, const char *end, bool keep2 = false, bool reAlarm = false)
{
    ReportGenerationOptions o;
    QString error;
    if (!LoadReportIndicators(data, "G1", o.definitions, &error)) {
        ReportGenerationResult failed;
        failed.problems << error;
        return failed;
    }
    o.start = QDateTime::fromString(QString::fromLatin1(start), "yyyy-MM-dd hh:mm:ss");
    o.end = QDateTime::fromString(QString::fromLatin1(end), "yyyy-MM-dd hh:mm:ss");
    o.span = span;
    o.keep2 = keep2;
    o.reAlarm = reAlarm;
    TargetRowStore rows(data, "G1");
    return GenerateReportData(data, o, rows, progress);
}

// Another workstation generating G1 with every report value kept; exit 0 when it succeeded.
ZENDRIK_CHILD_SCENARIO(generateOnAnotherWorkstation)
{
    ChildWorkstation other(args.at(0));
    other.data->SetServerClock(
        [] { return QDateTime::fromString("2024-02-01 00:00:00", "yyyy-MM-dd hh:mm:ss"); });
    SilentProgress progress;
    const ReportGenerationResult r = generateReport(
        *other.data, progress, 8, "2024-01-01 00:00:00", "2024-01-03 10:20:00", true);
    if (!r.ok())
        std::fprintf(stderr, "%s\n", r.problems.join("\n").toUtf8().constData());
    return r.ok() ? 0 : 1;
}

// Another workstation that reaches the server over TCP (its Config.ini in args[0] says how)
// and holds a row of G1_Target in an open transaction; it writes '1' to the descriptor args[1]
// once it holds it and then waits to be killed.
ZENDRIK_CHILD_SCENARIO(holdARowOverTcp)
{
    qputenv("ZENDRIK_TEST_PG_IDLE_IN_TRANSACTION", "2");
    ChildWorkstation other(args.at(0));
    DbConnection c(other.data->BuildConnectionString("G1", GroupColumnMainDatabase, -2));
    QString error;
    const bool held = c.open() && c.database().transaction()
        && ExecuteSQL(c, "Update [G1_Target] Set [M]=1", {}, &error);
    const char byte = held ? '1' : '0';
    if (::write(std::stoi(args.at(1)), &byte, 1) != 1 || !held)
        return 1;
    for (;;)
        ::pause();
}

class GenerationTest : public zendrik::testing::OnEachEngine<ReportGroupTest>
{
protected:
    void SetUp() override
    {
        ReportGroupTest::SetUp();
        if (IsSkipped())
            return;
        addIndicator(1, "P", 0, "[W3.U1.A]");
        addIndicator(2, "T7", 7, kT7); // listed before H: classes still run in ascending order
        addIndicator(3, "H", 2, "[W3.U1.A]");
        addIndicator(4, "M", 1, "");
        addIndicator(5, "S6", 6, kS6);
        EnsureTargetFields(*data, "G1");
        server = StartSisServer(kPoints);
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
    }

    void addIndicator(
        int order, const QString &name, int cls, const QString &formula, const QString &state = {})
    {
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称],"
            "[统计方法],[状态分析]) Values (?,?,?,?,?,?,?)",
            { order, cls == 0 ? "公用" : "数据报表", cls, formula, name, "平均值",
                state.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(state) });
    }

    ReportGenerationResult generate(
        int span, const char *start, const char *end, bool keep2 = false, bool reAlarm = false)
    {
        return generateReport(*data, progress, span, start, end, keep2, reAlarm);
    }

    // Target rows by "start|时段(h)".
    std::map<QString, Row> targetRows()
    {
        std::map<QString, Row> out;
        DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
        QSqlQuery q = NewQuery(c);
        EXPECT_TRUE(ExecQuery(q, "Select * From [G1_Target]"));
        while (q.next()) {
            Row r;
            r.team = q.value("班组").toString();
            for (const char *name : { "H", "T7", "M", "S6" }) {
                const int i = q.record().indexOf(name);
                r.cells[name] = i < 0 || q.isNull(i) ? std::nullopt
                                                     : std::optional<double>(q.value(i).toDouble());
            }
            out[SqlDateTimeText(SqlDateTimeValue(q.value("开始时间"))) + "|"
                + q.value("时段(h)").toString()]
                = r;
        }
        return out;
    }
    std::optional<double> cell(const QString &key, const char *name)
    {
        const auto rows = targetRows();
        const auto it = rows.find(key);
        EXPECT_NE(it, rows.end()) << key.toStdString();
        return it == rows.end() ? std::nullopt : it->second.cells.at(name);
    }

    std::string teams()
    {
        QStringList out;
        for (const auto &[key, row] : targetRows())
            out << key + "=" + row.team;
        return out.join(' ').toStdString();
    }
    void checkValues()
    {
        for (const auto &[key, row] : targetRows()) {
            SCOPED_TRACE(key.toStdString());
            EXPECT_EQ(row.cells.at("H"), 5.0);
            // T7 found its own row, the running one by its minutes.
            EXPECT_EQ(row.cells.at("T7"), 10.0);
            EXPECT_EQ(row.cells.at("S6"), 5.0);
            EXPECT_EQ(row.cells.at("M"), std::nullopt);
        }
    }

    std::unique_ptr<rtdbsim::Server> server;
    SilentProgress progress;
};

INSTANTIATE_TEST_SUITE_P(
    Engines, GenerationTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(GenerationTest, WritesEveryClassOverTwoSpansWithTheRunningPeriod)
{
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_TargetSet] Set [状态分析] = 'Select 1, ''高'' From [:TargetTable] Where "
        "[:StartTField] = :StartTime And [:SubTField] = :SubTime And [T7] > 9' "
        "Where [指标名称] = 'T7'");
    const ReportGenerationResult eight = generate(8, "2024-01-01 00:00:00", "2024-01-01 10:20:00");
    EXPECT_TRUE(eight.ok()) << eight.problems.join("\n").toStdString();
    EXPECT_EQ(progress.label, "正在处理报警数据...");
    EXPECT_EQ(eight.alarms, 1); // the complete row only
    // The night shift covers 00:00 to 08:00, the running 08:00 period lies in the day shift.
    EXPECT_EQ(teams(), "2024-01-01 00:00:00|8=乙 2024-01-01 08:00:00|-140=甲");
    checkValues();

    // A later run of another span drops the running row that a complete period now covers;
    // no shift covers a whole day.
    const ReportGenerationResult day = generate(24, "2024-01-01 00:00:00", "2024-01-03 00:00:00");
    EXPECT_TRUE(day.ok()) << day.problems.join("\n").toStdString();
    EXPECT_EQ(day.alarms, 2);
    EXPECT_EQ(teams(), "2024-01-01 00:00:00|24= 2024-01-01 00:00:00|8=乙 2024-01-02 00:00:00|24=");
    checkValues();
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();
}

TEST_P(GenerationTest, RunningResultNeverReplacesACompleteRow)
{
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Target] ([开始时间],[时段(h)],[H]) Values ('2024-01-01 08:00:00',8,99)");
    generate(8, "2024-01-01 00:00:00", "2024-01-01 10:20:00");
    const auto rows = targetRows();
    EXPECT_EQ(rows.count("2024-01-01 08:00:00|-140"), 0u);
    EXPECT_EQ(rows.at("2024-01-01 08:00:00|8").cells.at("H"), 99.0);

    // A stretch ending within 30 seconds before the period's end counts it complete: its
    // running row, still loaded, becomes the complete one.
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_Target]");
    generate(8, "2024-01-01 00:00:00", "2024-01-01 10:20:00");
    generate(8, "2024-01-01 08:00:00", "2024-01-01 15:59:50");
    const auto later = targetRows();
    EXPECT_EQ(later.count("2024-01-01 08:00:00|-140"), 0u);
    EXPECT_EQ(later.at("2024-01-01 08:00:00|8").cells.at("T7"), 10.0);
}

TEST_P(GenerationTest, KeepingValuesAndTypedEntries)
{
    struct Case {
        bool keep2;
        double h;
    };
    for (const Case &c : { Case { true, 1 }, Case { false, 5 } }) {
        SCOPED_TRACE(c.keep2);
        exec("G1", GroupColumnMainDatabase, "Delete From [G1_Target]");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_Target] ([开始时间],[时段(h)],[H],[M],[T7]) "
            "Values ('2024-01-01 00:00:00',8,1,7,0)");
        generate(8, "2024-01-01 00:00:00", "2024-01-01 16:00:00", c.keep2);
        EXPECT_EQ(cell("2024-01-01 00:00:00|8", "H"), c.h);
        EXPECT_EQ(cell("2024-01-01 08:00:00|8", "H"), 5.0); // missing periods are filled
        EXPECT_EQ(cell("2024-01-01 00:00:00|8", "M"), 7.0); // typed values stay
        EXPECT_EQ(cell("2024-01-01 00:00:00|8", "T7"), c.h * 2); // keep 6 to 89 is off
    }
}

TEST_P(GenerationTest, MonthSpanRunsTypedIndicatorsAsStatements)
{
    exec("G1", GroupColumnMainDatabase,
        "Delete From [G1_TargetSet] Where [统计过程] <> 1 And "
        "[统计过程] <> 7");
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_TargetSet] Set [指标计算] = 'Select 3' "
        "Where [指标名称] = 'M'");
    struct Case {
        bool keep2;
        std::optional<double> m;
    };
    for (const Case &c : { Case { false, 3 }, Case { true, 7 } }) {
        SCOPED_TRACE(c.keep2);
        exec("G1", GroupColumnMainDatabase, "Delete From [G1_Target]");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_Target] ([开始时间],[时段(h)],[M],[T7]) "
            "Values ('2024-01-01 00:00:00',720,7,4)");
        const ReportGenerationResult r
            = generate(720, "2024-01-01 00:00:00", "2024-01-31 00:00:00", c.keep2);
        EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
        EXPECT_EQ(cell("2024-01-01 00:00:00|720", "M"), c.m);
        // Without keep 6 to 89 a recomputed NULL replaces the value.
        EXPECT_EQ(cell("2024-01-01 00:00:00|720", "T7"), std::nullopt);
    }

    // The running month is not among the rows loaded for a month span; a later run replaces
    // its row instead of adding another (past 32767 minutes both hold the same 时段(h)).
    for (const char *end : { "2024-02-25 00:00:00", "2024-02-26 00:00:00" }) {
        const ReportGenerationResult r = generate(720, "2024-01-31 00:00:00", end);
        EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    }
    const auto rows = targetRows();
    EXPECT_EQ(rows.count("2024-01-31 00:00:00|-32768"), 1u);
    EXPECT_EQ(rows.size(), 2u);
}

TEST_P(GenerationTest, MonthRunningRowFindsItselfAndLeavesOtherSpansRunningRows)
{
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_TargetSet]");
    addIndicator(1, "K", 7,
        "Select Count(*) From [:TargetTable] Where [:StartTField] = :StartTime And "
        "[:SubTField] = :SubTime");
    addIndicator(2, "H", 2, "[W3.U1.A]");
    // A day's running row that starts where the month does.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Target] ([开始时间],[时段(h)],[H]) Values ('2024-01-31 00:00:00',-600,1)");
    const ReportGenerationResult r = generate(720, "2024-01-31 00:00:00", "2024-02-26 00:00:00");
    EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    // 26 days are more minutes than 时段(h) holds, and the history ends a day earlier than the
    // other classes: the statement still finds its own row.
    EXPECT_EQ(cell("2024-01-31 00:00:00|-32768", "H"), 5.0);
    const auto rows = targetRows();
    ASSERT_EQ(rows.count("2024-01-31 00:00:00|-32768"), 1u);
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_Target] Where [时段(h)] = -32768 And [K] = 1"),
        1);
    EXPECT_EQ(cell("2024-01-31 00:00:00|-600", "H"), 1.0);
}

// Run after run, the running month keeps its one row, also before the minutes reach the cap;
// a day's running row of the same start, and a day's complete row, are not the month's and stay.
TEST_P(GenerationTest, MonthRunningRowStaysOneRowRunAfterRun)
{
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_TargetSet]");
    addIndicator(1, "K", 7, "Select 1");
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values ('2024-01-31 00:00:00',-600)");
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values ('2024-01-30 00:00:00',24)");
    for (const char *end :
        { "2024-02-05 00:00:00", "2024-02-06 00:00:00", "2024-02-06 00:05:00" }) {
        SCOPED_TRACE(end);
        const ReportGenerationResult r = generate(720, "2024-01-31 00:00:00", end);
        EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    }
    QStringList keys;
    for (const auto &[key, row] : targetRows())
        keys << key;
    EXPECT_EQ(keys,
        QStringList(
            { "2024-01-30 00:00:00|24", "2024-01-31 00:00:00|-600", "2024-01-31 00:00:00|-8645" }));
}

// The state analysis finds a month row by the hours it holds, not by the span the run asked.
TEST_P(GenerationTest, MonthRowOfAnotherLengthGetsItsStateAlarm)
{
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_TargetSet]");
    addIndicator(1, "K", 7, "Select 1",
        "Select 1, '高' From [:TargetTable] Where [:StartTField] = :StartTime And "
        "[:SubTField] = :SubTime");
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values ('2024-01-01 00:00:00',744)");
    const ReportGenerationResult r = generate(720, "2024-01-01 00:00:00", "2024-01-31 00:00:00");
    EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    EXPECT_EQ(r.alarms, 1);
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_Target]"), 1);
}

// A day's running row that would hold an 8-hour span's pending mark covers a minute less; a
// statement of the day's running period reads that row, not the 8-hour one of the same start,
// also before the row is written.
TEST_P(GenerationTest, RunningPeriodStatementNeverReadsAnotherSpansPendingRow)
{
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_TargetSet]");
    addIndicator(1, "K", 7,
        "Select Count(*) From [:TargetTable] Where [:StartTField] = :StartTime And "
        "[:SubTField] = :SubTime");
    const QString insert = "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values (?,?)";
    exec("G1", GroupColumnMainDatabase, insert, { "2023-12-31 16:00:00", 8 });
    exec("G1", GroupColumnMainDatabase, insert, { "2024-01-01 00:00:00", PendingRowHours(8) });
    const ReportGenerationResult r = generate(24, "2024-01-01 00:00:00", "2024-01-01 08:00:00");
    EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_Target] Where [时段(h)] = -479 And [K] = 0"),
        1);
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_Target]"), 3);
}

TEST_P(GenerationTest, LongSpanPeriodInItsFirstMinutesIsNotWritten)
{
    // Copied from another group, a period is written from its first minute on; past 546 hours
    // a pending row is marked -1, what a running row one minute in would hold.
    makeGroup("G2", "二组");
    addColumns("G2", KindTarget, { "X" });
    const QString insert = "Insert Into [G2_Target] ([开始时间],[时段(h)],[X]) Values (?,?,?)";
    exec("G2", GroupColumnMainDatabase, insert, { "2024-01-01 00:00:00", 744, 3 });
    exec("G2", GroupColumnMainDatabase, insert, { "2024-02-01 00:00:00", 744, 4 });
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_TargetSet]");
    addIndicator(1, "C", 3, "X@二组");
    EnsureTargetFields(*data, "G1");
    for (const char *end : { "2024-02-01 00:00:40", "2024-02-01 00:01:30" }) {
        SCOPED_TRACE(end);
        exec("G1", GroupColumnMainDatabase, "Delete From [G1_Target]");
        const ReportGenerationResult r = generate(744, "2024-01-01 00:00:00", end);
        EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
        QStringList rows;
        DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
        QSqlQuery q = NewQuery(c);
        ASSERT_TRUE(ExecQuery(q, "Select [开始时间],[时段(h)],[C] From [G1_Target]"));
        while (q.next())
            rows << SqlDateTimeText(SqlDateTimeValue(q.value(0))) + "|" + q.value(1).toString()
                    + "=" + q.value(2).toString();
        rows.sort();
        // February is running: no row claims the whole month, and the pending mark that a run
        // leaves behind until it is done is not made complete later. In its first minutes no
        // running row is written either: a day's running row would hold the same value.
        EXPECT_EQ(rows, QStringList { "2024-01-01 00:00:00|744=3" });
    }
}

TEST_P(GenerationTest, PeriodCutShortByTheServerTimeIsRunningAndRecomputedLater)
{
    exec(
        "G1", GroupColumnMainDatabase, "Delete From [G1_TargetSet] Where [统计过程] Not In (0, 2)");
    // History reaches 5 minutes before the server's time: the 01:00 hour has 55 minutes.
    data->SetServerClock([] { return at("2024-01-01 02:00:00"); });
    generate(1, "2024-01-01 00:00:00", "2024-01-01 02:00:00", true);
    auto rows = targetRows();
    EXPECT_EQ(rows.count("2024-01-01 01:00:00|1"), 0u);
    ASSERT_EQ(rows.count("2024-01-01 01:00:00|-55"), 1u);

    // Kept values do not hold a running row: it is computed again, whatever it held.
    exec("G1", GroupColumnMainDatabase, "Update [G1_Target] Set [H] = 99 Where [时段(h)] < 0");
    data->SetServerClock([] { return at("2024-01-01 02:02:00"); });
    generate(1, "2024-01-01 00:00:00", "2024-01-01 01:59:00", true);
    EXPECT_EQ(cell("2024-01-01 01:00:00|-57", "H"), 5.0);

    data->SetServerClock([] { return at("2024-01-01 03:00:00"); });
    generate(1, "2024-01-01 00:00:00", "2024-01-01 02:00:00", true);
    rows = targetRows();
    EXPECT_EQ(cell("2024-01-01 01:00:00|1", "H"), 5.0);
    EXPECT_EQ(rows.size(), 2u);
}

TEST_P(GenerationTest, CompleteRowTakesNoValueOfAShortenedComputation)
{
    // Class 2 sees 55 minutes of the 01:00 hour, the other classes the whole of it: the row
    // is complete without H, and a later run with kept values fills it.
    data->SetServerClock([] { return at("2024-01-01 02:00:00"); });
    generate(1, "2024-01-01 00:00:00", "2024-01-01 02:00:00", true);
    EXPECT_EQ(cell("2024-01-01 01:00:00|1", "S6"), 5.0);
    EXPECT_EQ(cell("2024-01-01 01:00:00|1", "H"), std::nullopt);
    EXPECT_EQ(cell("2024-01-01 01:00:00|1", "T7"), std::nullopt);

    data->SetServerClock([] { return at("2024-01-01 03:00:00"); });
    ReportGenerationOptions o;
    ASSERT_TRUE(LoadReportIndicators(*data, "G1", o.definitions));
    o.start = at("2024-01-01 00:00:00");
    o.end = at("2024-01-01 02:00:00");
    o.span = 1;
    o.keep2 = o.keep6 = true;
    TargetRowStore store(*data, "G1");
    EXPECT_TRUE(GenerateReportData(*data, o, store, progress).ok());
    EXPECT_EQ(cell("2024-01-01 01:00:00|1", "H"), 5.0);
    EXPECT_EQ(cell("2024-01-01 01:00:00|1", "T7"), 10.0);
}

TEST_P(GenerationTest, IndicatorsThatDifferBeyondAsciiCaseGetColumnsOfTheirOwn)
{
    addIndicator(6, "Σy", 7, "Select 1");
    addIndicator(7, "σy", 7, "Select 2");
    EnsureTargetFields(*data, "G1");
    const ReportGenerationResult r = generate(8, "2024-01-01 00:00:00", "2024-01-01 08:00:00");
    EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_Target] Where [Σy] = 1 And [σy] = 2 And [时段(h)] = 8"),
        1);
}

TEST_P(GenerationTest, FailingStatementIsReportedAndTheOthersAreWritten)
{
    addIndicator(6, "Bad", 8, "Select [Nope] From [:TargetTable]");
    for (const bool unattended : { false, true }) {
        SCOPED_TRACE(unattended);
        session.setUnattended(unattended);
        notes->clear();
        exec("G1", GroupColumnMainDatabase, "Delete From [G1_Target]");
        const ReportGenerationResult r = generate(8, "2024-01-01 00:00:00", "2024-01-01 16:00:00");
        EXPECT_FALSE(r.ok());
        ASSERT_EQ(r.problems.size(), 1);
        EXPECT_TRUE(r.problems[0].contains("Bad"));
        EXPECT_EQ(notes->texts().size(), unattended ? 0 : 1);
        EXPECT_EQ(cell("2024-01-01 08:00:00|8", "T7"), 10.0);
    }
}

TEST_P(GenerationTest, StopEndsTheRunAfterTheCurrentClass)
{
    // The stop button pressed while class 6 is announced.
    struct StopAtClass6 : SilentProgress {
        void setLabel(const QString &text) override
        {
            SilentProgress::setLabel(text);
            stop = stop || text == "正在处理第 6 类统计...";
        }
    };
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_TargetSet] Set [状态分析] = 'Select 1, ''x''' Where [指标名称] = 'H'");
    ReportGenerationOptions o;
    ASSERT_TRUE(LoadReportIndicators(*data, "G1", o.definitions));
    o.start = at("2024-01-01 00:00:00");
    o.end = at("2024-01-01 16:00:00");
    o.span = 8;
    TargetRowStore rows(*data, "G1");
    StopAtClass6 stopping;
    const ReportGenerationResult r = GenerateReportData(*data, o, rows, stopping);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.alarms, 0);
    // What was written stays, in rows that do not claim complete periods: the next run
    // finishes them.
    const QString row = QStringLiteral("2024-01-01 08:00:00|%1").arg(PendingRowHours(8));
    EXPECT_EQ(cell(row, "H"), 5.0);
    EXPECT_EQ(cell(row, "S6"), std::nullopt);
    EXPECT_EQ(cell(row, "T7"), std::nullopt);
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase, "Select * From [G1_Target] Where [时段(h)] > 0"), 0);
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_StateRecord]"), 0);
}

TEST_P(GenerationTest, UnreachableServerComputesNothing)
{
    server.reset();
    const ReportGenerationResult r = generate(8, "2024-01-01 00:00:00", "2024-01-01 16:00:00");
    EXPECT_TRUE(r.connectionFailed);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(targetRows().empty());
}

TEST_P(GenerationTest, MissingPeriodsOfAnIndicator)
{
    const QString insert = "Insert Into [G1_Target] ([开始时间],[时段(h)],[H]) Values (?,?,?)";
    exec("G1", GroupColumnMainDatabase, insert, { "2024-01-01 00:00:00", 8, 1 });
    exec("G1", GroupColumnMainDatabase, insert, { "2024-01-01 08:00:00", 8, 1 });
    exec("G1", GroupColumnMainDatabase, insert, { "2024-01-01 16:00:00", -100, 1 });
    exec("G1", GroupColumnMainDatabase, insert, { "2024-01-02 00:00:00", 8, 1 });
    QList<QDateTime> starts { at("2024-01-01 00:00:00") }, ends { at("2024-01-02 08:00:00") };
    ASSERT_TRUE(FindMissingReportPeriods(*data, "G1", "H", 8, starts, ends));
    EXPECT_EQ(starts, QList<QDateTime> { at("2024-01-01 16:00:00") });
    EXPECT_EQ(ends, QList<QDateTime> { at("2024-01-02 00:00:00") });

    // Months hold their own hours, whatever the span asked; a day's complete row and the
    // month's pending row at the next month's start are no month.
    exec("G1", GroupColumnMainDatabase, insert, { "2024-03-01 00:00:00", 744, 1 });
    exec("G1", GroupColumnMainDatabase, insert, { "2024-04-01 00:00:00", 720, 1 });
    exec("G1", GroupColumnMainDatabase, insert, { "2024-05-01 00:00:00", 24, 1 });
    exec("G1", GroupColumnMainDatabase, insert, { "2024-05-01 00:00:00", PendingRowHours(720), 1 });
    starts = { at("2024-03-01 00:00:00") };
    ends = { at("2024-06-01 00:00:00") };
    ASSERT_TRUE(FindMissingReportPeriods(*data, "G1", "H", 744, starts, ends));
    EXPECT_EQ(starts, QList<QDateTime> { at("2024-05-01 00:00:00") });
    EXPECT_EQ(ends, QList<QDateTime> { at("2024-06-01 00:00:00") });
}

// Two workstations generating one group at the same moment: the later one waits for the other
// and finds the rows made; both succeed, and the rows are those of one run.
TEST_P(GenerationTest, TwoRunsOfOneGroupAtOnceBothSucceedWithTheRowsOfOne)
{
    const auto rows = [this] {
        QStringList out;
        for (const auto &[key, row] : targetRows()) {
            QString line = key + "=" + row.team;
            for (const auto &[name, value] : row.cells)
                line += " " + name + ":" + (value ? QString::number(*value) : "-");
            out << line;
        }
        return out;
    };
    ASSERT_TRUE(generate(8, "2024-01-01 00:00:00", "2024-01-03 10:20:00", true).ok());
    const QStringList once = rows();
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_Target]");

    pid_t children[2];
    for (pid_t &child : children) {
        child = zendrik::testing::startChildScenario(
            "generateOnAnotherWorkstation", { dir.path().toStdString() });
        ASSERT_GT(child, 0);
    }
    for (const pid_t child : children)
        EXPECT_EQ(zendrik::testing::waitChild(child), 0);
    EXPECT_EQ(rows(), once);
}

// A group that another workstation holds longer than the wait: the run says so and writes
// nothing.
TEST_P(GenerationTest, ARunWaitsForTheGroupAnotherHoldsThenSaysSo)
{
    // Another workstation: a lock of this thread would be the run's own.
    std::promise<bool> held;
    std::promise<void> done;
    std::thread other([&] {
        GroupGenerationLock lock(*data, "G1");
        SilentProgress waiting;
        held.set_value(lock.acquire(waiting));
        done.get_future().wait();
    });
    const bool otherHolds = held.get_future().get();
    qputenv("ZENDRIK_TEST_GENERATION_WAIT", "1");
    const ReportGenerationResult r = generate(8, "2024-01-01 00:00:00", "2024-01-01 16:00:00");
    qunsetenv("ZENDRIK_TEST_GENERATION_WAIT");
    done.set_value();
    other.join();
    ASSERT_TRUE(otherHolds);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.problems,
        QStringList { "另一工作站正在生成数据组“G1”的数据，已等待1秒：请等它完成后再生成。" });
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_Target]"), 0);
}

} // namespace

namespace
{

// A workstation that loses its network in the middle of writing a report row leaves its
// session on the server, idle in its transaction with the row locked. The limit that each session
// of the program sets ends it (here shortened to 2 seconds for the dead one; the same keepalives
// end an idle session, measured by hand over TCP), and another workstation generates the stretch
// and saves a value into that row.
TEST_P(GenerationTest, ADeadWorkstationsRowLockGoesAndAnotherGeneratesAndSaves)
{
    if (engine() != zendrik::testing::kPostgreSQL)
        GTEST_SKIP() << "SQLite serves one workstation";
    ASSERT_TRUE(generate(8, "2024-01-01 00:00:00", "2024-01-01 16:00:00").ok());
    // What every session of the program is told.
    {
        DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, -2));
        QVariant v;
        ASSERT_TRUE(
            QueryScalar(c, "Select current_setting('idle_in_transaction_session_timeout')", v));
        EXPECT_EQ(v.toString(), "2min");
        ASSERT_TRUE(QueryScalar(c, "Select current_setting('lock_timeout')", v));
        EXPECT_EQ(v.toString(), "5s");
        LongLockWaits generating;
        ASSERT_TRUE(QueryScalar(c, "Select current_setting('lock_timeout')", v));
        EXPECT_EQ(v.toString(), "30s");
        ASSERT_TRUE(QueryScalar(c, "Select current_setting('idle_session_timeout')", v));
        EXPECT_EQ(v.toString(), "0");
    }

    PostgresDialect::Server server;
    ASSERT_TRUE(PostgresDialect::parseDataSource(sandbox.serverName(), server));
    FreezingProxy proxy(QStringLiteral("%1/.s.PGSQL.%2").arg(server.host).arg(server.port));
    ASSERT_GT(proxy.port(), 0);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::copy(dir.path() + "/Config.ini", elsewhere.path() + "/Config.ini"));
    // The other workstation reaches the server over TCP.
    IniFile(elsewhere.path() + "/Config.ini")
        .writeString("SQLServerLogin", "ServerName",
            QStringLiteral("127.0.0.1:%1/%2").arg(proxy.port()).arg(server.database));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = zendrik::testing::startChildScenario(
        "holdARowOverTcp", { elsewhere.path().toStdString(), std::to_string(ready[1]) });
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    proxy.freeze();
    ::kill(child, SIGKILL);
    zendrik::testing::waitChild(child);
    ASSERT_EQ(byte, '1');
    // The server did not hear it go.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select 1 From pg_stat_activity Where state = 'idle in transaction' And "
                  "datname = current_database()"),
        1);

    const ReportGenerationResult r = generate(8, "2024-01-01 00:00:00", "2024-01-01 16:00:00");
    EXPECT_TRUE(r.ok()) << r.problems.join("\n").toStdString();
    TargetRowStore rows(*data, "G1");
    ASSERT_TRUE(rows.load(8, at("2024-01-01 00:00:00"), at("2024-01-01 16:00:00"), false));
    ASSERT_EQ(rows.rows().size(), 2);
    EXPECT_TRUE(rows.setCell(0, "M", 4.5, true)) << rows.error().toStdString();
    EXPECT_EQ(cell("2024-01-01 00:00:00|8", "M"), 4.5);
    EXPECT_EQ(cell("2024-01-01 08:00:00|8", "M"), std::nullopt);
}

// Between one indicator's computation and the next (history requests, statements over Assist)
// a generation holds no transaction open on a shared server: rows it holds would stop other
// workstations for as long.
TEST_P(GenerationTest, NoTransactionWaitsIdleThroughAComputation)
{
    if (engine() != zendrik::testing::kPostgreSQL)
        GTEST_SKIP() << "SQLite serves one workstation";
    addIndicator(6, "H2", 2, "[W3.U1.A]");
    addIndicator(7, "S62", 6, kS6);
    EnsureTargetFields(*data, "G1");
    const auto idleNow = [this] {
        return count("G1", GroupColumnMainDatabase,
            "Select 1 From pg_stat_activity Where state = 'idle in transaction' And "
            "datname = current_database()");
    };
    class Watching : public SilentProgress
    {
    public:
        explicit Watching(std::function<int()> idleNow)
            : m_idleNow(std::move(idleNow))
        {
        }
        void pump() override
        {
            SilentProgress::pump();
            // Sampling writes a chunk in one transaction, on purpose.
            if (label.startsWith("正在处理第 0 类"))
                return;
            idle = std::max(idle, m_idleNow());
            ++watched;
        }
        int idle = 0;
        int watched = 0;

    private:
        std::function<int()> m_idleNow;
    } watching(idleNow);
    ReportGenerationOptions o;
    ASSERT_TRUE(LoadReportIndicators(*data, "G1", o.definitions));
    o.start = at("2024-01-01 00:00:00");
    o.end = at("2024-01-02 00:00:00");
    o.span = 8;
    TargetRowStore rows(*data, "G1");
    EXPECT_TRUE(GenerateReportData(*data, o, rows, watching).ok());
    EXPECT_GT(watching.watched, 5);
    EXPECT_EQ(watching.idle, 0);
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select 1 From [G1_Target] Where [H2] = 5"), 3);
}

} // namespace
