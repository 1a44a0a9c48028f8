/*
 * Maps 统计方法 names to StatisticMethod indices by their position in one fixed list. It also tells
 * which methods are scaled by the sampling interval, and applies the 统计参数 divisor.
 */
#include "analysis/generation/StatisticMethod.h"

namespace zendrik
{

const QStringList &StatisticMethodNames()
{
    // The order must follow the enum, because the position in this list is the enum value.
    static const QStringList names { QStringLiteral("平均值"), QStringLiteral("累计值"),
        QStringLiteral("累计时间"), QStringLiteral("异常时间"), QStringLiteral("合格率"),
        QStringLiteral("合格时间"), QStringLiteral("超标时间"), QStringLiteral("最大值"),
        QStringLiteral("最小值") };
    return names;
}

int StatisticMethodIndex(const QString &name)
{
    const QStringList &names = StatisticMethodNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool MethodCountsPerSample(int methodIndex)
{
    // Five methods qualify. Average, pass rate, maximum and minimum keep their value unscaled.
    return methodIndex == MethodSum || methodIndex == MethodValidTime
        || methodIndex == MethodAbnormalTime || methodIndex == MethodPassTime
        || methodIndex == MethodOverLimitTime;
}

std::optional<double> ApplyDivisor(std::optional<double> value, std::optional<double> divisor)
{
    // A zero divisor returns the value undivided instead of dividing by zero.
    if (value && divisor && *divisor != 0)
        return *value / *divisor;
    return value;
}

} // namespace zendrik
