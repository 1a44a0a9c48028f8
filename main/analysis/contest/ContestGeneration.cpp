/*
 * Computes per-team values of contest indicators, which are TargetSet rows with 统计过程 101 to 199,
 * and stores them as contest rows. GenerateContestData wraps the run in a WorkProgress.
 * generateContestData opens SIS, runs the class-0 assist sampling, adds team columns, loads the
 * stored rows of the window and deselects the definitions whose rows are kept. It then calls
 * GenerateContestClass for each class from 101 to 189 that has a selected definition. That call
 * dispatches by class to one of the Compute functions and writes one row per definition through
 * the store. Every team list ends with 汇总, so value lists are one longer than the shift teams, and
 * the run changes the selected flags of the caller's definitions.
 */
#include "analysis/contest/ContestGeneration.h"

#include "analysis/contest/ContestRowStore.h"
#include "analysis/generation/BaseSampling.h"
#include "analysis/generation/OptionalNumber.h"
#include "analysis/generation/StatisticMethod.h"
#include "analysis/generation/WorkProgress.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/db/UserStatements.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/NumberText.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupTables.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace zendrik
{

namespace
{

// The entry that follows the shift teams in every team list and stands for the whole group.
const QString kTotal = QStringLiteral("汇总");

// An empty group means the session's own group.
QString groupOf(TDataModule_Data &data, const QString &group)
{
    return group.isEmpty() ? data.session().groupId() : group;
}

// First column of the first row; empty for no row, NULL or a value that is no number.
std::optional<double> firstValue(QSqlQuery &query)
{
    if (!query.next())
        return std::nullopt;
    return OptionalNumber(query.value(0));
}

// True when a stored row of the class is kept rather than recomputed: 102 and 106 to 189 follow
// the options, and every other class is always kept.
bool keptClass(int statClass, const ContestRunOptions &options)
{
    if (statClass == 102)
        return options.keep102;
    if (statClass >= 106 && statClass <= 189)
        return options.keep106To189;
    return true;
}

// The text between each "[" and the next "]", each distinct item once (ASCII letters without
// case), in order.
QStringList bracketedItems(const QString &statement)
{
    QStringList items;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = statement.indexOf(u'[', from);
        if (open < 0)
            break;
        const qsizetype close = statement.indexOf(u']', open + 1);
        // An unclosed "[" ends the scan, and its text is no item.
        if (close < 0)
            break;
        const QString item = statement.mid(open + 1, close - open - 1);
        bool seen = false;
        for (const QString &i : items)
            seen = seen || SameColumnName(i, item);
        if (!seen)
            items << item;
        from = close + 1;
    }
    return items;
}

} // namespace

bool LoadContestDefinitions(
    TDataModule_Data &data, const QString &group, QList<ContestDefinition> &definitions)
{
    // Cleared first, so a failed read leaves no definitions.
    definitions.clear();
    const QString id = groupOf(data, group);
    const QString table = GroupTableName(id, KindTargetSet);
    DbConnection connection(data.BuildConnectionString(id, GroupColumnMainDatabase, -2));
    QSqlQuery query = NewQuery(connection);
    if (table.isEmpty()
        || !PrepareQuery(query,
            QStringLiteral(
                " Select [序号],[主要参数],[统计过程],[指标名称],[单位],%1 From %2 Where "
                "[统计过程] Between 101 And 199 Order By [序号]")
                .arg(StatisticDefinitionColumns(), table),
            {})
        || !query.exec()) {
        notifier().error(
            QStringLiteral("无法读取数据表%1！").arg(table) + u'\r' + query.lastError().text());
        return false;
    }
    while (query.next()) {
        ContestDefinition d;
        d.seq = query.value(0).toInt();
        d.selected = query.value(1).toBool();
        d.statClass = query.value(2).toInt();
        d.name = query.value(3).toString();
        d.unit = query.value(4).toString();
        // The statistic fields start at column 5, where StatisticDefinitionColumns begins in the
        // select list, so the two must stay in step.
        d.statistic = ReadStatisticDefinition(query, 5);
        definitions << d;
    }
    return true;
}

QStringList ContestTeamList(TDataModule_Data &data, const QString &group)
{
    QStringList teams;
    // A failed roster read yields an empty list, which callers take as a refusal. Otherwise 汇总 is
    // appended, so a group with no shift teams still gets a one-entry list.
    if (GetShiftTeams(data, teams, groupOf(data, group)) < 0)
        return {};
    teams << kTotal;
    return teams;
}

