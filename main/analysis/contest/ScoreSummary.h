#pragma once

#include <QList>
#include <QString>

namespace zendrik
{

class ContestRowStore;
class TDataModule_Data;

inline constexpr int kScoreTotalSeq = 9984;
inline constexpr int kScorePercentSeq = 9985;
inline const QString kScoreTotalName = QStringLiteral("分数汇总");
inline const QString kScorePercentName = QStringLiteral("百分制换算");

// Writes the period's two summary rows into `store` (the rows of one period): 分数汇总 with
// each team's total of score × 计分系数 over the scored rows (序号 up to 9980 with a weight)
// and their sum as weight, and 百分制换算 with the totals moved to a scale on which the teams
// average 100 and the standard total as weight. Nothing without a store, a scored row or a
// team; the team scores of 百分制换算 stay empty when the standard total is 0.
void ComputeContestScores(TDataModule_Data &data, ContestRowStore *store, const QString &group);

// The total that `teamCount` teams can earn together over the indicators of `seqs`: per
// indicator its base by 计分方法 (人工, 正比, 反比: 默认分数 × teams; 排序: the sum of its
// ScoreSet 分值; 数据: the largest 分值 × teams; else 0) times the leading number of 状态分析
// (1 when there is none).
float ComputeStandardScoreTotal(
    TDataModule_Data &data, const QString &group, const QList<int> &seqs, int teamCount);

} // namespace zendrik
