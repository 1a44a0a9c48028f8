#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zendrik
{

// The statistic methods (统计方法) by index.
enum StatisticMethod {
    MethodAverage = 0, // 平均值
    MethodSum, // 累计值
    MethodValidTime, // 累计时间
    MethodAbnormalTime, // 异常时间
    MethodPassRate, // 合格率
    MethodPassTime, // 合格时间
    MethodOverLimitTime, // 超标时间
    MethodMaximum, // 最大值
    MethodMinimum, // 最小值
};

const QStringList &StatisticMethodNames();
// Position of `name` among the nine (ASCII letters without case); -1 when it is none of them.
int StatisticMethodIndex(const QString &name);

// Methods whose statement over samples counts or sums per sample, so that its value times the
// sampling interval gives seconds or value-seconds.
bool MethodCountsPerSample(int methodIndex);

// `value` divided by `divisor` (统计参数) when both are set and the divisor is not 0.
std::optional<double> ApplyDivisor(std::optional<double> value, std::optional<double> divisor);

} // namespace zendrik
