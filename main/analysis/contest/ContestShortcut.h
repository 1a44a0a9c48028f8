#pragma once

#include <QDateTime>
#include <QString>

namespace zendrik
{

class TDataModule_Data;

// A stored shortcut query (a MenuSet row).
struct ShortcutDefinition {
    QString indicatorGroup; // 指标组: the TargetSet column that selects the indicators
    QString span; // 时段: "月", "周" or a number of hours
    QString startText; // 开始时间, as "02日 08:30" (day of the month or week, Sunday = 1)
    QString endText; // 结束时间
};

// The group's shortcut named `item`; false when there is none or the table cannot be read.
bool ReadShortcutDefinition(
    TDataModule_Data &data, const QString &group, const QString &item, ShortcutDefinition &out);

// The period of a shortcut: direction 0 is the last one that starts before `now` (ending at
// `now` at the latest); -1 and +1 step from the period [start, end] shown. False when the
// definition gives no period (the times are then unchanged).
bool ComputeShortcutPeriod(const ShortcutDefinition &definition, int direction,
    const QDateTime &now, QDateTime &start, QDateTime &end);

} // namespace zendrik
