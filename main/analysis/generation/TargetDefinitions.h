#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zendrik
{

// Pick lists of the indicator definitions, each ending with the empty entry.
const QStringList &TargetPurposes();
const QStringList &TargetStatisticMethods();
const QStringList &TargetScoringMethods();

// Names of the fixed TargetSet columns and the hint of each, in table order.
const QStringList &TargetSetHintNames();
const QStringList &TargetSetHints();
// The hint of an indicator-group column.
QString IndicatorGroupHint(const QString &column);

// Statement columns, edited in the floating statement editor.
bool IsTargetStatementColumn(const QString &field);

// The statistic classes a purpose allows; an empty purpose allows 0 to 255.
bool StatisticClassFitsPurpose(const QString &purpose, int statisticClass);

// Text fields with their blanks cut off (what the editor writes back before storing).
void TrimDefinitionTexts(QSqlRecord &record);
// Why a definition cannot be stored, as the message the user sees; empty when it can. The
// checks run in the editor's order: reserved and unusable names, the limit chain, the
// condition limits, purpose, class for the purpose, statistic method, scoring method.
// `otherBaseNames`: the names of the group's other class-0 indicators, each a column of Assist.
QString DefinitionProblem(const QSqlRecord &record, const QStringList &otherBaseNames = {});

// A group holds at most this many base-value (class 0) indicators: each is a column of Assist.
inline constexpr int kMaxBaseIndicators = 1020;
inline const QString kTooManyBaseIndicators
    = QStringLiteral("每组第0类参数不能超过1020个！请新建数据组。");

// One row of a score table: its key (rank or data value) and score.
struct ScoreRow {
    QVariant key;
    QVariant score;
};
// The key text shown twice in a row of `rows` (in key order), or none when every key differs;
// two empty keys count as the same.
bool ScoreKeysRepeat(const QString &keyColumn, const QList<ScoreRow> &rows);
// "排序/分值：1/100；2/90；" for a key column and its rows in key order.
QString ScoreTableSummary(const QString &keyColumn, const QList<ScoreRow> &rows);
QString ScoreKeyText(const QString &keyColumn, const QVariant &key);

} // namespace zendrik
