#pragma once

#include "core/Lookups.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zendrik
{

// Names that a shift team may not have: fixed columns of the competition table.
const QStringList &ReservedTeamNames();

// Why the rows, sorted by start, are not one unbroken rotation cycle whose teams can become
// columns, as the message to show; empty when they are. The first bad row decides.
QString ShiftListProblem(QList<ShiftRow> rows);

} // namespace zendrik
