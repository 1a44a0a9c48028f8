#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlError>
#include <QString>
#include <optional>

namespace zendrik
{

class DbConnection;

// What a row of a group's Target table is to a run of one span, told from its 时段(h) alone:
// rows of every span share the table and the column.
//   N > 0         a complete row of N hours (a long span's month rows hold 672 to 744);
//   pending mark  a complete period whose run has not finished: minus the span's minutes, or
//                 -1 for spans of 547 hours or more (PendingRowHours);
//   M <= 0        otherwise a running row holding minus its minutes (0: its first minute).
// A running row is the span's only where no other span's row can hold the same value: below
// a span's own minutes for spans under 672 hours (but for the pending marks of the spans the
// table holds); for a long span, past the minutes of every shorter span the table holds and
// never whole hours (any shorter span's pending mark).
class TargetHours
{
public:
    enum class Kind { Complete, Running, Pending, Other };

    // `heldSpans`: the 时段(h) of the complete rows the table holds, in any order.
    explicit TargetHours(int span = 0, const QList<int> &heldSpans = {});

    int span() const { return m_span; }
    bool isLong() const;
    int pending() const { return m_pending; }
    Kind kind(int hours) const;

    // 时段(h) of the span's running row of a period up to `stretchEnd`: minus its minutes, one
    // minute fewer where that is a pending mark. Empty for a long span's period whose minutes do
    // not yet pass every shorter span's: such a row could not be told from theirs.
    std::optional<int> runningHours(
        const QDateTime &periodStart, const QDateTime &stretchEnd) const;

    // Conditions on [时段(h)] for a statement's Where, with their numbers written in.
    QString completeCondition() const;
    QString pendingCondition() const;
    QString runningCondition() const;
    QString ownCondition() const; // any of the three
    // Complete rows of every span the table holds.
    static QString anyCompleteCondition();

private:
    bool isPendingMark(int hours) const;

    int m_span = 0;
    int m_pending = 0;
    QList<int> m_otherMarks; // pending marks of the other spans held
    int m_runningBelow = 0; // a long span's running rows hold less than this
};

// 时段(h) at or above this: a long span (a month), whose class 1 is a statement over Target.
constexpr int kLongSpanHours = 672;

// The distinct 时段(h) of the complete rows of `table`; false (with `error`) when unreadable.
bool HeldSpans(
    DbConnection &c, const QString &table, QList<int> &spans, QSqlError *error = nullptr);

// Where the next period of `span` starts. Spans under 672 hours: the end of the newest row of
// the span starting at or after t - 30 days - span, else `t`. Long spans: the end of the newest
// complete long row on any day (its start plus its hours), so that periods follow each other
// whatever the default start; `t` when the table holds none.
QDateTime LatestPeriodEnd(DbConnection &c, const QString &table, int span, const QDateTime &t);

} // namespace zendrik
