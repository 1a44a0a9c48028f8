/*
 * Computes a history statistic of one formula over report periods. A definition row is read into a
 * StatisticDefinition. StatisticSampler parses its formula and optional condition into one list of
 * history points and fixes limits and the sampling interval. It then walks the history sample by
 * sample, evaluating both expressions per sample, and folds each value into the counts of the
 * period it falls in. ComputeHistoryStatistic runs these steps in order: prepare, clamp the end to
 * what the server already holds, split the stretch into periods of `span` hours, walk, then turn
 * each period's counts into a value. Problems go to a message box, or into `why` in unattended
 * runs.
 */
#include "analysis/generation/HistoryStatistics.h"

#include "analysis/generation/OptionalNumber.h"
#include "analysis/generation/StatisticMethod.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "core/ExpressionsParse.h"
#include "core/Lookups.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

// Used for an absent limit, so its comparisons always pass, and as the starting point of maximum
// and minimum.
constexpr double kNoLimit = 1.7E308;
constexpr int kDefaultKind = 11;
// History newer than five minutes before server time is not read.
constexpr qint64 kHistoryLag = 5 * 60;
// A formula that is only its first point takes that point's value without being evaluated.
const QString kLoneItem = QStringLiteral("{V0}");

} // namespace

// The order fixes the offsets ReadStatisticDefinition reads from `first` onward.
const QString &StatisticDefinitionColumns()
{
    static const QString columns = QStringLiteral(
        "[指标计算],[统计方法],[统计参数],[低超标值],[高超标值],[取值下限],[取值上限],"
        "[条件计算],[条件下限],[条件上限]");
    return columns;
}

StatisticDefinition ReadStatisticDefinition(const QSqlQuery &query, int first)
{
    StatisticDefinition d;
    d.formula = query.value(first).toString();
    d.method = query.value(first + 1).toString();
    d.divisor = OptionalNumber(query.value(first + 2));
    d.low = OptionalNumber(query.value(first + 3));
    d.high = OptionalNumber(query.value(first + 4));
    d.validMin = OptionalNumber(query.value(first + 5));
    d.validMax = OptionalNumber(query.value(first + 6));
    d.condition = query.value(first + 7).toString();
    d.conditionMin = OptionalNumber(query.value(first + 8));
    d.conditionMax = OptionalNumber(query.value(first + 9));
    return d;
}

void ReportHistoryStatisticProblem(const QString &formula, const QString &problem)
{
    notifier().error(QStringLiteral("历史数据统计错误!") + u'\r' + formula + u'\r' + problem);
}

QString SampledFormula::prepareFormula(const QString &formula, const QString &condition,
    const std::optional<double> (&limits)[6], int interval)
{
    QStringList points;
    QList<int> kinds;
    QList<int> shifts;
    m_formulaText = formula.trimmed();
    if (!ParseFormula(m_formulaText, points, kinds, shifts, kDefaultKind))
        return QStringLiteral("指标计算无法解析");
    if (points.isEmpty())
        return QStringLiteral("指标计算中没有测点");
    m_points.clear();
    // Formula points come first and condition points after them, so evaluate() finds the formula's
    // at 0 and the condition's at m_formulaPoints.
    for (int i = 0; i < points.size(); ++i)
        m_points.append({ points[i], kinds[i], shifts[i] });
    m_formulaPoints = int(points.size());
    m_evaluateFormula = m_formulaText != kLoneItem;

    m_conditionText = condition.trimmed();
    points.clear();
    if (!m_conditionText.isEmpty()
        && !ParseFormula(m_conditionText, points, kinds, shifts, kDefaultKind))
        return QStringLiteral("条件计算无法解析");
    for (int i = 0; i < points.size(); ++i)
        m_points.append({ points[i], kinds[i], shifts[i] });
    m_conditionPoints = int(points.size());
    // With no condition, count 0 makes evaluate() give 0 for every sample.
    m_evaluateCondition = m_conditionText != kLoneItem && !m_conditionText.isEmpty();

    // An interval below 2 becomes 2.
    m_interval = std::max(2, interval);
    // The largest shift pushes the history end back in HistoryStatisticEnd.
    m_largestShift = 0;
    for (const HistoryPoint &p : m_points)
        m_largestShift = std::max(m_largestShift, p.shift);

    // Limits are read in the order low, high, valid min, valid max, condition min, condition max;
    // a missing one opens that side.
    m_low = limits[0].value_or(-kNoLimit);
    m_high = limits[1].value_or(kNoLimit);
    m_validMin = limits[2].value_or(-kNoLimit);
    m_validMax = limits[3].value_or(kNoLimit);
    const bool hasCondition = !m_conditionText.isEmpty();
    // Without a condition, its bounds stay open even when given.
    m_conditionMin = hasCondition ? limits[4].value_or(-kNoLimit) : -kNoLimit;
    m_conditionMax = hasCondition ? limits[5].value_or(kNoLimit) : kNoLimit;
    return {};
}

