/*
 * Decides what each 时段(h) value in a group's Target table means to a run of one span, and writes
 * the same rules as SQL conditions. HeldSpans reads the positive values in the table. The
 * TargetHours constructor uses them to work out the other spans' pending marks and how far below
 * zero a long span's running rows must lie. kind() classifies a single value in C++, and the
 * *Condition methods express the same classification as Where clauses. runningHours picks a value
 * for a new running row that no other span's row can share, and LatestPeriodEnd finds where the
 * next period starts.
 */
#include "analysis/generation/TargetHours.h"

#include "analysis/generation/ReportPeriods.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

namespace zendrik
{

namespace
{

// Lower bound for longestShorter, so a long span's running rows always lie below -1440 even when
// the table holds no shorter span.
constexpr int kDaySpan = 24;

// Joins the values for an SQL Not In list, e.g. {-480, -60} gives "-480,-60".
QString numbers(const QList<int> &values)
{
    QStringList texts;
    for (const int v : values)
        texts << QString::number(v);
    return texts.join(u',');
}

} // namespace

TargetHours::TargetHours(int span, const QList<int> &heldSpans)
    : m_span(span)
    , m_pending(PendingRowHours(span))
{
    int longestShorter = kDaySpan; // a day's running rows may stand before any day is complete
    for (const int held : heldSpans) {
        // Skipped are non-positive values, the span's own hours, and, for a long span, other long
        // spans, whose rows it counts as its own complete rows.
        if (held <= 0 || held == span || (isLong() && held >= kLongSpanHours))
            continue;
        const int mark = PendingRowHours(held);
        if (mark != m_pending && !m_otherMarks.contains(mark))
            m_otherMarks << mark;
        if (held < kLongSpanHours)
            longestShorter = std::max(longestShorter, held);
    }
    // Sorted so that runningCondition's text does not depend on the order of heldSpans;
    // TargetRowStore keys a prepared statement by that text.
    std::sort(m_otherMarks.begin(), m_otherMarks.end());
    // Example: held {1, 24, 168} with span 720 gives -10080, so a month's running row must hold
    // more than a week's minutes.
    m_runningBelow = -longestShorter * 60;
}

bool TargetHours::isLong() const
{
    return m_span >= kLongSpanHours;
}

bool TargetHours::isPendingMark(int hours) const
{
    return hours == m_pending || m_otherMarks.contains(hours);
}

TargetHours::Kind TargetHours::kind(int hours) const
{
    // Tested first, so for a long span every value from 672 up, of any month length, is complete.
    if (isLong() ? hours >= kLongSpanHours : hours == m_span)
        return Kind::Complete;
    if (hours == m_pending)
        return Kind::Pending;
    if (hours > 0 || m_otherMarks.contains(hours))
        return Kind::Other;
    // With m_runningBelow at -10080, -10081 is running, while -10140 (whole hours, possibly a
    // pending mark) is Other.
    if (isLong())
        return hours < m_runningBelow && hours % 60 != 0 ? Kind::Running : Kind::Other;
    // Example span 8: values from -479 to 0 are running. qint64 keeps the product from overflowing
    // for large spans.
    return qint64(hours) > -qint64(m_span) * 60 ? Kind::Running : Kind::Other;
}

std::optional<int> TargetHours::runningHours(
    const QDateTime &periodStart, const QDateTime &stretchEnd) const
{
    int hours = RunningRowHours(periodStart, stretchEnd, m_span);
    if (isLong()) {
        // The caller then gets no value and writes no running row yet.
        if (hours >= m_runningBelow)
            return std::nullopt;
        // Whole hours may be a pending mark of a span the table does not hold complete (a
        // killed week's run, say): the month's running row covers a minute less.
        return hours % 60 == 0 ? hours + 1 : hours;
    }
    // A shorter span's pending row may hold the same start and value; the unique key would
    // refuse the running row.
    while (isPendingMark(hours))
        ++hours;
    // Example: -60 colliding with another span's mark -60 becomes -59.
    return hours;
}

QString TargetHours::completeCondition() const
{
    return isLong() ? QStringLiteral("[时段(h)] >= %1").arg(kLongSpanHours)
                    : QStringLiteral("[时段(h)] = %1").arg(m_span);
}

QString TargetHours::pendingCondition() const
{
    return QStringLiteral("[时段(h)] = %1").arg(m_pending);
}

QString TargetHours::runningCondition() const
{
    if (isLong())
        return QStringLiteral("([时段(h)] < %1 And [时段(h)] % 60 <> 0)").arg(m_runningBelow);
    // Mirrors kind() for a short span, excluding the own pending mark and every other span's mark.
    QString sql = QStringLiteral("([时段(h)] <= 0 And [时段(h)] > %1 And [时段(h)] <> %2")
                      .arg(-qint64(m_span) * 60)
                      .arg(m_pending);
    if (!m_otherMarks.isEmpty())
        sql += QStringLiteral(" And [时段(h)] Not In (%1)").arg(numbers(m_otherMarks));
    return sql + u')';
}

QString TargetHours::ownCondition() const
{
    return QStringLiteral("(%1 Or %2 Or %3)")
        .arg(completeCondition(), pendingCondition(), runningCondition());
}

QString TargetHours::anyCompleteCondition()
{
    // Every positive value, whatever its span.
    return QStringLiteral("[时段(h)] > 0");
}

bool HeldSpans(DbConnection &c, const QString &table, QList<int> &spans, QSqlError *error)
{
    // Cleared first, so the list is empty on failure.
    spans.clear();
    QSqlQuery q = NewQuery(c);
    if (!PrepareQuery(q,
            QStringLiteral(" Select Distinct [时段(h)] From %1 Where %2")
                .arg(table, TargetHours::anyCompleteCondition()))
        || !q.exec()) {
        if (error)
            *error = q.lastError();
        return false;
    }
    while (q.next())
        spans << q.value(0).toInt();
    return true;
}

QDateTime LatestPeriodEnd(DbConnection &c, const QString &table, int span, const QDateTime &t)
{
    // `t` is also returned when the connection cannot be opened.
    if (!c.open())
        return t;
    // Built without held spans, because completeCondition depends only on the span.
    const TargetHours kinds(span);
    const Dialect &dialect = *c.dialect();
    QString sql = QStringLiteral(" Select [开始时间],[时段(h)] From %1 Where %2")
                      .arg(table, kinds.completeCondition());
    SqlParams params;
    if (!kinds.isLong()) {
        sql += QStringLiteral(" And [开始时间] >= ?");
        // Example: span 8 looks back 30 days and 8 hours from t; long spans search every row.
        params << dialect.dateValue(t.addDays(-30).addSecs(-qint64(span) * 3600));
    }
    sql += QStringLiteral(" Order By [开始时间] Desc");
    QSqlQuery q = NewQuery(c);
    // Example: a newest complete row starting at 08:00 with 8 hours gives 16:00.
    if (PrepareQuery(q, dialect.limitOne(sql), params) && q.exec() && q.next())
        return SqlDateTimeValue(q.value(0)).addSecs(qint64(q.value(1).toInt()) * 3600);
    return t;
}

} // namespace zendrik
