#include "analysis/generation/AutoGeneration.h"

#include "common/ztaccess/Unit_ZTapi.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace zendrik
{

namespace
{

bool retrievalSucceeded(const OverLimitRetrievalResult &r)
{
    return !r.stopped && !r.connectionFailed && !r.noStartDate && r.lost.isEmpty()
        && r.problems.isEmpty();
}

} // namespace

bool GroupRunOutcome::succeeded() const
{
    return lost.isEmpty() && said.isEmpty() && report && report->ok() && retrieval
        && retrievalSucceeded(*retrieval);
}

QString GroupRunOutcome::line() const
{
    // The end of the group's work, said once for all its steps.
    QString ended = lost;
    if (ended.isEmpty() && report)
        ended = report->lost;
    if (ended.isEmpty() && retrieval)
        ended = retrieval->lost;
    QStringList problems;
    QString text = QStringLiteral("数据组 %1（%2）：").arg(description, group);
    // A run that waited for another (a second workstation, an overlapping schedule) says so.
    if (waitedMs > 0)
        text += QStringLiteral("等待另一运行完成该数据组的数据生成 %1 秒；")
                    .arg(std::max<qint64>(1, (waitedMs + 500) / 1000));
    text += QStringLiteral("报表数据生成");
    if (report) {
        text += QStringLiteral(" 写入 %1 行").arg(reportRows);
        if (report->connectionFailed)
            problems << kSISConnectionError;
        if (report->stopped && !report->connectionFailed)
            problems << QStringLiteral("报表数据生成被中止");
        problems << report->problems;
    } else {
        text += QStringLiteral(" 未运行");
        if (ended.isEmpty())
            problems << QStringLiteral("报表数据生成未能开始");
    }
    text += QStringLiteral("；超标超限检索");
    if (retrieval) {
        text += QStringLiteral(" 写入 %1 条").arg(retrieval->periodsWritten);
        if (retrieval->connectionFailed)
            problems << kSISConnectionError;
        if (retrieval->noStartDate)
            problems << QStringLiteral(
                "超标台账尚无开始检索时间，请在超标台账窗口中检索一次并选定开始时间");
        if (retrieval->stopped)
            problems << QStringLiteral("超标超限检索被中止");
        problems << retrieval->problems;
    } else {
        text += QStringLiteral(" 未运行");
        if (ended.isEmpty())
            problems << QStringLiteral("超标超限检索未能开始");
    }
    problems << said;
    if (!ended.isEmpty())
        problems << ended;
    // The server and the reason, not only that the data source failed.
    problems.replaceInStrings(QRegularExpression(QStringLiteral("^%1$").arg(
                                  QRegularExpression::escape(kSISConnectionError))),
        SISConnectionFailure());
    // A step that met the work's end may have put it in its own words too: said once.
    if (!ended.isEmpty())
        problems.removeIf([&](const QString &p) { return p != ended && p.contains(ended); });
    problems.removeDuplicates();
    if (problems.isEmpty())
        return text + QStringLiteral("；完成");
    text += QStringLiteral("；问题：") + problems.join(QStringLiteral("；"));
    // One line per group, whatever a driver's message holds.
    return text.replace(u'\r', u' ').replace(u'\n', u' ');
}

int AutoGenerationExitStatus(const QList<GroupRunOutcome> &outcomes)
{
    return std::all_of(outcomes.begin(), outcomes.end(),
               [](const GroupRunOutcome &o) { return o.succeeded(); })
        ? 0
        : 1;
}

} // namespace zendrik
