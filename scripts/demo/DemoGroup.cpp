/*
 * Seeds an indicator group with demo definitions and then fills its data tables.
 * MakeDemoDefinitions runs six steps in order: shift roster, indicator definitions, rank score
 * tables, a trend chart, the main indicator group, and a yesterday shortcut. The steps are joined
 * with &&, so the first failure stops the chain and leaves its message in error. Every step, and
 * every block of GenerateDemoData, first checks whether its table already has rows and leaves a
 * filled table untouched, so running twice adds nothing. GenerateDemoData then builds report rows,
 * over-limit entries, run records and contest scores for a number of past days, starting at an
 * 08:00 shift change. It collects problems instead of stopping.
 */
#include "DemoGroup.h"

#include "analysis/contest/ContestGeneration.h"
#include "analysis/contest/ContestRowStore.h"
#include "analysis/contest/ContestScoring.h"
#include "analysis/contest/ScoreSummary.h"
#include "analysis/generation/ReportGeneration.h"
#include "analysis/generation/TargetDefinitions.h"
#include "analysis/generation/TargetRowStore.h"
#include "analysis/records/OverLimitRetrieval.h"
#include "analysis/records/RunPeriodRetrieval.h"
#include "common/db/ColumnWidths.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/db/StoredRowsModel.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/groups/GroupTables.h"
#include "core/groups/ShiftListCheck.h"
#include "core/menus/ShortcutDefinitions.h"

#include <QSqlError>
#include <QSqlRecord>
#include <optional>