QString GetContestFieldList(TDataModule_Data &data, const QString &group)
{
    QStringList teams;
    GetShiftTeams(data, teams, groupOf(data, group));
    QStringList names
        = { QStringLiteral("ID"), QStringLiteral("开始时间"), QStringLiteral("结束时间"),
              QStringLiteral("序号"), QStringLiteral("指标名称"), QStringLiteral("单位") };
    names << teams << kTotal;
    // Score columns follow for the shift teams only; 汇总 has none.
    for (const QString &team : teams)
        names << team + kTeamScoreSuffix;
    names << QStringLiteral("计分系数") << QStringLiteral("备注");
    QStringList quoted;
    for (const QString &name : names)
        quoted << QuoteName(name);
    return quoted.join(u',');
}

bool EnsureContestFields(TDataModule_Data &data, const QString &group)
{
    const QString id = groupOf(data, group);
    QStringList teams;
    QStringList before;
    if (GetShiftTeams(data, teams, id) < 0 || !GetTableFieldNames(data, id, KindContest, before))
        return false;
    for (const QString &team : teams)
        AddTeamColumns(data, id, team);
    QStringList after;
    GetTableFieldNames(data, id, KindContest, after);
    // True only when the table gained columns. The results of AddTeamColumns are not checked, and
    // a failed second read counts as nothing added.
    return after.size() > before.size();
}

bool ComputeContestHistoryStatistic(TDataModule_Data &data, const QString &group,
    const StatisticDefinition &definition, ZTHandle handle, const QDateTime &start,
    const QDateTime &end, int interval, const QStringList &teams, TeamValues &values)
{
    // Sized before any check, so on every false return the caller still holds one default value
    // per entry.
    values = TeamValues(teams.size());
    StatisticSampler sampler;
    if (const QString problem = sampler.prepare(definition, interval); !problem.isEmpty()) {
        ReportHistoryStatisticProblem(definition.formula, problem);
        return false;
    }
    if (teams.isEmpty())
        return false;
    // The walk ends where HistoryStatisticEnd puts it, given `end` and the sampler's largest
    // shift. A window that then ends at or before start gives no result.
    const QDateTime last = HistoryStatisticEnd(data, end, sampler.largestShift());
    if (last <= start)
        return false;
    ShiftRoster roster;
    if (!roster.load(data, groupOf(data, group)))
        return false;

    const int teamCount = int(teams.size()) - 1; // 汇总 is counted from the teams
    // One counter per entry; the last one, for 汇总, gets no samples directly.
    std::vector<StatisticCounts> counts(size_t(teams.size()), sampler.newCounts());
    bool lookupFailed = false;
    bool haveShift = false;
    int shiftEnd = 0;
    int teamIndex = -1;
    QString problem;
    bool requestFailed = false;
    const bool ok = sampler.walk(
        handle, ZTEncodeDateTime(start), ZTEncodeDateTime(last),
        [&](int t, double v) {
            // The roster is asked only when a sample reaches the end of the cached shift, so all
            // samples of one shift reuse its team index.
            if (!haveShift || t >= shiftEnd) {
                ShiftAt shift;
                if (!roster.shiftAt(ZTDecodeDateTime(t), shift)) {
                    lookupFailed = true;
                    return false;
                }
                haveShift = true;
                shiftEnd = ZTEncodeDateTime(shift.endTime);
                teamIndex = -1;
                // A shift whose team is not in the list leaves teamIndex at -1. Its samples then
                // count for no team, and so not for 汇总 either.
                for (int i = 0; i < teamCount; ++i)
                    if (SameColumnName(teams[i], shift.team))
                        teamIndex = i;
            }
            if (teamIndex >= 0)
                sampler.count(counts[size_t(teamIndex)], v);
            return true;
        },
        problem, requestFailed);
    // A failed roster lookup stops the walk through the callback's false return and is not
    // reported here.
    if (lookupFailed)
        return false;
    if (!ok) {
        ReportHistoryStatisticProblem(definition.formula, problem);
        return false;
    }
    // 汇总 is merged from the team counts, so it is the statistic over all counted samples, not a
    // mean of the team results.
    StatisticCounts &total = counts[size_t(teamCount)];
    for (int i = 0; i < teamCount; ++i)
        sampler.merge(total, counts[size_t(i)]);
    for (int i = 0; i < int(teams.size()); ++i)
        values[i] = sampler.result(counts[size_t(i)]);
    return true;
}

