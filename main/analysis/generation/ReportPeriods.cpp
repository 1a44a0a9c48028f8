/*
 * Period arithmetic on wall-clock seconds: each time is read as if its local date and time were
 * UTC, so adding spans and comparing times never asks the time zone again. The period lists are
 * built on these seconds, and so are the running and pending 時段(h) values that the writer and the
 * lookups share. ReportPeriodList keeps a per-thread copy of its last answer.
 */
#include "analysis/generation/ReportPeriods.h"

#include <algorithm>

namespace zendrik
{

namespace
{

// 300 seconds: a trailing period that would cover less than this is not counted.
constexpr qint64 kMinimumLastPeriod = 5 * 60;
constexpr qint64 kRunningGrace = 30;
// Minutes at or above this have no negative smallint to hold them; running rows are clamped at
// minus this value.
constexpr qint64 kSmallintMagnitude = 32768;

} // namespace

qint64 WallSeconds(const QDateTime &t)
{
    // A time that is not local is converted first, so UTC and local inputs of the same instant
    // give the same key.
    const QDateTime local = t.timeSpec() == Qt::LocalTime ? t : t.toLocalTime();
    // Reading the local date and time as UTC gives a count with no zone offset in it.
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}

QDateTime AddWallSeconds(const QDateTime &time, qint64 seconds)
{
    // The sum is turned back into a date and time through UTC, and the result is a local QDateTime
    // with that wall clock.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(WallSeconds(time) + seconds, Qt::UTC);
    return QDateTime(utc.date(), utc.time());
}

qint64 WallSecondsBetween(const QDateTime &from, const QDateTime &to)
{
    return WallSeconds(to) - WallSeconds(from);
}

int ReportPeriodCount(const QDateTime &start, const QDateTime &end, int spanHours)
{
    if (spanHours <= 0 || !start.isValid() || !end.isValid())
        return 0;
    const qint64 span = qint64(spanHours) * 3600;
    // With a 24-hour span from 00:00 to 00:04 the next day, the sum is 86640 + 86400 − 300 =
    // 172740, which gives 1 period. At 00:05 it is 172800, which gives 2.
    const qint64 covered = WallSecondsBetween(start, end) + span - kMinimumLastPeriod;
    return covered > 0 ? int(covered / span) : 0;
}

PeriodValues ReportPeriodList(const QDateTime &start, const QDateTime &end, int spanHours)
{
    // Every indicator of a class asks for the same list, and each local time made costs a
    // time-zone lookup: the last list is kept.
    thread_local struct {
        QDateTime start, end;
        int spanHours = 0;
        PeriodValues periods;
    } last;
    // Compares the stored fields, not instants, so the cache check itself costs no zone lookup.
    const auto same = [](const QDateTime &a, const QDateTime &b) {
        return a.timeSpec() == b.timeSpec() && a.date() == b.date() && a.time() == b.time();
    };
    if (last.spanHours == spanHours && same(last.start, start) && same(last.end, end))
        return last.periods;
    PeriodValues periods;
    const int n = ReportPeriodCount(start, end, spanHours);
    periods.reserve(n);
    for (int k = 0; k < n; ++k)
        periods.append({ AddWallSeconds(start, qint64(k) * spanHours * 3600), std::nullopt });
    // A single entry: a different start, end or span replaces it.
    last = { start, end, spanHours, periods };
    return periods;
}

PeriodValues ReportPeriodListThrough(const QDateTime &start, const QDateTime &end, int spanHours)
{
    PeriodValues periods;
    if (spanHours <= 0 || !start.isValid() || !end.isValid())
        return periods;
    const qint64 span = qint64(spanHours) * 3600;
    const qint64 length = WallSecondsBetween(start, end);
    // `<=` keeps `end` itself: 00:00 to 48:00 with 24-hour spans gives 00:00, 24:00 and 48:00.
    for (qint64 offset = 0; offset <= length; offset += span)
        periods.append({ AddWallSeconds(start, offset), std::nullopt });
    return periods;
}

bool IsRunningPeriod(const QDateTime &periodStart, int spanHours, const QDateTime &stretchEnd)
{
    // Example with a 24-hour span from 00:00: a stretch ending at 23:59:40 leaves 20 seconds, so
    // the period is not running. One ending at 23:59:00 leaves 60 seconds, so it is.
    return WallSecondsBetween(stretchEnd, periodStart) + qint64(spanHours) * 3600 > kRunningGrace;
}

qint64 RunningPeriodMinutes(const QDateTime &periodStart, const QDateTime &stretchEnd)
{
    return qAbs(WallSecondsBetween(periodStart, stretchEnd)) / 60;
}

int PendingRowHours(int spanHours)
{
    const qint64 minutes = qint64(spanHours) * 60;
    // 24 hours gives −1440. 1000 hours is 60000 minutes, too large for the column, so it gives −1.
    return minutes < kSmallintMagnitude ? int(-minutes) : -1;
}

int RunningRowHours(const QDateTime &periodStart, const QDateTime &stretchEnd, int spanHours)
{
    // The running minutes are capped at 32768 before negating, so the stored value never goes
    // below −32768.
    const int hours
        = int(-std::min(RunningPeriodMinutes(periodStart, stretchEnd), kSmallintMagnitude));
    // A copied period is written from its first minute on: one minute in, a long span's running
    // row would read as pending and be made complete at the end of the run.
    return hours == PendingRowHours(spanHours) ? 0 : hours;
}

} // namespace zendrik
