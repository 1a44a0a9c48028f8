/*
 * Keeps a data group's state-record table in step with each indicator's state-analysis statement,
 * one report row at a time. GenerateStateAlarms picks the indicators that have a positive
 * statistic class and a non-blank statement, then builds an AlarmPass. The pass's open is called
 * once; it loads the keys of the records already stored for the period and span. For each complete
 * or pending row, analyseIndicatorStates fills the placeholders and runs every statement on the
 * analysis connection. writeStateRecord then inserts, updates or deletes the matching record on
 * the records connection and keeps the in-memory key set current. Failures become lines in the
 * result's problems, and the pass goes on.
 */
#include "analysis/records/StateAlarms.h"

#include "analysis/generation/KillPoint.h"
#include "analysis/generation/ReportGeneration.h"
#include "analysis/generation/ReportPeriods.h"
#include "analysis/generation/TargetRowStore.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/UserStatements.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

namespace zendrik
{

namespace
{

// Key for m_existing: the start as SQL text, a '|' and the lower-cased indicator name. Names
// differing only in letter case at the same start therefore share one key, for example "PH" and
// "ph".
QString recordKey(const QDateTime &start, const QString &indicator)
{
    return SqlDateTimeText(start) + u'|' + AsciiLower(indicator);
}

// One run's two connections, target rows, span and re-alarm flag; it writes into the caller's
// StateAlarmResult through a reference. open must succeed before analyseIndicatorStates, because
// open sets m_table and m_existing. The data, the rows and the result are held by reference, so
// they must outlive the pass.
class AlarmPass
{
public:
    // Both connections are only built here. Opening waits for open, so a run with no considered
    // indicator never opens either connection.
    AlarmPass(TDataModule_Data &data, const QString &group, const TargetRowStore &rows, int span,
        bool reAlarm, StateAlarmResult &result)
        : m_data(data)
        , m_group(group)
        , m_rows(rows)
        , m_span(span)
        , m_reAlarm(reAlarm)
        , m_result(result)
        , m_records(data.BuildConnectionString(group, GroupColumnMainDatabase, -2))
        , m_analysis(data.BuildConnectionString(group, GroupColumnMainDatabase, -1))
    {
    }

    bool open(const QDateTime &start, const QDateTime &end, QString &error);
    // Every considered statement for report row `index`; the records written.
    int analyseIndicatorStates(int index, const QList<const ReportIndicator *> &definitions);

private:
    // False when the record could not be written (`error`); `written` when one was.
    bool writeStateRecord(const TargetRow &row, const ReportIndicator &indicator, QSqlQuery &answer,
        bool &written, QString &error);
    void report(const QString &statement, const QString &why)
    {
        // A statement cut short by the end of the work: the run says that once.
        if (DbWorkEnded())
            return;
        // simplified() folds a multi-line statement onto one line, so each problem stays one line
        // of the list.
        m_result.problems
            << QStringLiteral("状态分析语句错误：%1（%2）").arg(statement.simplified(), why);
        // With the reason before the text: the text alone does not tell a refused function or
        // the time limit from a mistake in the statement.
        if (!m_data.session().unattended() && !why.isEmpty())
            notifier().error(why + u'\r' + statement);
    }

