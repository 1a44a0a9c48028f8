#include "support/EndedSessions.h"
#include "support/FailedSteps.h"
#include "support/FreezingProxy.h"
#include "support/PinnedClock.h"
#include "support/QtPrinters.h"
#include "support/RowDifference.h"
#include "support/RunBound.h"
#include "support/StoppedProcess.h"
#include "support/TestEngines.h"
#include "tests/main/core/ui/Workstation.h"

#include "tests/common/ztaccess/SisServer.h"

#include "common/db/Connection.h"
#include "common/db/PostgresDialect.h"
#include "common/ini/Config.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <thread>
#include <utility>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// Whose sessions the server ends: all of the program's, only the one writing the samples, or
// only the one holding the group's generation lock.
enum class Ended { All, Sampler, Lock };

// Where the first run is stopped, and whose sessions the server then ends.
struct Loss {
    const char *point;
    Ended ended;
};

const char *suffix(Ended ended)
{
    return ended == Ended::Sampler ? "_sampler_only" : ended == Ended::Lock ? "_lock_only" : "";
}

void PrintTo(const Loss &loss, std::ostream *out)
{
    *out << loss.point << suffix(loss.ended);
}

// The tables an unattended run writes, with what it leaves of the days before the pinned day:
// that day's period is still running, and its samples and ledger go on.
struct Written {
    const char *table;
    const char *before; // the column compared with the pinned day's midnight
};
const Written kWritten[] = { { "zendrikdemo.demo_target", "开始时间" },
    { "zendrikdemo.demo_staterecord", "开始时间" }, { "zendrikdemoassist.demo_assist", "tm_tag" },
    { "zendrikdemo.demo_overlimit", "结束时间" } };

