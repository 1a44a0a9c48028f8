#pragma once

#include "analysis/generation/ReportPeriods.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace zendrik
{

class TDataModule_Data;

// Report values taken from the database instead of the real-time history. User statements run
// on the group's read-only connection; an empty group id means the session's current group.

// Class 3: indicator "name@group description" of another group, for every period start of the
// stretch up to and including `end`. A period without a row there gets an invalid start. A
// reference that cannot be resolved or read is reported (not in an unattended process) and
// gives false, with the reason in `failure`.
bool CopyGroupIndicator(TDataModule_Data &data, const QString &reference,
    std::optional<double> divisor, int span, const QDateTime &start, const QDateTime &end,
    PeriodValues &values, QString *failure = nullptr);

// Class 6: the statement once per period over the group's Assist table; counting and summing
// methods multiply the value by the sampling interval. False after reporting a failed
// statement (silent in the unattended run).
bool ComputeAssistStatement(TDataModule_Data &data, const QString &group, const QString &statement,
    const QString &method, std::optional<double> divisor, int span, int interval,
    const QDateTime &start, const QDateTime &end, PeriodValues &values);

// 时段(h) of the row of a period start that is not complete yet (running, or complete but not
// yet finished by the run), when there is one; for a running period without a row, the 时段(h)
// its row will hold (TargetHours::runningHours), when it may have one.
using RunningRowLookup = std::function<std::optional<int>(const QDateTime &periodStart)>;

// Classes 7 to 89 (and 1 for long spans): the statement once per period over the group's
// Target table; an empty statement leaves every value empty. False as above. A period whose
// row an earlier class of the run left running or pending is looked up by the 时段(h) that row
// holds (`runningRow`); otherwise a running period by the one the writer gives it.
bool ComputeTargetStatement(TDataModule_Data &data, const QString &group, const QString &statement,
    std::optional<double> divisor, int span, const QDateTime &start, const QDateTime &end,
    PeriodValues &values, const RunningRowLookup &runningRow = {});

} // namespace zendrik