    TDataModule_Data &m_data;
    QString m_group;
    const TargetRowStore &m_rows;
    int m_span;
    bool m_reAlarm;
    StateAlarmResult &m_result;
    DbConnection m_records;
    DbConnection m_analysis;
    // Empty until open succeeds; every statement built by writeStateRecord uses it.
    QString m_table;
    // Keys of the records stored for the period and span. writeStateRecord adds and removes keys
    // as it writes, so a later row's choice between insert and update sees this run's earlier
    // writes.
    QSet<QString> m_existing;
};

bool AlarmPass::open(const QDateTime &start, const QDateTime &end, QString &error)
{
    m_table = GroupTableName(m_group, KindStateRecord);
    if (m_table.isEmpty()) {
        error = QStringLiteral("数据组不存在");
        return false;
    }
    // The analysis connection is tried only if the records connection opened, because of
    // short-circuit evaluation.
    if (!m_records.open() || !m_analysis.open()) {
        // Reports the error of whichever connection failed first.
        error = m_records.isOpen() ? m_analysis.lastError() : m_records.lastError();
        return false;
    }
    const Dialect &dialect = *m_records.dialect();
    QSqlQuery query = NewQuery(m_records);
    // Only the span's records whose start lies in [start, end] are read; both ends are included.
    if (!PrepareQuery(query,
            QStringLiteral(" Select [开始时间],[指标名称] From %1 Where [开始时间] >= ? And "
                           "[开始时间] <= ? And [时段(h)] = ? Order By [开始时间]")
                .arg(m_table),
            { dialect.dateValue(start), dialect.dateValue(end), m_span })
        || !query.exec()) {
        error = StatementFailureText(m_records, query.lastError());
        return false;
    }
    // Repeated rows collapse into one key in the set.
    while (query.next())
        m_existing.insert(recordKey(SqlDateTimeValue(query.value(0)), query.value(1).toString()));
    return true;
}

// Only the statement's first result row counts. No row, or a null in either of the first two
// columns, removes any existing record. Otherwise an existing record stays unless re-alarm is on;
// if it is on, the level is checked and the record is inserted or updated.
bool AlarmPass::writeStateRecord(const TargetRow &row, const ReportIndicator &indicator,
    QSqlQuery &answer, bool &written, QString &error)
{
    written = false;
    const Dialect &dialect = *m_records.dialect();
    const QString key = recordKey(row.start, indicator.name);
    const bool exists = m_existing.contains(key);
    const bool answered = answer.next();
    // Columns are checked only when a row came back. A one-column answer is an error even when
    // that column is null.
    if (answered && answer.record().count() < 2) {
        error = QStringLiteral("语句须返回报警等级和报警描述两列");
        return false;
    }
    if (!answered || answer.isNull(0) || answer.isNull(1)) {
        if (exists) {
            if (!ExecuteSQL(m_records,
                    QStringLiteral(" Delete From %1 Where [开始时间] = ? And [时段(h)] = ? And %2")
                        .arg(m_table, dialect.sameName(QStringLiteral("[指标名称]"))),
                    { dialect.dateValue(row.start), m_span, indicator.name }, &error))
                return false;
            // Forgetting the key makes a later answer for the same row and indicator insert again
            // rather than update.
            m_existing.remove(key);
        }
        return true;
    }
    // Leaves the stored record untouched. written stays false, so the record is not counted.
    if (exists && !m_reAlarm)
        return true;

    bool ok = false;
    const int level = answer.value(0).toInt(&ok);
    // "3" passes. "3.5" fails toInt and "300" is out of range; both become errors, and nothing is
    // written.
    if (!ok || level < 0 || level > 255) {
        error = QStringLiteral("报警等级“%1”不是0到255的整数").arg(answer.value(0).toString());
        return false;
    }
    const QString description = answer.value(1).toString();
    // The statistic value is the row's cell for the indicator's column. An unknown column gives a
    // null value.
    const int column = m_rows.columnIndex(indicator.name);
    const QVariant value = column >= 0 ? row.cells.value(column) : QVariant();
    // An empty team is bound as a typed null string, and a null value as a typed null double,
    // rather than as untyped nulls.
    const QVariant team
        = row.team.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.team);
    const QVariant boundValue = value.isNull() ? QVariant(QMetaType(QMetaType::Double)) : value;
    const SqlParams fields { team, boundValue, level, description };
    // Both branches bind the four fields first, then the start, span and name, in the order of
    // their '?' marks. The update also sets [已确认] back to 0, as the insert does.
    const bool done = exists
        ? ExecuteSQL(m_records,
            QStringLiteral(
                " Update %1 Set [班组] = ?, [统计值] = ?, [报警等级] = ?, [报警描述] = ?,"
                " [已确认] = 0 Where [开始时间] = ? And [时段(h)] = ? And %2")
                .arg(m_table, dialect.sameName(QStringLiteral("[指标名称]"))),
            fields + SqlParams { dialect.dateValue(row.start), m_span, indicator.name }, &error)
        : ExecuteSQL(m_records,
            QStringLiteral(" Insert Into %1 ([班组],[统计值],[报警等级],[报警描述],[已确认],"
                           "[开始时间],[时段(h)],[指标名称]) Values (?,?,?,?,0,?,?,?)")
                .arg(m_table),
            fields + SqlParams { dialect.dateValue(row.start), m_span, indicator.name }, &error);
    if (!done)
        return false;
    // Recorded after either branch, so a later answer for this key updates the record.
    m_existing.insert(key);
    written = true;
    return true;
}

// The placeholder values are built once per row and shared by every indicator. SubTime is the
// plain number for positive hours and parenthesised otherwise: 8 gives "8", -8 gives "(-8)". A
// failing statement or write is reported, and only that indicator is skipped.
int AlarmPass::analyseIndicatorStates(int index, const QList<const ReportIndicator *> &definitions)
{
    const TargetRow &row = m_rows.rows()[index];
    // Sized to the full placeholder count; slots not set here stay empty.
    QStringList values(kSqlPlaceholderCount);
    values[TargetTable] = GroupTableBareName(m_group, KindTarget);
    // The start is written as a literal of the analysis connection's dialect, because the
    // statement runs there.
    values[StartTime] = m_analysis.dialect()->dateLiteral(row.start);
    values[StartTField] = QStringLiteral("开始时间");
    values[SubTField] = QStringLiteral("时段(h)");
    // The statement finds the row by what it holds: a month its own hours, a row the run has
    // not finished its pending 时段(h).
    values[SubTime]
        = row.hours > 0 ? QString::number(row.hours) : QStringLiteral("(%1)").arg(row.hours);
    int count = 0;
    for (const ReportIndicator *indicator : definitions) {
        // The stop is checked before each statement. Records already written for this row stay.
        if (DbWorkEnded())
            break;
        const QString statement = ApplySQLPlaceholders(
            indicator->stateAnalysis, values, m_analysis.dialect()->engine());
        QSqlQuery answer = NewQuery(m_analysis);
        if (!RunUserStatement(answer, statement)) {
            report(statement, UserStatementFailure(answer));
            continue;
        }
        bool written = false;
        QString error;
        if (!writeStateRecord(row, *indicator, answer, written, error)) {
            report(statement, error);
            continue;
        }
        // Only inserted or rewritten records add to the count.
        if (written) {
            ++count;
            KillPoint(QStringLiteral("in-alarms"));
        }
    }
    return count;
}

} // namespace