// The demo on the PostgreSQL test server, pointed at a simulated real-time server, with one
// complete day of report data three days back and no samples: a run has three days to make.
// Every program the test starts, and its sessions, read a clock pinned to midday, when the days
// before are final whatever the real hour: at 12:32, minutes from the hour, from the shift change
// and from the next of the five-minute steps the over-limit retrieval samples up to, so that runs
// started one after the other meet the same steps.
class ServerDemo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The demo is made once per test run, and copied for each test.
        if (const QString why = sandbox.setUp(kPostgreSQL, ws.dataFolder, true, "server-demo");
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        QFile points(QStringLiteral(ZENDRIK_SOURCE_DIR "/rtdb-sim/demo-points.txt"));
        ASSERT_TRUE(points.open(QIODevice::ReadOnly));
        // No greeting: on a busy machine one sent late fails the program's connection, which is
        // not what these runs are about.
        pointsText = points.readAll().toStdString();
        sis = StartSisServer(pointsText, false);
        ASSERT_TRUE(sis);
        ws.install({ "Zendrik", "zendrik-makedemo", "postgresql/SQLCode.zdr" });
        ASSERT_TRUE(programconfig::setSQLServerLogin("PostgreSQL", sandbox.serverName(), "Zendrik",
            kTestAdminPassword, kTestUserPassword, ws.dataFolder + "/"));
        ASSERT_TRUE(programconfig::setDataSource("127.0.0.1", sis->port(), 30, "sis", "pw"));
        if (!sandbox.restored()) {
            QProcess make;
            QProcessEnvironment env = environment();
            env.insert("ZENDRIK_DEMO_PG_SERVER_ADMIN", "zendrik_test");
            make.setProcessEnvironment(env);
            make.start(ws.programFolder + "/zendrik-makedemo", { ws.dataFolder });
            ASSERT_TRUE(make.waitForFinished(kRunBoundMs) && make.exitCode() == 0)
                << make.readAllStandardError().toStdString();
            sandbox.keep();
        }
        ASSERT_TRUE(userconfig::setGroupValue("Demo", ini::OpenHisData, "1"));

        today = pinned.today();
        QStringList baseline { "delete from zendrikdemo.demo_target",
            "delete from zendrikdemo.demo_staterecord", "delete from zendrikdemoassist.demo_assist",
            QStringLiteral("insert into zendrikdemo.demo_target (开始时间, \"时段(h)\") values "
                           "('%1', 24)")
                .arg(QDateTime(today.addDays(-3), QTime(0, 0)).toString("yyyy-MM-dd hh:mm:ss")),
            "create schema baseline" };
        for (const Written &w : kWritten)
            baseline << QStringLiteral("create table baseline.\"%1\" as select * from %1")
                            .arg(QString::fromLatin1(w.table));
        ASSERT_TRUE(sql(baseline));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
        pinned.pin(env);
        if (lockWaitMs > 0)
            env.insert("ZENDRIK_TEST_LOCK_WAIT_MS", QString::number(lockWaitMs));
        return env;
    }
    // `Zendrik /a /q` from the workstation's program folder, stopped at `stopAt` if given.
    std::unique_ptr<QProcess> start(const QString &stopAt = {}) const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        if (!stopAt.isEmpty())
            env.insert("ZENDRIK_TEST_STOP_AT", stopAt);
        p->setProcessEnvironment(env);
        p->start(ws.programFolder + "/Zendrik", { "/a", "/q" });
        return p;
    }
    // Its exit code once ended, its standard error in `errors`; -2 when it crashed, -1 when it
    // did not end within `bound`.
    static int finish(QProcess &p, QString &errors, int bound = kRunBoundMs)
    {
        const bool ended = p.waitForFinished(bound);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        errors = QString::fromUtf8(p.readAllStandardError());
        return !ended ? -1 : p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    // A run that meets `midway`'s change once it stands at its stop point; a plain run when
    // none is set. The change is made once.
    int runMidway(QString &errors)
    {
        const Midway change = std::exchange(midway, {});
        auto p = start(change.point);
        if (!change.point.isEmpty()) {
            if (!waitUntilStopped(*p)) {
                ADD_FAILURE() << "not stopped at " << change.point.toStdString();
                return finish(*p, errors);
            }
            change.make();
            ::kill(pid_t(p->processId()), SIGCONT);
        }
        return finish(*p, errors);
    }

    // Statements as the server's own administrator, in the demo's database.
    bool sql(const QStringList &statements)
    {
        return sandbox.direct("zendrik_test", {}, [&](QSqlDatabase &db) {
            for (const QString &s : statements) {
                QSqlQuery q(db);
                if (!q.exec(s)) {
                    ADD_FAILURE() << s.toStdString() << ": " << q.lastError().text().toStdString();
                    return false;
                }
            }
            return true;
        });
    }
    QStringList rows(const QString &select)
    {
        QStringList out;
        sandbox.direct("zendrik_test", {}, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(select)) << select.toStdString();
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << (q.isNull(i) ? QStringLiteral("-") : q.value(i).toString());
                out << cells.join(u'|');
            }
            return true;
        });
        return out;
    }
    void restore()
    {
        QStringList statements;
        for (const Written &w : kWritten)
            statements << QStringLiteral("delete from %1").arg(QString::fromLatin1(w.table))
                       << QStringLiteral("insert into %1 select * from baseline.\"%1\"")
                              .arg(QString::fromLatin1(w.table));
        ASSERT_TRUE(sql(statements));
    }
    // Every row the runs left before the pinned day, but the identity column (a number the server
    // counts on), one text per row, sorted: rows alike but for their identity come in any order.
    QStringList tables()
    {
        const QString midnight = QDateTime(today, QTime(0, 0)).toString("yyyy-MM-dd hh:mm:ss");
        QStringList out;
        for (const Written &w : kWritten) {
            const QString table = QString::fromLatin1(w.table);
            const QStringList columns = rows(
                QStringLiteral("select string_agg(format('%I', column_name), ',' order by "
                               "ordinal_position) from information_schema.columns where "
                               "table_schema || '.' || table_name = '%1' and column_name <> 'id'")
                    .arg(table));
            for (const QString &row :
                rows(QStringLiteral("select %1 from %2 where %3 < '%4' "
                                    "order by 1,2,3")
                         .arg(columns.value(0), table, QString::fromUtf8(w.before), midnight)))
                out << table + u' ' + row;
        }
        out.sort();
        return out;
    }
    // Ends the first run's sessions from the server's side and waits until they are gone, their
    // server processes too.
    void endSessions(Ended ended)
    {
        const QString whose = ended == Ended::Sampler
            ? "pid in (select l.pid from pg_locks l join pg_class c on c.oid = l.relation "
              "where c.relname = 'demo_assist' and l.mode = 'RowExclusiveLock')"
            : ended == Ended::Lock
            ? "pid in (select pid from pg_locks where locktype = 'advisory' and database = "
              "(select oid from pg_database where datname = current_database()))"
            : "usename <> 'zendrik_test'";
        const QString sessions
            = "from pg_stat_activity where datname = current_database() and pid <> "
              "pg_backend_pid() and "
            + whose;
        const QStringList pids = rows("select pid " + sessions);
        ASSERT_FALSE(pids.isEmpty()) << "no session to end";
        ASSERT_TRUE(sql({ "select pg_terminate_backend(pid) " + sessions }));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kRunBoundMs) {
            if (rows(QStringLiteral("select count(*) from pg_stat_activity where pid in (%1)")
                         .arg(pids.join(u',')))
                    == QStringList { "0" }
                && ServerProcessesExited(pids))
                return;
            QThread::msleep(50);
        }
        FAIL() << "the server did not end the sessions";
    }

    struct Midway {
        QString point;
        std::function<void()> make;
    };
    Midway midway; // for the next runMidway()
    // The tables a run from the baseline leaves, sorted: what every disturbed run is held to.
    void undisturbedRun(QStringList &tables)
    {
        QString errors;
        auto clean = start();
        ASSERT_EQ(finish(*clean, errors), 0) << errors.toStdString();
        tables = this->tables();
        tables.sort();
    }
    // The runs of CheckFailedSteps.
    DemoRuns demoRuns()
    {
        return { [this] { restore(); }, [this](QString &e) { return runMidway(e); },
            [this] {
                return int(
                    rows("select 1 from zendrikdemo.demo_target where \"时段(h)\" > 0").size());
            },
            [this] { return tables(); },
            [this](QString &e, const char *stopAt, const std::function<void()> &whileStopped) {
                auto p = start(QString::fromLatin1(stopAt));
                if (!waitUntilStopped(*p)) {
                    finish(*p, e);
                    return -3;
                }
                whileStopped();
                ::kill(pid_t(p->processId()), SIGCONT);
                return finish(*p, e);
            } };
    }
    // The real-time server back on its port after sis->stop().
    void restartSis()
    {
        rtdbsim::Options options;
        options.points_text = pointsText;
        options.greeting = false;
        options.port = sis->port();
        sis = std::make_unique<rtdbsim::Server>(options);
        std::string error;
        ASSERT_TRUE(sis->start(&error)) << error;
    }

    const PinnedClock pinned = PinnedClock::at(QTime(12, 32));
    Workstation ws { false };
    EngineSandbox sandbox;
    std::string pointsText;
    std::unique_ptr<rtdbsim::Server> sis;
    QDate today;
    int lockWaitMs = 0; // set: the runs' bound for a wait on another session's lock
};

