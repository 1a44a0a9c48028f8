/*
 * Finds the columns of a group's Assist, Target or Contest table that its settings no longer name,
 * and feeds that check to the TableHint update. The used names come from the base value names, the
 * Target report columns of all classes or the contest columns, plus the table's fixed columns. The
 * table's actual columns are then compared with them through UnusedColumns.
 */
#include "analysis/UnusedColumns.h"

#include "analysis/generation/BaseSampling.h"
#include "analysis/contest/ContestGeneration.h"
#include "analysis/generation/ReportGeneration.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/text/TextRoutines.h"
#include "core/maintenance/DataMaintenance.h"
#include "core/groups/GroupTables.h"
#include "core/TableHint.h"

namespace zendrik
{

bool FindUnusedFields(TDataModule_Data &data, const QString &group, int kind, QStringList *unused)
{
    QStringList used;
    switch (kind) {
    case KindAssist:
        if (!GetAssistFieldNames(data, group, used))
            return false;
        break;
    case KindTarget:
        SplitText(GetTargetFieldList(data, group, true), QStringLiteral("],["), used);
        break;
    case KindContest:
        SplitText(GetContestFieldList(data, group), QStringLiteral("],["), used);
        break;
    default:
        return false;
    }
    // Columns the table is created with are the program's own, whatever the lists say.
    used << GroupTableFixedColumns(kind);
    QStringList actual;
    if (used.isEmpty() || !GetTableFieldNames(data, group, kind, actual))
        return false;
    const QStringList found = UnusedColumns(actual, used);
    // Found names are appended, so a list that is passed in keeps what it already held.
    if (unused)
        *unused << found;
    // False covers three cases: no unused column, a failed read, or a kind that is not checked.
    return !found.isEmpty();
}

void RefreshTableHintRow(TDataModule_Data &data, const QString &table)
{
    // The check runs without a list; only its yes or no is used.
    UpdateTableHintRow(
        data, table,
        [&data](const QString &group, int kind) { return FindUnusedFields(data, group, kind); },
        nullptr);
}

} // namespace zendrik
