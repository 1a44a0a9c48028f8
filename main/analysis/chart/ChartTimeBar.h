#pragma once

#include <QDateTime>
#include <QString>

namespace zendrik
{

// The trend chart's time window: start, duration and end, of which the user sets two and the
// third follows. Each of the three boxes carries a rank; the two lowest ranks are the given
// ones.
struct ChartTimeBar {
    enum Box { Start = 0, Long = 1, End = 2 };
    enum Unit { Days = 0, Hours = 1, Minutes = 2 };

    int rank[3] = { 10, 12, 11 }; // start and end are given at first
    QDateTime start;
    QDateTime end;
    double duration = 60; // in `unit`
    int unit = Days;

    bool given(int box) const;
    double durationDays() const;

    // One change of the bar: `touched` (or -1) got the user's hand, `unchecked` when the user
    // took its tick away. Ranks age, the box touched comes first (last when unticked), and
    // the box that is not given is computed from the other two.
    void apply(int touched = -1, bool unchecked = false);
};

// The duration text as the bar shows it: "12" for 12 hours.
QString ChartDurationText(double value);

} // namespace zendrik
