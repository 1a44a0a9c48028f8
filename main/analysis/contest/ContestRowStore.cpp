/*
 * Reads a period's Contest rows into a list and writes them back one row at a time through one
 * reused connection. load() or loadReports() fills m_rows, and also m_stored, which is each row as
 * the table held it. put() inserts or updates a row and refreshes that copy. When an update of a
 * row marked byHand finds the table no longer matching its copy, changedElsewhere() reads the row
 * again and reports the difference. In cached mode put() only marks rows pending, and
 * applyUpdates() writes them later, hand-changed rows first. Column names are matched with
 * SameColumnName throughout, never by exact map keys.
 */
#include "analysis/contest/ContestRowStore.h"

#include "analysis/generation/OptionalNumber.h"
#include "common/db/ChangedRow.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zendrik
{

namespace
{

// rowOf() reads these columns into ContestRow's own fields, and every other column goes into
// `values`. put() refuses a `values` key that names one of these, because that column would
// otherwise be set twice.
const QStringList kFixed = { QStringLiteral("ID"), QStringLiteral("开始时间"),
    QStringLiteral("结束时间"), QStringLiteral("序号"), QStringLiteral("指标名称"),
    QStringLiteral("单位"), QStringLiteral("计分系数"), QStringLiteral("备注") };

} // namespace

// Held through the store's shared_ptr, so copies of a store share one connection and one statement
// cache. put() replaces the Writer when the group's connection string changes, and that drops
// every prepared statement.
struct ContestRowStore::Writer {
    explicit Writer(const QString &connectionString)
        : connection(connectionString)
    {
    }
    DbConnection connection;
    // After the connection: the statements go before it.
    QHash<QString, QSqlQuery> statements;
};

namespace
{

bool isFixed(const QString &column)
{
    for (const QString &f : kFixed)
        if (SameColumnName(f, column))
            return true;
    return false;
}

// An empty value becomes a null QVariant of type Double, so it binds as a typed NULL.
QVariant variantOf(std::optional<double> v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

// An empty remark is written as a NULL string.
QVariant remarkValue(const QString &remark)
{
    return remark.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(remark);
}

// Every column outside kFixed, including team columns, 汇总 and score columns, becomes a `values`
// entry under the record's spelling of its name.
ContestRow rowOf(const QSqlRecord &r)
{
    ContestRow row;
    row.id = r.value(QStringLiteral("ID")).toLongLong();
    row.start = SqlDateTimeValue(r.value(QStringLiteral("开始时间")));
    row.end = SqlDateTimeValue(r.value(QStringLiteral("结束时间")));
    row.seq = r.value(QStringLiteral("序号")).toInt();
    row.name = r.value(QStringLiteral("指标名称")).toString();
    row.unit = r.value(QStringLiteral("单位")).toString();
    row.weight = OptionalNumber(r.value(QStringLiteral("计分系数")));
    row.remark = r.value(QStringLiteral("备注")).toString();
    for (int i = 0; i < r.count(); ++i)
        if (!isFixed(r.fieldName(i)))
            row.values.insert(r.fieldName(i), OptionalNumber(r.value(i)));
    return row;
}

// The columns of `a` and `b` that a hand or a score computation changes.
QStringList changeable(const ContestRow &a, const ContestRow &b)
{
    // The union of both rows' value keys, then the two score columns. The hand-change check covers
    // the score columns even when put() is not writing them.
    QStringList columns = a.values.keys();
    for (const QString &c : b.values.keys())
        if (!columns.contains(c))
            columns << c;
    return columns << QStringLiteral("计分系数") << QStringLiteral("备注");
}

QVariant columnValue(const ContestRow &row, const QString &column)
{
    if (SameColumnName(column, QStringLiteral("计分系数")))
        return variantOf(row.weight);
    if (SameColumnName(column, QStringLiteral("备注")))
        return remarkValue(row.remark);
    return variantOf(row.value(column));
}

// Always returns false, so callers can write `return fail(...)`.
bool fail(const QString &table, const QString &why)
{
    // A generation that has ended says why once, itself.
    if (!DbWorkEnded())
        notifier().error(QStringLiteral("数据表%1读写错误！").arg(table) + u'\r' + why);
    return false;
}

} // namespace

// A linear scan rather than QMap::find, because keys are matched with SameColumnName and the
// stored spelling may differ from `column`.
std::optional<double> ContestRow::value(const QString &column) const
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (SameColumnName(it.key(), column))
            return it.value();
    return std::nullopt;
}

void ContestRow::setValue(const QString &column, std::optional<double> v)
{
    // A matching key keeps its spelling and only its value changes. A new entry is inserted only
    // when no key matches, so one column never gets two entries.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (SameColumnName(it.key(), column)) {
            it.value() = v;
            return;
        }
    }
    values.insert(column, v);
}