bool ComputeContestAssistStatement(TDataModule_Data &data, const QString &group,
    const QString &statement, const QString &method, std::optional<double> divisor,
    const QDateTime &start, const QDateTime &end, int interval, const QStringList &teams,
    TeamValues &values)
{
    values = TeamValues(teams.size());
    const QString id = groupOf(data, group);
    const bool perSample = MethodCountsPerSample(StatisticMethodIndex(method));
    const QString table = GroupTableBareName(id, KindAssist);
    // With no assist table the connection gets an empty string, and the open test below then fails
    // with the statement in the message.
    DbConnection connection(table.isEmpty()
            ? QString()
            : data.BuildConnectionString(id, GroupColumnAssistDatabase, -1));
    const auto failed = [&](const QString &sql, const QString &why = {}) {
        // A statement cut short by the end of the work is no mistake in it.
        if (!DbWorkEnded())
            notifier().error(QStringLiteral("SQL语句错误！") + u'\r'
                + (why.isEmpty() ? sql : why + u'\r' + sql));
        return false;
    };
    if (table.isEmpty() || !connection.open())
        return failed(statement);
    const Dialect &dialect = *connection.dialect();
    // The placeholders shared by all entries are filled once; only Team differs per entry.
    QStringList v(kSqlPlaceholderCount);
    v[AssistTable] = table;
    v[DateTimeField] = QStringLiteral("tm_tag");
    v[TeamField] = QStringLiteral("Team");
    v[StartTime] = dialect.dateLiteral(start);
    v[EndTime] = dialect.dateLiteral(end);
    v[Interval0] = QString::number(interval);
    const QString text = ApplySQLPlaceholders(statement, v, dialect.engine());

    for (int i = 0; i < int(teams.size()); ++i) {
        QStringList t(kSqlPlaceholderCount);
        // Shift teams get their index (0, 1, ...). The last entry, 汇总, gets the column name Team
        // itself, so a comparison of the Team column with this placeholder holds for every row
        // with a team.
        t[Team] = i == int(teams.size()) - 1 ? QStringLiteral("Team") : QString::number(i);
        const QString sql = ApplySQLPlaceholders(text, t, dialect.engine());
        QSqlQuery query = NewQuery(connection);
        // A placeholder left in the text would be read as NULL: such a statement fails.
        if (!RunUserStatement(query, sql))
            return failed(sql, UserStatementFailure(query));
        std::optional<double> value = firstValue(query);
        // Per-sample methods are scaled by the interval: a value of 10 at interval 60 becomes 600.
        if (value && perSample)
            *value *= interval;
        // A value is stored only after its statement succeeds. The first failing entry returns
        // false and leaves the earlier entries filled.
        values[i] = ApplyDivisor(value, divisor);
    }
    return true;
}