namespace zendrik::demo
{

namespace
{

using Limit = std::optional<double>;

// Fields are filled by position in indicators(). Any trailing field an entry leaves out keeps its
// default: an empty text or an unset limit, both of which are stored as NULL.
struct Indicator {
    int order;
    const char *purpose;
    int statisticClass;
    const char *formula;
    const char *name;
    const char *unit = "";
    const char *method = "";
    Limit divisor = {};
    Limit low = {}, high = {};
    Limit validMin = {}, validMax = {};
    const char *condition = "";
    const char *conditionName = "";
    Limit conditionMin = {}, conditionMax = {};
    const char *scoring = "";
    const char *stateAnalysis = "";
    bool main = false;
    const char *remark = "";
};

// Stored verbatim as the state analysis text of indicator 11; its bracketed and colon placeholders
// are kept exactly as written.
const char *const kStateAnalysis
    = "Select 1, '2号机组负荷偏低，请检查负荷分配' From [:TargetTable] Where [:StartTField] = "
      ":StartTime And [:SubTField] = :SubTime And [2号机组负荷] < 410";
const char *const kAssistAverage
    = "Select Avg([1号机负荷采样]) From [:AssistTable] Where [:DateTimeField] >= :StartTime And "
      "[:DateTimeField] < :EndTime";
// Every competition indicator counts once in the teams' totals.
const char *const kUnitWeight = "1";
const char *const kPlantLoad = "Select [1号机组负荷] + [2号机组负荷] From [:TargetTable] Where "
                               "[:StartTField] = :StartTime And [:SubTField] = :SubTime";

// The demo plant's indicators, one of every kind the windows show.
const QList<Indicator> &indicators()
{
    // In entries 50 and 51 the values after the condition range are, by position, scoring "排序",
    // then kUnitWeight in the stateAnalysis slot, then main. Class 0 entries come first, which
    // makeIndicators relies on when it collects base names.
    static const QList<Indicator> list = {
        { 1, "公用", 0, "[W3.UNIT1.LOAD]", "1号机负荷采样", "MW" },
        { 2, "公用", 0, "[W3.UNIT2.LOAD]", "2号机负荷采样", "MW" },
        { 10, "数据报表", 2, "[W3.UNIT1.LOAD]", "1号机组负荷", "MW", "平均值", {}, 150, 600, 0, 660,
            "", "", {}, {}, "", "", true },
        { 11, "数据报表", 2, "[W3.UNIT2.LOAD]", "2号机组负荷", "MW", "平均值", {}, 150, 600, 0, 660,
            "", "", {}, {}, "", kStateAnalysis, true },
        { 12, "数据报表", 2, "[W3.UNIT1.LOAD]", "1号机发电量", "MWh", "累计值", 3600 },
        { 13, "数据报表", 2, "[W3.UNIT1.LOAD]", "1号机最大负荷", "MW", "最大值" },
        { 14, "数据报表", 2, "[W3.UNIT1.STEAM_T]", "1号机主汽温度合格率", "%", "合格率", {}, 530,
            545, 400, 600 },
        { 15, "数据报表", 2, "[W3.UNIT1.LOAD]", "1号机高负荷时间", "h", "累计时间", 3600, {}, {},
            {}, {}, "[W3.UNIT1.LOAD]", "高负荷", 500, 700 },
        { 16, "数据报表", 2, "[W3.UNIT2.FEED_PUMP]", "2号机给水泵最低转速", "r/min", "最小值" },
        { 17, "数据报表", 2, "[W3.UNIT2.COUNTER]", "2号机脉冲计数均值", "次", "平均值" },
        { 18, "数据报表", 6, kAssistAverage, "1号机负荷采样均值", "MW" },
        { 19, "数据报表", 7, kPlantLoad, "全厂负荷", "MW" },
        { 20, "数据报表", 1, "", "入炉煤低位热值", "kJ/kg", "", {}, {}, {}, {}, {}, "", "", {}, {},
            "", "", false, "化验室每班录入" },
        { 30, "超标台账", 202, "[W3.UNIT1.STEAM_T]", "1号机主汽温度超限", "℃", "", {}, 532, 543 },
        { 31, "超标台账", 202, "[W3.UNIT1.O2]", "1号机烟气含氧量超限", "%", "", {}, 2.5, 5 },
        { 40, "运行记录", 212, "[W3.UNIT1.RUN]", "1号机组运行", "", "", {}, 0.5, 1.5 },
        { 50, "指标竞赛", 102, "[W3.UNIT1.LOAD]", "1号机平均负荷", "MW", "平均值", {}, {}, {}, {},
            {}, "", "", {}, {}, "排序", kUnitWeight, true },
        { 51, "指标竞赛", 102, "[W3.UNIT1.STEAM_T]", "1号机汽温合格率", "%", "合格率", {}, 530, 545,
            {}, {}, "", "", {}, {}, "排序", kUnitWeight, true },
        { 60, "定制查询", 227,
            "Select [班组], Count(*) As [班次数], Avg([1号机组负荷]) As [1号机平均负荷] From "
            "[:TargetTable] Where [时段(h)] > 0 Group By [班组]",
            "各班组平均负荷" },
        { 61, "定制查询", 226,
            "Select Count(*) As [采样数], Avg([1号机负荷采样]) As [平均负荷] From [:AssistTable]",
            "1号机负荷采样统计" },
    };
    return list;
}

// Ranks of a competition indicator and their scores.
const QList<ScoreRow> kRankScores = { { 1, 10 }, { 2, 8 }, { 3, 6 }, { 4, 4 } };

QVariant optionalValue(const Limit &v)
{
    // An unset limit becomes a NULL of type double rather than an invalid QVariant, so the column
    // receives a typed NULL.
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

QVariant textValue(const char *text)
{
    // An empty C string becomes a NULL string, not an empty text.
    return *text ? QVariant(QString::fromUtf8(text)) : QVariant(QMetaType(QMetaType::QString));
}

QString mainConnection(TDataModule_Data &data, const QString &group)
{
    return data.BuildConnectionString(group, GroupColumnMainDatabase, 0);
}

bool tableHasRows(TDataModule_Data &data, const QString &group, int kind)
{
    // Tables kept in the assist database are counted through connection kind 3, all others through
    // 2. Any row at all counts as filled.
    return QueryRecordCount(
               data.BuildConnectionString(group, GroupTableInAssistDatabase(kind) ? 3 : 2, 0),
               QStringLiteral(" Select 1 From ") + GroupTableName(group, kind))
        > 0;
}

// Four teams in two 12-hour shifts: a two-day cycle, each team once in it.
bool makeRoster(TDataModule_Data &data, const QString &group, QString &error)
{
    if (tableHasRows(data, group, KindShiftList))
        return true;
    // The four consecutive 12-hour rows alternate day shift (白班) and night shift (夜班): 甲 from
    // 08:00 to 20:00, 乙 from 20:00 to 08:00 the next day, then 丙 and 丁 on the second day.
    const QDateTime first(QDate(2024, 1, 1), QTime(8, 0));
    QList<ShiftRow> rows;
    const QStringList teams = { "甲", "乙", "丙", "丁" };
    for (int i = 0; i < teams.size(); ++i)
        rows.append({ i + 1, teams[i], i % 2 ? QStringLiteral("夜班") : QStringLiteral("白班"),
            first.addSecs(i * 12 * 3600), first.addSecs((i + 1) * 12 * 3600) });
    // The rows are checked as a whole before anything is written. The inserts below are separate
    // statements, so a failure partway leaves the earlier rows stored.
    error = ShiftListProblem(rows);
    if (!error.isEmpty())
        return false;
    DbConnection c(mainConnection(data, group));
    for (const ShiftRow &r : rows) {
        if (!ExecuteSQL(c,
                QStringLiteral("Insert Into ") + GroupTableName(group, KindShiftList)
                    + QStringLiteral(" ([序号],[班组],[班次],[开始时间],[结束时间]) Values "
                                     "(?,?,?,?,?)"),
                { *r.order, r.team, r.shift, r.startTime, r.endTime }, &error))
            return false;
    }
    return true;
}

// The indicators, checked as the indicator editor checks them and stored as it stores them.
bool makeIndicators(TDataModule_Data &data, const QString &group, QString &error)
{
    if (tableHasRows(data, group, KindTargetSet))
        return true;
    DbConnection c(mainConnection(data, group));
    if (!c.open()) {
        error = c.lastError();
        return false;
    }
    const QString table = GroupTableBareName(group, KindTargetSet);
    const QHash<QString, int> widths = TextColumnWidths(c, table);
    // Rows are added to the model and written together by submitAll, so a problem with any
    // indicator writes none of them.
    StoredRowsModel rows(nullptr, c.database());
    // Quoted as the engine keeps the name: the driver looks a bare name up exactly as written.
    rows.setTable(c.dialect()->quoteIdentifier(table));
    rows.setEditStrategy(QSqlTableModel::OnManualSubmit);
    if (!rows.select()) {
        error = rows.lastError().text();
        return false;
    }
    QStringList baseNames;
    for (const Indicator &d : indicators()) {
        QSqlRecord r = rows.record();
        r.setValue(QStringLiteral("序号"), d.order);
        r.setValue(QStringLiteral("主要参数"), d.main);
        r.setValue(QStringLiteral("用途"), QString::fromUtf8(d.purpose));
        r.setValue(QStringLiteral("统计过程"), d.statisticClass);
        r.setValue(QStringLiteral("指标计算"), textValue(d.formula));
        r.setValue(QStringLiteral("指标名称"), QString::fromUtf8(d.name));
        r.setValue(QStringLiteral("单位"), textValue(d.unit));
        r.setValue(QStringLiteral("统计方法"), textValue(d.method));
        r.setValue(QStringLiteral("统计参数"), optionalValue(d.divisor));
        r.setValue(QStringLiteral("低超标值"), optionalValue(d.low));
        r.setValue(QStringLiteral("高超标值"), optionalValue(d.high));
        r.setValue(QStringLiteral("取值下限"), optionalValue(d.validMin));
        r.setValue(QStringLiteral("取值上限"), optionalValue(d.validMax));
        r.setValue(QStringLiteral("条件计算"), textValue(d.condition));
        r.setValue(QStringLiteral("条件名称"), textValue(d.conditionName));
        r.setValue(QStringLiteral("条件下限"), optionalValue(d.conditionMin));
        r.setValue(QStringLiteral("条件上限"), optionalValue(d.conditionMax));
        r.setValue(QStringLiteral("计分方法"), textValue(d.scoring));
        r.setValue(QStringLiteral("状态分析"), textValue(d.stateAnalysis));
        r.setValue(QStringLiteral("备注"), textValue(d.remark));
        // A score summary is stored only for scored indicators, built from kRankScores.
        if (*d.scoring)
            r.setValue(QStringLiteral("分数计算"),
                ScoreTableSummary(QString::fromUtf8(d.scoring), kRankScores));
        // Only class 0 indicators are checked against the names of the class 0 indicators before
        // them; all other classes get an empty list.
        error = DefinitionProblem(r, d.statisticClass == 0 ? baseNames : QStringList());
        if (error.isEmpty())
            error = TextWidthProblem(r, widths);
        if (!error.isEmpty()) {
            // The message is prefixed with the indicator's name and a full-width colon, so the
            // caller can tell which entry failed.
            error = QString::fromUtf8(d.name) + QStringLiteral("：") + error;
            return false;
        }
        if (d.statisticClass == 0)
            baseNames << QString::fromUtf8(d.name);
        rows.insertRecord(-1, r);
    }
    if (!rows.submitAll()) {
        error = rows.lastError().text();
        return false;
    }
    return true;
}

bool makeScoreTables(TDataModule_Data &data, const QString &group, QString &error)
{
    if (tableHasRows(data, group, KindScoreSet))
        return true;
    DbConnection c(mainConnection(data, group));
    for (const Indicator &d : indicators()) {
        if (!*d.scoring)
            continue;
        // Each scored indicator gets one row per rank. With two scored indicators and four ranks,
        // that makes eight rows.
        for (const ScoreRow &s : kRankScores) {
            if (!ExecuteSQL(c,
                    QStringLiteral("Insert Into ") + GroupTableName(group, KindScoreSet)
                        + QStringLiteral(" ([指标名称],[排序],[分值]) Values (?,?,?)"),
                    { QString::fromUtf8(d.name), s.key, s.score }, &error))
                return false;
        }
    }
    return true;
}

bool makeChart(TDataModule_Data &data, const QString &group, QString &error)
{
    if (tableHasRows(data, group, KindChartSet))
        return true;
    DbConnection c(mainConnection(data, group));
    // One trend chart of unit 1's load, with a Y range of 0 to 700 MW and colour value 0x0000FF.
    return ExecuteSQL(c,
        QStringLiteral("Insert Into ") + GroupTableName(group, KindChartSet)
            + QStringLiteral(" ([选择],[显示],[序号],[类型],[分组],[标识],[Y指标],[Y单位],[Y下限],"
                             "[Y上限],[颜色],[公用],[备注]) Values (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        { true, true, 1, QStringLiteral("列趋势"), QStringLiteral("机组负荷"),
            QStringLiteral("1号机组负荷趋势"), QStringLiteral("1号机组负荷"), QStringLiteral("MW"),
            0.0, 700.0, 0x0000FF, true, QStringLiteral("演示用趋势") },
        &error);
}

// The indicator group a plant keeps for its daily look: the units' loads, output and steam
// temperature, and the two competition indicators that a shortcut query runs.
const QString kMainGroup = QStringLiteral("主要指标");
const QList<int> kMainGroupOrders = { 10, 11, 12, 14, 50, 51 };

// Added as the indicator editor adds a group; its members are set only while it has none, so
// that a user's own choice survives a second run.
bool makeIndicatorGroup(TDataModule_Data &data, const QString &group, QString &error)
{
    bool present = false;
    // The column may already exist under a name that SameColumnName treats as equal, in which case
    // it is not added again.
    for (const QString &column : IndicatorGroupColumns(data, group))
        present = present || SameColumnName(column, kMainGroup);
    if (!present && !AddIndicatorGroupColumn(data, group, kMainGroup)) {
        error = QStringLiteral("指标组“%1”无法添加").arg(kMainGroup);
        return false;
    }
    // If any indicator row is already marked 1 in the group column, the existing membership is
    // kept as it is.
    if (tableHasRows(data, group, KindTargetSet)
        && QueryRecordCount(mainConnection(data, group),
               QStringLiteral(" Select 1 From ") + GroupTableName(group, KindTargetSet)
                   + QStringLiteral(" Where [") + kMainGroup + QStringLiteral("] = 1"))
            > 0)
        return true;
    QStringList orders;
    for (int order : kMainGroupOrders)
        orders << QString::number(order);
    DbConnection c(mainConnection(data, group));
    // Sets the column to 1 for orders 10, 11, 12, 14, 50 and 51 and to 0 for every other row. On
    // an empty indicator table the update changes nothing.
    return ExecuteSQL(c,
        QStringLiteral("Update ") + GroupTableName(group, KindTargetSet) + QStringLiteral(" Set [")
            + kMainGroup + QStringLiteral("] = Case When [序号] In (") + orders.join(u',')
            + QStringLiteral(") Then 1 Else 0 End"),
        {}, &error);
}

// Yesterday as the plant counts it (08:00 to 08:00, the roster's day shift change), for
// everyone; checked as the shortcut editor checks a row.
bool makeShortcut(TDataModule_Data &data, const QString &group, QString &error)
{
    if (tableHasRows(data, group, KindMenuSet))
        return true;
    const ShortcutRowTexts row { QStringLiteral("昨日主要指标"), kMainGroup, QStringLiteral("24"),
        QStringLiteral("00日 08:00") };
    // The row is checked against the group columns that exist now, so this step must follow
    // makeIndicatorGroup.
    error = ShortcutRowProblem(row, {}, IndicatorGroupColumns(data, group));
    if (!error.isEmpty())
        return false;
    DbConnection c(mainConnection(data, group));
    return ExecuteSQL(c,
        QStringLiteral("Insert Into ") + GroupTableName(group, KindMenuSet)
            + QStringLiteral(
                " ([菜单项],[指标组],[时段],[开始时间],[结束时间],[应用],[公用],[备注]) "
                "Values (?,?,?,?,?,1,1,?)"),
        { row.item, row.indicatorGroup, row.span, row.start, row.start,
            QStringLiteral("上一日08:00至当日08:00的主要指标") },
        &error);
}

} // namespace

bool MakeDemoDefinitions(TDataModule_Data &data, const QString &group, QString &error)
{
    return makeRoster(data, group, error) && makeIndicators(data, group, error)
        && makeScoreTables(data, group, error) && makeChart(data, group, error)
        && makeIndicatorGroup(data, group, error) && makeShortcut(data, group, error);
}

bool GenerateDemoData(TDataModule_Data &data, const QString &group, const QDateTime &now, int days,
    QStringList &problems)
{
    SilentProgress progress;
    // The stretch starts at a shift change, so that every report row is one team's shift.
    const QDateTime start(now.date().addDays(-days), QTime(8, 0));

    if (!tableHasRows(data, group, KindTarget)) {
        ReportGenerationOptions report;
        report.group = group;
        QString error;
        // A failure to load the indicators is recorded, but generation still runs with whatever
        // definitions were loaded.
        if (!LoadReportIndicators(data, group, report.definitions, &error))
            problems << QStringLiteral("报表指标：") + error;
        report.start = start;
        report.end = now;
        // The 12-hour span matches the roster's shifts.
        report.span = 12;
        report.interval2 = 60;
        TargetRowStore rows(data, group);
        const ReportGenerationResult r = GenerateReportData(data, report, rows, progress);
        if (r.connectionFailed)
            problems << QStringLiteral("报表数据：实时数据库连接失败");
        problems << r.problems;
    }

    if (!tableHasRows(data, group, KindOverLimit)) {
        // The retrieval start is always the stretch's start, both for the marker written first and
        // for the retrieval itself.
        const auto from = [&start](QDateTime &date) {
            date = start;
            return true;
        };
        if (!EnsureRetrievalMarker(data, group, from))
            problems << QStringLiteral("超标台账：无法写入检索起点");
        else
            problems << RetrieveOverLimits(data, group, progress, from).problems;
    }

    if (!tableHasRows(data, group, KindRunRecord))
        problems << RetrieveRunRecords(
            data, group, { QStringLiteral("1号机组运行") }, start.date(), now.date(), progress)
                        .problems;

    if (!tableHasRows(data, group, KindContest)) {
        QList<ContestDefinition> definitions;
        if (LoadContestDefinitions(data, group, definitions)) {
            ContestRunOptions contest;
            contest.group = group;
            contest.start = start;
            // Contest data ends at today's 08:00, so it covers whole 24-hour days, days × 24 hours
            // in all.
            contest.end = QDateTime(now.date(), QTime(8, 0));
            contest.interval102 = 60;
            // An incomplete generation is recorded, but the rows that were stored are still loaded
            // and scored.
            if (!GenerateContestData(data, definitions, contest, progress))
                problems << QStringLiteral("竞赛数据：生成未完成");
            QList<int> seqs;
            for (const ContestDefinition &d : std::as_const(definitions))
                seqs << d.seq;
            ContestRowStore store;
            // If the contest definitions or the stored rows cannot be loaded, scoring is skipped
            // and no problem is added.
            if (store.load(data, group, seqs, contest.start, contest.end)) {
                ScoreAllIndicators(data, group, store);
                ComputeContestScores(data, &store, group);
            }
        }
    }
    return problems.isEmpty();
}

} // namespace zendrik::demo