class LostSession : public ServerDemo, public ::testing::WithParamInterface<Loss>
{
};

// The server ends the run's sessions while it stands at one of its steps. The run stops where it
// stands and says so once, in its own words, naming the server; a second run started right after
// finds the group free or waits for it, and leaves every table as a run never disturbed does.
TEST_P(LostSession, EndsTheRunWhereItStandsAndTheNextRunFillsTheRest)
{
    QString errors;
    {
        auto clean = start();
        ASSERT_EQ(finish(*clean, errors), 0) << errors.toStdString();
    }
    const QStringList undisturbed = tables();
    ASSERT_FALSE(rows("select 1 from zendrikdemo.demo_staterecord").isEmpty());
    restore();

    const Loss loss = GetParam();
    auto first = start(loss.point);
    ASSERT_TRUE(waitUntilStopped(*first)) << first->readAllStandardError().toStdString();
    endSessions(loss.ended);
    ::kill(pid_t(first->processId()), SIGCONT);
    auto second = start();
    QString firstErrors, secondErrors;
    const int firstExit = finish(*first, firstErrors);
    // The second run may wait for the first to let the group go.
    const int secondExit = finish(*second, secondErrors, 2 * kRunBoundMs);
    RecordProperty("first", firstErrors.toStdString());
    EXPECT_EQ(firstExit, 1) << firstErrors.toStdString();
    EXPECT_EQ(secondExit, 0) << secondErrors.toStdString();
    EXPECT_TRUE(secondErrors.contains("；完成")) << secondErrors.toStdString();

    // Once, naming the server, and nothing of the driver's own.
    const QString server = QStringLiteral("数据库服务器（套接字目录 %1，端口 %2）")
                               .arg(sandbox.serverName().section(':', 0, 0),
                                   sandbox.serverName().section(':', 1).section('/', 0, 0));
    EXPECT_EQ(firstErrors.count("与" + server + "的连接已断开"), 1) << firstErrors.toStdString();
    for (const char *never :
        { "QPSQL", "()", "FATAL", "server closed", "未设置数据库连接", "语句被拒绝" })
        EXPECT_FALSE(firstErrors.contains(QString::fromUtf8(never))) << firstErrors.toStdString();
    for (const QString &line : firstErrors.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.front().unicode() >= 0x4E00 && line.front().unicode() <= 0x9FFF)
            << line.toStdString();

    const QStringList left = tables();
    EXPECT_TRUE(left == undisturbed) << RowDifference(left, undisturbed);
}

// A sample the server refuses (an insert error other than a time that has its row) ends the
// run's sampling: a failure, not a gap. A batch of report rows whose commit the server refuses
// (a deferred check) ends the run too, so that no row is marked complete without its cells. No
// report row is computed or completed from what was not stored, the run says why, and the next
// run, with the refusal gone, leaves what an undisturbed run leaves.
TEST_F(ServerDemo, AWriteTheServerRefusesEndsTheRunAndTheNextRunFillsIt)
{
    QString errors;
    {
        auto clean = start();
        ASSERT_EQ(finish(*clean, errors), 0) << errors.toStdString();
    }
    const QStringList undisturbed = tables();
    const QString refusedSample
        = QDateTime(today.addDays(-1), QTime(12, 0)).toString("yyyy-MM-dd hh:mm:ss");
    struct Refusal {
        const char *what;
        QStringList make;
        QString drop;
        const char *said;
    };
    const Refusal refusals[] = {
        { "a sample",
            { QStringLiteral("create function zendrikdemoassist.refuse() returns trigger language "
                             "plpgsql as $$ begin if new.tm_tag = '%1' then raise exception "
                             "'refused'; end if; return new; end $$")
                    .arg(refusedSample),
                "create trigger refuse before insert on zendrikdemoassist.demo_assist for each "
                "row execute function zendrikdemoassist.refuse()" },
            "drop trigger refuse on zendrikdemoassist.demo_assist",
            "采样写入数据表[Demo_Assist]失败" },
        { "the commit of report rows",
            { "create function zendrikdemo.refuse() returns trigger language plpgsql as $$ begin "
              "raise exception 'refused at commit'; end $$",
                "create constraint trigger refuse after insert or update on "
                "zendrikdemo.demo_target "
                "deferrable initially deferred for each row execute function "
                "zendrikdemo.refuse()" },
            "drop trigger refuse on zendrikdemo.demo_target", "本次运行已在此中止" },
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        restore();
        ASSERT_TRUE(sql(refusal.make));
        {
            auto refusing = start();
            EXPECT_EQ(finish(*refusing, errors), 1) << errors.toStdString();
        }
        RecordProperty(refusal.what, errors.toStdString());
        EXPECT_TRUE(errors.contains(QString::fromUtf8(refusal.said))) << errors.toStdString();
        EXPECT_EQ(rows("select 1 from zendrikdemo.demo_target where \"时段(h)\" > 0").size(), 1);

        ASSERT_TRUE(sql({ refusal.drop }));
        {
            auto again = start();
            ASSERT_EQ(finish(*again, errors), 0) << errors.toStdString();
        }
        const QStringList left = tables();
        EXPECT_TRUE(left == undisturbed) << RowDifference(left, undisturbed);
    }
}

