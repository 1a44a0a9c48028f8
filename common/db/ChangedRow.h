#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace zendrik
{

// Columns of a row by title, in order.
using TitledValues = QList<QPair<QString, QVariant>>;

// What a user is told when another workstation changed a row first, so that this workstation's
// change of it was not written: the row named by `key` (its key columns as read) and what it
// holds now (`now`; empty when the row is gone). `deleting`: the change was the row's deletion,
// which needs no word when the row is gone anyway (then the text is empty).
QString ChangedRowMessage(const TitledValues &key, const TitledValues &now, bool deleting);

} // namespace zendrik
