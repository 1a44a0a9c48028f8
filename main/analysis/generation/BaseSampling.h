#pragma once

#include "common/ztaccess/Unit_ZTapi.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zendrik
{

class ProgressSink;
class TDataModule_Data;

// How a sampling run ended. Every problem and skip was also shown, once, at the end of the run;
// a missing connection is shown as a failed one is, and not in the unattended run.
struct AssistSamplingResult {
    bool stopped = false; // the stop button, or a failure that ended the run
    // The sampling failed and ends its caller's run: its insert statement could not be made,
    // the class-0 settings, the stored samples or the shift schedule could not be read, a
    // history request failed, or samples could not be stored (the
    // session gone, a full disk, an insert refused for another reason than a time that has its
    // row). What it did not store is a failure, not a gap in the history: nothing is to be
    // computed from the stretch, and the rerun samples it.
    bool endsRun = false;
    // The shift schedule is no roster (told in `skipped`): no sample could find its team, and
    // nothing was stored. Report generation stops there, as it does for a failure.
    bool noRoster = false;
    QStringList problems; // one line per failure: unreadable settings, points or history, writes
    // One line per thing left unsampled for want of something to sample: an indicator without
    // a point, no valid shift schedule, a time no shift covers.
    QStringList skipped;
    bool failed() const { return !problems.isEmpty(); }
    bool ok() const { return !stopped && problems.isEmpty() && skipped.isEmpty(); }
};

// The group's sampling grid: the wall-clock times that are whole multiples of `interval`
// (below 2 it becomes 2), whole minutes for the 60 seconds every caller asks for. The grid time
// at or before `time`: a stretch asked for from any time (a ledger marker, a user's start) is
// sampled on the grid the report's whole-hour periods laid, so no run moves another's samples.
QDateTime AssistGridStart(const QDateTime &time, int interval);

// Samples the base values (class-0 indicators) of `group` (empty: the current group) into its
// Assist table over [AssistGridStart(start), end] on the group's grid. With `keepExisting` only
// the stretches without samples are sampled (rows off the grid are deleted first); otherwise the
// whole stretch, where a time that already has a row keeps it.
// A sample is stored when more than half of all points have a good value within one interval
// of it (a point the server cannot read has none); a value that is not a number leaves its cell
// empty. Each history chunk's rows are written in one transaction; the first sample that
// cannot be stored rolls its chunk back and ends the sampling (endsRun).
AssistSamplingResult GenerateAssistData(TDataModule_Data &data, const QString &group,
    bool keepExisting, int interval, const QDateTime &start, const QDateTime &end, ZTHandle handle,
    ProgressSink &progress);

// Narrows the one stretch [starts[0], ends[0]] (its start taken back to the group's grid) to
// the stretches without samples, after deleting the rows of the stretch that lie off the grid.
// False when the table cannot be read or a row cannot be deleted (the arrays are then left as
// given).
bool FindAssistGaps(TDataModule_Data &data, const QString &group, int interval,
    QList<QDateTime> &starts, QList<QDateTime> &ends);

// Deletes the rows of [start, end) in which tm_tag, Team or one of `columns` is NULL; the number
// deleted, -1 when the statement failed.
int DeleteIncompleteAssistRows(TDataModule_Data &data, const QString &group, const QDateTime &start,
    const QDateTime &end, const QStringList &columns);

// "tm_tag", "Team", then the name of every class-0 indicator.
bool GetAssistFieldNames(TDataModule_Data &data, const QString &group, QStringList &names);

// The value as a real column holds it: magnitudes below 1e-37 become 0, values beyond ±3e38
// are held at ±3e38.
float ClampToReal(double value);

} // namespace zendrik
