#include "support/FailedSteps.h"
#include "support/PinnedClock.h"
#include "support/QtPrinters.h"
#include "support/RowDifference.h"
#include "support/RunBound.h"
#include "support/StoppedProcess.h"
#include "tests/main/core/ui/Workstation.h"

#include "tests/common/ztaccess/SisServer.h"

#include "common/db/Connection.h"
#include "common/ini/Config.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <utility>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// The demo as zendrik-makedemo leaves it, pointed at a simulated real-time server, with one
// complete day of report data three days back: every run fits its start to the midnight after
// it, so two runs minutes apart cover the same complete days. Every program the test starts
// reads a clock pinned to midday, when the days before are final whatever the real hour.
class UnattendedGeneration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile points(QStringLiteral(ZENDRIK_SOURCE_DIR "/rtdb-sim/demo-points.txt"));
        ASSERT_TRUE(points.open(QIODevice::ReadOnly));
        pointsText = points.readAll().toStdString();
        // No greeting: on a busy machine one sent late fails the program's connection, which is
        // not what these runs are about.
        server = StartSisServer(pointsText, false);
        ASSERT_TRUE(server);
        ws.install({ "Zendrik", "zendrik-makedemo", "SQLCode.zdr" });
        // The first pass writes Config.ini; the second makes the demo's results from this
        // test's server, not from whatever listens on the default port.
        for (int pass = 0; pass < 2; ++pass) {
            QProcess make;
            make.setProcessEnvironment(clocked(QProcessEnvironment::systemEnvironment()));
            make.start(ws.programFolder + "/zendrik-makedemo", { ws.dataFolder });
            ASSERT_TRUE(make.waitForFinished(kRunBoundMs) && make.exitCode() == 0)
                << make.readAllStandardError().toStdString();
            ASSERT_TRUE(programconfig::setDataSource("127.0.0.1", server->port(), 30, "sis", "pw"));
        }
        ASSERT_TRUE(userconfig::setGroupValue("Demo", ini::OpenHisData, "1"));
        today = pinned.isValid() ? pinned.date() : midday.today();
        sql("Demo_Target", "delete from Demo_Target");
        sql("Demo_StateRecord", "delete from Demo_StateRecord");
        sql("Demo_Assist", "delete from Demo_Assist");
        sql("Demo_Target", "insert into Demo_Target (开始时间,[时段(h)]) values (?,24)",
            { QDateTime(today.addDays(-3), QTime(0, 0)).toString("yyyy-MM-dd hh:mm:ss") });
        keep("baseline");
    }

    // Starts `Zendrik /a /q` from the workstation's program folder, killed at `killAt` or
    // stopped at `stopAt` if given.
    std::unique_ptr<QProcess> start(const QString &killAt = {}, const QString &stopAt = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
        if (!killAt.isEmpty())
            env.insert("ZENDRIK_TEST_KILL_AT", killAt);
        if (!stopAt.isEmpty())
            env.insert("ZENDRIK_TEST_STOP_AT", stopAt);
        p->setProcessEnvironment(clocked(env));
        p->start(ws.programFolder + "/Zendrik", { "/a", "/q" });
        return p;
    }
    // Its exit code once ended; -2 when killed, -1 when it did not end within `ms`.
    static int finish(QProcess &p, QString *errors = nullptr, int ms = kRunBoundMs)
    {
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (errors)
            *errors = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    int run(const QString &killAt = {}, QString *errors = nullptr, int ms = kRunBoundMs)
    {
        auto p = start(killAt);
        return finish(*p, errors, ms);
    }
    // A run that meets `midway`'s change once it stands at its stop point; a plain run when
    // none is set. The change is made once.
    int runMidway(QString &errors)
    {
        const Midway change = std::exchange(midway, {});
        auto p = start({}, change.point);
        if (!change.point.isEmpty()) {
            if (!waitUntilStopped(*p)) {
                ADD_FAILURE() << "not stopped at " << change.point.toStdString();
                return finish(*p, &errors);
            }
            change.make();
            ::kill(pid_t(p->processId()), SIGCONT);
        }
        return finish(*p, &errors);
    }

    // A program started with `env` reads the midday clock or, with `pinned` set, starts its
    // clock at that instant (each process anew; the simulated server in this process computes any
    // time's history).
    QProcessEnvironment clocked(QProcessEnvironment env) const
    {
        if (!pinned.isValid()) {
            midday.pin(env);
            return env;
        }
        env.insert("LD_PRELOAD", PinnedClock::library());
        env.insert("FAKETIME", pinned.toString("@yyyy-MM-dd hh:mm:ss"));
        env.insert("DONT_FAKE_MONOTONIC", "1");
        env.remove("FAKETIME_NO_CACHE");
        return env;
    }

    // The file holding a demo table.
    QString fileOf(const QString &table) const
    {
        if (table == "MakeBaseCode")
            return ws.dataFolder + "/Zendrik.sqlite";
        return ws.dataFolder
            + (table == "Demo_Assist" ? "/ZendrikDemoAssist.sqlite" : "/ZendrikDemo.sqlite");
    }
    // Runs a statement on the file of `table`; the rows it reads, one text per row.
    QStringList sql(const QString &table, const QString &statement, const QVariantList &params = {})
    {
        QStringList out;
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(fileOf(table));
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(statement);
            for (const QVariant &v : params)
                q.addBindValue(v);
            EXPECT_TRUE(q.exec()) << statement.toStdString();
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << (q.isNull(i) ? QStringLiteral("-") : q.value(i).toString());
                out << cells.join(u'|');
            }
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }

    // What a run leaves of the days before the pinned day (that day's period is still running
    // and its samples go on): report rows, state records and base samples, one text per row.
    QStringList tables()
    {
        const QString midnight = QDateTime(today, QTime(0, 0)).toString("yyyy-MM-dd hh:mm:ss");
        QStringList out;
        for (const auto &[table, time] : { std::pair { "Demo_Target", "开始时间" },
                 { "Demo_StateRecord", "开始时间" }, { "Demo_Assist", "tm_tag" } })
            for (const QString &row : sql(table,
                     QStringLiteral("select * from %1 where %2 < ? order by 1,2,3")
                         .arg(QString::fromLatin1(table), QString::fromUtf8(time)),
                     { midnight }))
                out << QString::fromLatin1(table) + u' ' + row;
        return out;
    }

    // The data folder's files, kept under `name` or put back.
    void keep(const QString &name) { copyFolder(ws.dataFolder, ws.dir.filePath(name)); }
    void restore(const QString &name) { copyFolder(ws.dir.filePath(name), ws.dataFolder); }
    static void copyFolder(const QString &from, const QString &to)
    {
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        for (const QFileInfo &f : QDir(from).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(f.filePath(), to + "/" + f.fileName()))
                << f.filePath().toStdString();
    }

    // The tables a run from the baseline leaves, sorted: what every disturbed run is held to.
    void undisturbedRun(QStringList &tables)
    {
        QString errors;
        ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
        tables = this->tables();
        tables.sort();
    }

    // The runs of CheckFailedSteps, each within its own bound.
    DemoRuns demoRuns()
    {
        return { [this] { restore("baseline"); }, [this](QString &e) { return runMidway(e); },
            [this] {
                return int(
                    sql("Demo_Target", "select * from Demo_Target where [时段(h)] > 0").size());
            },
            [this] { return tables(); },
            [this](QString &e, const char *stopAt, const std::function<void()> &whileStopped) {
                auto p = start({}, QString::fromLatin1(stopAt));
                if (!waitUntilStopped(*p)) {
                    finish(*p, &e);
                    return -3;
                }
                whileStopped();
                ::kill(pid_t(p->processId()), SIGCONT);
                return finish(*p, &e);
            } };
    }

    // The real-time server gone, and back on its port.
    void stopServer() { server->stop(); }
    void restartServer()
    {
        rtdbsim::Options options;
        options.points_text = pointsText;
        options.greeting = false;
        options.port = server->port();
        server = std::make_unique<rtdbsim::Server>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }

    std::string pointsText;
    const PinnedClock midday = PinnedClock::at(QTime(12, 30));
    struct Midway {
        QString point;
        std::function<void()> make;
    };
    Midway midway; // for the next runMidway()
    std::unique_ptr<rtdbsim::Server> server;
    Workstation ws { false };
    QDate today;
    QDateTime pinned; // the programs' clock, when set before SetUp
};