bool ContestRowStore::load(TDataModule_Data &data, const QString &group, const QList<int> &seqs,
    const QDateTime &start, const QDateTime &end)
{
    // With this order, among rows sharing 序号 and 指标名称, read() keeps a row whose 备注 is not NULL
    // before one whose 备注 is NULL, then the higher ID.
    return read(
        data, group, seqs, start, end, QStringLiteral("[序号], [备注] Desc Nulls Last, [ID] Desc"));
}

bool ContestRowStore::loadReports(TDataModule_Data &data, const QString &group)
{
    // There is no period filter, so reports of every period are read. Because they are ordered by
    // name and then by ID descending, the report kept for each name is the one with the highest
    // ID.
    return read(
        data, group, { kScoreReportSeq }, {}, {}, QStringLiteral("[指标名称] Desc, [ID] Desc"));
}

bool ContestRowStore::read(TDataModule_Data &data, const QString &group, const QList<int> &seqs,
    const QDateTime &start, const QDateTime &end, const QString &order)
{
    m_data = &data;
    // m_data and m_group are set before any check, so put() can write new rows even after a read
    // with empty `seqs`.
    m_group = group.isEmpty() ? data.session().groupId() : group;
    m_rows.clear();
    m_stored.clear();
    const QString table = GroupTableName(m_group, KindContest);
    if (table.isEmpty())
        return fail(table, QStringLiteral("数据组“%1”无效").arg(m_group));
    // Nothing to select: the store stays empty and no connection is opened.
    if (seqs.isEmpty())
        return true;
    DbConnection connection(data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2));
    if (!connection.open())
        return fail(table, connection.lastError());
    QStringList list;
    for (int s : seqs)
        list << QString::number(s);
    QSqlQuery query = NewQuery(connection);
    const Dialect &dialect = *connection.dialect();
    // The period filter applies only when both bounds are valid, and it matches them by exact
    // equality. Otherwise rows of every period with these 序号 are read.
    const bool period = start.isValid() && end.isValid();
    const QString sql
        = QStringLiteral(" Select * From %1 Where [序号] In (%2)%3 Order By %4")
              .arg(table, list.join(u','),
                  period ? QStringLiteral(" And [开始时间] = ? And [结束时间] = ?") : QString(),
                  order);
    const SqlParams params
        = period ? SqlParams { dialect.dateValue(start), dialect.dateValue(end) } : SqlParams {};
    if (!PrepareQuery(query, sql, params) || !query.exec())
        return fail(table, query.lastError().text());
    QStringList duplicates;
    while (query.next()) {
        const ContestRow row = rowOf(query.record());
        // Each row is compared only with the last row kept. A duplicate that follows it gets its
        // ID collected for deletion and enters neither m_rows nor m_stored.
        if (!m_rows.isEmpty() && m_rows.last().seq == row.seq
            && SameColumnName(m_rows.last().name, row.name)) {
            duplicates << QString::number(*row.id);
            continue;
        }
        m_rows.append(row);
        m_stored.insert(*row.id, row);
    }
    // The select is finished before the delete runs on the same connection.
    query.finish();
    // A duplicate left in the table would be a second row for the statements that refer to
    // the indicator.
    if (!duplicates.isEmpty()) {
        QString error;
        if (!ExecuteSQL(connection,
                QStringLiteral(" Delete From %1 Where [ID] In (%2)")
                    .arg(table, duplicates.join(u',')),
                {}, &error))
            return fail(table, error);
    }
    return true;
}

int ContestRowStore::indexOf(const QString &name) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (SameColumnName(m_rows[i].name, name))
            return i;
    return -1;
}