std::optional<double> RunContestStatement(TDataModule_Data &data, const QString &group,
    const QString &statement, const QString &column, const QDateTime &start, const QDateTime &end)
{
    const QString trimmed = statement.trimmed();
    // A blank statement gives no value without touching the database.
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString id = groupOf(data, group);
    const QString table = GroupTableName(id, KindContest);
    DbConnection connection(
        table.isEmpty() ? QString() : data.BuildConnectionString(id, GroupColumnMainDatabase, -1));
    const auto failed = [&](const QString &sql, const QString &why = {}) {
        if (!DbWorkEnded())
            notifier().error(QStringLiteral("运算语句错误！") + u'\r'
                + (why.isEmpty() ? sql : why + u'\r' + sql));
        return std::nullopt;
    };
    if (table.isEmpty() || !connection.open())
        return failed(trimmed);
    const Dialect &dialect = *connection.dialect();

    QStringList v(kSqlPlaceholderCount);
    v[StartTime] = dialect.dateLiteral(start);
    v[EndTime] = dialect.dateLiteral(end);
    // The window length in days: 12 hours give 0.5.
    v[TotallTime] = FormatGeneralFloat(double(start.secsTo(end)) / 86400.0);
    v[StartTField] = QStringLiteral("开始时间");
    v[EndTField] = QStringLiteral("结束时间");
    v[ContestTable] = GroupTableBareName(id, KindContest);
    const QString text = ApplySQLPlaceholders(trimmed, v, dialect.engine());

    // The statement becomes the select list over one derived table per bracketed item,
    // cross-joined as " Select <text> From (...) as mT0, (...) as mT1". With no items it runs as a
    // bare Select.
    QStringList lines = { QStringLiteral(" Select ") + text };
    SqlParams params;
    const QStringList items = bracketedItems(trimmed);
    for (int i = 0; i < int(items.size()); ++i) {
        const QString &item = items[i];
        const qsizetype at = item.indexOf(u'@');
        // An item "A@B" reads indicator B from column A. A plain item reads the indicator of its
        // own name from the entry's column passed as `column`.
        const QString source = at < 0 ? column : item.left(at);
        const QString indicator = at < 0 ? item : item.mid(at + 1);
        // Each item names a column of the query: it must be one the engine can quote.
        if (!SqlNameProblem(item).isEmpty() || !SqlNameProblem(source).isEmpty())
            return failed(text);
        lines << (i == 0 ? QStringLiteral(" From ") : QStringLiteral(","));
        lines << QStringLiteral("( Select %1 As %2")
                     .arg(dialect.quoteIdentifier(source), dialect.quoteIdentifier(item));
        lines << QStringLiteral(" From ") + table;
        lines << QStringLiteral(" Where (%1)").arg(dialect.sameName(QStringLiteral("[指标名称]")));
        // Only a row of exactly this window matches. If any item has no such row, the cross join
        // is empty and no value results.
        lines << QStringLiteral(" and ([开始时间] = ?)");
        lines << QStringLiteral(" and ([结束时间] = ?))");
        lines << QStringLiteral("as mT%1").arg(i);
        // Three parameters per item, in the order of its placeholders: the indicator name, then
        // start and end.
        params << indicator << dialect.dateValue(start) << dialect.dateValue(end);
    }
    const QString sql = lines.join(u'\n');
    QSqlQuery query = NewQuery(connection);
    if (!RunUserStatement(query, sql, params))
        return failed(text, UserStatementFailure(query));
    // When several rows match, only the first column of the first row counts.
    return firstValue(query);
}

bool ComputeContestStatement(TDataModule_Data &data, const QString &group, const QString &statement,
    std::optional<double> divisor, const QDateTime &start, const QDateTime &end,
    const QStringList &teams, TeamValues &values)
{
    values = TeamValues(teams.size());
    // Each entry, 汇总 included, is queried with its own name as the source column. A failing
    // statement is reported by RunContestStatement, and this call still returns true.
    for (int i = 0; i < int(teams.size()); ++i)
        values[i] = ApplyDivisor(
            RunContestStatement(data, group, statement, teams[i], start, end), divisor);
    return true;
}

bool GenerateContestClass(TDataModule_Data &data, const QString &group, int statClass,
    const QList<ContestDefinition> &definitions, ContestRowStore &store, ZTHandle handle,
    const QDateTime &start, const QDateTime &end, int interval, ProgressSink &progress)
{
    // Pending events are handled, and a stop is honoured, before any work.
    progress.pump();
    if (progress.stopRequested())
        return false;
    StatementStopScope stop(StopButtonOf(progress));
    const QString id = groupOf(data, group);
    // A roster that is refused has said so; the run stops there.
    const QStringList teams = ContestTeamList(data, id);
    if (teams.isEmpty())
        return false;
    for (const ContestDefinition &d : definitions) {
        if (!d.selected || d.statClass != statClass)
            continue;
        const StatisticDefinition &s = d.statistic;
        TeamValues values;
        bool computed = false;
        // Class 101 passes an empty statement, so each entry's statement yields no value. Classes
        // 103 to 105 compute nothing and write no row, yet they still step the progress.
        if (statClass == 101)
            computed = ComputeContestStatement(
                data, id, QString(), s.divisor, start, end, teams, values);
        else if (statClass == 102)
            computed = ComputeContestHistoryStatistic(
                data, id, s, handle, start, end, interval, teams, values);
        else if (statClass == 106)
            computed = ComputeContestAssistStatement(
                data, id, s.formula, s.method, s.divisor, start, end, interval, teams, values);
        else if (statClass >= 107 && statClass <= 189)
            computed = ComputeContestStatement(
                data, id, s.formula, s.divisor, start, end, teams, values);
        if (computed) {
            // The row is found by indicator name and appended when new; its fields and each
            // entry's value are then stored through put.
            ContestRow &row = store.rows()[store.locateOrAppend(d.name)];
            row.start = start;
            row.end = end;
            row.seq = d.seq;
            row.name = d.name;
            row.unit = d.unit;
            for (int i = 0; i < int(teams.size()); ++i)
                row.setValue(teams[i], values[i]);
            store.put(row);
        }
        // The progress advances once per selected definition of the class, whether it was computed
        // or not.
        progress.pump();
        progress.stepIt();
        if (progress.stopRequested())
            return false;
    }
    return true;
}

