/*
 * Builds the configured-function menu. For each group, one class statement over its TargetSet
 * table yields function codes 10, 20, 30, 40 and 50. Some codes add follow-up entries: trend chart
 * and state alarm after 10, score after 20, and the custom query names for 50. LoadGroupFunctions
 * gathers a group's codes, and AddGroupConfiguredFunctions turns them into entries.
 * BuildConfiguredFunctionEntries runs both over all groups with one shared layout, so separators
 * and column breaks count across groups.
 */
#include "core/menus/ConfiguredFunctions.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/text/Encoding.h"
#include "core/queries/CustomQueries.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlQuery>

namespace zendrik
{

namespace
{

// Classes left out entirely, then the class ranges of the five function kinds.
const QString kClassStatement = QStringLiteral(
    " Select [功能], Sum([计分]), Sum([状态]) From (Select Case"
    " When [统计过程] Between 1 And 89 Then 10"
    " When [统计过程] Between 101 And 189 Then 20"
    " When [统计过程] In (202, 206) Then 30"
    " When [统计过程] = 212 Then 40"
    " When [统计过程] In (226, 227) Then 50 End As [功能],"
    " Case When [计分方法] Is Not Null And [计分方法] <> '' Then 1 Else 0 End As [计分],"
    " Case When [状态分析] Is Not Null And [状态分析] <> '' Then 2 Else 0 End As [状态]"
    " From %1 Where [统计过程] Not In (0, 4, 5, 103, 104, 105)) As [分类]"
    " Where [功能] Is Not Null Group By [功能] Order By [功能]");

// Menu items per column, counting separators, used to decide where a column break goes.
constexpr int kEntriesPerColumn = 30;

} // namespace

QString ConfiguredFunctionCaption(int code)
{
    switch (code) {
    case FunctionReport:
        return QStringLiteral("数据报表");
    case FunctionTrendChart:
        return QStringLiteral("趋势图");
    case FunctionStateAlarm:
        return QStringLiteral("状态报警");
    case FunctionContest:
        return QStringLiteral("竞赛指标");
    case FunctionScore:
        return QStringLiteral("历史计分");
    case FunctionOverLimit:
        return QStringLiteral("超标台账");
    case FunctionRunRecord:
        return QStringLiteral("运行记录");
    case FunctionCustomQueries:
        return QStringLiteral("定制查询");
    }
    return {};
}

bool LoadGroupFunctions(TDataModule_Data &data, const QString &group, GroupFunctions &functions)
{
    // The output is reset first, so any failure leaves the group offering nothing.
    functions = {};
    const QString targetSet = GroupTableName(group, KindTargetSet);
    if (targetSet.isEmpty())
        return false;
    DbConnection connection(data.BuildConnectionString(group, GroupColumnMainDatabase, -2));
    QSqlQuery q = NewQuery(connection);
    // Each result row is one function code. Column 1 sums 1 per row with a 计分方法, and column 2 sums
    // 2 per row with a 状态分析, so a value above 0 means at least one such row.
    if (!ExecQuery(q, kClassStatement.arg(targetSet)))
        return false;
    GroupFunctions found;
    while (q.next()) {
        const int code = q.value(0).toInt();
        found.codes << code;
        if (code == FunctionReport) {
            QSqlQuery charts = NewQuery(connection);
            // Counts the ChartSet rows that are public or whose creator matches the session user.
            // The user name is bound wrapped in braces and compared through the dialect's
            // sameName.
            const QString sql = QStringLiteral(" Select Count(*) ") + QStringLiteral(" From ")
                + GroupTableName(group, KindChartSet) + QStringLiteral(" Where ([公用]=1) or (")
                + connection.dialect()->sameName(QStringLiteral("[创建者]")) + u')';
            if (PrepareQuery(charts, sql, { u'{' + data.session().userName() + u'}' })
                && charts.exec() && charts.next() && charts.value(0).toInt() > 0)
                found.codes << FunctionTrendChart;
            if (q.value(2).toInt() > 0)
                found.codes << FunctionStateAlarm;
        } else if (code == FunctionContest && q.value(1).toInt() > 0) {
            found.codes << FunctionScore;
        } else if (code == FunctionCustomQueries) {
            QList<CustomQueryItem> items;
            // If the custom queries cannot be loaded, code 50 still stays in the list, with no
            // names.
            if (LoadCustomQueries(data, group, -2, items))
                for (const CustomQueryItem &item : items)
                    found.customQueries << item.name;
        }
    }
    functions = found;
    return true;
}

void AddGroupConfiguredFunctions(const QString &group, const QString &description,
    const GroupFunctions &functions, ConfiguredMenuLayout &layout,
    QList<ConfiguredMenuEntry> &entries)
{
    // Blanks as wide as the description in the original single-byte code page, so that the
    // group's later entries line up under its first.
    const QString indent(ToGbk(description).size(), u' ');
    bool first = true;
    for (int code : functions.codes) {
        ConfiguredMenuEntry entry;
        if (first) {
            // The check looks three items ahead. With 28 items and no breaks, (28+3)/30 = 1 > 0,
            // so the group's first entry starts a new column. With 20 items, 23/30 = 0, so a
            // separator goes first and is counted as an item itself.
            if ((layout.items + 3) / kEntriesPerColumn > layout.columnBreaks) {
                entry.columnBreak = true;
                ++layout.columnBreaks;
            } else {
                entry.separatorBefore = true;
                ++layout.items;
            }
        }
        entry.code = code;
        entry.group = group;
        // The first entry reads description, two spaces, caption. Later entries use blanks in
        // place of the description, so their captions line up under the first one.
        entry.caption = (first ? description : indent) + QStringLiteral("  ")
            + ConfiguredFunctionCaption(code);
        // Only the custom-query entry carries sub-entries.
        if (code == FunctionCustomQueries)
            entry.subEntries = functions.customQueries;
        entries << entry;
        ++layout.items;
        first = false;
    }
}

QList<ConfiguredMenuEntry> BuildConfiguredFunctionEntries(
    TDataModule_Data &data, const QStringList &descriptions)
{
    QList<ConfiguredMenuEntry> entries;
    ConfiguredMenuLayout layout;
    for (const QString &description : descriptions) {
        const QString group = GetGroupInfo(data, description, GroupColumnId);
        GroupFunctions functions;
        // A description with no group id, or a group whose functions cannot be read, is skipped
        // without touching the layout counters.
        if (!group.isEmpty() && LoadGroupFunctions(data, group, functions))
            AddGroupConfiguredFunctions(group, description, functions, layout, entries);
    }
    return entries;
}

} // namespace zendrik
