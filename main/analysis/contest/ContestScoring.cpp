/*
 * Turns the team values of competition indicators into team scores, and moves scores between
 * summary rows and saved reports. ReadIndicatorScoring() reads an indicator's 计分方法, default score,
 * tolerance and weight statement from TargetSet, and for 排序 or 数据 also its score table from
 * ScoreSet. ScoreTeamValues() applies the method to the values in place, and ScoreIndicator()
 * reports any problem. ScoreAllIndicators() does this for each indicator row of a store, writes
 * the team score columns, sets 计分系数 from the weight statement over 汇总, and puts the row. The
 * remaining functions name and filter score reports and build or parse 序号 lists.
 */
#include "analysis/contest/ContestScoring.h"

#include "analysis/contest/ContestGeneration.h"
#include "analysis/contest/ContestRowStore.h"
#include "analysis/generation/OptionalNumber.h"
#include "analysis/contest/ScoreSummary.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/NumberText.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

const QString kRank = QStringLiteral("排序");
const QString kData = QStringLiteral("数据");
const QString kProportional = QStringLiteral("正比");
const QString kInverse = QStringLiteral("反比");
const QString kTotal = QStringLiteral("汇总");

bool isMethod(const QString &method, const QString &name)
{
    return SameColumnName(method.trimmed(), name);
}

bool usesTable(const QString &method)
{
    return isMethod(method, kRank) || isMethod(method, kData);
}

void clearScores(QList<std::optional<double>> &values)
{
    for (auto &v : values)
        v.reset();
}

ScoringProblem scoreByRank(const IndicatorScoring &s, QList<std::optional<double>> &values)
{
    const int n = int(values.size());
    QList<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    // Descending; an empty value below every number; equal values keep their roster order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (!values[a])
            return false;
        return !values[b] || *values[a] > *values[b];
    });
    // Indexed by rank from 1. The spare entry n+1 lets the backward pass read score[r + 1] when r
    // = n.
    QList<double> score(n + 2, 0.0);
    QList<int> count(n + 2, 1);
    // Every rank from 1 to n needs a table entry, or the whole indicator is refused. An entry with
    // no score counts as 0.
    for (int r = 1; r <= n; ++r) {
        const auto row = std::find_if(
            s.table.cbegin(), s.table.cend(), [r](const auto &e) { return e.first == r; });
        if (row == s.table.cend())
            return ScoringProblem::IncompleteTable;
        score[r] = row->second.value_or(0.0);
    }
    const auto valueAt = [&](int r) { return values[order[r - 1]].value_or(0.0); };
    // Adjacent ranks whose values lie within the tolerance pool their scores and counts into the
    // lower rank, and pools can chain: with tolerance 0.5, values 2, 1.6 and 1.2 form one group.
    // An empty value counts as 0 in this comparison.
    if (s.tolerance) {
        for (int r = 2; r <= n; ++r) {
            if (std::abs(valueAt(r) - valueAt(r - 1)) <= *s.tolerance) {
                score[r] += score[r - 1];
                count[r] += count[r - 1];
                count[r - 1] = 0;
            }
        }
    }
    // Each rank takes its group's average, which sits at the group's last rank. Example: with
    // table 1→10, 2→8, 3→6, values 5, 5, 3 and tolerance 0, ranks 1 and 2 pool to 18/2, so the
    // scores are 9, 9 and 6.
    for (int r = n; r >= 1; --r)
        score[r] = count[r] > 0 ? score[r] / count[r] : score[r + 1];
    for (int r = 1; r <= n; ++r) {
        const int team = order[r - 1];
        // A team without a value gets the default score when one is set. Otherwise it gets the
        // score of its rank, which is at the bottom.
        values[team] = !values[team] && s.defaultScore ? s.defaultScore : score[r];
    }
    return ScoringProblem::None;
}