// Returns an empty result, without touching progress, when a stop was requested or there are no
// rows.
StateAlarmResult GenerateStateAlarms(TDataModule_Data &data, const QString &group,
    const QList<ReportIndicator> &definitions, const TargetRowStore &rows, int span,
    const QDateTime &start, const QDateTime &end, bool reAlarm, ProgressSink &progress)
{
    StateAlarmResult result;
    if (progress.stopRequested() || rows.rows().isEmpty())
        return result;
    // The scope object lives until this function returns.
    StatementStopScope stop(StopButtonOf(progress));
    // An empty group means the session's current group.
    const QString id = group.isEmpty() ? data.session().groupId() : group;

    // Holds pointers into definitions, so that list must stay unchanged while the pass runs.
    QList<const ReportIndicator *> considered;
    for (const ReportIndicator &d : definitions)
        if (d.statisticClass > 0 && !d.stateAnalysis.trimmed().isEmpty())
            considered << &d;

    // result is passed by reference, so problems reported by the pass land in the value this
    // function returns.
    AlarmPass pass(data, id, rows, span, reAlarm, result);
    QString error;
    // Tables are opened only when some indicator has a statement. A failed open gives a single
    // problem line naming the group.
    if (!considered.isEmpty() && !pass.open(start, end, error)) {
        // The end of the work is said once, by the run.
        if (DbWorkEnded())
            return result;
        result.problems << QStringLiteral("无法读取数据组“%1”的报警记录：%2").arg(id, error);
        if (!data.session().unattended())
            notifier().error(result.problems.last());
        return result;
    }
    // A work that has ended writes no more records, where the pass stands.
    if (!considered.isEmpty())
        for (int i = 0; i < rows.rows().size() && !DbWorkEnded(); ++i)
            if (const TargetHours::Kind kind = rows.kinds().kind(rows.rows()[i].hours);
                kind == TargetHours::Kind::Complete || kind == TargetHours::Kind::Pending)
                result.written += pass.analyseIndicatorStates(i, considered);

    // Adds 5 % of the maximum, shared among the rows and truncated. For example, a maximum of 1000
    // over 20 rows gives 2.5, truncated to 2. The early return for empty rows rules out a division
    // by zero.
    progress.pump();
    progress.setPosition(
        progress.position() + int(std::trunc(progress.maximum() * 0.05 / rows.rows().size())));
    return result;
}

} // namespace zendrik
