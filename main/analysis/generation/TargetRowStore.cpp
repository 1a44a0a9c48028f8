#include "analysis/generation/TargetRowStore.h"

#include "analysis/generation/ReportGeneration.h"
#include "analysis/generation/ReportPeriods.h"
#include "common/db/ChangedRow.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupTables.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace zendrik
{

namespace
{

const QString kStart = QStringLiteral("开始时间");
const QString kHours = QStringLiteral("时段(h)");
const QString kTeam = QStringLiteral("班组");
const QString kRemark = QStringLiteral("备注");

QDateTime rowEnd(const TargetRow &row, const TargetHours &kinds)
{
    if (kinds.kind(row.hours) == TargetHours::Kind::Pending)
        return AddWallSeconds(row.start, qint64(kinds.span()) * 3600);
    return row.hours < 0 ? AddWallSeconds(row.start, qint64(-row.hours) * 60)
                         : AddWallSeconds(row.start, qint64(row.hours) * 3600);
}

} // namespace

TargetRowStore::TargetRowStore(TDataModule_Data &data, const QString &group)
    : m_data(data)
    , m_group(group.isEmpty() ? data.session().groupId() : group)
{
}

TargetRowStore::~TargetRowStore()
{
    m_statements.clear();
    if (m_inTransaction && m_connection)
        m_connection->database().rollback();
}

bool TargetRowStore::fail(const QString &what, const QString &why)
{
    return fail(what, QSqlError(why));
}

bool TargetRowStore::fail(const QString &what, const QSqlError &why)
{
    // A statement that met a lost session says so before the driver's words.
    m_error = what + QStringLiteral("：")
        + (m_connection ? StatementFailureText(*m_connection, why) : why.text());
    return false;
}

bool TargetRowStore::refusedStatement()
{
    // A statement the server refused is why it refused the commit: that reason counts. The
    // caller ends its run on the failure, and the session is as it was before the batch.
    m_error = m_batchError;
    return false;
}

void TargetRowStore::endWorkForRefusedCommit(const QString &why)
{
    // The batch is gone: a generation that went on would mark its rows complete without the
    // cells it held, and no rerun would fill them. Ending the work leaves them to the rerun.
    if (m_connection->transactionEnded(why))
        return;
    m_connection->database().rollback();
    m_connection->transactionEnded(why);
}

bool TargetRowStore::openConnection()
{
    // Through open() every time: inside a generation it tells whether the work goes on, and a
    // session lost there is never replaced.
    if (!m_connection)
        m_connection = std::make_unique<DbConnection>(
            m_data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2));
    const bool opened = m_connection->open();
    const QString session = opened ? m_connection->database().connectionName() : QString();
    if (session != m_session) {
        // What was prepared or begun went with the session.
        m_lastCells = {};
        m_statements.clear();
        m_unwritten.clear();
        m_inBatch = false;
        m_inTransaction = false;
        m_uncommitted.clear();
        m_session = session;
    }
    if (opened)
        return true;
    const QString why = m_connection->lastError();
    // The string is made again for the next try (a group's settings may have been unreadable).
    if (!DbWorkEnded())
        m_connection.reset();
    return fail(QStringLiteral("无法连接数据组“%1”的主数据库").arg(m_group), why);
}

QSqlQuery *TargetRowStore::prepared(const QString &key, const QString &sql)
{
    auto it = m_statements.find(key);
    if (it == m_statements.end()) {
        QSqlQuery query = NewQuery(*m_connection);
        if (!PrepareQuery(query, sql)) {
            fail(GroupTableName(m_group, KindTarget), query.lastError());
            return nullptr;
        }
        it = m_statements.insert(key, query);
    }
    return &it.value();
}

bool TargetRowStore::run(QSqlQuery *query, const QVariantList &values)
{
    if (!query)
        return false;
    // A generation that has ended writes nothing more, also through what it prepared.
    if (const QString ended = DbWorkEndReason(); !ended.isEmpty())
        return fail(GroupTableName(m_group, KindTarget), ended);
    // A statement prepared before a generation took the session over, or the other way round.
    m_connection->followLockWait();
    if (m_inBatch && !m_inTransaction && !openTransaction())
        return false;
    BindParams(*query, values);
    if (!query->exec()) {
        fail(GroupTableName(m_group, KindTarget), query->lastError());
        // A batch the engine ended by itself: what follows would not join it.
        if (m_inTransaction && m_connection->transactionEnded(query->lastError().text())) {
            m_inTransaction = false;
            m_uncommitted.clear();
        }
        if (m_inBatch && m_batchError.isEmpty())
            m_batchError = m_error;
        return false;
    }
    return true;
}

