// The unattended run meeting a step that fails in a way that would leave report rows incomplete,
// checked the same way on every engine.
#pragma once

#include "support/RowDifference.h"

#include "common/ini/Config.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace zendrik::testing
{

struct FailedStep {
    const char *what;
    std::function<void()> make, mend; // the cause, and putting it right
    const char *said; // in the run's one line
    const char *never = nullptr; // not in it: a cause the step's failure is not
    // Set: the cause is made while the run stands stopped at this stop point
    // (ZENDRIK_TEST_STOP_AT), and the run then goes on.
    const char *stopAt = nullptr;
    // The report's rows were all computed (the cause came after them, or is one indicator's
    // own): they are complete.
    bool rowsComputed = false;
    // `said` comes once only: no step repeats the cause in its own words.
    bool saidOnce = false;
};

// The program folder's maintenance flag: the run does nothing.
inline FailedStep MaintenanceStep()
{
    const auto flag = [](const char *on) {
        ASSERT_TRUE(WriteConfigValue(ini::Maintain, ini::Maintain, on, IniWhere::Program));
    };
    return { "maintenance", [flag] { flag("1"); }, [flag] { flag("0"); }, "程序维护中，请退出！" };
}

// How a demo fixture runs and reads the group. Its runs have their clock pinned (PinnedClock) to
// an hour well past midnight: the rows before that day are then final, while just after midnight
// the day before is still running for the minutes the real-time server's history lags.
struct DemoRuns {
    std::function<void()> restore; // the tables as before any run
    std::function<int(QString &errors)> run; // Zendrik /a /q: its exit status
    std::function<int()> completeRows; // report rows with a positive 时段(h)
    std::function<QStringList()> tables; // every row the runs left before the pinned day
    // Zendrik /a /q stopped at a stop point, `whileStopped` called, then let go on: its exit
    // status (needed only by steps with a stop point).
    std::function<int(
        QString &errors, const char *stopAt, const std::function<void()> &whileStopped)>
        runStopped = {};
};

// For each step: from the baseline, its cause makes the run end with status 1 and one line that
// says why, with no row completed beyond the baseline's one; once the cause is put right, the
// next run leaves `undisturbed` (sorted).
inline void CheckFailedSteps(
    const std::vector<FailedStep> &steps, const DemoRuns &demo, const QStringList &undisturbed)
{
    QString errors;
    for (const FailedStep &step : steps) {
        SCOPED_TRACE(step.what);
        demo.restore();
        if (step.stopAt) {
            ASSERT_EQ(demo.runStopped(errors, step.stopAt, step.make), 1) << errors.toStdString();
        } else {
            step.make();
            ASSERT_EQ(demo.run(errors), 1) << errors.toStdString();
        }
        ::testing::Test::RecordProperty(step.what, errors.toStdString());
        const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines.value(0).contains(QString::fromUtf8(step.said))) << errors.toStdString();
        if (step.saidOnce) {
            EXPECT_EQ(lines.value(0).count(QString::fromUtf8(step.said)), 1)
                << errors.toStdString();
        }
        EXPECT_FALSE(lines.value(0).contains(QStringLiteral("完成"))) << errors.toStdString();
        if (step.never) {
            EXPECT_FALSE(lines.value(0).contains(QString::fromUtf8(step.never)))
                << errors.toStdString();
        }
        // Put right first: the cause may keep the rows from being read (a lock).
        step.mend();
        if (step.rowsComputed)
            EXPECT_GT(demo.completeRows(), 1);
        else
            EXPECT_EQ(demo.completeRows(), 1);
        ASSERT_EQ(demo.run(errors), 0) << errors.toStdString();
        // Rows alike but for their identity may come in either order.
        QStringList now = demo.tables();
        now.sort();
        EXPECT_TRUE(now == undisturbed) << RowDifference(now, undisturbed);
    }
}

} // namespace zendrik::testing
