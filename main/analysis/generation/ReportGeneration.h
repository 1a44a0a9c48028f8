#pragma once

#include "analysis/generation/HistoryStatistics.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zendrik
{

class DbConnection;
class ProgressSink;
class TDataModule_Data;
class TargetRowStore;

// One report indicator: the TargetSet columns that generation and the state analysis read.
struct ReportIndicator {
    int number = 0; // 序号
    QString name; // 指标名称: names its Target column
    int statisticClass = 0; // 统计过程
    StatisticDefinition statistic; // 指标计算, 统计方法, 统计参数, limits, condition
    QString stateAnalysis; // 状态分析
};

// What a person is told when a generation stops before its rows are complete, and why.
QString GenerationStoppedText(const QString &why);

// The group's report indicators (TargetSet rows with 统计过程 from 1 to 89 but not 4 or 5), in
// 序号 order. False, with `error`, when the table cannot be read.
bool LoadReportIndicators(TDataModule_Data &data, const QString &group,
    QList<ReportIndicator> &indicators, QString *error = nullptr);

struct ReportGenerationOptions {
    QString group; // empty: the session's current group
    QList<ReportIndicator> definitions;
    QDateTime start, end; // the stretch; periods start at start + k × span
    int span = 24; // hours
    int interval2 = 10; // sampling step of classes 1 to 3, seconds
    int interval0 = 60; // sampling step of class 0 (and class 6's multiplier), seconds
    bool keep0 = false; // sample only the stretches of Assist that lack samples
    bool keep2 = false; // classes 1 to 3: compute only empty cells, never overwrite
    bool keep6 = false; // classes 6 to 89: the same
    bool reAlarm = false; // rewrite state-alarm records that exist
};

struct ReportGenerationResult {
    int alarms = 0; // state-alarm records written (0 when the run stopped early)
    bool stopped = false; // the stop button ended the run
    bool connectionFailed = false; // no real-time connection: nothing was computed
    // Why the run ended where it stood, with nothing more written, when a database session of
    // it was lost or the engine ended a transaction of it (DbWork); empty otherwise.
    QString lost;
    QStringList problems; // one line per indicator or step that failed; the run went on
    bool ok() const
    {
        return !stopped && !connectionFailed && lost.isEmpty() && problems.isEmpty();
    }
};

// The whole run: missing report columns, the period's rows loaded into `rows`, one real-time
// connection, class 0 into Assist, classes 1 to 89 in ascending order into `rows`, the state
// alarms, the connection closed. `rows` is reloaded here; the caller's window reloads its own
// view afterwards. Messages of failed statements and of a failed connection stay silent in an
// unattended session. The run is one DbWork: a lost session ends it where it stands, as the
// stop button would, and no row is completed; the rerun makes what is missing.
ReportGenerationResult GenerateReportData(TDataModule_Data &data,
    const ReportGenerationOptions &options, TargetRowStore &rows, ProgressSink &progress);

// "[开始时间],[时段(h)],[班组],[<indicator>]...,[备注]": with `allClasses` the indicators of
// classes 1 to 99, otherwise 1 to 89 without 4 and 5, in 序号 order. Empty when unreadable.
QString GetTargetFieldList(TDataModule_Data &data, const QString &group, bool allClasses);
// The same read on `main`, a connection to the group's main database (`group` not empty).
QString GetTargetFieldList(DbConnection &main, const QString &group, bool allClasses);

// Adds the report columns that the group's Target table lacks; true when one was added.
bool EnsureTargetFields(TDataModule_Data &data, const QString &group);

// Narrows the stretch [starts[0], ends[0]] to the stretches whose periods of `span` have no
// value of `indicator` (running rows count as missing). False when the table cannot be read,
// and then `error` (when given) says why.
bool FindMissingReportPeriods(TDataModule_Data &data, const QString &group,
    const QString &indicator, int span, QList<QDateTime> &starts, QList<QDateTime> &ends,
    QString *error = nullptr);

} // namespace zendrik