bool ContestRowStore::put(ContestRow &row, bool withScoreColumns)
{
    // In cached mode nothing is checked or written here; the row is only marked. applyUpdates()
    // clears m_cached before calling put() again.
    if (m_cached) {
        row.pending = true;
        return true;
    }
    const QString table = GroupTableName(m_group, KindContest);
    if (!m_data || table.isEmpty())
        return fail(table, QStringLiteral("数据组“%1”无效").arg(m_group));
    const QString connectionString
        = m_data->BuildConnectionString(m_group, GroupColumnMainDatabase, -2);
    // The writer is reused while the connection string stays the same, so its prepared statements
    // survive from one put() to the next.
    if (!m_writer || m_writer->connection.connectionString() != connectionString)
        m_writer = std::make_shared<Writer>(connectionString);
    DbConnection &connection = m_writer->connection;
    if (!connection.open())
        return fail(table, connection.lastError());
    const Dialect &dialect = *connection.dialect();

    // The fixed columns are always written, but 计分系数 and 备注 only with `withScoreColumns`. A put()
    // without them leaves the stored score columns as they are.
    QStringList columns = { QStringLiteral("开始时间"), QStringLiteral("结束时间"),
        QStringLiteral("序号"), QStringLiteral("指标名称"), QStringLiteral("单位") };
    SqlParams params = { dialect.dateValue(row.start), dialect.dateValue(row.end), row.seq,
        row.name, row.unit.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : row.unit };
    if (withScoreColumns) {
        columns << QStringLiteral("计分系数") << QStringLiteral("备注");
        params << variantOf(row.weight) << remarkValue(row.remark);
    }
    for (auto it = row.values.constBegin(); it != row.values.constEnd(); ++it) {
        // Column names are spliced into the SQL rather than bound, so every `values` key is
        // checked before any statement is built.
        if (const QString problem = SqlNameProblem(it.key()); !problem.isEmpty())
            return fail(table, problem);
        if (isFixed(it.key()))
            return fail(table, it.key());
        columns << it.key();
        params << variantOf(it.value());
    }
    QStringList quoted;
    for (const QString &c : columns)
        quoted << dialect.quoteIdentifier(c);

    QString sql;
    if (row.id) {
        // Joining with " = ?, " and ending with " = ?" gives "a = ?, b = ?" for columns a and b.
        // The ID parameter follows the SET values, and any hand-change parameters come after it,
        // matching the SQL's order.
        sql = QStringLiteral(" Update %1 Set %2 = ? Where [ID] = ?")
                  .arg(table, quoted.join(QStringLiteral(" = ?, ")));
        params << *row.id;
        // The conditions compare against the m_stored copy, not against `row`. A hand-changed row
        // that has no m_stored entry is updated without conditions.
        if (const auto stored = m_stored.constFind(*row.id);
            row.byHand && stored != m_stored.constEnd())
            for (const QString &column : changeable(*stored, row)) {
                const QString quoted = dialect.quoteIdentifier(column);
                // An empty remark reads as none, whether it is stored '' or NULL.
                if (SameColumnName(column, QStringLiteral("备注"))) {
                    sql += QStringLiteral(" And Coalesce(%1, '') = ?").arg(quoted);
                    params << QVariant(
                        stored->remark.isNull() ? QStringLiteral("") : stored->remark);
                } else {
                    sql += QStringLiteral(" And ") + dialect.holdsValue(quoted);
                    params << columnValue(*stored, column);
                }
            }
    } else {
        sql = QStringLiteral(" Insert Into %1 (%2) Values (%3)")
                  .arg(table, quoted.join(u','),
                      QStringList(columns.size(), QStringLiteral("?")).join(u','));
    }
    // Statements are cached by their SQL text. Hand-change conditions make a row's text depend on
    // its columns, so such rows can add their own entries.
    auto cached = m_writer->statements.find(sql);
    if (cached == m_writer->statements.end()) {
        QSqlQuery prepared = NewQuery(connection);
        if (!PrepareQuery(prepared, sql))
            return fail(table, prepared.lastError().text());
        cached = m_writer->statements.insert(sql, prepared);
    }
    QSqlQuery &query = cached.value();
    BindParams(query, params);
    if (!query.exec())
        return fail(table, query.lastError().text());
    // An insert must report its new ID, because later updates use it as their key.
    if (!row.id) {
        const QVariant id = query.lastInsertId();
        if (!id.isValid())
            return fail(table, QStringLiteral("新行没有编号"));
        row.id = id.toLongLong();
    } else if (row.byHand && query.numRowsAffected() == 0) {
        return changedElsewhere(row, table);
    }
    // m_stored now holds the row as written, which is the base for the next hand-change check. The
    // stored copy is never pending; `row.pending` is left for the caller to clear.
    row.byHand = false;
    ContestRow &stored = m_stored[*row.id] = row;
    stored.pending = false;
    return true;
}