// A step that fails in a way that leaves the group's rows incomplete ends the run there: the
// insert of the samples cannot be made from its template, the table of samples or the shift
// schedule cannot be read, a report row cannot be written, a copied indicator names no group,
// or the program is under maintenance. The run ends with status 1 and says why in its one line,
// completes no row, and once the cause is put right the next run leaves what an undisturbed run
// leaves.
TEST_F(ServerDemo, AFailedStepEndsTheRunAndTheNextRunFillsIt)
{
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    const QString procedure = rows("select createcode from zendrik.makebasecode where sqlname = "
                                   "'CreateProcedure'")
                                  .value(0);
    ASSERT_FALSE(procedure.isEmpty());
    const std::vector<FailedStep> steps = {
        { "a sample insert its template cannot make",
            [&] {
                sql({ "update zendrik.makebasecode set createcode = replace(replace(createcode, "
                      "':FieldList:', ':FieldList:,[无此字段]'), ':ParamList:', ':ParamList:,0') "
                      "where sqlname = 'CreateProcedure'" });
            },
            [&] {
                sql({ QStringLiteral("update zendrik.makebasecode set createcode = $z$%1$z$ where "
                                     "sqlname = 'CreateProcedure'")
                          .arg(procedure) });
            },
            "SQL模板“CreateProcedure”" },
        { "a table of samples that cannot be read",
            [&] { sql({ "revoke select on zendrikdemoassist.demo_assist from zendrikadmin" }); },
            [&] { sql({ "grant select on zendrikdemoassist.demo_assist to zendrikadmin" }); },
            "无法读取数据表[Demo_Assist]" },
        { "a shift schedule that is not there",
            [&] { sql({ "alter table zendrikdemo.demo_shiftlist rename to demo_shiftlist_x" }); },
            [&] { sql({ "alter table zendrikdemo.demo_shiftlist_x rename to demo_shiftlist" }); },
            "无法读取数据表[Demo_ShiftList]：数据库“ZendrikDemo”", "值班表错误" },
        { "a report row that cannot be written",
            [&] {
                sql({ "create function zendrikdemo.refuse() returns trigger language plpgsql as $$ "
                      "begin raise exception 'refused'; end $$",
                    "create trigger refuse before insert on zendrikdemo.demo_target for each row "
                    "execute function zendrikdemo.refuse()" });
            },
            [&] { sql({ "drop trigger refuse on zendrikdemo.demo_target" }); }, "refused" },
        { "a copied indicator of no group",
            [&] {
                sql({ "insert into zendrikdemo.demo_targetset (序号, 用途, 统计过程, 指标计算, "
                      "指标名称) values (21, '数据报表', 3, '全厂负荷@无此数据组', '复制负荷')" });
            },
            [&] {
                sql({ "delete from zendrikdemo.demo_targetset where 序号 = 21",
                    "alter table zendrikdemo.demo_target drop column 复制负荷" });
            },
            "无法复制“全厂负荷@无此数据组”，本次生成已中止：数据组不存在" },
        MaintenanceStep(),
    };
    CheckFailedSteps(steps, demoRuns(), undisturbed);
}

// The real-time server lost while the run stands at a stop point: a history request that fails
// is the server's fault, not an indicator's. The run ends there with status 1, its one line
// names the server, no row computed after it is completed, and the next run with the server
// back leaves what an undisturbed run leaves. Lost after the report's rows were computed, the
// rows stand and the over-limit retrieval says it cannot reach the server.
TEST_F(ServerDemo, TheRealTimeServerLostEndsTheRunAndTheNextRunFillsIt)
{
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    std::vector<FailedStep> steps;
    for (const char *point : { "in-sampling", "class-2", "in-class-2" })
        steps.push_back({ point, [&] { sis->stop(); }, [&] { restartSis(); }, "实时数据库服务器",
            nullptr, point });
    steps.push_back({ "class-7", [&] { sis->stop(); }, [&] { restartSis(); },
        "）请确认实时数据库服务器可以访问", nullptr, "class-7", true });
    // Beside it, an indicator's own fault (here, for the test's bound rather than in the table
    // above): it is said once in the line and the run goes on.
    steps.push_back({ "a class-2 formula that cannot be used",
        [&] {
            sql({ "insert into zendrikdemo.demo_targetset (序号, 用途, 统计过程, 指标计算, "
                  "指标名称, "
                  "统计方法) values (22, '数据报表', 2, '[W3.UNIT1.LOAD', '坏公式', '平均值')" });
        },
        [&] {
            sql({ "delete from zendrikdemo.demo_targetset where 序号 = 22",
                "alter table zendrikdemo.demo_target drop column 坏公式" });
        },
        "计算失败：指标计算无法解析", nullptr, nullptr, true });
    CheckFailedSteps(steps, demoRuns(), undisturbed);
}

