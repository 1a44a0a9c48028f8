#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QSqlError;

namespace zendrik
{

// Columns of a row by title, in order.
using TitledValues = QList<QPair<QString, QVariant>>;

// What a user is told when another workstation changed a row first, so that this workstation's
// change of it was not written: the row named by `key` (its key columns as read) and what it
// holds now (`now`; empty when the row is gone). `deleting`: the change was the row's deletion,
// which needs no word when the row is gone anyway (then the text is empty).
QString ChangedRowMessage(const TitledValues &key, const TitledValues &now, bool deleting);

// True when `error` is a statement given up because another session held what it needed longer
// than this workstation waits (LockWaitMs).
bool IsLockWaitTimeout(const QSqlError &error);
// What a user is told then: the row of `table` named by `key` is held by another workstation
// and this workstation's change of it was not written (`kept`: it stays in the grid to be saved
// again).
QString LockedRowMessage(const QString &table, const TitledValues &key, bool kept = true);
// The same for reading `table` (a window opening or querying it).
QString LockedTableMessage(const QString &table);

} // namespace zendrik