// The demo at an instant when an over-limit period is open at the end of every run (the
// simulated signals are the same function of time whenever the test runs): the retrieval leaves
// its marker at the period's start, 22:38:32.
class PinnedGeneration : public UnattendedGeneration
{
protected:
    void SetUp() override
    {
        // Only a moved clock meets the simulated period: without one the test cannot hold.
        ASSERT_TRUE(PinnedClock::movesEpoch()) << PinnedClock::fakeTimeMissing().toStdString();
        pinned = QDateTime(QDate(2026, 12, 15), QTime(22, 45));
        UnattendedGeneration::SetUp();
    }
    // Base samples before `until`, one text per row.
    QStringList samples(const QDateTime &until)
    {
        return sql("Demo_Assist", "select * from Demo_Assist where tm_tag < ? order by tm_tag",
            { until.toString("yyyy-MM-dd hh:mm:ss") });
    }
    int offTheMinute()
    {
        return sql(
            "Demo_Assist", "select tm_tag from Demo_Assist where substr(tm_tag, 18, 2) <> '00'")
            .size();
    }
    QString marker()
    {
        return sql("Demo_OverLimit", "select 开始时间 from Demo_OverLimit where 指标名称 = ?",
            { QStringLiteral("上次检索时间") })
            .value(0);
    }
};

