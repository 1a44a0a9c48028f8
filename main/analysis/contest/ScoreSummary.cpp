/*
 * Builds the two summary rows of one period's ContestRowStore: each team's weighted score total
 * (分数汇总) and those totals converted to a 100-point average (百分制换算). ComputeContestScores sums
 * score × weight over the scored rows, writes the totals, then asks ComputeStandardScoreTotal for
 * the total the same 序号 can earn, read from TargetSet and ScoreSet. Both summary rows take their
 * period from the first scored row.
 */
#include "analysis/contest/ScoreSummary.h"

#include "analysis/contest/ContestRowStore.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace zendrik
{

namespace
{

bool isScored(const ContestRow &row)
{
    // Summary rows (9984, 9985) lie above 9980, so they never count toward themselves.
    return row.seq <= 9980 && row.weight.has_value();
}

void writeSummary(ContestRowStore &store, const QString &name, int seq, const ContestRow &period,
    const QStringList &teams, const QList<std::optional<double>> &scores, double weight)
{
    // The row is found by name or appended, so a second run overwrites the earlier summary rows.
    ContestRow &row = store.rows()[store.locateOrAppend(name)];
    row.start = period.start;
    row.end = period.end;
    row.seq = seq;
    row.name = name;
    for (int i = 0; i < int(teams.size()); ++i)
        row.setValue(teams[i] + kTeamScoreSuffix, scores[i]);
    row.weight = weight;
    store.put(row, true);
}

} // namespace

void ComputeContestScores(TDataModule_Data &data, ContestRowStore *store, const QString &group)
{
    if (!store)
        return;
    // An empty group means the session's group.
    const QString id = group.isEmpty() ? data.session().groupId() : group;
    QStringList teams;
    const int n = GetShiftTeams(data, teams, id);
    if (n <= 0)
        return;

    const QList<ContestRow> &rows = store->rows();
    const auto first = std::find_if(rows.cbegin(), rows.cend(), isScored);
    if (first == rows.cend())
        return;
    const ContestRow period = *first;

    // Totals are kept in float; a missing team score counts as 0.
    QList<float> totals(n, 0.0f);
    QList<int> seqs;
    for (const ContestRow &row : rows) {
        if (!isScored(row))
            continue;
        seqs << row.seq;
        for (int i = 0; i < n; ++i)
            totals[i] = float(double(totals[i])
                + row.value(teams[i] + kTeamScoreSuffix).value_or(0.0) * *row.weight);
    }
    float sum = 0;
    for (float t : totals)
        sum += t;
    QList<std::optional<double>> scores;
    for (float t : totals)
        scores << double(t);
    writeSummary(*store, kScoreTotalName, kScoreTotalSeq, period, teams, scores, sum);

    const float standard = ComputeStandardScoreTotal(data, id, seqs, n);
    QList<std::optional<double>> percent(n);
    // Each total gets an equal share of (standard − sum) so the totals add up to standard, then is
    // scaled by n × 100 / standard so they average 100: two teams, standard 200, totals 80 and 100
    // give 90 and 110.
    if (standard != 0) {
        for (int i = 0; i < n; ++i)
            percent[i] = double(
                (totals[i] + (standard - sum) / float(n)) * (float(n) * 100.0f / standard));
    }
    writeSummary(*store, kScorePercentName, kScorePercentSeq, period, teams, percent, standard);
}

float ComputeStandardScoreTotal(
    TDataModule_Data &data, const QString &group, const QList<int> &seqs, int teamCount)
{
    // No indicators means no query and a total of 0.
    if (seqs.isEmpty())
        return 0;
    const QString id = group.isEmpty() ? data.session().groupId() : group;
    QStringList list;
    // The 序号 are integers, spliced into the In list as text.
    for (int s : seqs)
        list << QString::number(s);
    DbConnection connection(data.BuildConnectionString(id, GroupColumnMainDatabase, -2));
    QSqlQuery query = NewQuery(connection);
    if (!connection.dialect()
        || !PrepareQuery(query,
            QStringLiteral(" Select [指标名称], [计分方法], [默认分数], [状态分析] From %1 Where "
                           "[序号] In (%2)")
                .arg(GroupTableName(id, KindTargetSet), list.join(u',')),
            {})
        || !query.exec()) {
        // A read failure reports and returns 0, which leaves the 百分制换算 team scores empty.
        notifier().error(QStringLiteral("无法读取数据表%1！").arg(GroupTableName(id, KindTargetSet))
            + u'\r' + query.lastError().text());
        return 0;
    }
    const QString scoreSql = QStringLiteral(" Select [分值] From %1 Where %2")
                                 .arg(GroupTableName(id, KindScoreSet),
                                     connection.dialect()->sameName(QStringLiteral("[指标名称]")));
    float total = 0;
    while (query.next()) {
        const QString method = query.value(1).toString();
        const float byDefault
            = float(VariantToNumber(query.value(2)).toDouble()) * float(teamCount);
        float base = 0;
        if (SameColumnName(method, QStringLiteral("人工"))
            || SameColumnName(method, QStringLiteral("正比"))
            || SameColumnName(method, QStringLiteral("反比"))) {
            base = byDefault;
        } else if (SameColumnName(method, QStringLiteral("排序"))
            || SameColumnName(method, QStringLiteral("数据"))) {
            QSqlQuery scores = NewQuery(connection);
            float sum = 0;
            float largest = 0;
            bool any = false;
            // A ScoreSet query that fails or returns nothing leaves both sum and largest at 0 for
            // this indicator.
            if (PrepareQuery(scores, scoreSql, { query.value(0).toString() }) && scores.exec()) {
                while (scores.next()) {
                    const float v = float(scores.value(0).toDouble());
                    sum += v;
                    // largest starts from the first value, so an all-negative table still yields
                    // its true maximum.
                    largest = any ? std::max(largest, v) : v;
                    any = true;
                }
            }
            base
                = SameColumnName(method, QStringLiteral("排序")) ? sum : largest * float(teamCount);
        }
        // The base is multiplied by the leading number of 状态分析, 1 when there is none: a base of 24
        // with a leading 2 adds 48.
        total += base * float(LeadingNumber(query.value(3).toString(), 1));
    }
    return total;
}

} // namespace zendrik
