#include "support/FailedSteps.h"
#include "support/QtPrinters.h"
#include "support/RowDifference.h"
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
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// The demo as zendrik-makedemo leaves it, pointed at a simulated real-time server, with one
// complete day of report data three days back: every run fits its start to the midnight after
// it, so two runs minutes apart cover the same complete days.
class UnattendedGeneration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile points(QStringLiteral(ZENDRIK_SOURCE_DIR "/rtdb-sim/demo-points.txt"));
        ASSERT_TRUE(points.open(QIODevice::ReadOnly));
        // No greeting: on a busy machine one sent late fails the program's connection, which is
        // not what these runs are about.
        server = StartSisServer(points.readAll().toStdString(), false);
        ASSERT_TRUE(server);
        ws.install({ "Zendrik", "zendrik-makedemo", "SQLCode.zdr" });
        // The first pass writes Config.ini; the second makes the demo's results from this
        // test's server, not from whatever listens on the default port.
        for (int pass = 0; pass < 2; ++pass) {
            QProcess make;
            make.start(ws.programFolder + "/zendrik-makedemo", { ws.dataFolder });
            ASSERT_TRUE(make.waitForFinished(120000) && make.exitCode() == 0)
                << make.readAllStandardError().toStdString();
            ASSERT_TRUE(programconfig::setDataSource("127.0.0.1", server->port(), 30, "sis", "pw"));
        }
        ASSERT_TRUE(userconfig::setGroupValue("Demo", ini::OpenHisData, "1"));
        today = QDate::currentDate();
        sql("Demo_Target", "delete from Demo_Target");
        sql("Demo_StateRecord", "delete from Demo_StateRecord");
        sql("Demo_Assist", "delete from Demo_Assist");
        sql("Demo_Target", "insert into Demo_Target (开始时间,[时段(h)]) values (?,24)",
            { QDateTime(today.addDays(-3), QTime(0, 0)).toString("yyyy-MM-dd hh:mm:ss") });
        keep("baseline");
    }

    // Starts `Zendrik /a /q` from the workstation's program folder.
    std::unique_ptr<QProcess> start(const QString &killAt = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
        if (!killAt.isEmpty())
            env.insert("ZENDRIK_TEST_KILL_AT", killAt);
        p->setProcessEnvironment(env);
        p->start(ws.programFolder + "/Zendrik", { "/a", "/q" });
        return p;
    }
    // Its exit code once ended; -2 when killed, -1 when it did not end within `ms`.
    static int finish(QProcess &p, QString *errors = nullptr, int ms = 120000)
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
    int run(const QString &killAt = {}, QString *errors = nullptr, int ms = 120000)
    {
        auto p = start(killAt);
        return finish(*p, errors, ms);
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

    // What a run leaves of the days before today (today's period is still running and its
    // samples go on): report rows, state records and base samples, one text per row.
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

    std::unique_ptr<rtdbsim::Server> server;
    Workstation ws { false };
    QDate today;
};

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
        if (today != QDate::currentDate())
            GTEST_SKIP() << "the day ended during the test";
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
        if (today != QDate::currentDate())
            GTEST_SKIP() << "the day ended during the test";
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
    QElapsedTimer clock;
    clock.start();
    const auto left = [&clock] { return int(std::max<qint64>(1000, 170000 - clock.elapsed())); };
    QString errors;
    ASSERT_EQ(run({}, &errors, left()), 0) << errors.toStdString();
    QStringList undisturbed = tables();
    undisturbed.sort();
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
        { "a shift schedule that cannot be read",
            [&] { sql("Demo_ShiftList", "alter table Demo_ShiftList rename to Demo_ShiftList_x"); },
            [&] { sql("Demo_ShiftList", "alter table Demo_ShiftList_x rename to Demo_ShiftList"); },
            "值班表错误" },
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
    };
    CheckFailedSteps(steps,
        { [&] { restore("baseline"); }, [&](QString &e) { return run({}, &e, left()); },
            [&] {
                return int(
                    sql("Demo_Target", "select * from Demo_Target where [时段(h)] > 0").size());
            },
            [&] { return tables(); } },
        undisturbed, today);
}

// Another program that holds the samples' file in a write of its own: the run waits for it as
// long as a generation waits for what others hold, then ends, naming the database; with the
// file let go, the next run leaves what an undisturbed run leaves.
TEST_F(UnattendedGeneration, AWriteLockHeldOnTheSamplesEndsTheRunWithinItsBound)
{
    QElapsedTimer clock;
    clock.start();
    const auto left = [&clock] { return int(std::max<qint64>(1000, 170000 - clock.elapsed())); };
    QString errors;
    ASSERT_EQ(run({}, &errors, left()), 0) << errors.toStdString();
    QStringList undisturbed = tables();
    undisturbed.sort();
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
        { [&] { restore("baseline"); }, [&](QString &e) { return run({}, &e, left()); },
            [&] {
                return int(
                    sql("Demo_Target", "select * from Demo_Target where [时段(h)] > 0").size());
            },
            [&] { return tables(); } },
        undisturbed, today);
    if (QSqlDatabase::contains(holder))
        release();
}

// Two runs of the group started together: one generates, the other waits for it (or, on a
// machine so busy that it starts late, finds the work done), and neither works beside the other.
TEST_F(UnattendedGeneration, TwoRunsOfOneGroupAtOnceBothSucceed)
{
    QElapsedTimer clock;
    clock.start();
    // One bound for all of the test's runs, as the test runner's: a run that waits for another
    // may take as long as both, on a busy machine too; only a hang runs past it.
    const auto left = [&clock] { return int(std::max<qint64>(1000, 170000 - clock.elapsed())); };
    QString errors;
    ASSERT_EQ(run({}, &errors, left()), 0) << errors.toStdString();
    const QStringList undisturbed = tables();
    restore("baseline");

    auto first = start(), second = start();
    QString firstErrors, secondErrors;
    EXPECT_EQ(finish(*first, &firstErrors, left()), 0) << firstErrors.toStdString();
    EXPECT_EQ(finish(*second, &secondErrors, left()), 0) << secondErrors.toStdString();
    if (today != QDate::currentDate())
        GTEST_SKIP() << "the day ended during the test";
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
