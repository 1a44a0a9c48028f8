/*
 * Keeps the trend chart's time window consistent: after a touch, apply re-ranks the three boxes
 * and recomputes whichever of start, end and duration is not given.
 */
#include "analysis/chart/ChartTimeBar.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zendrik
{

namespace
{

// Duration units in one day, indexed by Unit.
constexpr double kUnitsPerDay[] = { 1, 24, 1440 };

} // namespace

bool ChartTimeBar::given(int box) const
{
    int lower = 0;
    for (int b = 0; b < 3; ++b)
        if (b != box && rank[b] < rank[box])
            ++lower;
    return lower < 2;
}

double ChartTimeBar::durationDays() const
{
    return duration / kUnitsPerDay[std::clamp(unit, 0, 2)];
}

void ChartTimeBar::apply(int touched, bool unchecked)
{
    if (touched >= 0 && touched < 3) {
        for (int &r : rank)
            ++r;
        // Aged ranks reach at most 13, so 14 puts an unticked box last. Example: touching Long
        // from {10,12,11} gives {12,10,11}, and start then follows as end minus the duration.
        rank[touched] = unchecked ? 14 : 10;
    }
    std::array<int, 3> order = { Start, Long, End };
    std::stable_sort(
        order.begin(), order.end(), [this](int a, int b) { return rank[a] < rank[b]; });
    for (int i = 0; i < 3; ++i)
        rank[order[i]] = 10 + i;

    const qint64 span = std::llround(durationDays() * 86400.0);
    if (!given(Start)) {
        start = end.addSecs(-span);
    } else if (!given(End)) {
        end = start.addSecs(span);
    } else {
        const double days = start.secsTo(end) / 86400.0;
        // The largest unit the span reaches in size is chosen, keeping its sign: 90 minutes give
        // 1.5 hours.
        if (days >= 1 || days <= -1) {
            unit = Days;
            duration = days;
        } else if (days * 24 >= 1 || days * 24 <= -1) {
            unit = Hours;
            duration = days * 24;
        } else {
            unit = Minutes;
            duration = days * 1440;
        }
        duration = std::round(duration * 1000) / 1000;
    }
}

QString ChartDurationText(double value)
{
    return QString::number(std::round(value * 1000) / 1000, 'g', 12);
}

} // namespace zendrik