bool TargetRowStore::flushRow(int index)
{
    const auto it = m_unwritten.constFind(index);
    if (it == m_unwritten.cend())
        return true;
    const QList<int> columns = it.value();
    m_unwritten.erase(it);
    const TargetRow &row = m_rows[index];
    const Dialect &dialect = *m_connection->dialect();
    QVariantList values;
    values.reserve(columns.size() + 2);
    for (const int c : columns)
        values << (row.cells[c].isNull() ? QVariant(QMetaType(QMetaType::Double)) : row.cells[c]);
    values << dialect.dateValue(row.start) << row.hours;
    // A run writes the same columns into row after row: one prepared statement serves them,
    // found again without making its text.
    if (columns == m_lastCells.columns && !m_lastCells.key.isEmpty())
        return run(prepared(m_lastCells.key, {}), values) && written(row.start);
    QStringList sets;
    QString key = QStringLiteral("cells");
    for (const int c : columns) {
        sets << dialect.quoteIdentifier(m_columns[c]) + QStringLiteral(" = ?");
        key += u' ' + QString::number(c);
    }
    m_lastCells = { columns, key };
    return run(prepared(key,
                   QStringLiteral(" Update %1 Set %2 Where [开始时间] = ? And [时段(h)] = ?")
                       .arg(GroupTableName(m_group, KindTarget), sets.join(u','))),
               values)
        && written(row.start);
}

bool TargetRowStore::flush()
{
    while (!m_unwritten.isEmpty()) {
        if (!flushRow(m_unwritten.firstKey())) {
            m_unwritten.clear();
            return false;
        }
    }
    return true;
}

bool TargetRowStore::openTransaction()
{
    if (!m_connection->database().transaction())
        return fail(
            GroupTableName(m_group, KindTarget), m_connection->database().lastError().text());
    m_inTransaction = true;
    return true;
}

bool TargetRowStore::begin()
{
    if (m_inBatch)
        return true;
    if (!openConnection() || !openTransaction())
        return false;
    m_inBatch = true;
    m_batchError.clear();
    return true;
}

bool TargetRowStore::commitKeepingCells()
{
    if (!m_inTransaction || m_connection->dialect()->keepsDatabasesInFolder())
        return true;
    if (const QString ended = DbWorkEndReason(); !ended.isEmpty()) {
        m_connection->database().rollback();
        m_inTransaction = false;
        m_inBatch = false;
        m_unwritten.clear();
        m_uncommitted.clear();
        return fail(GroupTableName(m_group, KindTarget), ended);
    }
    m_inTransaction = false;
    if (m_connection->database().commit()) {
        committed();
        return true;
    }
    m_inBatch = false;
    m_unwritten.clear();
    m_uncommitted.clear();
    if (!m_batchError.isEmpty())
        return refusedStatement();
    endWorkForRefusedCommit(m_connection->database().lastError().text());
    return fail(GroupTableName(m_group, KindTarget), m_connection->database().lastError());
}

bool TargetRowStore::commit()
{
    if (!m_inBatch)
        return true;
    if (!m_inTransaction && !openTransaction()) {
        m_inBatch = false;
        m_unwritten.clear();
        return false;
    }
    m_inBatch = false;
    // The held cells go inside the batch's transaction.
    const bool flushed = flush();
    m_inTransaction = false;
    // A generation that has ended commits nothing more: the rerun makes these rows.
    if (!flushed || DbWorkEnded()) {
        m_connection->database().rollback();
        m_uncommitted.clear();
        return DbWorkEnded() ? fail(GroupTableName(m_group, KindTarget), DbWorkEndReason()) : false;
    }
    if (!m_connection->database().commit()) {
        m_uncommitted.clear();
        const QString why = m_connection->database().lastError().text();
        // PostgreSQL ends a transaction whose commit it refused; SQLite keeps it open.
        if (m_connection->dialect()->keepsDatabasesInFolder())
            m_connection->database().rollback();
        if (!m_batchError.isEmpty())
            return refusedStatement();
        endWorkForRefusedCommit(why);
        return fail(GroupTableName(m_group, KindTarget), why);
    }
    committed();
    return true;
}

