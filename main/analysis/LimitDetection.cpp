/*
 * Reads the limit indicators of a group's target-set table and turns one of them into a sampler
 * that walks point history and judges each sample against its limits. ReadLimitIndicators leaves a
 * limit empty when its column is null, blank or not numeric. LimitSampler::prepare must run before
 * anything else: it parses the formula and the optional condition into one point list, formula
 * points first, and widens every absent limit to ±kNoLimit. walk hands that list to WalkHistory,
 * evaluates the formula and the condition for each sample from the point states, and passes both
 * results to the caller, while overLimitState and inside judge such a pair.
 */
#include "LimitDetection.h"

#include "core/ExpressionsParse.h"
#include "core/Lookups.h"
#include "core/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

// Stands for an open side of a range: a missing limit becomes -kNoLimit or kNoLimit, so the
// comparisons need no separate case for it.
constexpr double kNoLimit = 1.7E308;
constexpr int kDefaultKind = 11;
// A formula or condition that is exactly this one item is not evaluated; the value of its single
// point is used as it is.
const QString kLoneItem = QStringLiteral("{V0}");

std::optional<double> limitValue(const QSqlQuery &query, const char *column)
{
    const QVariant v = query.record().value(QString::fromUtf8(column));
    // Null, blank or non-numeric text all mean that there is no limit, not a limit of zero.
    if (v.isNull() || v.toString().trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

QString DetectionGroup(TDataModule_Data &data, const QString &group)
{
    // An empty group means the session's own group.
    return group.isEmpty() ? data.session().groupId() : group;
}

QString DetectionMainDatabase(TDataModule_Data &data, const QString &group)
{
    return data.BuildConnectionString(group, GroupColumnMainDatabase, -2);
}

bool ReadLimitIndicators(TDataModule_Data &data, const QString &group, int firstClass,
    int lastClass, QList<LimitIndicator> &indicators, const QStringList &names)
{
    indicators.clear();
    const QString g = DetectionGroup(data, group);
    const QString table = GroupTableName(g, KindTargetSet);
    // An unknown group has no table name, so the result is false and the list stays empty; the
    // same holds when the query cannot be prepared or run.
    if (table.isEmpty())
        return false;
    DbConnection connection(DetectionMainDatabase(data, g));
    QString sql = QStringLiteral(" Select * From ") + table
        + QStringLiteral(" Where [统计过程] Between ? And ?");
    // Between includes both ends. Each name adds one placeholder and one parameter, and an empty
    // `names` adds no name filter at all.
    SqlParams params { firstClass, lastClass };
    if (!names.isEmpty()) {
        QStringList marks;
        for (const QString &name : names) {
            marks << QStringLiteral("?");
            params << name;
        }
        sql += QStringLiteral(" And [指标名称] In (") + marks.join(u',') + u')';
    }
    sql += QStringLiteral(" Order By [序号]");
    QSqlQuery query = NewQuery(connection);
    if (!PrepareQuery(query, sql, params) || !query.exec())
        return false;
    while (query.next()) {
        const QSqlRecord r = query.record();
        LimitIndicator i;
        i.statisticClass = r.value(QStringLiteral("统计过程")).toInt();
        i.name = r.value(QStringLiteral("指标名称")).toString();
        i.unit = r.value(QStringLiteral("单位")).toString();
        i.formula = r.value(QStringLiteral("指标计算")).toString();
        i.low = limitValue(query, "低超标值");
        i.high = limitValue(query, "高超标值");
        i.validMin = limitValue(query, "取值下限");
        i.validMax = limitValue(query, "取值上限");
        i.condition = r.value(QStringLiteral("条件计算")).toString();
        i.conditionMin = limitValue(query, "条件下限");
        i.conditionMax = limitValue(query, "条件上限");
        indicators << i;
    }
    return true;
}

QString LimitSampler::prepare(const LimitIndicator &indicator, int interval)
{
    QStringList points;
    QList<int> kinds;
    QList<int> shifts;
    m_formulaText = indicator.formula.trimmed();
    if (m_formulaText.isEmpty())
        return QStringLiteral("指标计算中没有测点");
    if (!ParseFormula(m_formulaText, points, kinds, shifts, kDefaultKind))
        return QStringLiteral("指标计算无法解析");
    m_points.clear();
    for (int i = 0; i < points.size(); ++i)
        m_points.append({ points[i], kinds[i], shifts[i] });
    // Formula points occupy the first m_formulaPoints entries and condition points follow them.
    // For example, a formula with 2 points and a condition with 1 gives 3 entries: the formula
    // reads [0,2) and the condition reads [2,3).
    m_formulaPoints = int(points.size());
    m_evaluateFormula = m_formulaText != kLoneItem;

    m_conditionText = indicator.condition.trimmed();
    if (!m_conditionText.isEmpty()
        && !ParseFormula(m_conditionText, points, kinds, shifts, kDefaultKind))
        return QStringLiteral("条件计算无法解析");
    // With no condition, ParseFormula was not called again, so the lists still hold the formula's
    // points; clearing them keeps those points from being appended a second time.
    if (m_conditionText.isEmpty())
        points.clear();
    for (int i = 0; i < points.size(); ++i)
        m_points.append({ points[i], kinds[i], shifts[i] });
    m_conditionPoints = int(points.size());
    m_evaluateCondition = !m_conditionText.isEmpty() && m_conditionText != kLoneItem;

    // Intervals below 2, including 0 and negative ones, become 2.
    m_interval = std::max(2, interval);
    m_largestShift = 0;
    for (const HistoryPoint &p : m_points)
        m_largestShift = std::max(m_largestShift, p.shift);

    m_low = indicator.low.value_or(-kNoLimit);
    m_high = indicator.high.value_or(kNoLimit);
    m_validMin = indicator.validMin.value_or(-kNoLimit);
    m_validMax = indicator.validMax.value_or(kNoLimit);
    const bool hasCondition = !m_conditionText.isEmpty();
    // Without a condition both condition limits stay fully open. evaluate then gives 0 for the
    // empty condition slice, and 0 always passes.
    m_conditionMin = hasCondition ? indicator.conditionMin.value_or(-kNoLimit) : -kNoLimit;
    m_conditionMax = hasCondition ? indicator.conditionMax.value_or(kNoLimit) : kNoLimit;
    return {};
}

int LimitSampler::overLimitState(double value, double condition) const
{
    // A value outside its valid range, or a condition outside its range, is not judged and gives
    // 0, just as a value within limits does. For example, with low 10, high 50 and valid range
    // 0..100: 5 gives -1, -3 gives 0 and 60 gives 1.
    if (value < m_validMin || value > m_validMax || condition < m_conditionMin
        || condition > m_conditionMax)
        return 0;
    return value < m_low ? -1 : value > m_high ? 1 : 0;
}

bool LimitSampler::inside(double value, double condition) const
{
    // Unlike overLimitState, all three ranges must hold: a value outside its valid range is never
    // inside.
    return m_conditionMin <= condition && condition <= m_conditionMax && m_validMin <= value
        && value <= m_validMax && m_low <= value && value <= m_high;
}

// A point without any row yet has no value to stand for: the sample does not evaluate.
bool LimitSampler::evaluate(const QString &text, bool evaluated, int first, int count,
    const std::vector<HistoryPointState> &points, double &value) const
{
    QList<double> values;
    values.reserve(count);
    for (int i = first; i < first + count; ++i) {
        if (!points[i].valid)
            return false;
        values.append(points[i].value);
    }
    // A lone item or an empty slice is taken as it stands: the first point's value, or 0 when
    // there are no points.
    if (!evaluated) {
        value = values.isEmpty() ? 0.0 : values.first();
        return true;
    }
    QString errorText;
    // A formula that fails, or that yields NaN or infinity, counts as not evaluated, and that
    // stops the walk.
    return EvaluateParsedFormula(text, values, value, errorText) && std::isfinite(value);
}

LimitSampler::End LimitSampler::walk(ZTHandle handle, int start, int end,
    const std::function<bool(int t, double value, double condition)> &onSample,
    const std::function<void()> &afterChunk, QString &problem) const
{
    problem.clear();
    HistoryWalkOptions options;
    options.start = start;
    options.end = end;
    options.interval = m_interval;
    options.rule = BadRowRule::UseRow;

    // afterChunk runs first for each chunk. After that, the first point with a nonzero error code
    // stops the walk, with a message naming that point; point states line up index for index with
    // m_points.
    const auto onChunk = [&](int, int, const std::vector<HistoryPointState> &points) {
        if (afterChunk)
            afterChunk();
        for (int i = 0; i < int(points.size()); ++i) {
            if (points[i].error != 0) {
                problem = QStringLiteral("测点“%1”无法读取历史数据（错误码 %2）")
                              .arg(m_points[i].name)
                              .arg(points[i].error);
                return false;
            }
        }
        return true;
    };
    bool stoppedByCaller = false;
    // A sample that cannot be computed stops the walk and puts its time in `problem`.
    // stoppedByCaller records whether a stop came from onSample rather than from these checks.
    const auto sample = [&](int t, const std::vector<HistoryPointState> &points) {
        double v = 0;
        double c = 0;
        if (!evaluate(m_formulaText, m_evaluateFormula, 0, m_formulaPoints, points, v)
            || !evaluate(m_conditionText, m_evaluateCondition, m_formulaPoints, m_conditionPoints,
                points, c)) {
            problem = QStringLiteral("%1 的值无法计算")
                          .arg(ZTDecodeDateTime(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            return false;
        }
        stoppedByCaller = !onSample(t, v, c);
        return !stoppedByCaller;
    };

    const HistoryWalkResult r = WalkHistory(handle, m_points, options, sample, onChunk);
    if (r.end == HistoryWalkEnd::RequestFailed) {
        problem = QStringLiteral("读取历史数据失败（错误码 %1）").arg(r.code);
        return End::Failed;
    }
    // A stop asked for by onSample is Stopped. A stop caused by a point error or a failed
    // evaluation is Failed, and `problem` has already been set.
    if (r.end == HistoryWalkEnd::Stopped)
        return stoppedByCaller ? End::Stopped : End::Failed;
    return End::Completed;
}

} // namespace zendrik
