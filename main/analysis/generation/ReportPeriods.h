#pragma once

#include <QDateTime>
#include <QList>
#include <optional>

namespace zendrik
{

// One period of a computed stretch. An invalid start marks a period the computation dropped,
// which the writer skips; an empty value is a NULL cell.
struct PeriodValue {
    QDateTime start;
    std::optional<double> value;
};
using PeriodValues = QList<PeriodValue>;

// Period arithmetic on local wall-clock times (daylight-saving jumps ignored, as the stored
// times carry none), in whole seconds.
QDateTime AddWallSeconds(const QDateTime &time, qint64 seconds);
// Seconds of the wall-clock time since the epoch's wall clock: a key that costs no time-zone
// lookup (a local QDateTime's own conversions ask the system's zone each time).
qint64 WallSeconds(const QDateTime &time);
qint64 WallSecondsBetween(const QDateTime &from, const QDateTime &to);

// Periods of `spanHours` from `start` that a stretch ending at `end` offers: the last one
// only when it would cover at least 5 minutes. 0 for an empty or reversed stretch.
int ReportPeriodCount(const QDateTime &start, const QDateTime &end, int spanHours);
// The count above, each period starting at start + k spans, every value empty.
PeriodValues ReportPeriodList(const QDateTime &start, const QDateTime &end, int spanHours);
// start + k spans for every k whose start is not later than `end` (end itself included).
PeriodValues ReportPeriodListThrough(const QDateTime &start, const QDateTime &end, int spanHours);

// A period starting at `periodStart` is still running when it ends more than 30 seconds after
// the stretch end.
bool IsRunningPeriod(const QDateTime &periodStart, int spanHours, const QDateTime &stretchEnd);
// Whole minutes a running period covers up to the stretch end.
qint64 RunningPeriodMinutes(const QDateTime &periodStart, const QDateTime &stretchEnd);
// 时段(h) of a running row: minus its minutes, held at the smallest value the column stores,
// and 0 where that would be the span's pending mark (below). The writer and the statements that
// look the row up use this one value.
int RunningRowHours(const QDateTime &periodStart, const QDateTime &stretchEnd, int spanHours);
// 时段(h) of a complete period's row while the run that writes it has not finished: minus the
// whole period's minutes (no running row covers them all), or -1 where that does not fit the
// column (no running row holds it). Neither the start-time fitting nor the missing-period search
// takes such a row for complete, so a run killed half-way is finished by the next one.
int PendingRowHours(int spanHours);

} // namespace zendrik