// A sample needs a row of every point it reads and a finite result.
bool SampledFormula::evaluate(const QString &text, bool evaluated, int first, int count,
    const std::vector<HistoryPointState> &points, double &value) const
{
    for (int i = first; i < first + count; ++i)
        if (!points[i].valid)
            return false;
    if (!evaluated) {
        value = count == 0 ? 0.0 : points[first].value;
        return true;
    }
    // Reused from sample to sample: a list made per sample was a fifth of a report's time.
    m_values.resize(count);
    for (int i = 0; i < count; ++i)
        m_values[i] = points[first + i].value;
    QString errorText;
    // A finite check drops results such as a division by zero.
    return EvaluateParsedFormula(text, m_values, value, errorText) && std::isfinite(value);
}

SampledFormula::WalkEnd SampledFormula::walkSamples(ZTHandle handle, int start, int end,
    const std::function<bool(int t, bool evaluated, double v, double c)> &onSample,
    const std::function<void()> &afterChunk, QString &problem, bool &requestFailed) const
{
    problem.clear();
    requestFailed = false;
    HistoryWalkOptions options;
    options.start = start;
    options.end = end;
    options.interval = m_interval;
    options.rule = BadRowRule::UseRow;

    // afterChunk runs before the error check; a point with a nonzero error ends the walk and names
    // the point, whose index matches m_points.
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
    const auto sample = [&](int t, const std::vector<HistoryPointState> &points) {
        double v = 0;
        double c = 0;
        // The condition is evaluated only when the formula succeeded.
        const bool evaluated
            = evaluate(m_formulaText, m_evaluateFormula, 0, m_formulaPoints, points, v)
            && evaluate(m_conditionText, m_evaluateCondition, m_formulaPoints, m_conditionPoints,
                points, c);
        // Recorded so that a stop asked for by onSample can be told apart from a walk that stopped
        // for another reason.
        stoppedByCaller = !onSample(t, evaluated, v, c);
        return !stoppedByCaller;
    };

    const HistoryWalkResult r = WalkHistory(handle, m_points, options, sample, onChunk);
    if (r.end == HistoryWalkEnd::RequestFailed) {
        requestFailed = true;
        problem = QStringLiteral("读取历史数据失败（错误码 %1）").arg(r.code);
        return WalkEnd::Failed;
    }
    if (r.ok())
        return WalkEnd::Completed;
    // A stop the caller did not ask for counts as a failure.
    return r.end == HistoryWalkEnd::Stopped && stoppedByCaller ? WalkEnd::Stopped : WalkEnd::Failed;
}

QString StatisticSampler::prepare(const StatisticDefinition &definition, int interval)
{
    m_divisor = definition.divisor;
    m_method = StatisticMethodIndex(definition.method);
    // An unknown method name fails before the formula is parsed.
    if (m_method < 0)
        return QStringLiteral("统计方法“%1”无效").arg(definition.method);
    return prepareFormula(definition, interval);
}

StatisticCounts StatisticSampler::newCounts() const
{
    StatisticCounts c;
    // Maximum starts at -kNoLimit and minimum at kNoLimit, so the first valid value replaces the
    // start.
    c.accumulator = m_method == MethodMaximum ? -kNoLimit
        : m_method == MethodMinimum           ? kNoLimit
                                              : 0;
    return c;
}

void StatisticSampler::count(StatisticCounts &counts, double v) const
{
    // Every sample counts in total; only those inside [validMin, validMax] count as valid.
    ++counts.total;
    if (v < m_validMin || v > m_validMax)
        return;
    ++counts.valid;
    switch (m_method) {
    case MethodAverage:
    case MethodSum:
        counts.accumulator += v;
        break;
    case MethodPassRate:
    case MethodPassTime:
    case MethodOverLimitTime:
        // Both band limits are inclusive.
        if (m_low <= v && v <= m_high)
            ++counts.inBand;
        break;
    case MethodMaximum:
        counts.accumulator = std::max(counts.accumulator, v);
        break;
    case MethodMinimum:
        counts.accumulator = std::min(counts.accumulator, v);
        break;
    default:
        break;
    }
}