namespace
{

bool generateContestData(TDataModule_Data &data, QList<ContestDefinition> &definitions,
    const ContestRunOptions &options, ProgressSink &progress)
{
    const QString group = groupOf(data, options.group);
    // SIS is opened up front for the class-0 sampling and for the history walks of class 102.
    SISConnection sis;
    if (!sis.open(data.session().unattended()))
        return false;

    progress.setLabel(QStringLiteral("正在处理第 0 类统计..."));
    const AssistSamplingResult sampled = GenerateAssistData(data, group, options.keep0,
        options.interval0, options.start, options.end, sis.handle(), progress);
    progress.pump();
    // Nothing is computed from a stretch whose samples were not stored (the sampling said so).
    if (sampled.stopped || sampled.endsRun || progress.stopRequested())
        return false;

    // Its answer, whether columns were added, is not needed here.
    EnsureContestFields(data, group);
    QList<int> seqs;
    // Stored rows of the window are loaded only for selected definitions numbered up to 9980.
    for (const ContestDefinition &d : definitions)
        if (d.selected && d.seq <= 9980)
            seqs << d.seq;
    ContestRowStore store;
    if (!store.load(data, group, seqs, options.start, options.end))
        return false;
    progress.pump();

    // For each stored row, the first definition with its number decides whether it is kept, and a
    // kept row drops its definition from this run.
    for (const ContestRow &row : store.rows()) {
        for (ContestDefinition &d : definitions) {
            if (d.seq != row.seq)
                continue;
            bool keep = keptClass(d.statClass, options);
            // A row with a remark is asked about only when its class would be recomputed: Yes
            // recomputes it, No keeps it, and Cancel ends the run with false.
            if (!keep && !row.remark.isEmpty()) {
                const MsgAnswer answer
                    = notifier().ask(QStringLiteral("指标：") + d.statistic.formula
                            + QStringLiteral(" 已存在并修改过，要重新查询计算吗？") + u'\r'
                            + QStringLiteral(
                                "如重新查询计算，将覆盖原有数据，原修改过的数据将不复存在！"),
                        MsgIcon::Warning, MsgButtons::YesNoCancel, MsgAnswer::No);
                if (answer == MsgAnswer::Cancel)
                    return false;
                keep = answer != MsgAnswer::Yes;
            }
            // The selection is this run's input only: TargetSet is never written here.
            if (keep)
                d.selected = false;
            break;
        }
    }

    int selected = 0;
    for (const ContestDefinition &d : definitions)
        selected += d.selected ? 1 : 0;
    // A run with nothing left to compute counts as a success.
    if (selected == 0)
        return true;
    progress.setPosition(0);
    // The step is an integer: a maximum of 100 over 3 selected definitions gives 33 each.
    progress.setStep(progress.maximum() / selected);

    for (int c = 101; c <= 189; ++c) {
        bool any = false;
        for (const ContestDefinition &d : definitions)
            any = any || (d.selected && d.statClass == c);
        if (!any)
            continue;
        progress.setLabel(QStringLiteral("正在处理第 %1 类统计...").arg(c));
        progress.pump();
        // Class 102 reads history, so SIS is reopened if it has been closed since.
        if (c == 102 && !sis.isOpen() && !sis.open(data.session().unattended()))
            return false;
        // Classes 101 and 102 use interval102, and every later class uses interval0.
        const int interval = c < 103 ? options.interval102 : options.interval0;
        if (!GenerateContestClass(data, group, c, definitions, store, sis.handle(), options.start,
                options.end, interval, progress))
            return false;
    }
    progress.pump();
    return !progress.stopRequested();
}

} // namespace

bool GenerateContestData(TDataModule_Data &data, QList<ContestDefinition> &definitions,
    const ContestRunOptions &options, ProgressSink &shown)
{
    // A lost session or a transaction the engine ended stops the run as the stop button does;
    // what the steps it cut short would say, it says once.
    WorkProgress progress(shown);
    const bool done = generateContestData(data, definitions, options, progress);
    if (progress.ended())
        jobNotifier().error(progress.endReason());
    return done;
}

} // namespace zendrik