std::optional<double> scoreByData(const IndicatorScoring &s, std::optional<double> value)
{
    // A team without a value gets the default score, which may itself be empty.
    if (!value)
        return s.defaultScore;
    if (s.table.isEmpty())
        return std::nullopt;
    // Keys are compared with the value as it reads in text, so 0.1+0.2 meets a key of 0.3.
    const double v = FormatGeneralFloat(*value).toDouble();
    const std::pair<double, std::optional<double>> *low = nullptr, *high = nullptr;
    // The table is ascending by key, as ReadIndicatorScoring orders it. `low` ends as the last key
    // at or below v, and `high` as the first key at or above v.
    for (const auto &row : s.table) {
        if (row.first <= v)
            low = &row;
        if (row.first >= v && !high)
            high = &row;
    }
    // Outside the table both bounds fall on its nearest end, so scores are clamped rather than
    // extrapolated.
    if (!low)
        low = high;
    if (!high)
        high = low;
    if (!low->second && !high->second)
        return std::nullopt;
    // A bound with no score borrows the other bound's score.
    const double s1 = low->second.value_or(*high->second);
    const double s2 = high->second.value_or(*low->second);
    if (low->first == high->first)
        return (s1 + s2) / 2;
    // Linear interpolation: with keys 10→50 and 20→100, v = 14 gives 70, and v = 25 is clamped to
    // 100.
    return (v - low->first) * (s2 - s1) / (high->first - low->first) + s1;
}

ScoringProblem scoreByRatio(const IndicatorScoring &s, QList<std::optional<double>> &values)
{
    double sum = 0;
    for (const auto &v : values)
        sum += v.value_or(0.0);
    // An empty value counts as 0 in the sum and still counts toward the number of values.
    const double average = values.isEmpty() ? 0.0 : sum / double(values.size());
    if (std::abs(average) <= 0.1)
        return ScoringProblem::AverageNearZero;
    const bool inverse = isMethod(s.method, kInverse);
    for (auto &v : values) {
        // Inverse scoring mirrors each value about the average. Example: values 8 and 12 average
        // 10; with default 100, proportional gives 80 and 120, and inverse gives 120 and 80.
        // Without a default score, every result is empty.
        const double x = inverse ? 2 * average - v.value_or(0.0) : v.value_or(0.0);
        v = s.defaultScore ? std::optional(x / average * *s.defaultScore) : std::nullopt;
    }
    return ScoringProblem::None;
}

QString groupOf(TDataModule_Data &data, const QString &group)
{
    return group.isEmpty() ? data.session().groupId() : group;
}

// The summary row named `name` in `store`; nullptr when there is none.
ContestRow *summaryRow(ContestRowStore &store, const QString &name)
{
    const int i = store.indexOf(name);
    return i < 0 ? nullptr : &store.rows()[i];
}

} // namespace

// Scores the values in place, one entry per team. An unknown or empty method, or any problem,
// leaves every entry empty.
ScoringProblem ScoreTeamValues(
    const IndicatorScoring &scoring, QList<std::optional<double>> &values)
{
    ScoringProblem problem = ScoringProblem::None;
    if (isMethod(scoring.method, kRank))
        problem = scoreByRank(scoring, values);
    else if (isMethod(scoring.method, kData))
        for (auto &v : values)
            v = scoreByData(scoring, v);
    else if (isMethod(scoring.method, kProportional) || isMethod(scoring.method, kInverse))
        problem = scoreByRatio(scoring, values);
    else
        clearScores(values);
    if (problem != ScoringProblem::None)
        clearScores(values);
    return problem;
}