// A table, a column or settings that cannot be read, or a session the server ended, end the run
// with the cause in its one line, in words that say what could not be read and what to do, never
// calling it wrong: the shift schedule or the indicator settings the server refuses to read, a
// report column gone before its class, a copy whose group the server refuses to look up. No row
// is completed, and once the cause is put right the next run leaves what an undisturbed run
// leaves.
TEST_F(ServerDemo, AnUnreadableTableOrSettingEndsTheRunWithItsCause)
{
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    const std::vector<FailedStep> steps = {
        { "a shift schedule the server refuses to read",
            [&] { sql({ "revoke select on zendrikdemo.demo_shiftlist from zendrikadmin" }); },
            [&] { sql({ "grant select on zendrikdemo.demo_shiftlist to zendrikadmin" }); },
            "无法读取数据表[Demo_ShiftList]：数据库账户“ZendrikAdmin”没有读取权限", "值班表错误" },
        { "indicator settings the server refuses to read",
            [&] { sql({ "revoke select on zendrikdemo.demo_targetset from zendrikadmin" }); },
            [&] { sql({ "grant select on zendrikdemo.demo_targetset to zendrikadmin" }); },
            "无法读取数据组“Demo”的指标设置：数据库账户“ZendrikAdmin”没有读取权限",
            "名称不能为空" },
        { "a report column gone before its class",
            [&] {
                midway = { "class-1",
                    [&] {
                        sql({ "alter table zendrikdemo.demo_target drop column 入炉煤低位热值" });
                    } };
            },
            [] {},
            "无法读取数据表[Demo_Target]中已有的报表数据（字段[入炉煤低位热值]），本次生成"
            "已中止：数据表中没有该字段" },
        { "a copy whose group's settings the server refuses to read",
            [&] {
                sql({ "insert into zendrikdemo.demo_targetset (序号, 用途, 统计过程, 指标计算, "
                      "指标名称) values (21, '数据报表', 3, '全厂负荷@演示数据组', '复制负荷')" });
                // The copy looks its group up by description; the group's own databases are
                // found by id.
                midway = { "class-3", [&] {
                              sql({ "revoke select on zendrik.setzendrikbase from zendrikadmin",
                                  "grant select (数据组, 主数据库, 辅助数据库, 应用, 公用, 创建者, "
                                  "权限, 备注) on zendrik.setzendrikbase to zendrikadmin" });
                          } };
            },
            [&] {
                sql({ "grant select on zendrik.setzendrikbase to zendrikadmin",
                    "delete from zendrikdemo.demo_targetset where 序号 = 21",
                    "alter table zendrikdemo.demo_target drop column 复制负荷" });
            },
            "无法复制“全厂负荷@演示数据组”，本次生成已中止：无法读取数据组“演示数据组”的设置",
            "数据组不存在" },
    };
    CheckFailedSteps(steps, demoRuns(), undisturbed);
}

// The configuration's session, held since start-up, ended by the server before the group list
// is read: it held nothing, so the run reads the list on a new session and goes on as a run
// never disturbed.
TEST_F(ServerDemo, TheConfigurationSessionEndedBeforeTheGroupListIsReplaced)
{
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    restore();
    midway = { "group-list", [&] { endSessions(Ended::All); } };
    QString errors;
    EXPECT_EQ(runMidway(errors), 0) << errors.toStdString();
    const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1) << errors.toStdString();
    EXPECT_TRUE(lines.value(0).endsWith(QStringLiteral("；完成"))) << errors.toStdString();
    QStringList left = tables();
    left.sort();
    EXPECT_TRUE(left == undisturbed) << RowDifference(left, undisturbed);
}

// A server that speaks Chinese (lc_messages = zh_CN.UTF-8, set for the database): a read that
// fails gets its cause in the program's words, told by the server's code, and none of the
// server's or the driver's text: a roster table that is not there, one the program's login may
// not read, a column of the indicator settings that is not there.
TEST_F(ServerDemo, AServerThatSpeaksChineseGetsItsCausesInTheProgramsWords)
{
    ASSERT_TRUE(sql({ "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET lc_messages = "
                      "''zh_CN.UTF-8''', current_database()); END $$" }))
        << "the locale zh_CN.UTF-8 is needed on this machine: run scripts/install-deps.sh";
    QString spoken;
    sandbox.direct("zendrik_test", {}, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        EXPECT_FALSE(q.exec("select * from no_such_table"));
        spoken = q.lastError().databaseText();
        return true;
    });
    ASSERT_TRUE(spoken.contains(QStringLiteral("不存在"))) << spoken.toStdString();

    struct Cause {
        const char *what;
        QString make, mend;
        const char *said; // in the line, before the cause
        const char *cause;
    };
    const Cause causes[] = {
        { "a roster table that is not there",
            "alter table zendrikdemo.demo_shiftlist rename to demo_shiftlist_x",
            "alter table zendrikdemo.demo_shiftlist_x rename to demo_shiftlist",
            "无法读取数据表[Demo_ShiftList]：", "中没有该数据表，请用 ZendrikSetup 检查" },
        { "a roster table the login may not read",
            "revoke select on zendrikdemo.demo_shiftlist from zendrikadmin",
            "grant select on zendrikdemo.demo_shiftlist to zendrikadmin",
            "无法读取数据表[Demo_ShiftList]：", "数据库账户“ZendrikAdmin”没有读取权限" },
        { "a settings column that is not there",
            "alter table zendrikdemo.demo_targetset rename column 状态分析 to 状态分析_x",
            "alter table zendrikdemo.demo_targetset rename column 状态分析_x to 状态分析",
            "指标设置：", "数据表中没有该字段" },
    };
    for (const Cause &c : causes) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sql({ c.make }));
        auto p = start();
        QString errors;
        EXPECT_EQ(finish(*p, errors), 1) << errors.toStdString();
        RecordProperty(c.what, errors.toStdString());
        const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1) << errors.toStdString();
        const QString line = lines.value(0);
        const qsizetype heading = line.indexOf(QString::fromUtf8(c.said));
        EXPECT_GE(heading, 0) << errors.toStdString();
        EXPECT_GT(line.indexOf(QString::fromUtf8(c.cause), heading), heading)
            << errors.toStdString();
        for (const char *never : { "QPSQL", "错误:", "LINE", "(42", "不存在" })
            EXPECT_FALSE(line.contains(QString::fromUtf8(never))) << errors.toStdString();
        ASSERT_TRUE(sql({ c.mend }));
    }
}

