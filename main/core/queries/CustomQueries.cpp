/*
 * Loads a group's stored custom queries (the indicator rows of class 226 and 227) and builds the
 * values that fill their placeholders before they run. CustomQueryNow derives the query's "now"
 * from the period start and the server time. That value is then handed to CustomQueryPlaceholders
 * along with the period bounds, and the dialect turns each time into a literal. QueryCaptionName
 * gives the plain name of a menu caption.
 */
#include "core/queries/CustomQueries.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlQuery>

namespace zendrik
{

bool LoadCustomQueries(
    TDataModule_Data &data, const QString &group, int level, QList<CustomQueryItem> &items)
{
    items.clear();
    const QString table = GroupTableName(group, KindTargetSet);
    if (table.isEmpty())
        return false;
    DbConnection connection(data.BuildConnectionString(group, GroupColumnMainDatabase, level));
    QSqlQuery q = NewQuery(connection);
    // The connection is not opened explicitly here; any failure of the query shows only as false.
    if (!ExecQuery(q,
            QStringLiteral(" Select * ") + QStringLiteral(" From ") + table
                + QStringLiteral(" Where ") + QStringLiteral("([统计过程] in (226, 227))")
                + QStringLiteral(" Order By ") + QStringLiteral("[序号]")))
        return false;
    while (q.next()) {
        CustomQueryItem item;
        // Columns are read by name because the statement selects every column.
        item.name = q.value(QStringLiteral("指标名称")).toString();
        item.statisticClass = q.value(QStringLiteral("统计过程")).toInt();
        item.statement = q.value(QStringLiteral("指标计算")).toString();
        items << item;
    }
    return true;
}

QDateTime CustomQueryNow(const QDateTime &start, const QDateTime &serverTime)
{
    // secsTo divided by 60 cuts towards zero, and the start's seconds are kept. Start 08:00:00
    // with server 08:05:59 gives 5 minutes, so 08:05:00. Server 07:58:30 gives -90 s, which is -1
    // minute, so 07:59:00.
    const qint64 minutes = start.secsTo(serverTime) / 60;
    return start.addSecs(minutes * 60);
}

QStringList CustomQueryPlaceholders(const QString &group, const Dialect &dialect,
    const QDateTime &start, const QDateTime &end, const QDateTime &now)
{
    // The list is sized to the placeholder count; slots not set below stay empty strings.
    QStringList v(kSqlPlaceholderCount);
    v[AssistTable] = GroupTableBareName(group, KindAssist);
    v[TargetTable] = GroupTableBareName(group, KindTarget);
    v[DateTimeField] = QStringLiteral("tm_tag");
    v[TeamField] = QStringLiteral("Team");
    v[StartTime] = dialect.dateLiteral(start);
    v[EndTime] = dialect.dateLiteral(end);
    v[StartTField] = QStringLiteral("开始时间");
    v[SubTField] = QStringLiteral("时段(h)");
    v[SubTime] = QStringLiteral("24");
    v[Interval0] = QStringLiteral("60");
    v[EndTField] = QStringLiteral("结束时间");
    v[ContestTable] = GroupTableBareName(group, KindContest);
    v[GroupName] = group;
    // Date is midnight of `now`'s day.
    v[Date] = dialect.dateLiteral(QDateTime(now.date(), QTime(0, 0)));
    v[Now] = dialect.dateLiteral(now);
    return v;
}

QString QueryCaptionName(const QString &caption)
{
    // Cuts at the first "(&"; a caption without one is returned whole.
    const qsizetype suffix = caption.indexOf(QStringLiteral("(&"));
    return suffix >= 0 ? caption.left(suffix) : caption;
}

} // namespace zendrik
