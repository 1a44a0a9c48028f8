#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace zendrik
{

class TDataModule_Data;

// Kinds of warning of the system report; a row's Code is kind × 10000 + the group's position
// in the group list.
enum SystemReportCategory {
    HintReportOverdue = 1,
    HintUnconfirmedAlarms = 2,
    HintFrequentAlarms = 3,
    HintRetrievalOverdue = 4,
    HintUnprocessedOverLimits = 5,
};

// One row of the system report. `group` holds the group id, in SysHint's 数据组 too: it opens
// the group's windows and survives a change of the description, which the text carries.
struct SystemReportRow {
    qint64 id = 0; // SysHint's ID; 0 for a row not stored
    int code = 0;
    QDate date;
    QString group;
    QString indicator; // empty for warnings about the whole group
    QString text; // 内容
    bool pending = false; // added or changed since it was loaded

    int category() const { return code / 10000; }
};

struct SystemReportGroup {
    QString id;
    QString description;
};

// The rows of one rebuild, with the local batch of category 3 rows that go to SysHint.
class SystemReport
{
public:
    // For category 3 a loaded row of the same group and indicator (letter case ignored) is
    // edited; otherwise a row is appended.
    void AddSystemReportRow(int code, const QString &group, const QString &groupDescription,
        const QString &indicator, const QString &message, const QDate &date);

    QList<SystemReportRow> rows;
};

// The message of the alarm-frequency check: A and B alarms of an indicator since 30 and 7
// days, C and D report values of it over the same days. None when there is nothing to warn
// about or a ratio cannot be formed.
std::optional<QString> FrequentAlarmMessage(int a30, int b7, int c30, int d7);

// Whether the newest complete report row, started at `start` and `hours` long, is three
// periods or more behind `now`.
bool ReportOverdue(const QDateTime &start, int hours, const QDateTime &now);

// The rebuild for the listed groups, in list order: today's stored rows, the frequency check
// (its rows written to SysHint), then the overdue, unconfirmed-alarm and over-limit warnings,
// sorted by group. `rights` is the session's rights value. A group database that cannot be
// reached ends the rebuild with the rows gathered so far.
SystemReport BuildSystemReport(
    TDataModule_Data &data, const QList<SystemReportGroup> &groups, int rights);

} // namespace zendrik
