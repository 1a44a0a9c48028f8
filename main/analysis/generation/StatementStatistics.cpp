#include "analysis/generation/StatementStatistics.h"

#include "analysis/generation/StatisticMethod.h"
#include "analysis/generation/TargetHours.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/UserStatements.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/sqltemplates/SqlNames.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>

namespace zendrik
{

namespace
{

const QString kStatementError = QStringLiteral("运算语句错误!");
const QString kReferenceError = QStringLiteral("引用指标错误!");

// Failed user statements stay silent for the whole of an unattended process. `why` is empty
// when the user stopped the statement. The reason comes first: a statement refused by the
// function list or the time limit, or one the engine cannot run, looks the same as a typing
// mistake from its text alone, and the one who wrote it has to know which it is to mend it.
void reportStatementError(TDataModule_Data &data, const QString &statement, const QString &why)
{
    if (!data.session().unattended() && !why.isEmpty())
        notifier().error(kStatementError + u'\r' + why + u'\r' + statement);
}

// Silent in an unattended process too: the reason goes into the run's own line (`failure`).
bool reportReferenceError(
    TDataModule_Data &data, const QString &reference, const QString &why, QString *failure)
{
    if (failure)
        *failure = why;
    if (!data.session().unattended())
        notifier().error(kReferenceError + u'\r' + reference + u'\r' + why);
    return false;
}

// First column of the first row; empty for no row or NULL. False when the value is no number.
bool firstValue(QSqlQuery &query, std::optional<double> &value)
{
    value.reset();
    if (!query.next() || query.isNull(0))
        return true;
    bool ok = false;
    const double v = query.value(0).toDouble(&ok);
    if (ok)
        value = v;
    return ok;
}

// The placeholder values of one period: the group's bare table name, the period start, the
// dialect that writes date literals.
using PeriodPlaceholders = std::function<QStringList(
    const QString &table, const QDateTime &periodStart, const Dialect &)>;

// Runs `statement` once per report period of [start, end] over the group's table of `kind`
// (Assist or Target) on that table's database with the restricted login. A placeholder the
// computation left in the text is a parameter to the engine, which would read it as NULL: such
// a statement fails instead.
bool runPerPeriod(TDataModule_Data &data, const QString &group, int kind, const QString &statement,
    int span, const QDateTime &start, const QDateTime &end, const PeriodPlaceholders &placeholders,
    const std::function<std::optional<double>(std::optional<double>)> &adjust, PeriodValues &values)
{
    const QString text = statement.trimmed();
    values = ReportPeriodList(start, end, span);
    if (text.isEmpty())
        return true;
    const QString groupId = group.isEmpty() ? data.session().groupId() : group;
    const QString table = GroupTableBareName(groupId, kind);
    const int column = kind == KindAssist ? GroupColumnAssistDatabase : GroupColumnMainDatabase;
    DbConnection connection(
        table.isEmpty() ? QString() : data.BuildConnectionString(groupId, column, -1));
    if (table.isEmpty() || !connection.open()) {
        reportStatementError(data, text, connection.lastError());
        return false;
    }
    for (PeriodValue &period : values) {
        const QString sql
            = ApplySQLPlaceholders(text, placeholders(table, period.start, *connection.dialect()),
                connection.dialect()->engine());
        QSqlQuery query = NewQuery(connection);
        std::optional<double> value;
        if (!RunUserStatement(query, sql)) {
            reportStatementError(data, sql, UserStatementFailure(query));
            return false;
        }
        if (!firstValue(query, value)) {
            reportStatementError(data, sql, QStringLiteral("语句的结果不是数值。"));
            return false;
        }
        period.value = adjust(value);
    }
    return true;
}

QString spanText(int span)
{
    return QString::number(span);
}

} // namespace

bool CopyGroupIndicator(TDataModule_Data &data, const QString &reference,
    std::optional<double> divisor, int span, const QDateTime &start, const QDateTime &end,
    PeriodValues &values, QString *failure)
{
    values = ReportPeriodListThrough(start, end, span);
    if (values.isEmpty())
        return true;

    const qsizetype at = reference.indexOf(u'@');
    if (at < 0)
        return reportReferenceError(data, reference, QStringLiteral("缺少\"@\""), failure);
    const QString indicator = reference.left(at);
    const QString description = reference.mid(at + 1);
    if (const QString problem = SqlNameProblem(indicator); !problem.isEmpty())
        return reportReferenceError(data, reference, problem, failure);
    // A group whose settings cannot be read is not a group that is not there.
    QString unreadable;
    const QString other = description.isEmpty()
        ? QString()
        : GetGroupInfo(data, description, GroupColumnId, &unreadable);
    const QString table = GroupTableName(other, KindTarget);
    const QString mainDatabase = other.isEmpty()
        ? QString()
        : GetGroupInfo(data, other, GroupColumnMainDatabase, &unreadable);
    if (!unreadable.isEmpty()) {
        if (failure)
            *failure = unreadable;
        if (!data.session().unattended())
            notifier().error(
                QStringLiteral("无法复制引用指标：\r") + reference + u'\r' + unreadable);
        return false;
    }
    if (table.isEmpty() || mainDatabase.isEmpty())
        return reportReferenceError(data, reference, QStringLiteral("数据组不存在"), failure);

    ConnectionInfo info;
    if (!ParseConnectionString(data.ADOConnection_Config().connectionString(), info))
        return reportReferenceError(data, reference, QStringLiteral("数据库连接错误"), failure);
    info.database = mainDatabase;
    info.attach.clear();
    DbConnection connection(ComposeConnectionString(info));
    if (!connection.open())
        return reportReferenceError(data, reference, connection.lastError(), failure);
    const Dialect &dialect = *connection.dialect();

    QSqlQuery query = NewQuery(connection);
    const QString sql = QStringLiteral(" Select [开始时间], %1 From %2 Where [开始时间] Between ? "
                                       "And ? And %3")
                            .arg(dialect.quoteIdentifier(indicator), table,
                                TargetHours(span).completeCondition());
    if (!PrepareQuery(
            query, sql, { dialect.dateValue(values.first().start), dialect.dateValue(end) })
        || !query.exec())
        return reportReferenceError(
            data, reference, StatementFailureText(connection, query.lastError()), failure);

    QHash<QString, std::optional<double>> rows;
    while (query.next()) {
        std::optional<double> value;
        if (!query.isNull(1))
            value = query.value(1).toDouble();
        rows.insert(SqlDateTimeText(SqlDateTimeValue(query.value(0))), value);
    }
    for (PeriodValue &period : values) {
        const auto found = rows.constFind(SqlDateTimeText(period.start));
        if (found == rows.constEnd())
            period.start = QDateTime();
        else
            period.value = ApplyDivisor(*found, divisor);
    }
    return true;
}

bool ComputeAssistStatement(TDataModule_Data &data, const QString &group, const QString &statement,
    const QString &method, std::optional<double> divisor, int span, int interval,
    const QDateTime &start, const QDateTime &end, PeriodValues &values)
{
    const bool perSample = MethodCountsPerSample(StatisticMethodIndex(method));

    const auto placeholders
        = [&](const QString &table, const QDateTime &t, const Dialect &dialect) {
              QStringList v(kSqlPlaceholderCount);
              v[AssistTable] = table;
              v[DateTimeField] = QStringLiteral("tm_tag");
              v[TeamField] = QStringLiteral("Team");
              v[StartTime] = dialect.dateLiteral(t);
              v[EndTime] = dialect.dateLiteral(AddWallSeconds(t, qint64(span) * 3600));
              v[SubTField] = QStringLiteral("时段(h)");
              v[SubTime] = spanText(span);
              v[Interval0] = QString::number(interval);
              return v;
          };
    const auto adjust = [&](std::optional<double> value) {
        if (value && perSample)
            *value *= interval;
        return ApplyDivisor(value, divisor);
    };
    return runPerPeriod(
        data, group, KindAssist, statement, span, start, end, placeholders, adjust, values);
}

bool ComputeTargetStatement(TDataModule_Data &data, const QString &group, const QString &statement,
    std::optional<double> divisor, int span, const QDateTime &start, const QDateTime &end,
    PeriodValues &values, const RunningRowLookup &runningRow)
{
    const auto placeholders
        = [&](const QString &table, const QDateTime &t, const Dialect &dialect) {
              QStringList v(kSqlPlaceholderCount);
              v[TargetTable] = table;
              v[DateTimeField] = QStringLiteral("开始时间");
              v[StartTime] = dialect.dateLiteral(t);
              v[StartTField] = QStringLiteral("开始时间");
              v[SubTField] = QStringLiteral("时段(h)");
              // The running row stores minus its minutes in 时段(h): the statement finds that row.
              const int none = 1; // no stored row holds a positive 时段(h) here
              const int stored = runningRow ? runningRow(t).value_or(none) : none;
              const bool pending = TargetHours(span).kind(stored) == TargetHours::Kind::Pending;
              if (IsRunningPeriod(t, span, end)) {
                  v[SubTime] = QStringLiteral("(%1)").arg(
                      stored != none && !pending ? stored : RunningRowHours(t, end, span));
              } else if (pending) {
                  v[SubTime] = QStringLiteral("(%1)").arg(stored);
              } else {
                  v[SubTime] = spanText(span);
              }
              return v;
          };
    const auto adjust = [&](std::optional<double> value) { return ApplyDivisor(value, divisor); };
    return runPerPeriod(
        data, group, KindTarget, statement, span, start, end, placeholders, adjust, values);
}

} // namespace zendrik
