#include "analysis/generation/ReportGeneration.h"

#include "analysis/generation/BaseSampling.h"
#include "analysis/generation/GenerationLock.h"
#include "analysis/generation/KillPoint.h"
#include "analysis/generation/ReportPeriods.h"
#include "analysis/generation/StatementStatistics.h"
#include "analysis/generation/TargetRowStore.h"
#include "analysis/generation/WorkProgress.h"
#include "analysis/records/StateAlarms.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/db/UserStatements.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupTables.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <optional>

namespace zendrik
{

namespace
{

constexpr int kLongSpan = 672; // from here on class 1 is a statement over Target
constexpr qint64 kRunningGrace = 30; // seconds

class Run
{
public:
    Run(TDataModule_Data &data, const ReportGenerationOptions &options, const QString &group,
        TargetRowStore &rows, ProgressSink &progress, ReportGenerationResult &result)
        : m_data(data)
        , m_options(options)
        , m_group(group)
        , m_rows(rows)
        , m_progress(progress)
        , m_result(result)
    {
        m_rosterRead = m_roster.load(data, group);
        // Typed values of class 1 are no running results: a row that becomes complete keeps them.
        if (options.span < kLongSpan) {
            for (const ReportIndicator &r : options.definitions)
                if (r.statisticClass == 1)
                    m_typedColumns << r.name;
        }
    }

    // One class for every definition of it; false when the stop button, the end of the work or
    // a failure that ends the run (said in the result's problems) ended it.
    bool generateClass(int c, ZTHandle handle);

private:
    void problem(const QString &text, bool shown)
    {
        // The end of the work is said once, by the run: not again by each step it cut short.
        if (DbWorkEnded())
            return;
        m_result.problems << text;
        if (!shown && !m_data.session().unattended())
            notifier().error(text);
    }
    bool compute(const ReportIndicator &indicator, int effective, ZTHandle handle,
        const QDateTime &s, const QDateTime &e, PeriodValues &values, QDateTime &computedEnd,
        bool &failed);
    bool writeStretch(const ReportIndicator &indicator, int effective, bool keep,
        const PeriodValues &values, const QDateTime &e, bool commit);
    bool indicatorsOfClass(int c, int effective, bool keep, ZTHandle handle);
    bool writePeriod(int column, int effective, bool keep, const QDateTime &t,
        const std::optional<double> &v, const QDateTime &e);

