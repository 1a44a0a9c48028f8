#pragma once

#include "analysis/generation/HistoryStatistics.h"
#include "common/ztaccess/Unit_ZTapi.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zendrik
{

class ContestRowStore;
class ProgressSink;
class TDataModule_Data;

// A competition indicator: the TargetSet columns that its computation reads.
struct ContestDefinition {
    int seq = 0; // 序号
    bool selected = false; // 主要参数: taken into this run
    int statClass = 0; // 统计过程
    QString name; // 指标名称
    QString unit; // 单位
    StatisticDefinition statistic; // 指标计算, 统计方法, 统计参数, limits and condition
};

// The group's TargetSet rows of classes 101 to 199 in 序号 order; false, with a message, when
// the table cannot be read.
bool LoadContestDefinitions(
    TDataModule_Data &data, const QString &group, QList<ContestDefinition> &definitions);

struct ContestRunOptions {
    QString group; // empty: the current group
    int interval0 = 60; // class-0 sampling and classes 103 to 189
    QDateTime start;
    QDateTime end;
    int interval102 = 10; // classes 101 and 102
    bool keep0 = true; // sample only missing Assist stretches
    bool keep102 = true; // keep the period's class-102 rows
    bool keep106To189 = true; // keep the period's rows of classes 106 to 189
};

// Computes the selected competition indicators of the period into the group's Contest table:
// one value per shift team and 汇总. An existing row changed by hand is recomputed only after
// the overwrite question is answered Yes (the unattended notifier keeps it); an indicator kept
// is deselected in `definitions`, the run's only record of the selection: TargetSet is never
// changed. True when it went through every class (not stopped, cancelled or failed).
bool GenerateContestData(TDataModule_Data &data, QList<ContestDefinition> &definitions,
    const ContestRunOptions &options, ProgressSink &progress);

// One class of the selected definitions into `store`; false when stopped or the roster is
// refused.
bool GenerateContestClass(TDataModule_Data &data, const QString &group, int statClass,
    const QList<ContestDefinition> &definitions, ContestRowStore &store, ZTHandle handle,
    const QDateTime &start, const QDateTime &end, int interval, ProgressSink &progress);

// The roster's teams in 序号 order and "汇总" last; empty after the roster check has shown its
// message.
QStringList ContestTeamList(TDataModule_Data &data, const QString &group);

using TeamValues = QList<std::optional<double>>;

// Class 102: the history statistic counted per shift team on duty at each sample, and over all
// teams for 汇总 (the last entry of `teams`).
bool ComputeContestHistoryStatistic(TDataModule_Data &data, const QString &group,
    const StatisticDefinition &definition, ZTHandle handle, const QDateTime &start,
    const QDateTime &end, int interval, const QStringList &teams, TeamValues &values);

// Class 106: the statement over Assist once per team, :Team the team's position (the column
// Team itself for 汇总). False after showing a failed statement.
bool ComputeContestAssistStatement(TDataModule_Data &data, const QString &group,
    const QString &statement, const QString &method, std::optional<double> divisor,
    const QDateTime &start, const QDateTime &end, int interval, const QStringList &teams,
    TeamValues &values);

// Classes 101 and 107 to 189: RunContestStatement for every team column.
bool ComputeContestStatement(TDataModule_Data &data, const QString &group, const QString &statement,
    std::optional<double> divisor, const QDateTime &start, const QDateTime &end,
    const QStringList &teams, TeamValues &values);

// The statement for column `column` of the period; [X] is indicator X's value in that column,
// [C@X] its value in column C. Empty for an empty statement, and after showing a failure.
std::optional<double> RunContestStatement(TDataModule_Data &data, const QString &group,
    const QString &statement, const QString &column, const QDateTime &start, const QDateTime &end);

// The bracketed Contest columns: ID, 开始时间, 结束时间, 序号, 指标名称, 单位, the teams, 汇总,
// the teams' score columns, 计分系数, 备注.
QString GetContestFieldList(TDataModule_Data &data, const QString &group);
// Adds the teams' missing columns; true when one was added.
bool EnsureContestFields(TDataModule_Data &data, const QString &group);

} // namespace zendrik