// The server ends the run's sessions in the middle of a batch of report rows: the run's line
// counts the rows that are in the table, not those of the batch that went with the session.
TEST_F(ServerDemo, TheLineCountsTheRowsTheTableHolds)
{
    auto first = start("in-class-1");
    ASSERT_TRUE(waitUntilStopped(*first)) << first->readAllStandardError().toStdString();
    endSessions(Ended::All);
    ::kill(pid_t(first->processId()), SIGCONT);
    QString errors;
    EXPECT_EQ(finish(*first, errors), 1) << errors.toStdString();
    const QRegularExpressionMatch said
        = QRegularExpression(QStringLiteral("报表数据生成 写入 (\\d+) 行")).match(errors);
    ASSERT_TRUE(said.hasMatch()) << errors.toStdString();
    const QStringList held = rows("select count(*) from (select * from zendrikdemo.demo_target "
                                  "except select * from baseline.\"zendrikdemo.demo_target\") "
                                  "as written");
    EXPECT_EQ(said.captured(1), held.value(0)) << errors.toStdString();
}

// Samples lie on the group's grid whatever start a run samples from. The retrieval's marker
// stands where an open over-limit period left it, off the minute, before each run (the
// server's clock is its own: the marker is put where such a period would leave it); no
// sample moves, and a second run leaves the samples of one.
TEST_F(ServerDemo, TwoRunsLeaveTheSamplesOfOneOnTheGrid)
{
    // The programs' clock, pinned.
    const QDateTime started = pinned.reader()();
    // What both runs sample whenever they start: the retrieval samples up to its server's time
    // rounded down to five minutes, less five, that sample included; the second run, started
    // later, samples as far or five minutes further.
    const QDateTime step = started.addSecs(-(started.time().msecsSinceStartOfDay() / 1000 % 300));
    const QString through = step.addSecs(-300).toString("yyyy-MM-dd hh:mm:ss");
    const auto moveMarker = [&](const QDateTime &to) {
        ASSERT_TRUE(sql({ QStringLiteral("update zendrikdemo.demo_overlimit set 开始时间 = '%1' "
                                         "where 指标名称 = '上次检索时间'")
                              .arg(to.toString("yyyy-MM-dd hh:mm:ss")) }));
    };
    const auto offTheMinute = [&] {
        return rows("select count(*) from zendrikdemoassist.demo_assist where "
                    "extract(second from tm_tag) <> 0")
            .value(0);
    };
    const auto samples = [&] {
        return rows(QStringLiteral("select * from zendrikdemoassist.demo_assist where tm_tag <= "
                                   "'%1' order by tm_tag")
                        .arg(through));
    };
    const QDateTime minute(
        started.date(), QTime(started.time().hour(), started.time().minute(), 32));
    moveMarker(minute.addDays(-1));
    QString errors;
    auto first = start();
    ASSERT_EQ(finish(*first, errors), 0) << errors.toStdString();
    EXPECT_EQ(offTheMinute(), "0");
    const QStringList once = samples();
    ASSERT_GT(once.size(), 1000);

    moveMarker(minute.addSecs(-3 * 3600));
    auto second = start();
    ASSERT_EQ(finish(*second, errors), 0) << errors.toStdString();
    EXPECT_EQ(errors.split(u'\n', Qt::SkipEmptyParts).size(), 1) << errors.toStdString();
    EXPECT_EQ(offTheMinute(), "0");
    const QStringList twice = samples();
    EXPECT_TRUE(twice == once) << RowDifference(twice, once);
}

// A month's span (720 hours) run again and again keeps its period's one running row and asks
// nothing. The running month began two days back; between runs its row is taken back five
// minutes, as a run five minutes earlier would have left it.
TEST_F(ServerDemo, AMonthSpanKeepsOneRunningRowAndAsksNothing)
{
    const QDate day = pinned.today();
    ASSERT_TRUE(sql({ "delete from zendrikdemo.demo_target",
        QStringLiteral("insert into zendrikdemo.demo_target (开始时间, \"时段(h)\") values "
                       "('%1', 720)")
            .arg(QDateTime(day.addDays(-32), QTime(0, 0)).toString("yyyy-MM-dd hh:mm:ss")) }));
    const QString running = "select 开始时间, \"时段(h)\" from zendrikdemo.demo_target where "
                            "\"时段(h)\" <= 0";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            ASSERT_TRUE(sql({ "update zendrikdemo.demo_target set \"时段(h)\" = \"时段(h)\" "
                              "+ 5 where \"时段(h)\" < -5" }));
        }
        auto p = start();
        QString errors;
        ASSERT_EQ(finish(*p, errors), 0) << errors.toStdString();
        const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("数据组 "))) << errors.toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("完成"))) << errors.toStdString();
        const QStringList left = rows(running);
        EXPECT_EQ(left.size(), 1) << left.join(u'\n').toStdString();
    }
    EXPECT_EQ(rows("select count(*) from zendrikdemo.demo_target where \"时段(h)\" > 0"),
        QStringList { "1" });
}