// Samples lie on the group's grid whatever start a run samples from: the retrieval's marker at
// the start of an open period, off the minute, moves no sample, and a second run leaves the
// tables of one.
TEST_F(PinnedGeneration, TwoRunsLeaveTheSamplesOfOneOnTheGrid)
{
    // An earlier run left the marker at an open period's start, a day and a half back: the
    // retrieval samples from there, over what the report sampled before it.
    sql("Demo_OverLimit", "update Demo_OverLimit set 开始时间 = ? where 指标名称 = ?",
        { QDateTime(today.addDays(-1), QTime(10, 0, 32)).toString("yyyy-MM-dd hh:mm:ss"),
            QStringLiteral("上次检索时间") });
    QString errors;
    ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
    // The case this is about: the next run samples from a marker off the minute.
    const QString left = marker();
    ASSERT_FALSE(left.endsWith(":00")) << left.toStdString();
    EXPECT_EQ(offTheMinute(), 0);
    const QStringList once = samples(pinned);
    ASSERT_GT(once.size(), 1000);
    QStringList onceTables = tables();
    onceTables.sort();

    ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
    EXPECT_EQ(errors.split(u'\n', Qt::SkipEmptyParts).size(), 1) << errors.toStdString();
    EXPECT_EQ(offTheMinute(), 0);
    const QStringList twice = samples(pinned);
    EXPECT_TRUE(twice == once) << RowDifference(twice, once);
    QStringList twiceTables = tables();
    twiceTables.sort();
    EXPECT_TRUE(twiceTables == onceTables) << RowDifference(twiceTables, onceTables);
}

// A month's span (720 hours) run again and again keeps its period's one running row and asks
// nothing: the group's line is all the run says.
TEST_F(PinnedGeneration, AMonthSpanKeepsOneRunningRowAndAsksNothing)
{
    const QDateTime monthStart(today.addDays(-31), QTime(0, 0));
    const QDateTime running = monthStart.addDays(30);
    sql("Demo_Target", "delete from Demo_Target");
    // The newest period is the month's: the run generates that span.
    sql("Demo_Target", "insert into Demo_Target (开始时间,[时段(h)]) values (?,720)",
        { monthStart.toString("yyyy-MM-dd hh:mm:ss") });
    const QDateTime first = pinned;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        pinned = first.addSecs(i * 300);
        QString errors;
        ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
        const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("数据组 "))) << errors.toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("完成"))) << errors.toStdString();
        const QStringList runningRows = sql(
            "Demo_Target", "select 开始时间, [时段(h)] from Demo_Target where [时段(h)] <= 0");
        ASSERT_EQ(runningRows.size(), 1) << runningRows.join(u'\n').toStdString();
        // It reaches the run's end, as its minutes say (class 2 ends a few minutes earlier,
        // where the server's history is complete).
        EXPECT_TRUE(runningRows[0].startsWith(running.toString("yyyy-MM-dd hh:mm:ss") + u'|'))
            << runningRows[0].toStdString();
        const int minutes = -runningRows[0].section(u'|', 1).toInt();
        EXPECT_LE(std::abs(minutes - int(running.secsTo(pinned) / 60)), 10) << minutes;
    }
    // The month itself stays the one complete row.
    EXPECT_EQ(sql("Demo_Target", "select * from Demo_Target where [时段(h)] > 0").size(), 1);
}