    TDataModule_Data &m_data;
    const ReportGenerationOptions &m_options;
    QString m_group;
    TargetRowStore &m_rows;
    ProgressSink &m_progress;
    ReportGenerationResult &m_result;
    ShiftRoster m_roster;
    bool m_rosterRead = false;
    QStringList m_typedColumns;
    QString m_copyFailure; // why the last copy of class 3 failed
    QString m_statisticFailure; // why the last class-2 statistic failed, when not shown
};

bool Run::compute(const ReportIndicator &indicator, int effective, ZTHandle handle,
    const QDateTime &s, const QDateTime &e, PeriodValues &values, QDateTime &computedEnd,
    bool &failed)
{
    const StatisticDefinition &d = indicator.statistic;
    computedEnd = e;
    StatementStopScope stop(StopButtonOf(m_progress));
    const int span = m_options.span;
    failed = false;
    m_statisticFailure.clear();
    bool ok = false;
    switch (effective) {
    case 1:
        ok = ComputeTargetStatement(m_data, m_group, {}, std::nullopt, span, s, e, values);
        break;
    case 2: {
        // History that the server cannot give yet is no failure: there is nothing to write.
        StatisticSampler sampler;
        if (sampler.prepare(d, m_options.interval2).isEmpty()
            && HistoryStatisticEnd(m_data, e, sampler.largestShift()) <= s)
            return false;
        ok = ComputeHistoryStatistic(m_data, d, handle, span, s, e, m_options.interval2, values,
            &m_progress, &computedEnd, &m_statisticFailure);
        break;
    }
    case 3:
        ok = CopyGroupIndicator(m_data, d.formula, d.divisor, span, s, e, values, &m_copyFailure);
        break;
    case 6:
        ok = ComputeAssistStatement(m_data, m_group, d.formula, d.method, d.divisor, span,
            m_options.interval0, s, e, values);
        break;
    default:
        ok = ComputeTargetStatement(m_data, m_group, d.formula, d.divisor, span, s, e, values,
            [this, span, &e](const QDateTime &t) -> std::optional<int> {
                std::optional<int> found;
                for (const int i : m_rows.findAll(t)) {
                    const int hours = m_rows.rows()[i].hours;
                    const TargetHours::Kind kind = m_rows.kinds().kind(hours);
                    if (kind == TargetHours::Kind::Pending)
                        return hours;
                    if (kind == TargetHours::Kind::Running && !found)
                        found = hours;
                }
                // A running period without its row yet is read by the 时段(h) the row will
                // hold, never by another span's pending mark.
                if (!found && IsRunningPeriod(t, span, e))
                    found = m_rows.kinds().runningHours(t, e);
                return found;
            });
        break;
    }
    failed = !ok;
    return ok;
}

// The periods of one computed stretch go to the table together, in the open batch when
// `commit` is false.
bool Run::writeStretch(const ReportIndicator &indicator, int effective, bool keep,
    const PeriodValues &values, const QDateTime &e, bool commit)
{
    if (!m_rows.begin())
        return false;
    const int column = m_rows.columnIndex(indicator.name);
    for (const PeriodValue &p : values) {
        // What the batch wrote before stays; the store keeps this failure's reason.
        if (!writePeriod(column, effective, keep, p.start, p.value, e)) {
            m_rows.commit();
            return false;
        }
    }
    KillPoint(QStringLiteral("in-class-%1").arg(indicator.statisticClass));
    // The next indicator's computation takes its time: no transaction waits through it idle.
    return commit ? m_rows.commit() : m_rows.commitKeepingCells();
}

bool Run::writePeriod(int column, int effective, bool keep, const QDateTime &t,
    const std::optional<double> &v, const QDateTime &e)
{
    if (!t.isValid())
        return true;
    const int span = m_options.span;
    const TargetHours &kinds = m_rows.kinds();
    const int pending = kinds.pending();
    const bool running = IsRunningPeriod(t, span, e);
    const QList<TargetRow> &rows = m_rows.rows();
    // Another span's row of the same start is neither: it is never written here.
    int complete = -1, runningRow = -1;
    for (const int i : m_rows.findAll(t)) {
        const TargetHours::Kind kind = kinds.kind(rows[i].hours);
        if ((kind == TargetHours::Kind::Complete || kind == TargetHours::Kind::Pending)
            && complete < 0)
            complete = i;
        else if (kind == TargetHours::Kind::Running && runningRow < 0)
            runningRow = i;
    }
    if (running && complete >= 0)
        return true;
    // A long span's running row in its first hours could not be told from a shorter span's:
    // it is written once it can.
    std::optional<int> runningHours = kinds.runningHours(t, e);
    // A class the server's time cut short still writes the row the run's later classes reach.
    if (running && !runningHours)
        runningHours = kinds.runningHours(t, m_options.end);
    if (running && !runningHours)
        return true;

    int index = running ? runningRow : (complete >= 0 ? complete : runningRow);
    if (index < 0) {
        QString team;
        ShiftAt shift;
        if (m_rosterRead && m_roster.shiftAt(t, shift)
            && shift.endTime >= AddWallSeconds(t, qint64(span) * 3600))
            team = shift.team;
        // A complete period's row stays pending until the whole run is done.
        index = m_rows.insertRow(t, running ? *runningHours : pending, team);
        if (index < 0)
            return false;
    } else if (running) {
        if (!m_rows.setHours(index, *runningHours))
            return false;
    } else if (kinds.kind(m_rows.rows()[index].hours) == TargetHours::Kind::Running) {
        // A complete period found as a running row: what the row held was computed over part
        // of the period, so the row is complete only with those cells computed again.
        if (!m_rows.completeRow(index, pending, m_typedColumns))
            return false;
    }

    // A running row's cells are recomputed whenever its period is: keep applies to results.
    const bool empty = m_rows.rows()[index].cells.value(column).isNull();
    if (empty || ((!keep || running) && effective != 1))
        return m_rows.setCell(index, column, v ? QVariant(*v) : QVariant());
    return true;
}

bool Run::generateClass(int c, ZTHandle handle)
{
    if (m_progress.stopRequested())
        return false;
    const int effective = c == 1 && m_options.span >= kLongSpan ? 7 : c;
    const bool keep = c <= 3 ? m_options.keep2 : m_options.keep6;
    const bool completed = indicatorsOfClass(c, effective, keep, handle);
    // Classes written in one batch end it here, on every way out, so later classes see them.
    // A batch that did not reach the table ends the run: its rows would be completed without
    // the cells, and no later run computes a complete row again.
    if (!m_rows.commit()) {
        problem(QStringLiteral("报表数据写入失败：%1").arg(m_rows.error()), false);
        return false;
    }
    return completed;
}

bool Run::indicatorsOfClass(int c, int effective, bool keep, ZTHandle handle)
{
    const int span = m_options.span;
    // Statements over Target may read what another indicator of their class wrote: each of
    // them commits its own; the other classes write theirs in one batch.
    const bool commitEach = effective == 3 || effective >= 7;
    for (const ReportIndicator &indicator : m_options.definitions) {
        if (indicator.statisticClass != c)
            continue;
        QList<QDateTime> starts { m_options.start }, ends { m_options.end };
        bool skip = false;
        if (m_rows.columnIndex(indicator.name) < 0) {
            problem(QStringLiteral("指标“%1”：数据表%2中没有该指标的字段，未计算。")
                        .arg(indicator.name, GroupTableName(m_group, KindTarget)),
                false);
            skip = true;
        } else if (QString why; keep
                   && !FindMissingReportPeriods(
                       m_data, m_group, indicator.name, span, starts, ends, &why)) {
            // Going on would complete the rows without this indicator's cells.
            problem(QStringLiteral("指标“%1”：无法读取数据表%2中已有的报表数据（字段[%1]），本次"
                                   "生成已中止：%3")
                        .arg(indicator.name, GroupTableName(m_group, KindTarget), why),
                false);
            return false;
        }
        for (int k = 0; !skip && k < starts.size(); ++k) {
            m_progress.pump();
            PeriodValues values;
            QDateTime computedEnd;
            bool failed = false;
            if (!compute(indicator, effective, handle, starts[k], ends[k], values, computedEnd,
                    failed)) {
                // The real-time server lost (or the database work ended) stops the run here:
                // rows completed without this stretch would never be filled by a rerun.
                if (m_progress.stopRequested())
                    return false;
                const QString stretch
                    = QStringLiteral("%1 ～ %2")
                          .arg(starts[k].toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                              ends[k].toString(QStringLiteral("yyyy-MM-dd hh:mm")));
                // A copy whose source cannot be read (no "@", no such group, a table or column
                // that is not there) ends the run, as a failed write does; a user statement that
                // fails is said and leaves its cells empty.
                if (failed && effective == 3) {
                    problem(QStringLiteral("指标“%1”：%2 无法复制“%3”，本次生成已中止：%4")
                                .arg(indicator.name, stretch, indicator.statistic.formula,
                                    m_copyFailure),
                        true);
                    return false;
                }
                if (failed && !m_statisticFailure.isEmpty()) {
                    // The definition's fault, the same for every stretch: said once.
                    problem(QStringLiteral("指标“%1”：%2 计算失败：%3，请改正该指标的设置。")
                                .arg(indicator.name, stretch, m_statisticFailure),
                        false);
                    break;
                }
                if (failed)
                    problem(QStringLiteral("指标“%1”：%2 计算失败。").arg(indicator.name, stretch),
                        true);
                continue;
            }
            // The cells not written would be missing from rows the run completes.
            if (!writeStretch(indicator, effective, keep, values, computedEnd, commitEach)) {
                problem(QStringLiteral("指标“%1”：报表数据写入失败，本次生成已中止：%2")
                            .arg(indicator.name, m_rows.error()),
                    false);
                return false;
            }
        }
        m_progress.pump();
        m_progress.stepIt();
        if (m_progress.stopRequested())
            return false;
    }
    return true;
}

QString selectIndicators(const QString &table, bool allClasses)
{
    const QString classes = allClasses
        ? QStringLiteral("[统计过程] Between 1 And 99")
        : QStringLiteral("[统计过程] Between 1 And 89 And [统计过程] Not In (4, 5)");
    return QStringLiteral(" Select [指标名称] From %1 Where %2 Order By [序号]")
        .arg(table, classes);
}

} // namespace

QString GenerationStoppedText(const QString &why)
{
    return QStringLiteral("报表数据生成已中止，没有完成新的报表数据：") + why;
}

bool LoadReportIndicators(TDataModule_Data &data, const QString &group,
    QList<ReportIndicator> &indicators, QString *error)
{
    indicators.clear();
    const QString id = group.isEmpty() ? data.session().groupId() : group;
    const QString table = GroupTableName(id, KindTargetSet);
    DbConnection connection(
        table.isEmpty() ? QString() : data.BuildConnectionString(id, GroupColumnMainDatabase, -2));
    QSqlQuery query = NewQuery(connection);
    const QString sql = QStringLiteral(
        " Select [序号],[指标名称],[统计过程],%1,[状态分析] From %2"
        " Where [统计过程] Between 1 And 89 And [统计过程] Not In (4, 5) Order By [序号]")
                            .arg(StatisticDefinitionColumns(), table);
    if (table.isEmpty() || !PrepareQuery(query, sql, {}) || !query.exec()) {
        // A work that has ended fails every read: its reason alone, not as the settings'.
        if (error)
            *error = table.isEmpty() ? QStringLiteral("数据组不存在")
                : DbWorkEnded()      ? DbWorkEndReason()
                                     : IndicatorSettingsUnreadableText(
                                         id, ReadFailureText(connection, query.lastError()));
        return false;
    }
    while (query.next()) {
        ReportIndicator r;
        r.number = query.value(0).toInt();
        r.name = query.value(1).toString();
        r.statisticClass = query.value(2).toInt();
        r.statistic = ReadStatisticDefinition(query, 3);
        r.stateAnalysis = query.value(13).toString();
        indicators << r;
    }
    return true;
}

QString GetTargetFieldList(TDataModule_Data &data, const QString &group, bool allClasses)
{
    const QString id = group.isEmpty() ? data.session().groupId() : group;
    if (GroupTableName(id, KindTargetSet).isEmpty())
        return {};
    DbConnection connection(data.BuildConnectionString(id, GroupColumnMainDatabase, -2));
    return GetTargetFieldList(connection, id, allClasses);
}

QString GetTargetFieldList(DbConnection &main, const QString &group, bool allClasses)
{
    const QString table = GroupTableName(group, KindTargetSet);
    if (table.isEmpty())
        return {};
    QSqlQuery query = NewQuery(main);
    if (!PrepareQuery(query, selectIndicators(table, allClasses), {}) || !query.exec())
        return {};
    QStringList names { QStringLiteral("[开始时间]"), QStringLiteral("[时段(h)]"),
        QStringLiteral("[班组]") };
    while (query.next())
        names << u'[' + query.value(0).toString() + u']';
    names << QStringLiteral("[备注]");
    return names.join(u',');
}

bool EnsureTargetFields(TDataModule_Data &data, const QString &group)
{
    const QString id = group.isEmpty() ? data.session().groupId() : group;
    QStringList wanted, present;
    {
        // The list and the table's columns on one connection: a generation whose columns are
        // made opens no other.
        DbConnection main(data.BuildConnectionString(id, GroupColumnMainDatabase, -2));
        // Settings that cannot be read name no column to make: the run says why.
        const QString list = GetTargetFieldList(main, id, false);
        if (list.isEmpty())
            return false;
        SplitText(list, QStringLiteral("],["), wanted);
        if (GetTableFieldNames(main, GroupTableName(id, KindTarget), present)
            && std::all_of(wanted.cbegin(), wanted.cend(),
                [&](const QString &name) { return ContainsColumnName(present, name); }))
            return false;
    }
    // All in one transaction: the columns of a first generation cost one commit.
    int added = 0;
    AddMissingRealColumns(data, id, KindTarget, wanted, &added);
    return added > 0;
}

bool FindMissingReportPeriods(TDataModule_Data &data, const QString &group,
    const QString &indicator, int span, QList<QDateTime> &starts, QList<QDateTime> &ends,
    QString *error)
{
    if (starts.isEmpty() || ends.isEmpty())
        return false;
    const QString id = group.isEmpty() ? data.session().groupId() : group;
    const QString table = GroupTableName(id, KindTarget);
    DbConnection connection(
        table.isEmpty() ? QString() : data.BuildConnectionString(id, GroupColumnMainDatabase, -2));
    if (table.isEmpty() || !connection.open()) {
        if (error)
            *error = table.isEmpty()                      ? GroupGoneText(id)
                : connection.connectionString().isEmpty() ? EmptyConnectionReason()
                                                          : connection.lastError();
        return false;
    }
    const Dialect &dialect = *connection.dialect();
    const QString column = dialect.quoteIdentifier(indicator);
    QSqlQuery query = NewQuery(connection);
    // A month row holds its own hours (672 to 744): the next period starts where it ends.
    const QString sql
        = QStringLiteral(" Select [开始时间],[时段(h)] From %1 Where [开始时间] >= ? And "
                         "[开始时间] < ? And %2 And %3 Is Not Null Order By [开始时间]")
              .arg(table, TargetHours(span).completeCondition(), column);
    const QDateTime S = starts.first(), E = ends.first();
    if (!PrepareQuery(query, sql, { dialect.dateValue(S), dialect.dateValue(E) })
        || !query.exec()) {
        if (error)
            *error = ReadFailureText(connection, query.lastError());
        return false;
    }
    QList<QDateTime> s { S }, e { E };
    const qint64 spanSeconds = qint64(span) * 3600;
    QDateTime expected = S;
    while (query.next()) {
        const QDateTime r = SqlDateTimeValue(query.value(0));
        if (WallSecondsBetween(expected, r) > spanSeconds / 2) {
            e.last() = r;
            s << QDateTime();
            e << E;
        }
        expected = AddWallSeconds(r, qint64(query.value(1).toInt()) * 3600);
        s.last() = expected;
    }
    if (AddWallSeconds(expected, kRunningGrace) < E) {
        e.last() = E;
    } else {
        s.removeLast();
        e.removeLast();
    }
    starts = s;
    ends = e;
    return true;
}

ReportGenerationResult GenerateReportData(TDataModule_Data &data,
    const ReportGenerationOptions &options, TargetRowStore &rows, ProgressSink &shown)
{
    ReportGenerationResult result;
    const QString group = options.group.isEmpty() ? data.session().groupId() : options.group;
    const bool unattended = data.session().unattended();
    // A lost session or a transaction the engine ended stops the run as the stop button does.
    WorkProgress progress(shown);
    const auto done = [&]() -> ReportGenerationResult {
        if (progress.ended()) {
            result.stopped = false;
            result.lost = progress.endReason();
            if (!unattended)
                jobNotifier().error(result.lost);
        } else if (progress.stopRequested()) {
            result.stopped = true;
        }
        return result;
    };

    // Another workstation generating the group writes the same rows: one run at a time.
    GroupGenerationLock lock(data, group);
    if (!lock.acquire(progress)) {
        if (!progress.stopRequested()) {
            result.problems << lock.error();
            if (!unattended)
                notifier().error(lock.error());
        }
        return done();
    }

    EnsureTargetFields(data, group);
    if (!rows.load(options.span, options.start, options.end, false)) {
        if (!progress.ended()) {
            result.problems << rows.error();
            if (!unattended)
                notifier().error(rows.error());
        }
        return done();
    }

    SISConnection sis;
    if (!sis.open(unattended)) {
        result.connectionFailed = true;
        return result;
    }

    progress.setLabel(QStringLiteral("正在处理第 0 类统计..."));
    KillPoint(QStringLiteral("class-0"));
    QStringList samplingSaid;
    AssistSamplingResult sampled;
    {
        // A person is told once what the sampling met, and whether the generation went on.
        std::optional<CollectedMessages> held;
        if (!unattended)
            held.emplace();
        sampled = GenerateAssistData(data, group, options.keep0, options.interval0, options.start,
            options.end, sis.handle(), progress);
        if (held)
            samplingSaid = held->take();
    }
    if (!progress.ended())
        result.problems << sampled.problems << sampled.skipped;
    // No report row is computed from a stretch whose samples were not stored.
    const bool samplingEnds = sampled.endsRun || sampled.noRoster;
    if (!samplingSaid.isEmpty()) {
        if (samplingEnds && !progress.ended())
            notifier().error(GenerationStoppedText(samplingSaid.join(u'\n')));
        else
            for (const QString &text : samplingSaid)
                notifier().warning(text);
    }
    if (progress.stopRequested() || samplingEnds)
        return done();
    progress.pump();

    if (options.definitions.isEmpty())
        return result;
    progress.setStep(int(std::trunc(progress.maximum() * 0.95 / options.definitions.size())));
    progress.setPosition(0);

    Run run(data, options, group, rows, progress, result);
    for (int c = 1; c <= 89; ++c) {
        const bool any = std::any_of(options.definitions.begin(), options.definitions.end(),
            [c](const ReportIndicator &r) { return r.statisticClass == c; });
        if (!any)
            continue;
        progress.setLabel(QStringLiteral("正在处理第 %1 类统计...").arg(c));
        progress.pump();
        if (c == 2 && !sis.isOpen() && !sis.open(unattended)) {
            result.connectionFailed = true;
            return result;
        }
        KillPoint(QStringLiteral("class-%1").arg(c));
        if ((c != 4 && c != 5) && !run.generateClass(c, sis.handle()))
            return done();
        if (progress.stopRequested())
            return done();
    }

    progress.setLabel(QStringLiteral("正在处理报警数据..."));
    progress.pump();
    KillPoint(QStringLiteral("alarms"));
    const StateAlarmResult alarms = GenerateStateAlarms(data, group, options.definitions, rows,
        options.span, options.start, options.end, options.reAlarm, progress);
    result.problems << alarms.problems;
    result.alarms = alarms.written;
    if (progress.stopRequested())
        return done();
    // Only now are the rows' periods complete: every class and their state alarms are made.
    KillPoint(QStringLiteral("complete"));
    // Asked of the sessions: the write may have been the work's end (a lock wait ran out or the
    // session was lost), whose reason is the line's, once.
    if (!rows.completePending(rows.kinds().pending(), options.span) && !DbWorkEnded()) {
        result.problems << QStringLiteral("报表数据写入失败：%1").arg(rows.error());
        if (!unattended)
            notifier().error(result.problems.last());
    }
    return done();
}

} // namespace zendrik