bool ReadIndicatorScoring(
    TDataModule_Data &data, const QString &group, const QString &name, IndicatorScoring &scoring)
{
    // `scoring` is reset first, so an indicator that is not found yields an empty method, which
    // ScoreTeamValues treats as unknown.
    scoring = {};
    const QString id = groupOf(data, group);
    const QString targets = GroupTableName(id, KindTargetSet);
    DbConnection connection(data.BuildConnectionString(id, GroupColumnMainDatabase, -2));
    QSqlQuery query = NewQuery(connection);
    const auto failed = [&](const QString &table) {
        notifier().error(QStringLiteral("无法读取数据表%1！").arg(table) + u'\r'
            + (connection.dialect() ? query.lastError().text() : connection.lastError()));
        return false;
    };
    // Without a dialect, the connection's own error is shown instead of the query's.
    if (!connection.dialect())
        return failed(targets);
    const QString sameName = connection.dialect()->sameName(QStringLiteral("[指标名称]"));
    if (!PrepareQuery(query,
            QStringLiteral(" Select [计分方法], [默认分数], [忽略数据差], [状态分析] From %1 Where "
                           "%2 And [统计过程] Between 101 And 189")
                .arg(targets, sameName),
            { name })
        || !query.exec())
        return failed(targets);
    // Only the first matching indicator of classes 101 to 189 is used. Finding none is not a
    // failure.
    if (!query.next())
        return true;
    scoring.method = query.value(0).toString().trimmed();
    scoring.defaultScore = OptionalNumber(query.value(1));
    scoring.tolerance = OptionalNumber(query.value(2));
    scoring.weightStatement = query.value(3).toString();
    query.finish();
    // Only 排序 and 数据 use a score table. Its key column is named after the method, rows with no key
    // are skipped, and the rows come in ascending order as scoreByData needs.
    if (!usesTable(scoring.method))
        return true;
    const QString scores = GroupTableName(id, KindScoreSet);
    const QString key = isMethod(scoring.method, kRank) ? kRank : kData;
    if (!PrepareQuery(query,
            QStringLiteral(" Select [%1], [分值] From %2 Where %3 And [%1] Is Not Null "
                           "Order By [%1]")
                .arg(key, scores, sameName),
            { name })
        || !query.exec())
        return failed(scores);
    while (query.next())
        scoring.table.append({ query.value(0).toDouble(), OptionalNumber(query.value(1)) });
    return true;
}

QString ScoreIndicator(TDataModule_Data &data, const QString &group, const QString &name,
    QList<std::optional<double>> &values)
{
    IndicatorScoring scoring;
    // On a read failure every score is cleared and no weight statement is returned.
    if (!ReadIndicatorScoring(data, group, name, scoring)) {
        clearScores(values);
        return {};
    }
    switch (ScoreTeamValues(scoring, values)) {
    case ScoringProblem::AverageNearZero:
        notifier().error(
            name + QStringLiteral("：本组数据无法以正比、反比计分，请调整数据或计分方法！"));
        break;
    case ScoringProblem::IncompleteTable:
        notifier().error(name + QStringLiteral("：计分设置不完整，请调整！"));
        break;
    case ScoringProblem::None:
        break;
    }
    // Only a recognised method returns its weight statement, so an unscored indicator gets an
    // empty 计分系数 from RunContestStatement.
    if (!usesTable(scoring.method) && !isMethod(scoring.method, kProportional)
        && !isMethod(scoring.method, kInverse))
        return {};
    return scoring.weightStatement;
}

void ScoreAllIndicators(TDataModule_Data &data, const QString &group, ContestRowStore &store)
{
    const QString id = groupOf(data, group);
    QStringList teams;
    // Without shift teams nothing is scored.
    if (GetShiftTeams(data, teams, id) <= 0)
        return;
    for (ContestRow &row : store.rows()) {
        // Rows with 序号 above 9980 are skipped, such as saved reports (9995).
        if (row.seq > 9980)
            continue;
        QList<std::optional<double>> values;
        for (const QString &team : teams)
            values << row.value(team);
        const QString statement = ScoreIndicator(data, id, row.name, values);
        for (int i = 0; i < int(teams.size()); ++i)
            row.setValue(teams[i] + kTeamScoreSuffix, values[i]);
        // The weight statement runs over the row's own period with 汇总 as its column. The row is
        // then put with its score columns; in a cached store that only marks it pending.
        row.weight = RunContestStatement(data, id, statement, kTotal, row.start, row.end);
        store.put(row, true);
    }
}

// The four-hour shift lets a start as early as 20:00 on the day before the 1st count as the 1st.
// The length must be from 25 days up to, but not including, 50 days; for example, 31 days gives
// floor(31/25) = 1.
bool IsWholeMonth(const QDateTime &start, const QDateTime &end)
{
    const qint64 fourHours = 4 * 3600;
    return start.addSecs(fourHours).date().day() == 1 && end.addSecs(fourHours).date().day() == 1
        && std::floor(double(start.secsTo(end)) / (25.0 * 86400)) == 1;
}

