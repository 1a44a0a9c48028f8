#pragma once

#include "analysis/records/LimitDetection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace zendrik
{

class ProgressSink;
class TDataModule_Data;

// 指标名称 of the OverLimit row whose 开始时间 tells how far the retrieval has run.
inline const QString kRetrievalMarkerName = QStringLiteral("上次检索时间");

// One period in which an indicator stayed below its low or above its high limit. An invalid
// End: still open at the end of the stretch retrieved.
struct TOverLimitPeriod {
    QString Name;
    QString Team;
    QDateTime Start;
    QDateTime End;
    float Extreme = 0;
    float Average = 0;
};

// Asks for the first retrieval start date ("超标台账开始检索时间"), starting from `date`; false
// when cancelled. The window shows its modal dialog here, also in the unattended run.
using RetrievalStartDateFn = std::function<bool(QDateTime &date)>;

// The first day of the month of (server time - 5 days), at 00:00: where the question starts.
QDateTime ProposedRetrievalStart(TDataModule_Data &data);

// When the group (empty: the current one) has class-202 or class-206 indicators and no marker
// row, asks for the start date and writes the marker on OK. True when a marker exists after.
bool EnsureRetrievalMarker(
    TDataModule_Data &data, const QString &group, const RetrievalStartDateFn &askStartDate);

// Class 202 over [start, end) on the open connection, sampled every `interval` seconds (at
// least 2). `reached` tells where the next retrieval of the indicator starts: after the last
// sample, or at the start of a period still open; `start` when the detection failed (why in
// `problem`). The periods found before a failure are kept. Pending events run between
// history requests.
bool DetectHistoryOverLimits(TDataModule_Data &data, const QString &group,
    const LimitIndicator &indicator, ZTHandle handle, const QDateTime &start, const QDateTime &end,
    int interval, QList<TOverLimitPeriod> &periods, QDateTime &reached, QString &problem,
    ProgressSink *progress = nullptr);

// Class 206: the indicator's statement over the group's Assist table (restricted login), each
// row giving start, end, value and average of a stretch; a stretch whose value lies outside the
// limits is a period. `reached` := the latest end of any row. A failing statement is shown
// ("运算语句错误!", not in the unattended run) and gives false.
bool DetectStatementOverLimits(TDataModule_Data &data, const QString &group,
    const QString &statement, const QString &name, const std::optional<double> &low,
    const std::optional<double> &high, const QDateTime &start, const QDateTime &end, int interval,
    QList<TOverLimitPeriod> &periods, QDateTime &reached);

struct OverLimitRetrievalResult {
    bool ran = false; // the marker was there and the indicators were gone through
    bool stopped = false; // the stop button ended it; the marker was left as it was
    bool connectionFailed = false; // no real-time connection: nothing was retrieved
    bool noStartDate = false; // there are indicators to detect but no start date was given
    QDateTime marker; // where the marker stands after the run
    // Why the retrieval ended where it stood, the marker left as it was, when a database
    // session of it was lost or the engine ended a transaction of it (DbWork); empty otherwise.
    QString lost;
    int periodsWritten = 0;
    QStringList problems; // one line per indicator that could not be retrieved
};

// The whole retrieval of a group's over-limit ledger (empty: the current group): base values
// sampled up to the rounded server time, every class-202 and class-206 indicator detected from
// where it stopped last, its periods written or completed, the marker moved to the smallest
// position reached. Failures of one indicator are shown together at the end.
OverLimitRetrievalResult RetrieveOverLimits(TDataModule_Data &data, const QString &group,
    ProgressSink &progress, const RetrievalStartDateFn &askStartDate);

} // namespace zendrik
