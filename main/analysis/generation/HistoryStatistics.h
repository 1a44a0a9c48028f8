#pragma once

#include "analysis/generation/ReportPeriods.h"
#include "common/ztaccess/HistoryWalk.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QSqlQuery;

namespace zendrik
{

class ProgressSink;
class TDataModule_Data;

// The columns of an indicator's TargetSet row that a history statistic reads.
struct StatisticDefinition {
    QString formula; // 指标计算
    QString method; // 统计方法
    std::optional<double> divisor; // 统计参数
    std::optional<double> low; // 低超标值
    std::optional<double> high; // 高超标值
    std::optional<double> validMin; // 取值下限
    std::optional<double> validMax; // 取值上限
    QString condition; // 条件计算
    std::optional<double> conditionMin; // 条件下限
    std::optional<double> conditionMax; // 条件上限
};

// The TargetSet columns of a StatisticDefinition, bracketed and joined by commas, in the order
// ReadStatisticDefinition reads them.
const QString &StatisticDefinitionColumns();
// Reads those columns of the current row of `query`, the first at position `first`.
StatisticDefinition ReadStatisticDefinition(const QSqlQuery &query, int first);

// Tells the user that a history statistic of `formula` failed, and why.
void ReportHistoryStatisticProblem(const QString &formula, const QString &problem);

// What one period (or one shift team) has counted: samples inside the condition, those with a
// valid value, those of them inside the pass band, and the method's accumulator.
struct StatisticCounts {
    qint64 total = 0;
    qint64 valid = 0;
    qint64 inBand = 0;
    double accumulator = 0;
};

// An indicator's formula and condition read from the history at a fixed interval, with its
// ranges as numbers: an empty limit is none, and without a condition its range is open.
class SampledFormula
{
public:
    // Parses the formula (it must read at least one point) and the condition. Empty when they
    // can be sampled; otherwise why not.
    template <class Definition> QString prepareFormula(const Definition &d, int interval)
    {
        return prepareFormula(d.formula, d.condition,
            { d.low, d.high, d.validMin, d.validMax, d.conditionMin, d.conditionMax }, interval);
    }

    int interval() const { return m_interval; }
    // The largest forward shift of any point (0 when none reads ahead), in seconds.
    int largestShift() const { return m_largestShift; }

    enum class WalkEnd { Completed, Stopped, Failed };
    // Calls `onSample` at every sample time of [start, end) in library time with the formula's
    // and the condition's value, `evaluated` false when a point has no row yet or the sample
    // does not give a finite number; `onSample` returning false stops the walk. `afterChunk`
    // runs after each history request. Failed, with `problem`, when a point cannot be read or
    // a request fails (then `requestFailed`).
    WalkEnd walkSamples(ZTHandle handle, int start, int end,
        const std::function<bool(int t, bool evaluated, double v, double c)> &onSample,
        const std::function<void()> &afterChunk, QString &problem, bool &requestFailed) const;

protected:
    QString prepareFormula(const QString &formula, const QString &condition,
        const std::optional<double> (&limits)[6], int interval);

    double m_low = 0, m_high = 0, m_validMin = 0, m_validMax = 0, m_conditionMin = 0,
           m_conditionMax = 0;

private:
    bool evaluate(const QString &text, bool evaluated, int first, int count,
        const std::vector<HistoryPointState> &points, double &value) const;

    int m_interval = 2;
    int m_largestShift = 0;
    QString m_formulaText;
    QString m_conditionText;
    bool m_evaluateFormula = false;
    bool m_evaluateCondition = false;
    int m_formulaPoints = 0;
    int m_conditionPoints = 0;
    QList<HistoryPoint> m_points; // the formula's, then the condition's
    mutable QList<double> m_values; // one sample's values of the text being evaluated
};

// The counting of the nine methods over an indicator's samples. The report periods use it with
// one set of counts per period, the competition with one per shift team.
class StatisticSampler : public SampledFormula
{
public:
    // Empty when it can be sampled; otherwise why not (an unknown method, a formula without
    // points or one that does not parse).
    QString prepare(const StatisticDefinition &definition, int interval);

    int method() const { return m_method; }

    StatisticCounts newCounts() const;
    // Counts one sample inside the condition with formula value `v`.
    void count(StatisticCounts &counts, double v) const;
    // Adds `part` into `whole` (for the total over all shift teams).
    void merge(StatisticCounts &whole, const StatisticCounts &part) const;
    // The method's value of the counts in seconds for the time methods, divided by the divisor;
    // empty when the method gives none.
    std::optional<double> result(const StatisticCounts &counts) const;

    // Samples [start, end) in library time and calls `onSample` with every sample time whose
    // formula and condition evaluate and whose condition lies inside its range; `onSample`
    // returning false ends the walk. `problem` tells why the walk did not complete: a point the
    // server cannot read, or a failed request (then `requestFailed`).
    // A sample that does not evaluate is dropped.
    template <class OnSample>
    bool walk(ZTHandle handle, int start, int end, const OnSample &onSample, QString &problem,
        bool &requestFailed) const
    {
        return walkSamples(
                   handle, start, end,
                   [&](int t, bool evaluated, double v, double c) {
                       if (!evaluated || c < m_conditionMin || c > m_conditionMax)
                           return true;
                       return bool(onSample(t, v));
                   },
                   {}, problem, requestFailed)
            != WalkEnd::Failed;
    }

private:
    int m_method = -1;
    std::optional<double> m_divisor;
};

// The end of a stretch that the history can give: `end`, or the server's time less 5 minutes
// and the largest forward shift when that is earlier.
QDateTime HistoryStatisticEnd(TDataModule_Data &data, const QDateTime &end, int largestShift);

// Class 2: the method's value of every report period of `span` hours in [start, end] on the
// open connection. False, with nothing to write, when the server's time leaves no stretch yet,
// and after reporting a definition that cannot be sampled or a point that cannot be read; in
// the unattended run the reason goes to `why` instead when it is given. A failed request ends
// the job's work (WalkHistory), which says it: nothing more is said here. `computedEnd`
// receives the end the values reach (the server's time may cut the stretch short); a period is
// running against it.
bool ComputeHistoryStatistic(TDataModule_Data &data, const StatisticDefinition &definition,
    ZTHandle handle, int span, const QDateTime &start, const QDateTime &end, int interval,
    PeriodValues &values, ProgressSink *progress = nullptr, QDateTime *computedEnd = nullptr,
    QString *why = nullptr);

} // namespace zendrik
