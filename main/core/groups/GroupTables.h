#pragma once

#include "common/sqltemplates/GroupTableLayout.h"

#include <QString>
#include <QStringList>

namespace zendrik
{

class TDataModule_Data;

// The eleven tables of a data group: made from the stored templates, read back, and the columns
// they grow while the system runs. The group's databases come from its SetZendrikBase row.

// What making a group's databases and tables did, told to the user in one message.
struct GroupBuildReport {
    QStringList created;
    QStringList existing;
    QStringList failed; // each "name：why"
    // "已创建：…", "已存在：…", "失败：…" lines; empty when nothing was done.
    QString text() const;
    // Shows text() once: an error box when something failed, else an information box.
    void show() const;
};

// Creates every table of the group (Assist in `assistDatabase`, the others in `mainDatabase`)
// that is not there yet; each table is tried whatever happened to the one before. True when all
// eleven exist afterwards. Without `report` only failures are shown, in one message.
bool CreateGroupTables(TDataModule_Data &data, const QString &group, const QString &mainDatabase,
    const QString &assistDatabase, GroupBuildReport *report = nullptr);

// The database that holds the group's table of `kind`; empty when the group is unknown.
QString GroupTableDatabase(TDataModule_Data &data, const QString &group, int kind);

// Column names of the group's table of `kind`, in table order; false when it cannot be read.
bool GetTableFieldNames(TDataModule_Data &data, const QString &group, int kind, QStringList &names);

// Adds a nullable real column (a base value in Assist, a report value in Target, a team value in
// Contest) through the template AddrealField; false with a message when refused or failing.
bool AddRealColumn(TDataModule_Data &data, const QString &group, int kind, const QString &name);
// Adds those of `names` that the table lacks (names compared as the database does), all in one
// transaction; true when the table has them all afterwards. `added` counts the columns made.
bool AddMissingRealColumns(TDataModule_Data &data, const QString &group, int kind,
    const QStringList &names, int *added = nullptr);
// The team's two Contest columns: its value and its score (team + "分数"), when missing.
bool AddTeamColumns(TDataModule_Data &data, const QString &group, const QString &team);

// Indicator groups: nullable boolean columns of TargetSet after its fixed ones.
QStringList IndicatorGroupColumns(TDataModule_Data &data, const QString &group);
bool AddIndicatorGroupColumn(TDataModule_Data &data, const QString &group, const QString &name);
bool DropIndicatorGroupColumn(TDataModule_Data &data, const QString &group, const QString &name);

} // namespace zendrik
