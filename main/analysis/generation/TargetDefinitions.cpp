/*
 * Holds the pick lists, hints and checks for TargetSet indicator definitions. DefinitionProblem
 * checks one row in a fixed order and returns the first problem's message, or an empty string when
 * there is none. The order is 序号, 统计过程, name, column name, value limits, condition limits, purpose
 * and its class range, then the statistic and scoring methods. The score-table helpers compare and
 * summarize keys by their display text, so repeats and summaries match what a user sees.
 */
#include "analysis/generation/TargetDefinitions.h"

#include "common/db/FieldDisplay.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/TextRoutines.h"

#include <QSqlField>
#include <cmath>

namespace zendrik
{

namespace
{

const QString kName = QStringLiteral("指标名称");
const QString kPurpose = QStringLiteral("用途");
const QString kClass = QStringLiteral("统计过程");
const QString kOrder = QStringLiteral("序号");
// The table's own check on 序号; above it lie the competition summary rows.
constexpr int kMaxIndicatorOrder = 9980;
// Near the lowest double: an empty 取值下限 or 条件下限 falls back to this, so any stated higher limit
// passes the order check.
constexpr double kNoLimit = -1.7E308;

// A purpose with its inclusive range of allowed 统计过程 values.
struct PurposeRange {
    QString purpose;
    int first;
    int last;
};

const QList<PurposeRange> &purposeRanges()
{
    // The entry with the empty purpose allows every class from 0 to 255.
    static const QList<PurposeRange> ranges = {
        { QStringLiteral("公用"), 0, 0 },
        { QStringLiteral("数据报表"), 1, 99 },
        { QStringLiteral("指标竞赛"), 101, 199 },
        { QStringLiteral("超标台账"), 201, 209 },
        { QStringLiteral("运行记录"), 211, 219 },
        { QStringLiteral("定制查询"), 221, 229 },
        { QString(), 0, 255 },
    };
    return ranges;
}

QVariant field(const QSqlRecord &record, const QString &name)
{
    const int i = record.indexOf(name);
    // A column the record lacks reads like a NULL cell, so the checks treat absent and empty
    // alike.
    return i < 0 ? QVariant() : record.value(i);
}

QString text(const QSqlRecord &record, const QString &name)
{
    return field(record, name).toString().trimmed();
}

// A limit as a number; null (or no number) gives `fallback`.
double limit(const QSqlRecord &record, const QString &name, double fallback)
{
    const QVariant v = field(record, name);
    if (v.isNull())
        return fallback;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : fallback;
}

bool inPickList(const QString &value, const QStringList &list)
{
    return IndexOfText(value, list) >= 0;
}

} // namespace

const QStringList &TargetPurposes()
{
    static const QStringList list = { QStringLiteral("公用"), QStringLiteral("数据报表"),
        QStringLiteral("指标竞赛"), QStringLiteral("超标台账"), QStringLiteral("运行记录"),
        QStringLiteral("定制查询"), QString() };
    return list;
}

const QStringList &TargetStatisticMethods()
{
    static const QStringList list = { QStringLiteral("平均值"), QStringLiteral("累计值"),
        QStringLiteral("累计时间"), QStringLiteral("异常时间"), QStringLiteral("合格率"),
        QStringLiteral("合格时间"), QStringLiteral("超标时间"), QStringLiteral("最大值"),
        QStringLiteral("最小值"), QString() };
    return list;
}

const QStringList &TargetScoringMethods()
{
    static const QStringList list = { QStringLiteral("人工"), QStringLiteral("排序"),
        QStringLiteral("数据"), QStringLiteral("正比"), QStringLiteral("反比"), QString() };
    return list;
}

const QStringList &TargetSetHintNames()
{
    return GroupTableFixedColumns(KindTargetSet);
}

const QStringList &TargetSetHints()
{
    static const QStringList hints = {
        QStringLiteral("序号：影响指标在报表中的排序"),
        QStringLiteral(
            "主要参数：超标台账—设为真时，必须输入超标原因及责任分配；数据报表—设为真时为"
            "主要参数；其他：无效。"),
        QStringLiteral("用途：指标的用途，空格键打开下拉列表选择。"),
        QStringLiteral("统计过程：指标统计计算方式，请详细参阅帮助文档。"),
        QStringLiteral("指标计算：指标统计计算模型，请详细参阅帮助文档。"),
        QStringLiteral(
            "指标名称：指标唯一名称，不得重复。指标计算为单点时自动查阅SIS描述（可更改）。"),
        QStringLiteral("单位：统计数据单位"),
        QStringLiteral("统计方法：指标统计方法，空格键打开下拉列表选择，其他无效。"),
        QStringLiteral("统计参数：统计结果的除数，用于统计单位换算。请参阅帮助文档。"),
        QStringLiteral("低超标值"),
        QStringLiteral("高超标值"),
        QStringLiteral("取值下限：低于取值下限的值将被舍弃，计入异常时间。"),
        QStringLiteral("取值上限：高于取值上限的值将被舍弃，计入异常时间。"),
        QStringLiteral(
            "条件计算：用于判断指标统计范围，设置方法与指标计算相同。与条件相关的四个字段只"
            "用于2、102、202、212等4类统计。"),
        QStringLiteral("条件名称：条件计算的描述，条件计算为单点时自动查阅SIS描述（可更改）。"),
        QStringLiteral(
            "条件下限：如条件计算值低于条件下限，将舍弃相应时段的指标计算值，不计入异常时间"
            "。"),
        QStringLiteral(
            "条件上限：如条件计算值高于条件上限，将舍弃相应时段的指标计算值，不计入异常时间"
            "。"),
        QStringLiteral("计分方法：指标竞赛计分方法，可下拉列表选择，其他无效。"),
        QStringLiteral(
            "默认分数：班组无指标竞赛数据时的分数。正比、反比计分时，该字段设置平均分数。"),
        QStringLiteral(
            "忽略数据差：按排序计分时，班组间数据差值低于此值，将取平均序位及平均分数。"),
        QStringLiteral("分数计算：双击打开分数设置表"),
        QStringLiteral("状态分析（计分系数）：请详细参阅帮助文档。"),
        QStringLiteral("备注"),
    };
    return hints;
}

QString IndicatorGroupHint(const QString &column)
{
    return column + QStringLiteral("：指标组，可双击鼠标选择");
}

bool IsTargetStatementColumn(const QString &field)
{
    return IndexOfText(field,
               { QStringLiteral("指标计算"), QStringLiteral("条件计算"),
                   QStringLiteral("状态分析") })
        >= 0;
}

bool StatisticClassFitsPurpose(const QString &purpose, int statisticClass)
{
    for (const PurposeRange &r : purposeRanges()) {
        // The first range whose purpose matches decides. A purpose that matches none gives false.
        if (IndexOfText(purpose, { r.purpose }) == 0)
            return statisticClass >= r.first && statisticClass <= r.last;
    }
    return false;
}

void TrimDefinitionTexts(QSqlRecord &record)
{
    for (int i = 0; i < record.count(); ++i) {
        const QVariant v = record.value(i);
        // NULL strings are left as they are, so trimming never turns a NULL cell into an empty
        // string.
        if (v.typeId() == QMetaType::QString && !v.isNull())
            record.setValue(i, v.toString().trimmed());
    }
}

QString DefinitionProblem(const QSqlRecord &record, const QStringList &otherBaseNames)
{
    // What the table itself would refuse, said before it does.
    const QString orderText = text(record, kOrder);
    if (orderText.isEmpty())
        return QStringLiteral("序号不能为空，请输入0～9980之间的整数！");
    bool isNumber = false;
    const double order = orderText.toDouble(&isNumber);
    // "12.5" fails the whole-number test and 9981 is above the limit. Both 0 and 9980 pass.
    if (!isNumber || order != std::floor(order) || order < 0 || order > kMaxIndicatorOrder)
        return QStringLiteral("序号只能是0～9980之间的整数，请改正！");
    if (text(record, kClass).isEmpty())
        return QStringLiteral("统计过程不能为空，请输入统计过程！");
    const QString name = text(record, kName);
    if (name.isEmpty())
        return QStringLiteral("指标名称不能为空，请输入指标名称！");
    // These names are the Target table's fixed report columns and score columns, which an
    // indicator column would clash with.
    static const QStringList reserved
        = { QStringLiteral("开始时间"), QStringLiteral("时段(h)"), QStringLiteral("班组"),
              QStringLiteral("备注"), QStringLiteral("分数汇总"), QStringLiteral("百分制换算") };
    if (IndexOfText(name, reserved) >= 0)
        return QStringLiteral("不得使用系统保留字作为指标名称！");

    const int statisticClass = field(record, kClass).toInt();
    // The name becomes a column of Assist (class 0) or Target (classes 1 to 89).
    const int table
        = statisticClass == 0 ? int(KindAssist) : (statisticClass <= 89 ? int(KindTarget) : -1);
    QString problem = table < 0
        ? SqlNameProblem(name)
        : ColumnNameProblem(name, table, table == KindAssist ? otherBaseNames : QStringList());
    if (!problem.isEmpty())
        return problem;

    // Each empty limit falls back to the one below it. With 取值下限 0, 高超标值 100 and the rest empty,
    // the limits become 0, 0, 100, 100 and pass; with 取值下限 50 and 高超标值 10, 低超标值 becomes 50 and the
    // order fails.
    const double bottom = limit(record, QStringLiteral("取值下限"), kNoLimit);
    const double low = limit(record, QStringLiteral("低超标值"), bottom);
    const double high = limit(record, QStringLiteral("高超标值"), low);
    const double top = limit(record, QStringLiteral("取值上限"), high);
    if (!(bottom <= low && low <= high && high <= top))
        return QStringLiteral("数据关系错误，应为：取值下限≤低超标值≤高超标值≤取值上限！");

    // The condition limits are checked only when a condition statement is present.
    if (!text(record, QStringLiteral("条件计算")).isEmpty()) {
        const double conditionLow = limit(record, QStringLiteral("条件下限"), kNoLimit);
        // An empty 条件上限 takes 条件下限, so one limit alone never fails.
        const double conditionHigh = limit(record, QStringLiteral("条件上限"), conditionLow);
        if (!(conditionLow <= conditionHigh))
            return QStringLiteral("数据关系错误，应为：条件下限≤条件上限！");
    }

    const QString purpose = text(record, kPurpose);
    if (!inPickList(purpose, TargetPurposes()))
        return QStringLiteral("用途错误：请从下拉列表选择！");
    if (!StatisticClassFitsPurpose(purpose, statisticClass))
        return QStringLiteral(
            "统计过程错误，请按下列取值：\r公用：0\r数据报表：1～99\r指标竞赛：101～"
            "199\r超标台账：201～209\r运行记录：211～219\r定制查询：221～229");
    // The method lists end with an empty entry, so a blank 统计方法 or 计分方法 passes.
    if (!inPickList(text(record, QStringLiteral("统计方法")), TargetStatisticMethods()))
        return QStringLiteral("统计方法错误：请从下拉列表选择！");
    if (!inPickList(text(record, QStringLiteral("计分方法")), TargetScoringMethods()))
        return QStringLiteral("计分方法错误：请从下拉列表选择！");
    return {};
}

QString ScoreKeyText(const QString &keyColumn, const QVariant &key)
{
    // Keys are formatted as the float column would show them, so two stored values that display
    // alike count as the same key.
    return FieldDisplayText(key, DescribeField(keyColumn, FieldKind::Float));
}

bool ScoreKeysRepeat(const QString &keyColumn, const QList<ScoreRow> &rows)
{
    // Only neighbouring rows are compared, so equal keys are found only when they sit next to each
    // other.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (ScoreKeyText(keyColumn, rows.at(i - 1).key) == ScoreKeyText(keyColumn, rows.at(i).key))
            return true;
    }
    return false;
}

QString ScoreTableSummary(const QString &keyColumn, const QList<ScoreRow> &rows)
{
    const QString score = QStringLiteral("分值");
    QString summary = keyColumn + u'/' + score + QStringLiteral("：");
    // The result reads "key/分值：" followed by "key/score；" for each row, with a trailing semicolon.
    for (const ScoreRow &row : rows)
        summary += ScoreKeyText(keyColumn, row.key) + u'/'
            + FieldDisplayText(row.score, DescribeField(score, FieldKind::Float))
            + QStringLiteral("；");
    return summary;
}

} // namespace zendrik