// Another session holds one of the group's tables locked, or rows of its report table (select
// for update, while the run stands before it completes its rows): the run waits for it once, as
// long as a generation waits for what others hold (shortened here), then ends with one line that
// names the table and whose session, the cause said once and under no heading of a step it cut
// short; nothing waits for the lock after the work ended (the closing refresh) nor twice at
// start-up (the system report). With the lock let go, the next run leaves what an undisturbed
// run leaves.
TEST_F(ServerDemo, ALockHeldOnAGroupTableEndsTheRunWithinOneWait)
{
    lockWaitMs = 3000;
    QStringList undisturbed;
    ASSERT_NO_FATAL_FAILURE(undisturbedRun(undisturbed));
    std::atomic<bool> letGo { false };
    std::thread holder;
    const auto hold = [&](const QString &statement) {
        std::promise<bool> locked;
        std::future<bool> taken = locked.get_future();
        holder = std::thread([&, statement] {
            bool told = false;
            sandbox.direct("zendrik_test", {}, [&](QSqlDatabase &db) {
                const bool held = db.transaction() && QSqlQuery(db).exec(statement);
                told = true;
                locked.set_value(held);
                while (held && !letGo)
                    QThread::msleep(20);
                db.rollback();
                return held;
            });
            if (!told)
                locked.set_value(false);
        });
        ASSERT_TRUE(taken.get());
    };
    const auto release = [&] {
        letGo = true;
        if (holder.joinable())
            holder.join();
        letGo = false;
    };
    QElapsedTimer waited;
    struct Held {
        const char *what;
        QString statement;
        const char *said;
        const char *stopAt;
        bool rowsComputed;
        const char *never; // what would tell the cause a second time
    };
    const Held cases[] = {
        { "the report table", "lock table zendrikdemo.demo_target in access exclusive mode",
            "数据表demo_target被另一会话（进程 ", nullptr, false, "无法读取" },
        { "the samples", "lock table zendrikdemoassist.demo_assist in access exclusive mode",
            "数据表demo_assist被另一会话（进程 ", nullptr, false, "无法读取" },
        { "the over-limit ledger", "lock table zendrikdemo.demo_overlimit in access exclusive mode",
            "数据表demo_overlimit被另一会话（进程 ", nullptr, true, "无法读取" },
        { "rows of the report table", "select 1 from zendrikdemo.demo_target for update",
            "数据表demo_target中的行被另一会话（进程 ", "complete", false, "写入失败" },
    };
    std::vector<FailedStep> steps;
    for (const Held &c : cases) {
        FailedStep step { c.what,
            [&, statement = c.statement] {
                hold(statement);
                waited.start();
            },
            [&, what = c.what] {
                // Not a time to meet: only that the run did not wait without end.
                EXPECT_LT(waited.elapsed(), lockWaitMs + 100000);
                RecordProperty(std::string(what) + " ms", int(waited.elapsed()));
                release();
            },
            c.said, c.never, c.stopAt, c.rowsComputed };
        step.saidOnce = true;
        steps.push_back(step);
    }
    CheckFailedSteps(steps, demoRuns(), undisturbed);
    release();
}

// A server that ends every session idle for two seconds (idle_session_timeout, set for the
// database) ends none of the run's: the program's sessions wait idle between its steps.
TEST_F(ServerDemo, AServerThatEndsIdleSessionsEndsNoneOfTheRun)
{
    ASSERT_TRUE(sql({ "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET idle_session_timeout = "
                      "''2s''', current_database()); END $$" }));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto p = start();
        QString errors;
        EXPECT_EQ(finish(*p, errors), 0) << errors.toStdString();
        EXPECT_EQ(errors.split('\n', Qt::SkipEmptyParts).size(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains("；完成")) << errors.toStdString();
    }
}

// The stop points of the killed-run tests and the over-limit retrieval after its first
// indicator, with all of the run's sessions ended; the first sample's insert with only its
// session ended; and the run's lock alone lost while it samples in one long transaction, while
// it stands between two classes, and in the retrieval.
INSTANTIATE_TEST_SUITE_P(StopPoints, LostSession,
    ::testing::Values(Loss { "class-0", Ended::All }, Loss { "in-sampling", Ended::All },
        Loss { "class-1", Ended::All }, Loss { "in-class-1", Ended::All },
        Loss { "class-2", Ended::All }, Loss { "in-class-2", Ended::All },
        Loss { "class-6", Ended::All }, Loss { "in-class-6", Ended::All },
        Loss { "class-7", Ended::All }, Loss { "in-class-7", Ended::All },
        Loss { "alarms", Ended::All }, Loss { "in-alarms", Ended::All },
        Loss { "complete", Ended::All }, Loss { "in-retrieval", Ended::All },
        Loss { "in-sampling", Ended::Sampler }, Loss { "in-sampling", Ended::Lock },
        Loss { "class-2", Ended::Lock }, Loss { "in-retrieval", Ended::Lock }),
    [](const ::testing::TestParamInfo<Loss> &info) {
        return (QString::fromLatin1(info.param.point).replace('-', '_')
            + QString::fromLatin1(suffix(info.param.ended)))
            .toStdString();
    });

} // namespace

