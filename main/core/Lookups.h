#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zendrik
{

class TDataModule_Data;

// Columns of a SetZendrikBase row.
enum GroupColumn {
    GroupColumnId = 0,
    GroupColumnDescription = 1,
    GroupColumnMainDatabase = 2,
    GroupColumnAssistDatabase = 3,
    GroupColumnInUse = 4,
    GroupColumnPublic = 5,
    GroupColumnCreator = 6,
    GroupColumnPermitted = 7,
    GroupColumnRemark = 8,
};

// One column of a group's row. Column 0 looks the key up as a description, others as a group
// id; when that finds nothing the other column is tried too. Empty key: the current group.
// When the row cannot be read (not when there is none), `failure` gets why.
QString GetGroupInfo(
    TDataModule_Data &data, const QString &key, int column, QString *failure = nullptr);

// Empty while group `group` can be used; else why not in a Chinese sentence: the group was
// deleted (on another workstation, say) or its row cannot be read.
QString GroupUnavailableText(TDataModule_Data &data, const QString &group);

// Column `column` of the groups ordered by description; unless `all`, only those in use and
// public, created by or permitted to the session's user. When the list cannot be read,
// `failure` gets why.
QStringList FillGroupList(TDataModule_Data &data, int column, bool all, QString *failure = nullptr);

// One row of a group's ShiftList.
struct ShiftRow {
    std::optional<int> order; // 序号
    QString team;
    QString shift;
    QDateTime startTime;
    QDateTime endTime;
};

struct ShiftAt {
    QString team;
    QString shift;
    QDateTime startTime;
    QDateTime endTime;
};

// A group's rotation cycle, read once and asked many times.
class ShiftRoster
{
public:
    ShiftRoster() = default;
    // Rows in any order; they are sorted by start time.
    explicit ShiftRoster(QList<ShiftRow> rows);
    // False when the table cannot be read (the roster is then empty; loadError() says why, in
    // words for users) or a row holds no time (a wrong roster; loadError() empty).
    bool load(TDataModule_Data &data, const QString &group);
    QString loadError() const { return m_loadError; }

    // A valid cycle: rows present and the last end after the first start.
    bool isValid() const;
    // The shift covering `time`, moved into the cycle containing it; false for no match or an
    // invalid cycle.
    bool shiftAt(const QDateTime &time, ShiftAt &result) const;
    // The teams in 序号 order when the N distinct teams of the table have N numbered rows, the
    // last numbered N, each naming another team; empty otherwise.
    QStringList teams() const;
    const QList<ShiftRow> &rows() const { return m_rows; }

private:
    QList<ShiftRow> m_rows;
    QString m_loadError;
};

inline const QString kShiftListError = QStringLiteral("值班表错误！必须按要求设置值班表！");

// The indicator settings (TargetSet) of `group` could not be read: why, said the same way by
// every step that needs them.
QString IndicatorSettingsUnreadableText(const QString &group, const QString &why);

// The roster of `group` could not be read: why, said the same way by every step that needs it.
QString RosterUnreadableText(const QString &group, const QString &loadError);

// The roster of a group (empty: current group): the count of teams, or -1 after showing
// kShiftListError (or, when it could not be read, RosterUnreadableText).
int GetShiftTeams(TDataModule_Data &data, QStringList &teams, const QString &group = {});
bool GetShiftAt(
    TDataModule_Data &data, const QString &group, const QDateTime &time, ShiftAt &result);
// The shift team on duty; empty when none.
QString GetTeamAt(TDataModule_Data &data, const QString &group, const QDateTime &time);

// The last 5-minute boundary at or before `time`, less 5 minutes (whole seconds).
QDateTime RoundServerTime(const QDateTime &time);
QDateTime GetServerTime(TDataModule_Data &data, bool roundDown);

} // namespace zendrik
