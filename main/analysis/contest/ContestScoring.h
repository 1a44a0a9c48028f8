#pragma once

#include "analysis/contest/ContestRowStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace zendrik
{

class TDataModule_Data;

// How one competition indicator turns its team values into scores.
struct IndicatorScoring {
    QString method; // 计分方法: 人工, 排序, 数据, 正比, 反比
    std::optional<double> defaultScore; // 默认分数
    std::optional<double> tolerance; // 忽略数据差: neighbours this close share their ranks
    QString weightStatement; // 状态分析: the statement of 计分系数
    // The ScoreSet rows: the key named like the method (rank or value) and 分值, by key.
    QList<std::pair<double, std::optional<double>>> table;
};

enum class ScoringProblem { None, AverageNearZero, IncompleteTable };

// Replaces the team values (roster order) by their scores. A method that scores nothing, and
// every problem, leave all scores empty.
ScoringProblem ScoreTeamValues(
    const IndicatorScoring &scoring, QList<std::optional<double>> &values);

// The scoring of the group's competition indicator `name`; an indicator without a row scores
// nothing. False, with a message, when the tables cannot be read.
bool ReadIndicatorScoring(
    TDataModule_Data &data, const QString &group, const QString &name, IndicatorScoring &scoring);

// Scores the team values of indicator `name` in place, saying what keeps it from scoring;
// returns the weight statement, empty for a method that scores nothing.
QString ScoreIndicator(TDataModule_Data &data, const QString &group, const QString &name,
    QList<std::optional<double>> &values);

// Every indicator row of `store`: team scores and 计分系数 from its weight statement over 汇总.
void ScoreAllIndicators(TDataModule_Data &data, const QString &group, ContestRowStore &store);

// A period from the first of a month to the first of the next (4 hours either way).
bool IsWholeMonth(const QDateTime &start, const QDateTime &end);
// 2024年03月 for a whole month, else 2024年03月01日08:00至03月02日08:00; then the group
// description and "指标计分报表".
QString DefaultScoreReportName(
    const QDateTime &start, const QDateTime &end, const QString &description);
// Up to three parts of a typed report filter: the group description when the text holds it,
// then pieces ending after "年", after "月" or before a blank.
QStringList ScoreReportFilterParts(const QString &text, const QString &description);

// The summary rows (分数汇总, 百分制换算) of `store` from a saved report row, and the other way;
// a summary row that is missing is skipped.
void SummaryRowsFromReport(
    const ContestRow &report, ContestRowStore &store, const QStringList &teams);
void ReportFromSummaryRows(ContestRowStore &store, const QStringList &teams, ContestRow &report);

// The comma list of 序号 ≤ 9980 in `store` order, with 9984 and 9985 when `withSummary`; "NULL"
// when empty.
QString ContestSeqList(const ContestRowStore *store, bool withSummary);
// The numbers of such a list; "NULL" and words that are no number give none.
QList<int> ParseSeqList(const QString &list);

} // namespace zendrik