namespace
{

// A network of the program's own (a namespace with its loopback), with a proxy there in front
// of the server's socket. Cut, the loopback goes down: nothing sent there arrives or is
// acknowledged, as when a cable is pulled, and only the link's time-out tells the program.
class CutNetwork
{
public:
    // `inside` runs in the network too: a server it starts listens there.
    CutNetwork(const QString &serverSocket, const std::function<void()> &inside)
    {
        // Only this thread enters the namespace; what it makes there stays there.
        std::thread([&] {
            if (::unshare(CLONE_NEWNET) != 0)
                return;
            m_namespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            m_control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (m_namespace < 0 || m_control < 0 || !setLoopbackUp(true))
                return;
            proxy = std::make_unique<FreezingProxy>(serverSocket);
            inside();
        }).join();
    }
    ~CutNetwork()
    {
        proxy.reset();
        if (m_control >= 0)
            ::close(m_control);
        if (m_namespace >= 0)
            ::close(m_namespace);
    }
    bool ready() const { return proxy && proxy->port() > 0; }
    bool cut() { return setLoopbackUp(false); }
    // A program started by `p` runs in this network.
    void enter(QProcess &p) const
    {
        const int ns = m_namespace;
        p.setChildProcessModifier([ns] {
            if (::setns(ns, CLONE_NEWNET) != 0)
                ::_exit(127);
        });
    }

    std::unique_ptr<FreezingProxy> proxy;

private:
    bool setLoopbackUp(bool up)
    {
        ifreq request {};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (::ioctl(m_control, SIOCGIFFLAGS, &request) != 0)
            return false;
        request.ifr_flags = short(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
        return ::ioctl(m_control, SIOCSIFFLAGS, &request) == 0;
    }

    int m_namespace = -1;
    int m_control = -1; // a socket of the namespace, to set its loopback
};

} // namespace

// The link to the server is cut while the run stands before completing its report's rows. The
// run's next statement meets the link's time-out and ends the run, saying so once in its own
// words; nothing is sent after that
// on the run's other sessions (the group's lock, the log, the refresh), each of which would
// wait out the time-out once more. The link's time-out is set short here.
TEST_F(ServerDemo, ALinkCutMidRunEndsTheRunWithinOneTimeOut)
{
    PostgresDialect::Server server;
    ASSERT_TRUE(PostgresDialect::parseDataSource(sandbox.serverName(), server));
    // The real-time server, reached in the same network, is cut too: the run's next step
    // after the stop point writes to the database alone.
    std::unique_ptr<rtdbsim::Server> sisThere;
    CutNetwork network(QStringLiteral("%1/.s.PGSQL.%2").arg(server.host).arg(server.port),
        [&] { sisThere = StartSisServer(pointsText, false); });
    if (!network.ready())
        GTEST_SKIP() << "no network namespace of its own for the test (not root?)";
    ASSERT_TRUE(sisThere);
    ASSERT_TRUE(programconfig::setDataSource("127.0.0.1", sisThere->port(), 30, "sis", "pw"));
    ASSERT_TRUE(programconfig::setSQLServerLogin("PostgreSQL",
        QStringLiteral("127.0.0.1:%1/%2").arg(network.proxy->port()).arg(server.database),
        "Zendrik", kTestAdminPassword, kTestUserPassword, ws.dataFolder + "/"));
    // Probes after 5 s quiet, 5 of them 3 s apart, and as long for data not acknowledged.
    constexpr int kTimeOutMs = 20000;
    QProcess run;
    QProcessEnvironment env = environment();
    env.insert("ZENDRIK_TEST_PG_KEEPALIVES", "5,3,5");
    env.insert("ZENDRIK_TEST_STOP_AT", "complete");
    run.setProcessEnvironment(env);
    network.enter(run);
    run.start(ws.programFolder + "/Zendrik", { "/a", "/q" });
    ASSERT_TRUE(waitUntilStopped(run)) << run.readAllStandardError().toStdString();
    ASSERT_TRUE(network.cut());
    QElapsedTimer sinceCut;
    sinceCut.start();
    ::kill(pid_t(run.processId()), SIGCONT);
    QString errors;
    const int exit = finish(run, errors);
    const qint64 took = sinceCut.elapsed();
    EXPECT_EQ(exit, 1) << errors.toStdString();
    EXPECT_EQ(errors.split('\n', Qt::SkipEmptyParts).size(), 1) << errors.toStdString();
    // The cause once, in the program's words only.
    EXPECT_EQ(errors.count("的连接已断开"), 1) << errors.toStdString();
    for (const char *never : { "could not", "QPSQL", "timed out" })
        EXPECT_FALSE(errors.contains(QString::fromUtf8(never))) << errors.toStdString();
    // Not a time to meet: one time-out and the run's own steps, never a second time-out.
    EXPECT_LT(took, 2 * kTimeOutMs - 8000) << took << " ms after the cut";
    RecordProperty("ms_after_cut", int(took));
}
