/*
 * Turns a stored shortcut (a MenuSet row) into a concrete period. The span picks a Boundary kind
 * (calendar month, week from Sunday, or a run of hours); start and end times become positions
 * inside a period, and Boundary maps a position and a period offset to a date-time.
 * ComputeShortcutPeriod steps these boundaries until the start lies before now (direction 0) and
 * the end follows the start, with one shared step cap for all loops.
 */
#include "analysis/contest/ContestShortcut.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

enum class Kind { Month, Week, Hours };

constexpr qint64 kDay = 86400;
// A period is found in far fewer steps; the bound only keeps a bad row from looping.
constexpr int kMaxSteps = 100000;

// Sunday = 1 ... Saturday = 7.
int dayOfWeek(const QDate &d)
{
    // Qt numbers Monday 1 to Sunday 7; % 7 + 1 maps Sunday 7 to 1, Monday 1 to 2, Saturday 6 to 7.
    return d.dayOfWeek() % 7 + 1;
}

double timeOfDay(const QDateTime &t)
{
    // The fraction of the day in [0, 1): 12:00 gives 0.5.
    return double(t.time().msecsSinceStartOfDay()) / 1000.0 / kDay;
}

QDateTime atDay(const QDate &date, double days)
{
    return QDateTime(date, QTime(0, 0)).addSecs(qRound64(days * kDay));
}

// hours is used only by Kind::Hours.
struct Boundary {
    Kind kind;
    int hours;

    // The boundary at position x of the period of t moved by n periods.
    QDateTime operator()(int n, double x, const QDateTime &t) const
    {
        switch (kind) {
        case Kind::Month: {
            // The whole part of x is the day of the month, clamped to the month's length, and the
            // fraction is the time: x = 31.25 in a 28-day February gives the 28th at 06:00.
            const QDate month = QDate(t.date().year(), t.date().month(), 1).addMonths(n);
            const int day = std::clamp(int(std::floor(x)), 1, month.daysInMonth());
            return atDay(month.addDays(day - 1), x - std::floor(x));
        }
        case Kind::Week:
            // The date minus its Sunday-based day number is the Saturday before t's week, so
            // position 1.0 is Sunday 00:00: for a Wednesday t, x = 1.5 gives that week's Sunday at
            // 12:00.
            return atDay(t.addDays(7 * n).date().addDays(-dayOfWeek(t.date())), x);
        case Kind::Hours:
            // Only n == 0 uses x, as a time on t's day; any other n moves t by n runs of hours and
            // ignores x.
            return n == 0 ? atDay(t.date(), x) : t.addSecs(qint64(n) * hours * 3600);
        }
        return t;
    }

    // Where t lies in its own period.
    double position(const QDateTime &t) const
    {
        switch (kind) {
        case Kind::Month:
            // Month positions start at 1.0 on the first day and week positions at 1.0 on Sunday;
            // hour positions run from 0 to below 1.
            return t.date().day() + timeOfDay(t);
        case Kind::Week:
            return dayOfWeek(t.date()) + timeOfDay(t);
        case Kind::Hours:
            return timeOfDay(t);
        }
        return 0;
    }
};

} // namespace

// False without a dialect, when the query fails, or when no row matches; the first matching row is
// used, with 菜单项 compared to the bound item by the dialect's name rule.
bool ReadShortcutDefinition(
    TDataModule_Data &data, const QString &group, const QString &item, ShortcutDefinition &out)
{
    DbConnection connection(data.BuildConnectionString(group, GroupColumnMainDatabase, -2));
    QSqlQuery query = NewQuery(connection);
    if (!connection.dialect()
        || !PrepareQuery(query,
            QStringLiteral(" Select [指标组], [时段], [开始时间], [结束时间] From %1 Where %2")
                .arg(GroupTableName(group, KindMenuSet),
                    connection.dialect()->sameName(QStringLiteral("[菜单项]"))),
            { item })
        || !query.exec() || !query.next())
        return false;
    out.indicatorGroup = query.value(0).toString();
    out.span = query.value(1).toString().trimmed();
    out.startText = query.value(2).toString();
    out.endText = query.value(3).toString();
    return true;
}

