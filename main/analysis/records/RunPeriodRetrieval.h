#pragma once

#include "analysis/records/LimitDetection.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zendrik
{

class ProgressSink;
class TDataModule_Data;

// One stretch in which the equipment of an indicator ran. An invalid End: still running where
// the evaluation ended.
struct TRunPeriod {
    QString Name;
    QDateTime Start;
    QString StartTeam;
    QDateTime End;
    QString EndTeam;
    float Average = 0;
};

// Cuts the one window [starts[0], ends[0]] into the stretches not covered by the indicator's
// RunRecord rows (stored periods and searched-window markers) that touch the queried range
// [rangeStart, rangeEnd]. Gaps of at most 2 seconds are no window. False when the table cannot
// be read (the windows are then left as given).
bool FindUnsearchedWindows(TDataModule_Data &data, const QString &group, const QString &name,
    const QDateTime &rangeStart, const QDateTime &rangeEnd, QList<QDateTime> &starts,
    QList<QDateTime> &ends);

// Run periods of a class-212 indicator in [windowStart, windowEnd] sampled every `interval`
// seconds (at least 2); the window ends no later than the server time less 5 minutes and the
// largest forward shift. A period running at the end is closed there. False, with `problem`,
// when the history or a sample could not be read: the periods found before are returned
// without teams and one still open keeps an invalid End.
bool EvaluateRunPeriods(TDataModule_Data &data, const QString &group,
    const LimitIndicator &indicator, ZTHandle handle, const QDateTime &windowStart,
    const QDateTime &windowEnd, int interval, QList<TRunPeriod> &periods, QString &problem,
    ProgressSink *progress = nullptr);

// Marks [from, to] as searched without a run (时长(h) = -1). An existing row with the same
// indicator and start leaves it unwritten: false.
bool InsertSearchedWindow(TDataModule_Data &data, const QString &group, const QString &name,
    const QDateTime &from, const QDateTime &to);

// A row the retrieval adds to the run-record window. Only rows with both times are stored;
// the others (a run going on at an edge of the range, "全时段" through the whole of it) are
// for showing until the next query.
struct RunRecordRow {
    QString name; // 指标名称
    QDateTime start; // 开始时间
    QString startTeam; // 开始班组
    QDateTime end; // 结束时间
    QString endTeam; // 结束班组
    std::optional<double> hours; // 时长(h)
    std::optional<double> average; // 参数均值
    QString remark; // 备注
    bool stored = false;
};

struct RunRetrievalResult {
    QList<RunRecordRow> rows;
    bool stopped = false;
    // The engine ended a stretch's transaction by itself, or the session was lost: the
    // retrieval ended there, the stretch's rows are not stored.
    bool writingEnded = false;
    QStringList problems; // one line per stretch that could not be searched or row not stored
};

// Searches the history for the run periods of the named class-212 indicators of the group
// (empty: the current group) over the days [startDate, endDate], in the stretches not searched
// before. Complete periods and the searched stretches without a run are stored; problems are
// shown together at the end.
RunRetrievalResult RetrieveRunRecords(TDataModule_Data &data, const QString &group,
    const QStringList &names, const QDate &startDate, const QDate &endDate, ProgressSink &progress);

} // namespace zendrik
