#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zendrik
{

class TDataModule_Data;

namespace demo
{

// What the demo plant's group holds, made through the program's own routines so that every
// window has something to show: a four-team roster, indicators of every class the windows show
// (base values, history statistics with several methods, a condition and a pass band,
// statements, a manual entry, a state analysis, over-limit, run-record, competition and
// custom-query indicators), scoring tables, a saved chart, an indicator group and a shortcut
// query over it. The group and its tables must exist. A table that holds rows already is left as
// it is, and so is an indicator group that holds an indicator. False, with `error`, on failure.
bool MakeDemoDefinitions(TDataModule_Data &data, const QString &group, QString &error);

// The results a first start shows, from the real-time server configured in Config.ini: report
// rows of 12-hour shifts over the last `days` days up to `now`, their state alarms, the
// over-limit ledger, the run records and the competition rows of that stretch. Only what is
// missing is made (report rows only when the group has none). `problems` gets one line per step
// that failed; the other steps still run. True when none failed.
bool GenerateDemoData(TDataModule_Data &data, const QString &group, const QDateTime &now, int days,
    QStringList &problems);

} // namespace demo
} // namespace zendrik