bool ComputeShortcutPeriod(const ShortcutDefinition &definition, int direction,
    const QDateTime &now, QDateTime &start, QDateTime &end)
{
    Boundary B { Kind::Hours, 0 };
    if (definition.span == QStringLiteral("月")) {
        B.kind = Kind::Month;
    } else if (definition.span == QStringLiteral("周")) {
        B.kind = Kind::Week;
    } else {
        bool ok = false;
        // Anything but 月 or 周 must be a positive whole number of hours, such as "8".
        B.hours = definition.span.toInt(&ok);
        if (!ok || B.hours <= 0)
            return false;
    }
    // Steps of ±1 move from the shown period; direction 0 starts both ends from now.
    QDateTime s0 = start, e0 = end;
    if (direction == 0)
        s0 = e0 = now;
    if (!s0.isValid() || !e0.isValid())
        return false;

    // A negative result is treated as a missing time.
    double s = ParseDayTime(definition.startText);
    double e = ParseDayTime(definition.endText);
    bool endEmpty = e < 0;
    // For month and week an end below 1 holds only a time of day: for direction 0 it is placed on
    // today's day (0.5 on the 14th becomes 14.5); when stepping it is dropped and treated as
    // empty.
    if (B.kind != Kind::Hours && e >= 0 && e < 1) {
        if (direction == 0) {
            e += B.kind == Kind::Month ? now.date().day() : dayOfWeek(now.date());
        } else {
            e = -1;
            endEmpty = true;
        }
    }
    // The hour span defaults to one run; with both times given it is end minus start, raised by
    // whole runs until positive: 12 hours with start 0.9 and end 0.1 gives -0.8, -0.3, then 0.2.
    double span = double(B.hours) / 24;
    if (B.kind == Kind::Hours && s >= 0 && e >= 0) {
        span = e - s;
        while (span <= 0)
            span += double(B.hours) / 24;
    }
    // A missing time takes the other one; with both missing each takes the position of its own
    // shown boundary.
    if (s < 0)
        s = e;
    if (e < 0)
        e = s;
    if (s < 0)
        s = B.position(s0);
    if (e < 0)
        e = B.position(e0);

    QDateTime from = B(direction, s, s0);
    QDateTime to = B(direction, e, e0);
    int steps = 0;
    const auto bounded = [&] { return ++steps < kMaxSteps; };
    // The start is moved forward until it is not before now, then back until it is, leaving the
    // last start boundary before now.
    if (direction == 0) {
        while (from < now && bounded())
            from = B(1, s, from);
        while (from >= now && bounded())
            from = B(-1, s, from);
    }
    // The end becomes the first end boundary strictly after the start: back while it is later,
    // then forward while it is not.
    while (to > from && bounded())
        to = B(-1, e, to);
    while (to <= from && bounded())
        to = B(1, e, to);
    if (steps >= kMaxSteps)
        return false;
    // For hours the end is always the start plus the span.
    if (B.kind == Kind::Hours)
        to = from.addSecs(qRound64(span * kDay));
    // An end after now is cut to now when there is no end time, or to the stored end's time of day
    // today; otherwise it steps back one period, and for direction 0 the start steps back with it.
    if (to > now) {
        if (endEmpty) {
            const double stored = ParseDayTime(definition.endText);
            to = stored < 0 ? now : atDay(now.date(), stored - std::floor(stored));
        } else {
            to = B(-1, e, to);
            if (direction == 0)
                from = B(-1, s, from);
        }
    }
    // When the end does not follow the start, start and end are left unchanged.
    if (to <= from)
        return false;
    start = from;
    end = to;
    return true;
}

} // namespace zendrik
