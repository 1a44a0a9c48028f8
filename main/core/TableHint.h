#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace zendrik
{

class TDataModule_Data;

// True when the group's table of `kind` has columns its settings no longer use.
using UnusedColumnCheck = std::function<bool(const QString &group, int kind)>;

// The groups the check window shows: all of them from rights 40 on, else those whose 权限
// holds the user in braces; by id.
QStringList TableHintGroups(TDataModule_Data &data);
// Makes sure every shown group has its six TableHint rows with the group's own texts.
bool SyncTableHintRows(TDataModule_Data &data, const QStringList &groups, QString *error);
// Recomputes the count, the time range and the column check of the TableHint row of `table`.
bool UpdateTableHintRow(TDataModule_Data &data, const QString &table,
    const UnusedColumnCheck &hasUnused, QString *error);

} // namespace zendrik
