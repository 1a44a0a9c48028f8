#pragma once

#include <QString>
#include <QStringList>

namespace zendrik
{

class TDataModule_Data;

// The columns of the group's table of `kind` that its settings no longer use: Assist beyond the
// base values, Target beyond the report columns of all classes, Contest beyond the competition
// columns. Other kinds are not checked. True when there is any; `unused` gets them.
bool FindUnusedFields(
    TDataModule_Data &data, const QString &group, int kind, QStringList *unused = nullptr);

// Recomputes the TableHint row of `table` with the column check above; failures are left for
// the next retrieval.
void RefreshTableHintRow(TDataModule_Data &data, const QString &table);

} // namespace zendrik
