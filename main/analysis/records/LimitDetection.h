#pragma once

#include "analysis/generation/HistoryStatistics.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zendrik
{

class TDataModule_Data;

// The TargetSet columns that the over-limit and run detections read.
struct LimitIndicator {
    int statisticClass = 0; // 统计过程
    QString name; // 指标名称
    QString unit; // 单位
    QString formula; // 指标计算 (a formula, or a statement for class 206)
    std::optional<double> low; // 低超标值
    std::optional<double> high; // 高超标值
    std::optional<double> validMin; // 取值下限
    std::optional<double> validMax; // 取值上限
    QString condition; // 条件计算
    std::optional<double> conditionMin; // 条件下限
    std::optional<double> conditionMax; // 条件上限
};

// The group a detection works on: `group`, or the current one when it is empty.
QString DetectionGroup(TDataModule_Data &data, const QString &group);
// The connection string of the group's main database with the session's rights.
QString DetectionMainDatabase(TDataModule_Data &data, const QString &group);

// The group's TargetSet rows with 统计过程 in [firstClass, lastClass] ordered by 序号; with
// `names`, only those whose 指标名称 is one of them. False when the table cannot be read, and
// then `error` (when given) says why.
bool ReadLimitIndicators(TDataModule_Data &data, const QString &group, int firstClass,
    int lastClass, QList<LimitIndicator> &indicators, const QStringList &names = {},
    QString *error = nullptr);

// The over-limit state and the run state of an indicator's samples.
class LimitSampler : public SampledFormula
{
public:
    // Empty when it can be sampled; otherwise why not.
    QString prepare(const LimitIndicator &indicator, int interval)
    {
        return prepareFormula(indicator, interval);
    }

    // -1 below the low limit, +1 above the high one, 0 inside them or when the value or the
    // condition lies outside its valid range.
    int overLimitState(double value, double condition) const;
    // Inside every range, bounds included.
    bool inside(double value, double condition) const;

    // Calls `onSample` with the formula's and the condition's value at every sample time of
    // [start, end) in library time, and `afterChunk` after each history request. Failed, with
    // `problem`, when a request fails, a point cannot be read or a sample does not evaluate.
    WalkEnd walk(ZTHandle handle, int start, int end,
        const std::function<bool(int t, double value, double condition)> &onSample,
        const std::function<void()> &afterChunk, QString &problem) const;
};

} // namespace zendrik
