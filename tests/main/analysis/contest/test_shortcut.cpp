/*
 * Tests ComputeShortcutPeriod against a fixed now of Friday 2024-03-15 10:00. Each case gives a
 * shortcut's span and its start and end texts, plus a direction. Direction 0 computes the current
 * period. Direction -1 or +1 steps from the period shown, passed in as start and end. Spans it
 * cannot use, and a month with no start text stepped back, must be refused.
 */
#include "ContestFixture.h"

#include "analysis/contest/ContestShortcut.h"

using namespace zendrik;

namespace
{

// An empty text gives an invalid QDateTime. The cases use that for start and end when direction is
// 0.
QDateTime t(const char *text)
{
    return QDateTime::fromString(QString::fromUtf8(text), "yyyy-MM-dd hh:mm");
}

// Builds a definition for group 组 from its span, start and end texts.
ShortcutDefinition shortcut(const char *span, const char *from, const char *to)
{
    return { "组", QString::fromUtf8(span), QString::fromUtf8(from), QString::fromUtf8(to) };
}

TEST(ComputeShortcutPeriod, PeriodsAndSteps)
{
    const QDateTime now = t("2024-03-15 10:00"); // a Friday
    struct Case {
        const char *name;
        ShortcutDefinition definition;
        int direction;
        const char *fromStart, *fromEnd; // the period shown, for ±1
        const char *start, *end;
    };
    // 31日 in February falls back to 2024-02-29. 8 hours back from 10:00 is 02:00. The week starts
    // on Sunday 03-10. A stepped month ends at the next month's start, or at now when the step
    // reaches the current month.
    for (const Case &c : std::vector<Case> {
             { "month so far", shortcut("月", "01日 00:00", ""), 0, "", "", "2024-03-01 00:00",
                 "2024-03-15 10:00" },
             { "previous month whole", shortcut("月", "01日 00:00", ""), -1, "2024-03-01 00:00",
                 "2024-03-15 10:00", "2024-02-01 00:00", "2024-03-01 00:00" },
             { "next month up to now", shortcut("月", "01日 00:00", ""), 1, "2024-02-01 00:00",
                 "2024-03-01 00:00", "2024-03-01 00:00", "2024-03-15 10:00" },
             { "month day past a short month", shortcut("月", "31日 00:00", ""), 0, "", "",
                 "2024-02-29 00:00", "2024-03-15 10:00" },
             { "hours up to now", shortcut("8", "", ""), 0, "", "", "2024-03-15 02:00",
                 "2024-03-15 10:00" },
             // A day from 08:00 that has not ended yet: the last whole one.
             { "whole day from 08:00", shortcut("24", "00日 08:00", "00日 08:00"), 0, "", "",
                 "2024-03-14 08:00", "2024-03-15 08:00" },
             { "day before", shortcut("24", "00日 08:00", "00日 08:00"), -1, "2024-03-14 08:00",
                 "2024-03-15 08:00", "2024-03-13 08:00", "2024-03-14 08:00" },
             { "week from Sunday", shortcut("周", "01日 00:00", ""), 0, "", "", "2024-03-10 00:00",
                 "2024-03-15 10:00" },
             // An end without a day is the day of now.
             { "month to 08:00 today", shortcut("月", "01日 00:00", "00日 08:00"), 0, "", "",
                 "2024-03-01 00:00", "2024-03-15 08:00" },
         }) {
        SCOPED_TRACE(c.name);
        // Seeds the shown period. For direction 0 both values are invalid.
        QDateTime start = t(c.fromStart), end = t(c.fromEnd);
        ASSERT_TRUE(ComputeShortcutPeriod(c.definition, c.direction, now, start, end));
        EXPECT_EQ(start, t(c.start)) << start.toString().toStdString();
        EXPECT_EQ(end, t(c.end)) << end.toString().toStdString();
    }
    QDateTime start, end;
    // Spans of 0, non-numbers and empty text are refused.
    for (const char *span : { "0", "x", "" })
        EXPECT_FALSE(ComputeShortcutPeriod(shortcut(span, "", ""), 0, now, start, end)) << span;
    EXPECT_FALSE(ComputeShortcutPeriod(shortcut("月", "", ""), -1, now, start, end));
}

} // namespace
