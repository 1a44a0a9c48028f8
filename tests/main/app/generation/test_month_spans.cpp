#include "support/PinnedClock.h"
#include "support/QtPrinters.h"
#include "support/TestEngines.h"
#include "tests/main/core/ui/Workstation.h"

#include "tests/common/ztaccess/SisServer.h"

#include "common/db/Connection.h"
#include "common/ini/Config.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// One month of the demo group's report generated hour after hour across the end of its period.
// `hours` is the month row's 时段(h): the run's span and the length of every period of the
// chain; `withWeek` puts a complete week row in Target beside the day row (the shorter span a
// month's running row must pass before it can be told from theirs); `newYear` ends the period at
// the last 1 January instead of a recent midnight.
struct MonthCase {
    const char *name;
    int hours;
    bool withWeek;
    bool newYear = false;
};
const MonthCase kCases[] = { { "ThirtyDayMonth", 720, true }, { "ThirtyOneDayMonth", 744, false },
    { "February", 672, true }, { "LeapFebruary", 696, false }, { "December", 744, true, true } };

void PrintTo(const MonthCase &c, std::ostream *out)
{
    *out << c.name;
}

const QString kTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The demo on each engine, pointed at a simulated real-time server, with Target holding a
// complete month S0, a day and maybe a week before it, and, at the start S1 of the month that
// ends at E, what a killed day and week run left: their pending rows, and a day's running row at
// E. Every run reads a clock pinned to its own hour around E, a midnight two days back (or the
// last new year's).
class MonthSpans : public ::testing::TestWithParam<std::tuple<QString, MonthCase>>
{
protected:
    void SetUp() override
    {
        started.start();
        engine = std::get<0>(GetParam());
        // A session of the database server shows a moved clock within a week only.
        if (std::get<1>(GetParam()).newYear
            && (engine == kPostgreSQL || !PinnedClock::movesEpoch()))
            GTEST_SKIP() << "the clock moves to the last new year on SQLite with libfaketime only";
        if (const QString why = sandbox.setUp(engine, ws.dataFolder, true, "month-spans-demo");
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        QFile points(QStringLiteral(ZENDRIK_SOURCE_DIR "/rtdb-sim/demo-points.txt"));
        ASSERT_TRUE(points.open(QIODevice::ReadOnly));
        // No greeting: on a busy machine one sent late fails the program's connection.
        sis = StartSisServer(points.readAll().toStdString(), false);
        ASSERT_TRUE(sis);
        ws.install({ "Zendrik", "zendrik-makedemo",
            engine == kPostgreSQL ? "postgresql/SQLCode.zdr" : "SQLCode.zdr" });
        ASSERT_TRUE(programconfig::setSQLServerLogin(engine, sandbox.serverName(), "Zendrik",
            kTestAdminPassword, kTestUserPassword, ws.dataFolder + "/"));
        ASSERT_TRUE(programconfig::setDataSource("127.0.0.1", sis->port(), 30, "sis", "pw"));
        if (!sandbox.restored()) {
            QProcess make;
            QProcessEnvironment env = environment(PinnedClock::at(QTime(12, 0)));
            env.insert("ZENDRIK_DEMO_PG_SERVER_ADMIN", "zendrik_test");
            make.setProcessEnvironment(env);
            make.start(ws.programFolder + "/zendrik-makedemo", { ws.dataFolder });
            ASSERT_TRUE(make.waitForFinished(120000) && make.exitCode() == 0)
                << make.readAllStandardError().toStdString();
            sandbox.keep();
        }
        ASSERT_TRUE(userconfig::setGroupValue("Demo", ini::OpenHisData, "1"));
    }

    QProcessEnvironment environment(const PinnedClock &clock) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
        clock.pin(env);
        return env;
    }
    // `Zendrik /a /q` at `moment`: its exit code (-1 when it outlasted what is left of the
    // test's bound), its standard error in `errors`.
    int run(const QDateTime &moment, QString &errors)
    {
        QProcess p;
        p.setProcessEnvironment(environment(PinnedClock(moment)));
        p.start(ws.programFolder + "/Zendrik", { "/a", "/q" });
        if (!p.waitForFinished(int(std::max<qint64>(1000, 170000 - started.elapsed())))) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        errors = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    QString target() const
    {
        return engine == kPostgreSQL ? QStringLiteral("zendrikdemo.demo_target")
                                     : QStringLiteral("Demo_Target");
    }
    // Statements on the demo's main database; the rows a select reads, one text per row.
    QStringList sql(const QStringList &statements)
    {
        QStringList out;
        const auto work = [&](QSqlDatabase &db) {
            for (const QString &s : statements) {
                QSqlQuery q(db);
                if (!q.exec(s)) {
                    ADD_FAILURE() << s.toStdString() << ": " << q.lastError().text().toStdString();
                    return false;
                }
                while (q.next()) {
                    QStringList cells;
                    for (int i = 0; i < q.record().count(); ++i) {
                        const QVariant v = q.value(i);
                        cells << (v.typeId() == QMetaType::QDateTime
                                ? v.toDateTime().toString(kTime)
                                : v.toString());
                    }
                    out << cells.join(u'|');
                }
            }
            return true;
        };
        if (engine == kPostgreSQL) {
            sandbox.direct("zendrik_test", {}, work);
            return out;
        }
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(ws.dataFolder + "/ZendrikDemo.sqlite");
            EXPECT_TRUE(db.open());
            work(db);
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }
    // Every row of Target as "start|时段(h)", sorted.
    QStringList rows()
    {
        QStringList out
            = sql({ QStringLiteral("select 开始时间, \"时段(h)\" from %1").arg(target()) });
        out.sort();
        return out;
    }

    QElapsedTimer started;
    QString engine;
    Workstation ws { false };
    EngineSandbox sandbox;
    std::unique_ptr<rtdbsim::Server> sis;
};

// Hour after hour the month keeps one chain of periods: the period after the last complete one,
// on the period's last hour, on the first hours of the next and a day later; one running row at
// most, past every shorter span's minutes; and no row of the day or the week, complete, running
// or pending, is deleted or changed.
TEST_P(MonthSpans, EachRunKeepsTheChainAndLeavesOtherSpansAlone)
{
    const MonthCase &c = std::get<1>(GetParam());
    const QDate today = PinnedClock::at(QTime(0, 0)).today();
    QDateTime end(today.addDays(-2), QTime(0, 0));
    if (c.newYear) {
        end = QDateTime(QDate(today.year(), 1, 1), QTime(0, 0));
        if (end.addSecs(25 * 3600) > QDateTime::currentDateTime())
            end = end.addYears(-1);
    }
    const QDateTime s1 = end.addSecs(-qint64(c.hours) * 3600);
    const QDateTime s0 = s1.addSecs(-qint64(c.hours) * 3600);
    const auto at = [](const QDateTime &t) { return t.toString(kTime); };
    QStringList others { at(s0.addDays(-1)) + "|24", at(s1) + "|-1440", at(s1) + "|-10080",
        at(end) + "|-100" };
    if (c.withWeek)
        others << at(s0.addDays(-7)) + "|168";
    QStringList setUp { QStringLiteral("delete from %1").arg(target()) };
    for (const QString &row : others + QStringList { at(s0) + "|" + QString::number(c.hours) })
        setUp << QStringLiteral("insert into %1 (开始时间, \"时段(h)\") values ('%2', %3)")
                     .arg(target(), row.section('|', 0, 0), row.section('|', 1));
    sql(setUp);

    const QString month = QString::number(c.hours);
    const struct {
        const char *name;
        QDateTime moment;
        QStringList months; // the month's rows; "running" where its minutes vary with the run
    } runs[] = {
        { "the period's last hour", end.addSecs(-3600),
            { at(s0) + "|" + month, at(s1) + "|running" } },
        { "the next period's first hour", end.addSecs(3600),
            { at(s0) + "|" + month, at(s1) + "|" + month } },
        { "its second hour", end.addSecs(2 * 3600),
            { at(s0) + "|" + month, at(s1) + "|" + month } },
        { "a day later", end.addSecs(25 * 3600),
            c.withWeek ? QStringList { at(s0) + "|" + month, at(s1) + "|" + month }
                       : QStringList { at(s0) + "|" + month, at(s1) + "|" + month,
                           at(end) + "|running" } },
    };
    others.sort();
    for (const auto &r : runs) {
        SCOPED_TRACE(r.name);
        QString errors;
        ASSERT_EQ(run(r.moment, errors), 0) << errors.toStdString();
        EXPECT_TRUE(errors.trimmed().endsWith(QStringLiteral("完成"))) << errors.toStdString();
        // The other spans' rows as they were; every other row is the month's.
        QStringList months, rest;
        for (const QString &row : rows()) {
            if (others.contains(row))
                rest << row;
            else
                months << (row.section('|', 1).toInt() <= 0 ? row.section('|', 0, 0) + "|running"
                                                            : row);
        }
        EXPECT_EQ(rest, others);
        EXPECT_EQ(months, r.months);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, MonthSpans,
    ::testing::Combine(AllEngines(), ::testing::ValuesIn(kCases)),
    [](const ::testing::TestParamInfo<std::tuple<QString, MonthCase>> &info) {
        return std::get<0>(info.param).toStdString() + "_" + std::get<1>(info.param).name;
    });

} // namespace
