/*
 * Checks that a shift roster forms one unbroken rotation whose team names can become columns of
 * the competition table. The rows are ordered by start time, each row's start must equal the
 * previous row's end, and each team name is tested against the reserved names and then by
 * TeamNameProblem.
 */
#include "core/groups/ShiftListCheck.h"

#include "common/sqltemplates/SqlNames.h"

#include <algorithm>

namespace zendrik
{

namespace
{

const QString kRosterError = QStringLiteral("值班表错误！\r");
const QString kStart = QStringLiteral("开始时间");
const QString kEnd = QStringLiteral("结束时间");

} // namespace

const QStringList &ReservedTeamNames()
{
    static const QStringList names = { QStringLiteral("ID"), kStart, kEnd, QStringLiteral("序号"),
        QStringLiteral("指标名称"), QStringLiteral("单位"), QStringLiteral("汇总"),
        QStringLiteral("计分系数"), QStringLiteral("备注") };
    return names;
}

QString ShiftListProblem(QList<ShiftRow> rows)
{
    // The sort is stable, so rows that share a start keep their given order. The second of two
    // such rows then fails the chain test, because its start cannot equal an end that lies after
    // that same start.
    std::stable_sort(rows.begin(), rows.end(),
        [](const ShiftRow &a, const ShiftRow &b) { return a.startTime < b.startTime; });
    // Every team of the roster is gathered before the loop, so TeamNameProblem sees the names of
    // rows not yet checked too.
    QStringList teams;
    for (const ShiftRow &row : rows)
        teams << row.team;
    // Seeding with the first row's start lets the first row pass the chain test. An empty roster
    // skips the loop and yields no problem.
    QDateTime previousEnd = rows.isEmpty() ? QDateTime() : rows.first().startTime;
    for (const ShiftRow &row : rows) {
        // Rows 08:00–16:00 and then 16:00–24:00 pass. Rows 08:00–16:00 and then 16:30–24:00 stop
        // here, as does any row whose end is not after its start.
        if (!row.startTime.isValid() || !row.endTime.isValid() || row.startTime != previousEnd
            || row.endTime <= row.startTime)
            return kRosterError + kEnd + QStringLiteral("必须大于") + kStart + QStringLiteral("！")
                + u'\r' + kStart + QStringLiteral("必须与上一行") + kEnd + QStringLiteral("一致！");
        for (const QString &reserved : ReservedTeamNames()) {
            if (SameColumnName(row.team, reserved))
                return kRosterError + QStringLiteral("不得使用“") + row.team
                    + QStringLiteral("”作为班组名称！");
        }
        const QString problem = TeamNameProblem(row.team, teams);
        if (!problem.isEmpty())
            return kRosterError + problem;
        previousEnd = row.endTime;
    }
    return {};
}

} // namespace zendrik
