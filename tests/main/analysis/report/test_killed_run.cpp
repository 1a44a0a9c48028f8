#include "../../../common/ztaccess/SisServer.h"
#include "../statistics/StatisticsFixture.h"

#include "analysis/generation/ReportGeneration.h"
#include "analysis/generation/ReportPeriods.h"
#include "analysis/generation/TargetRowStore.h"
#include "common/seams/ProgressSink.h"
#include "core/Lookups.h"
#include "support/ChildScenario.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <csignal>
#include <ctime>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace zendrik;

namespace
{

// R climbs through every hour, so a period computed over part of its samples tells itself.
const char *kPoints = "point W3.U1.R type=4 step=60 signal=ramp from=0 to=3600 period=3600\n";

// A generation of G1 over two days in hours, every keep option as asked.
ReportGenerationResult generateTwoDays(TDataModule_Data &data, ProgressSink &progress, bool keep)
{
    ReportGenerationOptions o;
    LoadReportIndicators(data, "G1", o.definitions);
    o.start = QDateTime::fromString("2024-01-01 00:00:00", "yyyy-MM-dd hh:mm:ss");
    o.end = QDateTime::fromString("2024-01-03 00:00:00", "yyyy-MM-dd hh:mm:ss");
    o.span = 1;
    o.interval2 = 60;
    o.keep0 = o.keep2 = o.keep6 = keep;
    TargetRowStore rows(data, "G1");
    return GenerateReportData(data, o, rows, progress);
}

// A restart of the generation on the test's program folder (args[0]), every keep option on.
ZENDRIK_CHILD_SCENARIO(restartKeepingValues)
{
    ChildWorkstation restart(args.at(0));
    restart.data->SetServerClock(
        [] { return QDateTime::fromString("2024-02-01 00:00:00", "yyyy-MM-dd hh:mm:ss"); });
    SilentProgress progress;
    return generateTwoDays(*restart.data, progress, true).ok() ? 0 : 1;
}

// Generation run in a child process that is killed at random moments (ZENDRIK_KILL_RUNS sets
// how often; a few by default), each run a restart with every keep option on.
class KilledRunTest : public ReportGroupTest
{
protected:
    void SetUp() override
    {
        ReportGroupTest::SetUp();
        int order = 0;
        for (const auto &[name, cls, formula] : std::vector<std::tuple<QString, int, QString>> {
                 { "P", 0, "[W3.U1.R]" },
                 { "M", 1, "" },
                 { "H", 2, "[W3.U1.R]" },
                 { "S6", 6,
                     "Select Avg([P]) From [:AssistTable] Where [:DateTimeField] >= :StartTime "
                     "And [:DateTimeField] < :EndTime" },
                 { "T7", 7,
                     "Select [H]+[S6] From [:TargetTable] Where [:StartTField] = :StartTime And "
                     "[:SubTField] = :SubTime" },
             })
            exec("G1", GroupColumnMainDatabase,
                "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称],"
                "[统计方法]) Values (?,?,?,?,?,'平均值')",
                { ++order, cls == 0 ? "公用" : "数据报表", cls, formula, name });
        EnsureTargetFields(*data, "G1");
        server = StartSisServer(kPoints);
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
    }

    ReportGenerationResult generate(bool keep) { return generateTwoDays(*data, progress, keep); }

    // "start|时段(h)" to the cells, and tm_tag to the sample.
    using Table = std::map<QString, QString>;
    Table table(int column, const QString &sql, int keyColumns)
    {
        Table out;
        DbConnection c(data->BuildConnectionString("G1", column, 0));
        QSqlQuery q = NewQuery(c);
        EXPECT_TRUE(q.exec(sql));
        while (q.next()) {
            QStringList key, cells;
            for (int i = 0; i < q.record().count(); ++i)
                (i < keyColumns ? key : cells)
                    << (q.isNull(i) ? QStringLiteral("-") : q.value(i).toString());
            out[key.join(u'|')] = cells.join(u'|');
        }
        return out;
    }
    Table reportRows()
    {
        return table(GroupColumnMainDatabase,
            "Select [开始时间],[时段(h)],[班组],[M],[H],[S6],[T7] From [G1_Target]", 2);
    }
    Table samples()
    {
        return table(GroupColumnAssistDatabase, "Select [tm_tag],[Team],[P] From [G1_Assist]", 1);
    }
    void clear()
    {
        exec("G1", GroupColumnMainDatabase, "Delete From [G1_Target]");
        exec("G1", GroupColumnAssistDatabase, "Delete From [G1_Assist]");
    }

    std::unique_ptr<rtdbsim::Server> server;
    SilentProgress progress;
};

// What a killed run left: every stored sample and every value of a complete row is the one a
// clean run stores; a row claims completeness only as far as its cells go.
void expectPartOf(const std::map<QString, QString> &left, const std::map<QString, QString> &whole)
{
    for (const auto &[key, cells] : left) {
        // A row the killed run had not finished stands for the complete row of its period.
        const QString pending = QStringLiteral("|%1").arg(PendingRowHours(1));
        const auto it = whole.find(key.endsWith(pending)
                ? key.left(key.size() - pending.size()) + QStringLiteral("|1")
                : key);
        ASSERT_NE(it, whole.end()) << key.toStdString();
        const QStringList have = cells.split(u'|'), want = it->second.split(u'|');
        ASSERT_EQ(have.size(), want.size());
        for (int i = 0; i < have.size(); ++i) {
            // The team is written with the row; a cell only when computed.
            if (have[i] != "-" || i == 0) {
                EXPECT_EQ(have[i], want[i]) << key.toStdString() << " cell " << i;
            }
        }
    }
}

TEST_F(KilledRunTest, RestartWithKeptValuesFinishesWhatAKilledRunLeft)
{
    const ReportGenerationResult clean = generate(false);
    ASSERT_TRUE(clean.ok()) << clean.problems.join("\n").toStdString();
    const Table wholeReport = reportRows();
    const Table wholeSamples = samples();
    ASSERT_EQ(wholeReport.size(), 48u);
    clear();

    // A restart in a child process, killed after `killAfterMs` (never when negative); how long
    // it ran.
    auto restart = [&](qint64 killAfterMs) {
        QElapsedTimer timer;
        timer.start();
        const pid_t child = zendrik::testing::startChildScenario(
            "restartKeepingValues", { dir.path().toStdString() });
        EXPECT_GT(child, 0);
        if (killAfterMs >= 0) {
            usleep(useconds_t(killAfterMs * 1000));
            kill(child, SIGKILL);
        }
        zendrik::testing::waitChild(child);
        return timer.elapsed();
    };
    const qint64 runMs = restart(-1);
    EXPECT_EQ(reportRows(), wholeReport);
    clear();

    const int asked = qEnvironmentVariableIntValue("ZENDRIK_KILL_RUNS");
    const int kills = asked > 0 ? asked : 3;
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> moment(0, runMs);
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE(k);
        restart(moment(random));
        expectPartOf(samples(), wholeSamples);
        expectPartOf(reportRows(), wholeReport);
    }

    const ReportGenerationResult last = generate(true);
    EXPECT_TRUE(last.ok()) << last.problems.join("\n").toStdString();
    EXPECT_EQ(samples(), wholeSamples);
    EXPECT_EQ(reportRows(), wholeReport);
}

} // namespace