bool TargetRowStore::written(const QDateTime &start)
{
    // A row counts once what was written of it is in the table: a batch rolled back, or never
    // committed, wrote nothing.
    (m_inTransaction ? m_uncommitted : m_written).insert(WallSeconds(start));
    return true;
}

void TargetRowStore::committed()
{
    m_written.unite(m_uncommitted);
    m_uncommitted.clear();
}

bool TargetRowStore::load(int span, const QDateTime &start, const QDateTime &end, bool monthRows)
{
    if (!flush())
        return false;
    m_rows.clear();
    m_written.clear();
    m_uncommitted.clear();
    m_byStart.clear();
    m_columns.clear();
    m_span = span;
    m_error.clear();
    const QString table = GroupTableName(m_group, KindTarget);
    if (table.isEmpty())
        return fail(QStringLiteral("数据组“%1”").arg(m_group), QStringLiteral("数据组不存在"));
    if (!openConnection())
        return false;
    const Dialect &dialect = *m_connection->dialect();

    // The columns and the list on the store's own connection: each connection opened costs a
    // reading of the database's schema.
    QStringList present;
    if (!GetTableFieldNames(*m_connection, table, present))
        return fail(table, QStringLiteral("无法读取字段"));
    QStringList listed;
    SplitText(GetTargetFieldList(*m_connection, m_group, false), QStringLiteral("],["), listed);
    for (const QString &name : listed) {
        const bool fixed = SameColumnName(name, kStart) || SameColumnName(name, kHours)
            || SameColumnName(name, kTeam) || SameColumnName(name, kRemark);
        if (!fixed && ContainsColumnName(present, name) && !ContainsColumnName(m_columns, name))
            m_columns << name;
    }

    m_start = start;
    m_end = end;
    const QDateTime covered = AddWallSeconds(end, -qint64(span) * 3600);
    // A window reading the rows a workstation holds waits a few seconds at most.
    const auto failRead = [this, &table](const QSqlError &e) {
        if (IsLockWaitTimeout(e)) {
            m_error = LockedTableMessage(table);
            return false;
        }
        return fail(table, e);
    };
    // Rows of every span share the table: which are this span's follows from the spans held.
    QList<int> held;
    QSqlError heldError;
    if (!HeldSpans(*m_connection, table, held, &heldError))
        return failRead(heldError);
    m_kinds = TargetHours(span, held);
    QSqlQuery running = NewQuery(*m_connection);
    if (!PrepareQuery(running,
            QStringLiteral(" Delete From %1 Where %2 And [开始时间] <= ?")
                .arg(table, m_kinds.runningCondition()),
            { dialect.dateValue(covered) })
        || !running.exec())
        return failRead(running.lastError());

    // Long spans do not load running rows: the month's view shows complete months only.
    const QString hoursTest = span >= kLongSpanHours
        ? QStringLiteral("(%1 Or %2)").arg(m_kinds.completeCondition(), m_kinds.pendingCondition())
        : monthRows
        ? QStringLiteral("(%1 Or [时段(h)] Between 672 And 744)").arg(m_kinds.completeCondition())
        : m_kinds.ownCondition();
    QStringList fields { QStringLiteral("[开始时间]"), QStringLiteral("[时段(h)]"),
        QStringLiteral("[班组]"), QStringLiteral("[备注]") };
    for (const QString &c : std::as_const(m_columns))
        fields << dialect.quoteIdentifier(c);
    QSqlQuery query = NewQuery(*m_connection);
    const QString sql = QStringLiteral(" Select %1 From %2 Where [开始时间] Between ? And ? And %3")
                            .arg(fields.join(u','), table, hoursTest);
    if (!PrepareQuery(query, sql, { dialect.dateValue(start), dialect.dateValue(end) })
        || !query.exec())
        return failRead(query.lastError());
    while (query.next()) {
        TargetRow row;
        row.start = SqlDateTimeValue(query.value(0));
        row.hours = query.value(1).toInt();
        row.team = query.value(2).toString();
        row.remark = query.value(3).toString();
        for (int i = 0; i < m_columns.size(); ++i)
            row.cells << (query.isNull(4 + i) ? QVariant()
                                              : QVariant(query.value(4 + i).toDouble()));
        m_rows << row;
    }
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const TargetRow &a, const TargetRow &b) {
        const QDateTime ea = rowEnd(a, m_kinds), eb = rowEnd(b, m_kinds);
        return ea != eb ? ea < eb : a.start < b.start;
    });

    // Only the newest running row stays.
    for (qsizetype i = m_rows.size() - 2; i >= 0 && m_rows[i].start > covered; --i) {
        if (m_kinds.kind(m_rows[i].hours) != TargetHours::Kind::Running)
            continue;
        QSqlQuery older = NewQuery(*m_connection);
        if (!PrepareQuery(older,
                QStringLiteral(" Delete From %1 Where [开始时间] = ? And [时段(h)] = ?").arg(table),
                { dialect.dateValue(m_rows[i].start), m_rows[i].hours })
            || !older.exec())
            return failRead(older.lastError());
        m_rows.removeAt(i);
    }
    for (int i = 0; i < m_rows.size(); ++i)
        m_byStart.insert(WallSeconds(m_rows[i].start), i);
    return true;
}