TEST_F(UnattendedGeneration, ARunKilledAtAnyStepIsFinishedByTheNextRun)
{
    QString errors;
    ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
    const QStringList undisturbed = tables();
    ASSERT_GT(sql("Demo_Target", "select * from Demo_Target where [时段(h)] = 24").size(), 2);
    ASSERT_FALSE(sql("Demo_StateRecord", "select * from Demo_StateRecord").isEmpty());

    // Before each class, after the first indicator of each has written (its batch still open
    // for the classes written in one), inside the state alarms, before the rows are complete.
    for (const char *point :
        { "class-0", "class-1", "in-class-1", "class-2", "in-class-2", "class-6", "in-class-6",
            "class-7", "in-class-7", "alarms", "in-alarms", "complete" }) {
        SCOPED_TRACE(point);
        restore("baseline");
        ASSERT_EQ(run(point), -2) << "the run was not stopped there";
        // Only the day the demo started with claims to be complete.
        EXPECT_EQ(sql("Demo_Target", "select * from Demo_Target where [时段(h)] > 0").size(), 1);
        ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
        const QStringList left = tables();
        EXPECT_TRUE(left == undisturbed) << RowDifference(left, undisturbed);
    }
}

// A sample the database refuses ends the run's sampling: a failure, not a gap. No report row is
// computed from the stretch, the run says why and ends with status 1, and the next run, with the
// refusal gone, leaves what an undisturbed run leaves. SQLite refuses the insert alone, or ends
// the whole transaction by itself, as it does at a full disk or an I/O error.
TEST_F(UnattendedGeneration, ASampleThatCannotBeStoredEndsTheRunAndTheNextRunFillsIt)
{
    QString errors;
    ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
    const QStringList undisturbed = tables();
    const QString refused
        = QDateTime(today.addDays(-1), QTime(12, 0)).toString("yyyy-MM-dd hh:mm:ss");
    for (const auto &[how, says] : { std::pair { "ABORT", "采样写入数据表[Demo_Assist]失败" },
             std::pair { "ROLLBACK", "自行结束了正在写入的事务" } }) {
        SCOPED_TRACE(how);
        restore("baseline");
        sql("Demo_Assist",
            QStringLiteral("create trigger refuse before insert on Demo_Assist when new.tm_tag = "
                           "'%1' begin select raise(%2, 'refused'); end")
                .arg(refused, QString::fromLatin1(how)));
        ASSERT_EQ(run({}, &errors), 1) << errors.toStdString();
        RecordProperty(how, errors.toStdString());
        EXPECT_TRUE(errors.contains(QString::fromUtf8(says))) << errors.toStdString();
        EXPECT_EQ(sql("Demo_Target", "select * from Demo_Target where [时段(h)] > 0").size(), 1);
        sql("Demo_Assist", "drop trigger refuse");
        ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
        const QStringList left = tables();
        EXPECT_TRUE(left == undisturbed) << RowDifference(left, undisturbed);
    }
}

