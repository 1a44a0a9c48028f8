#pragma once

#include <QString>
#include <QStringList>

namespace zendrik
{

// The eleven tables of a data group, by index. Assist lives in the group's assist database,
// the others in its main database.
enum GroupTableKind {
    KindAssist = 0,
    KindShiftList,
    KindTargetSet,
    KindScoreSet,
    KindChartSet,
    KindMenuSet,
    KindTarget,
    KindStateRecord,
    KindContest,
    KindOverLimit,
    KindRunRecord,
};
inline constexpr int kGroupTableKindCount = 11;

// "Assist" ... "RunRecord"; empty outside 0 to 10. The kind word also names the template.
QString GroupTableKindWord(int kind);
// Index of a kind word (case ignored); -1 when none.
int GroupTableKindOfWord(const QString &word);
bool GroupTableInAssistDatabase(int kind);

// Columns every table of the kind is created with, in table order; the columns added while
// the system runs (indicators, indicator groups, teams) come after these.
const QStringList &GroupTableFixedColumns(int kind);

// Suffix of a team's score column in Contest.
inline const QString kTeamScoreSuffix = QStringLiteral("分数");

} // namespace zendrik