void StatisticSampler::merge(StatisticCounts &whole, const StatisticCounts &part) const
{
    whole.total += part.total;
    whole.valid += part.valid;
    whole.inBand += part.inBand;
    if (m_method == MethodMaximum)
        whole.accumulator = std::max(whole.accumulator, part.accumulator);
    else if (m_method == MethodMinimum)
        whole.accumulator = std::min(whole.accumulator, part.accumulator);
    else
        whole.accumulator += part.accumulator;
}

std::optional<double> StatisticSampler::result(const StatisticCounts &c) const
{
    const double interval = this->interval();
    std::optional<double> value;
    // With no valid sample, valid time is 0, abnormal time is the whole time, and every other
    // method gives no value.
    if (c.valid == 0) {
        if (m_method == MethodValidTime)
            value = 0.0;
        else if (m_method == MethodAbnormalTime)
            value = double(c.total) * interval;
        return ApplyDivisor(value, m_divisor);
    }
    // For example, interval 60, total 10, valid 8, inBand 6: pass rate 0.75, pass time 360,
    // over-limit time 120, abnormal time 120.
    switch (m_method) {
    case MethodAverage:
        value = c.accumulator / double(c.valid);
        break;
    case MethodSum:
        // The sum is weighted by the interval, giving value times seconds.
        value = interval * c.accumulator;
        break;
    case MethodValidTime:
        value = double(c.valid) * interval;
        break;
    case MethodAbnormalTime:
        value = double(c.total - c.valid) * interval;
        break;
    case MethodPassRate:
        value = double(c.inBand) / double(c.valid);
        break;
    case MethodPassTime:
        value = double(c.inBand) * interval;
        break;
    case MethodOverLimitTime:
        value = double(c.valid - c.inBand) * interval;
        break;
    case MethodMaximum:
    case MethodMinimum:
        value = c.accumulator;
        break;
    default:
        break;
    }
    return ApplyDivisor(value, m_divisor);
}

QDateTime HistoryStatisticEnd(TDataModule_Data &data, const QDateTime &end, int largestShift)
{
    // For example, with a largest shift of 60 seconds the end is held 360 seconds behind server
    // time.
    const QDateTime available
        = AddWallSeconds(GetServerTime(data, false), -kHistoryLag - largestShift);
    return std::min(end, available);
}

bool ComputeHistoryStatistic(TDataModule_Data &data, const StatisticDefinition &definition,
    ZTHandle handle, int span, const QDateTime &start, const QDateTime &end, int interval,
    PeriodValues &values, ProgressSink *progress, QDateTime *computedEnd, QString *why)
{
    values.clear();
    // The unattended run says the reason in the group's one line, not as a box of its own.
    const auto report = [&](const QString &problem) {
        if (why && data.session().unattended())
            *why = problem;
        else
            ReportHistoryStatisticProblem(definition.formula, problem);
    };
    StatisticSampler sampler;
    if (const QString problem = sampler.prepare(definition, interval); !problem.isEmpty()) {
        report(problem);
        return false;
    }
    // A span below 1 hour, or a stretch the server has no history for yet, fails without a
    // message.
    if (span < 1)
        return false;
    const QDateTime last = HistoryStatisticEnd(data, end, sampler.largestShift());
    if (last <= start)
        return false;
    if (computedEnd)
        *computedEnd = last;

    PeriodValues periods = ReportPeriodList(start, last, span);
    // counts holds one entry per period, each starting as newCounts() gives it.
    std::vector<StatisticCounts> counts(periods.size(), sampler.newCounts());
    const int first = ZTEncodeDateTime(start);
    const qint64 spanSeconds = qint64(span) * 3600;
    QString problem;
    bool requestFailed = false;
    const bool ok = sampler.walk(
        handle, first, ZTEncodeDateTime(last),
        [&](int t, double v) {
            // For example, with span 1, a sample 5400 seconds after start falls in period 1;
            // samples past the last period are dropped.
            const qint64 k = (qint64(t) - first) / spanSeconds;
            if (k < qint64(counts.size()))
                sampler.count(counts[size_t(k)], v);
            return true;
        },
        problem, requestFailed);
    if (progress)
        progress->pump();
    if (!ok) {
        // A failed request has ended the job's work (see WalkHistory), which says so once:
        // notifier() is silent then. Outside a job a window still says it.
        if (!requestFailed)
            report(problem);
        else if (!data.session().unattended())
            ReportHistoryStatisticProblem(definition.formula, problem);
        return false;
    }
    // values is filled only on success; every failure leaves it cleared.
    for (int k = 0; k < periods.size(); ++k)
        periods[k].value = sampler.result(counts[size_t(k)]);
    values = periods;
    return true;
}

} // namespace zendrik
