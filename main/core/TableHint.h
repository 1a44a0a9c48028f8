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

// `columns` of the TableHint rows of `groups` by group, one bound value per group; no row for
// no group.
QString TableHintRowsStatement(const QString &columns, qsizetype groups);
// A retrieval: makes the rows of every group, then recomputes each row shown, in order. A table
// that cannot be read does not stop the others: it goes into `failed` with the reason. False
// with `error` when the rows themselves cannot be read or written.
bool RetrieveTableHints(TDataModule_Data &data, const QStringList &groups,
    const UnusedColumnCheck &hasUnused, QStringList *failed, QString *error,
    const std::function<void()> &pump = {});

} // namespace zendrik