bool ContestRowStore::changedElsewhere(ContestRow &row, const QString &table)
{
    QSqlQuery query = NewQuery(m_writer->connection);
    if (!PrepareQuery(
            query, QStringLiteral(" Select * From %1 Where [ID] = ?").arg(table), { *row.id })
        || !query.exec())
        return fail(table, query.lastError().text());
    const TitledValues key { { QStringLiteral("指标名称"), row.name } };
    // The row is gone. Its ID and m_stored copy are dropped, so a later put() would insert it as a
    // new row.
    if (!query.next()) {
        notifier().error(ChangedRowMessage(key, {}, false));
        m_stored.remove(*row.id);
        row.id.reset();
        row.byHand = false;
        row.pending = false;
        return false;
    }
    const ContestRow now = rowOf(query.record());
    TitledValues holds;
    // Only columns that differ between the copy as read and the row as it is now are reported.
    // Null-ness is compared as well as the value, so a column that went from empty to zero, or
    // back, also counts.
    if (const auto stored = m_stored.constFind(*row.id); stored != m_stored.constEnd())
        for (const QString &column : changeable(*stored, now))
            if (const QVariant v = columnValue(now, column), was = columnValue(*stored, column);
                v.isNull() != was.isNull() || v != was)
                holds.append({ column, v });
    // The user is shown the indicator name and the current values of those columns. `row` is then
    // replaced by the fresh row, which discards the hand change and its byHand mark, and m_stored
    // takes the fresh row as the new base.
    notifier().error(ChangedRowMessage(key, holds, false));
    row = now;
    m_stored.insert(*row.id, row);
    return false;
}

bool ContestRowStore::hasPendingRows() const
{
    for (const ContestRow &row : m_rows)
        if (row.pending)
            return true;
    return false;
}

bool ContestRowStore::applyUpdates()
{
    // put() writes only while m_cached is false, so caching is switched off for the loop and the
    // caller's setting is restored afterwards.
    const bool cached = m_cached;
    m_cached = false;
    // Rows changed by hand go first: when one of them was changed elsewhere, nothing computed
    // from it is written.
    bool ok = true;
    for (const bool byHand : { true, false })
        for (ContestRow &row : m_rows) {
            // After the first failure, ok stays false and every later row is skipped, so those
            // rows stay pending.
            if (!ok || !row.pending || row.byHand != byHand)
                continue;
            if (!put(row, true))
                ok = false;
            else
                row.pending = false;
        }
    m_cached = cached;
    return ok;
}

// The appended row has no ID and 序号 0, so a later put() inserts it.
int ContestRowStore::locateOrAppend(const QString &name)
{
    const int i = indexOf(name);
    if (i >= 0)
        return i;
    ContestRow row;
    row.name = name;
    m_rows.append(row);
    return int(m_rows.size()) - 1;
}

// Example: old value 5 of column 甲, explanation 乙, user 丙 and previous remark 丁 give
// 更改前：甲/5；说明：乙；更改人：丙||丁, so earlier logs follow the newest one.
QString ContestChangeLog(const QList<std::pair<QString, QString>> &oldValues,
    const QString &explanation, const QString &user, const QString &previousRemark)
{
    QString log;
    if (!oldValues.isEmpty()) {
        QStringList changes;
        for (const auto &[field, old] : oldValues)
            changes << field + u'/' + old;
        log += QStringLiteral("更改前：") + changes.join(QStringLiteral("，"))
            + QStringLiteral("；");
    }
    if (!explanation.isEmpty())
        log += QStringLiteral("说明：") + explanation + QStringLiteral("；");
    log += QStringLiteral("更改人：") + user;
    if (!previousRemark.isEmpty())
        log += QStringLiteral("||") + previousRemark;
    return log.trimmed();
}

} // namespace zendrik