// A step that fails in a way that leaves the group's rows incomplete ends the run there: the
// insert of the samples cannot be made from its template, the shift schedule cannot be read, a
// report row cannot be written, a copied indicator names no group, or the program is under
// maintenance. The run ends with status 1 and says why in its one line, completes no row, and
// once the cause is put right the next run leaves what an undisturbed run leaves.
TEST_F(UnattendedGeneration, AFailedStepEndsTheRunAndTheNextRunFillsIt)
{
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    const QString procedure = sql(
        "MakeBaseCode", "select CreateCode from MakeBaseCode where SQLName = 'CreateProcedure'")
                                  .value(0);
    ASSERT_FALSE(procedure.isEmpty());
    const std::vector<FailedStep> steps = {
        { "a sample insert its template cannot make",
            [&] {
                sql("MakeBaseCode",
                    "update MakeBaseCode set CreateCode = replace(replace(CreateCode, "
                    "':FieldList:', ':FieldList:,[无此字段]'), ':ParamList:', ':ParamList:,0') "
                    "where SQLName = 'CreateProcedure'");
            },
            [&] {
                sql("MakeBaseCode",
                    "update MakeBaseCode set CreateCode = ? where SQLName = 'CreateProcedure'",
                    { procedure });
            },
            "SQL模板“CreateProcedure”" },
        { "a shift schedule that is not there",
            [&] { sql("Demo_ShiftList", "alter table Demo_ShiftList rename to Demo_ShiftList_x"); },
            [&] { sql("Demo_ShiftList", "alter table Demo_ShiftList_x rename to Demo_ShiftList"); },
            "无法读取数据表[Demo_ShiftList]：数据库“ZendrikDemo”", "值班表错误" },
        { "a report row that cannot be written",
            [&] {
                sql("Demo_Target",
                    "create trigger refuse before insert on Demo_Target begin "
                    "select raise(abort, 'refused'); end");
            },
            [&] { sql("Demo_Target", "drop trigger refuse"); },
            "报表数据写入失败，本次生成已中止" },
        { "a copied indicator of no group",
            [&] {
                sql("Demo_TargetSet",
                    "insert into Demo_TargetSet ([序号],[用途],[统计过程],[指标计算],[指标名称]) "
                    "values (21, '数据报表', 3, '全厂负荷@无此数据组', '复制负荷')");
            },
            [&] {
                sql("Demo_TargetSet", "delete from Demo_TargetSet where [序号] = 21");
                sql("Demo_Target", "alter table Demo_Target drop column [复制负荷]");
            },
            "无法复制“全厂负荷@无此数据组”，本次生成已中止：数据组不存在" },
        MaintenanceStep(),
        { "a class-2 formula that cannot be used",
            [&] {
                sql("Demo_TargetSet",
                    "insert into Demo_TargetSet ([序号],[用途],[统计过程],[指标计算],[指标名称],"
                    "[统计方法]) values (22, '数据报表', 2, '[W3.UNIT1.LOAD', '坏公式', "
                    "'平均值')");
            },
            [&] {
                sql("Demo_TargetSet", "delete from Demo_TargetSet where [序号] = 22");
                sql("Demo_Target", "alter table Demo_Target drop column [坏公式]");
            },
            "计算失败：指标计算无法解析", nullptr, nullptr, true },
    };
    CheckFailedSteps(steps, demoRuns(), undisturbed);
}

// A table, a column or settings that cannot be read end the run with the cause in its one line,
// in words that say what could not be read and what to do, never calling it wrong: the
// indicator settings, a report column gone before its class, the groups' settings while a copy
// is made, the configuration right after the login. No row is completed, and once the cause is
// put right the next run leaves what an undisturbed run leaves.
TEST_F(UnattendedGeneration, AnUnreadableTableOrSettingEndsTheRunWithItsCause)
{
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    const std::vector<FailedStep> steps = {
        { "indicator settings that are not there",
            [&] { sql("Demo_TargetSet", "alter table Demo_TargetSet rename to Demo_TargetSet_x"); },
            [&] { sql("Demo_TargetSet", "alter table Demo_TargetSet_x rename to Demo_TargetSet"); },
            "无法读取数据组“Demo”的指标设置：数据库“ZendrikDemo”", "名称不能为空" },
        { "a report column gone before its class",
            [&] {
                midway = { "class-1", [&] {
                              sql("Demo_Target",
                                  "alter table Demo_Target drop column [入炉煤低位热值]");
                          } };
            },
            [] {},
            "无法读取数据表[Demo_Target]中已有的报表数据（字段[入炉煤低位热值]），本次生成"
            "已中止：数据表中没有该字段" },
        { "a copy when the groups' settings cannot be read",
            [&] {
                sql("Demo_TargetSet",
                    "insert into Demo_TargetSet ([序号],[用途],[统计过程],[指标计算],[指标名称]) "
                    "values (21, '数据报表', 3, '全厂负荷@演示数据组', '复制负荷')");
                midway = { "class-3", [&] {
                              sql("MakeBaseCode",
                                  "alter table SetZendrikBase rename to SetZendrikBase_x");
                          } };
            },
            [&] {
                sql("MakeBaseCode", "alter table SetZendrikBase_x rename to SetZendrikBase");
                sql("Demo_TargetSet", "delete from Demo_TargetSet where [序号] = 21");
                sql("Demo_Target", "alter table Demo_Target drop column [复制负荷]");
            },
            "无法读取数据组“Demo”的设置：数据库“Zendrik”", "数据组不存在" },
        { "a configuration database that cannot be read after the login",
            [&] {
                midway = { "group-list", [&] {
                              sql("MakeBaseCode",
                                  "alter table SetZendrikBase rename to SetZendrikBase_x");
                          } };
            },
            [&] { sql("MakeBaseCode", "alter table SetZendrikBase_x rename to SetZendrikBase"); },
            "无法读取数据组列表，没有生成任何数据：数据库“Zendrik”" },
    };
    CheckFailedSteps(steps, demoRuns(), undisturbed);
}

