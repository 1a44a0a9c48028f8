#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zendrik
{

class ProgressSink;
class TDataModule_Data;
class TargetRowStore;
struct ReportIndicator;

struct StateAlarmResult {
    int written = 0; // records inserted or rewritten
    QStringList problems; // one line per failed statement or write
};

// Runs the state analysis (状态分析) of every indicator in `definitions` that has one, for every
// complete row of `rows`, and keeps the group's StateRecord rows of [start, end] and `span` in
// line: a record while the statement answers with a level and a description, none otherwise.
// Without `reAlarm` an existing record stays as it is. A failed statement is shown with its
// text (not in an unattended session) and the pass goes on.
StateAlarmResult GenerateStateAlarms(TDataModule_Data &data, const QString &group,
    const QList<ReportIndicator> &definitions, const TargetRowStore &rows, int span,
    const QDateTime &start, const QDateTime &end, bool reAlarm, ProgressSink &progress);

} // namespace zendrik