int TargetRowStore::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (SameColumnName(m_columns[i], name))
            return i;
    return -1;
}

int TargetRowStore::find(const QDateTime &start) const
{
    const QList<int> all = findAll(start);
    return all.isEmpty() ? -1 : all.first();
}

QList<int> TargetRowStore::findAll(const QDateTime &start) const
{
    QList<int> found = m_byStart.values(WallSeconds(start));
    std::sort(found.begin(), found.end());
    return found;
}

int TargetRowStore::insertRow(const QDateTime &start, int hours, const QString &team)
{
    if (!openConnection())
        return -1;
    const QString table = GroupTableName(m_group, KindTarget);
    const QVariant at = m_connection->dialect()->dateValue(start);
    // A long span does not load running rows: an earlier run's row of this period is not
    // among the rows, and each run would add one. The span's running rows of the start with as
    // many minutes or fewer go; another span's row of the same start is none of them.
    if (m_kinds.kind(hours) == TargetHours::Kind::Running
        && !run(prepared(QStringLiteral("delete running ") + m_kinds.runningCondition(),
                    QStringLiteral(" Delete From %1 Where [开始时间] = ? And %2 And [时段(h)] >= ?")
                        .arg(table, m_kinds.runningCondition())),
            { at, hours }))
        return -1;
    if (!run(prepared(QStringLiteral("insert"),
                 QStringLiteral(" Insert Into %1 ([开始时间],[时段(h)],[班组]) Values (?,?,?)")
                     .arg(table)),
            { at, hours,
                team.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(team) }))
        return -1;
    TargetRow row;
    row.start = start;
    row.hours = hours;
    row.team = team;
    row.cells.resize(m_columns.size());
    m_rows << row;
    written(start);
    m_byStart.insert(WallSeconds(start), int(m_rows.size() - 1));
    return int(m_rows.size() - 1);
}

bool TargetRowStore::setHours(int index, int hours)
{
    if (index < 0 || index >= m_rows.size() || !openConnection())
        return false;
    if (!flushRow(index))
        return false;
    TargetRow &row = m_rows[index];
    if (!run(prepared(QStringLiteral("hours"),
                 QStringLiteral(
                     " Update %1 Set [时段(h)] = ? Where [开始时间] = ? And [时段(h)] = ?")
                     .arg(GroupTableName(m_group, KindTarget))),
            { hours, m_connection->dialect()->dateValue(row.start), row.hours }))
        return false;
    row.hours = hours;
    return written(row.start);
}

bool TargetRowStore::completeRow(int index, int hours, const QStringList &kept)
{
    if (index < 0 || index >= m_rows.size() || !openConnection() || !flushRow(index))
        return false;
    TargetRow &row = m_rows[index];
    const Dialect &dialect = *m_connection->dialect();
    QStringList sets { QStringLiteral("[时段(h)] = ?") };
    QList<int> cleared;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (ContainsColumnName(kept, m_columns[c]))
            continue;
        sets << dialect.quoteIdentifier(m_columns[c]) + QStringLiteral(" = Null");
        cleared << c;
    }
    QString error;
    if (!ExecuteSQL(*m_connection,
            QStringLiteral(" Update %1 Set %2 Where [开始时间] = ? And [时段(h)] = ?")
                .arg(GroupTableName(m_group, KindTarget), sets.join(u',')),
            { hours, dialect.dateValue(row.start), row.hours }, &error))
        return fail(GroupTableName(m_group, KindTarget), error);
    row.hours = hours;
    written(row.start);
    for (int c : std::as_const(cleared))
        row.cells[c] = QVariant();
    return true;
}