// The real-time server lost while the run stands at a stop point: a history request that fails
// is the server's fault, not an indicator's. The run ends there with status 1, its one line
// names the server, no row computed after it is completed, and the next run with the server
// back leaves what an undisturbed run leaves. Lost after the report's rows were computed, the
// rows stand and the over-limit retrieval says it cannot reach the server.
TEST_F(UnattendedGeneration, TheRealTimeServerLostEndsTheRunAndTheNextRunFillsIt)
{
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    std::vector<FailedStep> steps;
    for (const char *point : { "in-sampling", "class-2", "in-class-2" })
        steps.push_back({ point, [&] { stopServer(); }, [&] { restartServer(); },
            "实时数据库服务器", nullptr, point });
    steps.push_back({ "class-7", [&] { stopServer(); }, [&] { restartServer(); },
        "）请确认实时数据库服务器可以访问", nullptr, "class-7", true });
    CheckFailedSteps(steps, demoRuns(), undisturbed);
}

// Another program that holds the samples' file in a write of its own: the run waits for it as
// long as a generation waits for what others hold, then ends, naming the database; with the
// file let go, the next run leaves what an undisturbed run leaves.
TEST_F(UnattendedGeneration, AWriteLockHeldOnTheSamplesEndsTheRunWithinItsBound)
{
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    const QString holder = QUuid::createUuid().toString();
    QElapsedTimer waited;
    const auto hold = [&] {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", holder);
        db.setDatabaseName(fileOf("Demo_Assist"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("BEGIN IMMEDIATE"));
        waited.start();
    };
    const auto release = [&] {
        {
            QSqlDatabase db = QSqlDatabase::database(holder, false);
            QSqlQuery(db).exec("ROLLBACK");
            db.close();
        }
        QSqlDatabase::removeDatabase(holder);
    };
    CheckFailedSteps({ { "a write lock held on the samples", hold,
                         [&] {
                             // Not a time to meet: only that the run did not wait without end.
                             EXPECT_LT(waited.elapsed(), kWorkLockWaitMs + 100000);
                             release();
                         },
                         "ZendrikDemo”（数据目录" } },
        demoRuns(), undisturbed);
    if (QSqlDatabase::contains(holder))
        release();
}

// Two runs of the group started together: one generates, the other waits for it (or, on a
// machine so busy that it starts late, finds the work done), and neither works beside the other.
TEST_F(UnattendedGeneration, TwoRunsOfOneGroupAtOnceBothSucceed)
{
    QString errors;
    ASSERT_EQ(run({}, &errors), 0) << errors.toStdString();
    const QStringList undisturbed = tables();
    restore("baseline");

    auto first = start(), second = start();
    QString firstErrors, secondErrors;
    // A run that waits for the other may take as long as both.
    EXPECT_EQ(finish(*first, &firstErrors, 2 * kRunBoundMs), 0) << firstErrors.toStdString();
    EXPECT_EQ(finish(*second, &secondErrors, 2 * kRunBoundMs), 0) << secondErrors.toStdString();
    const QStringList now = tables();
    EXPECT_TRUE(now == undisturbed) << RowDifference(now, undisturbed);
    // The run that held the group first wrote the whole stretch; the other fitted its start
    // after those periods, whether it waited for them or found them made, and wrote only what
    // was left (the running day).
    const auto rowsWritten = [](const QString &log) {
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("报表数据生成 写入 (\\d+) 行")).match(log);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const auto waited = [](const QString &log) {
        return log.contains(QRegularExpression(QStringLiteral("等待另一运行完成该数据组的数据生成 "
                                                              "\\d+ 秒；")));
    };
    const int once = rowsWritten(errors);
    EXPECT_GT(once, 1) << errors.toStdString();
    EXPECT_FALSE(waited(errors)) << errors.toStdString();
    const bool firstWasFirst = rowsWritten(firstErrors) == once;
    const QString &holder = firstWasFirst ? firstErrors : secondErrors;
    const QString &other = firstWasFirst ? secondErrors : firstErrors;
    const std::string both = firstErrors.toStdString() + secondErrors.toStdString();
    EXPECT_EQ(rowsWritten(holder), once) << both;
    EXPECT_FALSE(waited(holder)) << both;
    EXPECT_EQ(rowsWritten(other), 1) << both;
    RecordProperty("second", waited(other) ? "waited" : "found the work done");
}

} // namespace