QString DefaultScoreReportName(
    const QDateTime &start, const QDateTime &end, const QString &description)
{
    QString text;
    if (IsWholeMonth(start, end)) {
        // A whole month is named by the start's year and month alone. Otherwise both bounds are
        // shown with times, and the end's year appears only when it differs from the start's.
        text = start.toString(QStringLiteral("yyyy年MM月"));
    } else {
        text = start.toString(QStringLiteral("yyyy年MM月dd日hh:mm至"))
            + end.toString(start.date().year() == end.date().year()
                    ? QStringLiteral("MM月dd日hh:mm")
                    : QStringLiteral("yyyy年MM月dd日hh:mm"));
    }
    return text + description + QStringLiteral("指标计分报表");
}

QStringList ScoreReportFilterParts(const QString &text, const QString &description)
{
    // The description comes first when the text contains it. The text is then cut after 年 or 月 or
    // before a blank, up to three parts in all. Example: 甲年乙月 丙 with no description gives 甲年, 乙月
    // and 丙.
    QString s = text.trimmed();
    QStringList parts;
    if (!description.isEmpty() && s.contains(description))
        parts << description;
    while (!s.isEmpty() && parts.size() < 3) {
        qsizetype cut = s.size();
        for (const QChar mark : { u'年', u'月' }) {
            const qsizetype at = s.indexOf(mark);
            if (at >= 0)
                cut = std::min(cut, at + 1);
        }
        const qsizetype blank = s.indexOf(u' ');
        if (blank >= 0)
            cut = std::min(cut, blank);
        const QString part = s.left(cut).trimmed();
        s = s.mid(cut).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts;
}

void SummaryRowsFromReport(
    const ContestRow &report, ContestRowStore &store, const QStringList &teams)
{
    // In the report, team totals sit in the team columns and 汇总, and percentages sit in the team
    // score columns and 计分系数. Each summary row is updated and put only when the store has it.
    if (ContestRow *total = summaryRow(store, kScoreTotalName)) {
        for (const QString &team : teams)
            total->setValue(team + kTeamScoreSuffix, report.value(team));
        total->weight = report.value(kTotal);
        store.put(*total, true);
    }
    if (ContestRow *percent = summaryRow(store, kScorePercentName)) {
        for (const QString &team : teams)
            percent->setValue(team + kTeamScoreSuffix, report.value(team + kTeamScoreSuffix));
        percent->weight = report.weight;
        store.put(*percent, true);
    }
}

void ReportFromSummaryRows(ContestRowStore &store, const QStringList &teams, ContestRow &report)
{
    // The reverse of SummaryRowsFromReport. `report` is only filled here, not put.
    if (const ContestRow *total = summaryRow(store, kScoreTotalName)) {
        for (const QString &team : teams)
            report.setValue(team, total->value(team + kTeamScoreSuffix));
        report.setValue(kTotal, total->weight);
    }
    if (const ContestRow *percent = summaryRow(store, kScorePercentName)) {
        for (const QString &team : teams)
            report.setValue(team + kTeamScoreSuffix, percent->value(team + kTeamScoreSuffix));
        report.weight = percent->weight;
    }
}

QString ContestSeqList(const ContestRowStore *store, bool withSummary)
{
    QStringList list;
    if (store)
        for (const ContestRow &row : store->rows())
            if (row.seq <= 9980)
                list << QString::number(row.seq);
    if (withSummary)
        list << QString::number(kScoreTotalSeq) << QString::number(kScorePercentSeq);
    // An empty list becomes NULL, so an In (...) clause built from it stays valid SQL and matches
    // no row.
    return list.isEmpty() ? QStringLiteral("NULL") : list.join(u',');
}

QList<int> ParseSeqList(const QString &list)
{
    QList<int> seqs;
    // Parts that do not read as integers are dropped.
    for (const QString &part : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (ok)
            seqs << v;
    }
    return seqs;
}

} // namespace zendrik