bool TargetRowStore::setCell(int index, const QString &column, const QVariant &value, bool asRead)
{
    const int c = columnIndex(column);
    if (c < 0)
        return fail(column, QStringLiteral("数据表中没有该字段"));
    return setCell(index, c, value, asRead);
}

bool TargetRowStore::setCell(int index, int c, const QVariant &value, bool asRead)
{
    if (index < 0 || index >= m_rows.size() || c < 0 || c >= m_columns.size())
        return fail(QString::number(c), QStringLiteral("数据表中没有该字段"));
    // An open batch holds the connection: asking it again for every cell costs a lookup each.
    if (!m_inBatch && !openConnection())
        return false;
    if (asRead)
        return flushRow(index) && writeCellAsRead(index, c, value);
    m_rows[index].cells[c] = value.isNull() ? QVariant() : value;
    QList<int> &unwritten = m_unwritten[index];
    if (!unwritten.contains(c))
        unwritten << c;
    return m_inBatch || flushRow(index);
}

bool TargetRowStore::completePending(int pending, int hours)
{
    // Cells still held for the batch find their rows by the pending hours.
    if (!flush())
        return false;
    if (!std::any_of(m_rows.begin(), m_rows.end(),
            [pending](const TargetRow &row) { return row.hours == pending; }))
        return true;
    if (!openConnection())
        return false;
    const QString table = GroupTableName(m_group, KindTarget);
    const Dialect &dialect = *m_connection->dialect();
    QString error;
    if (!ExecuteSQL(*m_connection,
            QStringLiteral(
                " Update %1 Set [时段(h)] = ? Where [时段(h)] = ? And [开始时间] Between ? "
                "And ?")
                .arg(table),
            { hours, pending, dialect.dateValue(m_start), dialect.dateValue(m_end) }, &error))
        return fail(table, error);
    for (TargetRow &row : m_rows)
        if (row.hours == pending)
            row.hours = hours;
    return true;
}

bool TargetRowStore::writeCellAsRead(int index, int c, const QVariant &value)
{
    TargetRow &row = m_rows[index];
    const Dialect &dialect = *m_connection->dialect();
    const QVariant bound = value.isNull() ? QVariant(QMetaType(QMetaType::Double)) : value;
    const QString table = GroupTableName(m_group, KindTarget);
    const QString cell = dialect.quoteIdentifier(m_columns[c]);
    const QString where = QStringLiteral(" Where [开始时间] = ? And [时段(h)] = ?");
    const QVariantList key { dialect.dateValue(row.start), row.hours };
    // One prepared UPDATE per column serves every cell of it.
    QSqlQuery *update = prepared(QStringLiteral("read cell ") + m_columns[c],
        QStringLiteral(" Update %1 Set %2 = ?").arg(table, cell) + where + QStringLiteral(" And ")
            + dialect.holdsValue(cell));
    const QVariant read
        = row.cells[c].isNull() ? QVariant(QMetaType(QMetaType::Double)) : row.cells[c];
    m_rowHeld = false;
    if (!run(update, QVariantList { bound } + key + QVariantList { read })) {
        m_rowHeld = update && IsLockWaitTimeout(update->lastError());
        if (m_rowHeld)
            m_error = LockedRowMessage(table,
                { { QStringLiteral("开始时间"), key.at(0) },
                    { QStringLiteral("时段(h)"), row.hours } });
        return false;
    }
    if (update->numRowsAffected() == 0) {
        QSqlQuery now = NewQuery(*m_connection);
        QVariant held;
        const bool found
            = PrepareQuery(now, QStringLiteral(" Select %1 From %2").arg(cell, table) + where, key)
            && now.exec() && now.next();
        if (found)
            held = now.value(0);
        m_error = ChangedRowMessage(
            { { QStringLiteral("开始时间"), key.at(0) }, { QStringLiteral("时段(h)"), row.hours } },
            found ? TitledValues { { m_columns[c], held } } : TitledValues(), false);
        if (found)
            row.cells[c] = held;
        return false;
    }
    row.cells[c] = value.isNull() ? QVariant() : value;
    return written(row.start);
}

} // namespace zendrik
