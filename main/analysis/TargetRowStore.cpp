/*
 * Keeps the rows of one group's report table for one span in memory and writes each change
 * straight to that table. load must come first: it settles the value columns, deletes stale
 * running rows (时段(h) of zero or less) and reads the rows of a time range sorted by end.
 * insertRow, setHours and setCell then find a row by its start and 时段(h), update the database
 * first and the copy only after that succeeds, and note the start in m_written. Database and
 * connection failures leave their text in m_error through fail.
 */
#include "TargetRowStore.h"

#include "ReportGeneration.h"
#include "ReportPeriods.h"
#include "common/db/Dialect.h"
#include "common/text/TextRoutines.h"
#include "core/GroupTables.h"
#include "core/Lookups.h"
#include "core/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace zendrik
{

namespace
{

// The four columns every row holds; load reads them by position and keeps them out of the value
// columns.
const QString kStart = QStringLiteral("开始时间");
const QString kHours = QStringLiteral("时段(h)");
const QString kTeam = QStringLiteral("班组");
const QString kRemark = QStringLiteral("备注");

// A positive 时段(h) counts hours and a negative one minutes: -90 ends 90 minutes after the start,
// 24 ends a day after it, and 0 ends at the start itself.
QDateTime rowEnd(const TargetRow &row)
{
    return row.hours < 0 ? AddWallSeconds(row.start, qint64(-row.hours) * 60)
                         : AddWallSeconds(row.start, qint64(row.hours) * 3600);
}

} // namespace

// An empty group means the session's own group.
TargetRowStore::TargetRowStore(TDataModule_Data &data, const QString &group)
    : m_data(data)
    , m_group(group.isEmpty() ? data.session().groupId() : group)
{
}

TargetRowStore::~TargetRowStore() = default;

// Always returns false, so callers can return its result directly.
bool TargetRowStore::fail(const QString &what, const QString &why)
{
    m_error = what + QStringLiteral("：") + why;
    return false;
}

// The connection is made once per store and reused while it stays open; one without a dialect
// counts as failed, because every statement below needs its date and name handling.
bool TargetRowStore::openConnection()
{
    if (m_connection && m_connection->isOpen())
        return true;
    m_connection = std::make_unique<DbConnection>(
        m_data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2));
    if (!m_connection->open() || !m_connection->dialect())
        return fail(
            QStringLiteral("无法连接数据组“%1”的主数据库").arg(m_group), m_connection->lastError());
    return true;
}

// Starts over: rows, the written set, the columns and the error of an earlier load are dropped
// before anything can fail.
bool TargetRowStore::load(int span, const QDateTime &start, const QDateTime &end, bool monthRows)
{
    m_rows.clear();
    m_written.clear();
    m_columns.clear();
    m_span = span;
    m_error.clear();
    const QString table = GroupTableName(m_group, KindTarget);
    if (table.isEmpty())
        return fail(QStringLiteral("数据组“%1”").arg(m_group), QStringLiteral("数据组不存在"));
    if (!openConnection())
        return false;
    const Dialect &dialect = *m_connection->dialect();

    QStringList present;
    if (!GetTableFieldNames(m_data, m_group, KindTarget, present))
        return fail(table, QStringLiteral("无法读取字段"));
    // The value columns are the listed report columns that the table really has, in list order,
    // without the four fixed ones and without duplicates (letter case ignored).
    QStringList listed;
    SplitText(GetTargetFieldList(m_data, m_group, false), QStringLiteral("],["), listed);
    for (const QString &name : listed) {
        const bool fixed = name.compare(kStart, Qt::CaseInsensitive) == 0
            || name.compare(kHours, Qt::CaseInsensitive) == 0
            || name.compare(kTeam, Qt::CaseInsensitive) == 0
            || name.compare(kRemark, Qt::CaseInsensitive) == 0;
        if (!fixed && present.contains(name, Qt::CaseInsensitive)
            && !m_columns.contains(name, Qt::CaseInsensitive))
            m_columns << name;
    }

    // Running rows that start at or before covered, span hours before end, are deleted before
    // reading: with span 24 and end at 08:00, covered is 08:00 the day before.
    const QDateTime covered = AddWallSeconds(end, -qint64(span) * 3600);
    QString error;
    if (!ExecuteSQL(*m_connection,
            QStringLiteral(" Delete From %1 Where [时段(h)] <= 0 And [开始时间] <= ?").arg(table),
            { dialect.dateValue(covered) }, &error))
        return fail(table, error);

    // Spans of 672 hours (28 days) or more read every row of at least 672 hours. With monthRows
    // the rows of 672 to 744 hours (28 to 31 days) come besides those of the span; otherwise
    // running rows come with the span's complete rows.
    const QString hoursTest = span >= 672 ? QStringLiteral("([时段(h)] >= 672)")
        : monthRows ? QStringLiteral("([时段(h)] = %1 Or [时段(h)] Between 672 And 744)").arg(span)
                    : QStringLiteral("([时段(h)] = %1 Or [时段(h)] <= 0)").arg(span);
    QStringList fields { QStringLiteral("[开始时间]"), QStringLiteral("[时段(h)]"),
        QStringLiteral("[班组]"), QStringLiteral("[备注]") };
    for (const QString &c : std::as_const(m_columns))
        fields << dialect.quoteIdentifier(c);
    QSqlQuery query = NewQuery(*m_connection);
    const QString sql = QStringLiteral(" Select %1 From %2 Where [开始时间] Between ? And ? And %3")
                            .arg(fields.join(u','), table, hoursTest);
    if (!PrepareQuery(query, sql, { dialect.dateValue(start), dialect.dateValue(end) })
        || !query.exec())
        return fail(table, query.lastError().text());
    while (query.next()) {
        TargetRow row;
        row.start = SqlDateTimeValue(query.value(0));
        row.hours = query.value(1).toInt();
        row.team = query.value(2).toString();
        row.remark = query.value(3).toString();
        // A NULL value stays an invalid QVariant, so an empty cell differs from 0; any other value
        // is read as a double, in the order of m_columns.
        for (int i = 0; i < m_columns.size(); ++i)
            row.cells << (query.isNull(4 + i) ? QVariant()
                                              : QVariant(query.value(4 + i).toDouble()));
        m_rows << row;
    }
    // Sorted by end, then by start, so a running row falls where its minutes end it among the
    // complete rows.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const TargetRow &a, const TargetRow &b) {
        const QDateTime ea = rowEnd(a), eb = rowEnd(b);
        return ea != eb ? ea < eb : a.start < b.start;
    });

    // Only the newest running row stays.
    for (qsizetype i = m_rows.size() - 2; i >= 0 && m_rows[i].start > covered; --i) {
        // The last row is never checked, and the walk stops at the first row starting at or before
        // covered. Complete rows are passed over, and each running row before the last is deleted
        // from both the table and the list.
        if (m_rows[i].hours > 0)
            continue;
        if (!ExecuteSQL(*m_connection,
                QStringLiteral(" Delete From %1 Where [开始时间] = ? And [时段(h)] = ?").arg(table),
                { dialect.dateValue(m_rows[i].start), m_rows[i].hours }, &error))
            return fail(table, error);
        m_rows.removeAt(i);
    }
    return true;
}

// Case-insensitive; -1 when the name is not among the value columns.
int TargetRowStore::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Exact match on the start; the first such row wins, and -1 means none.
int TargetRowStore::find(const QDateTime &start) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].start == start)
            return i;
    return -1;
}

// Returns the new row's index, always the last, or -1 with m_error set; the list is not sorted by
// end again afterwards.
int TargetRowStore::insertRow(const QDateTime &start, int hours, const QString &team)
{
    if (!openConnection())
        return -1;
    QString error;
    // Month spans do not load running rows: an earlier run's running row of this start would
    // stay beside the new one, or clash with it once both hold the smallest 时段(h).
    if (hours <= 0
        && !ExecuteSQL(*m_connection,
            QStringLiteral(" Delete From %1 Where [开始时间] = ? And [时段(h)] <= 0")
                .arg(GroupTableName(m_group, KindTarget)),
            { m_connection->dialect()->dateValue(start) }, &error)) {
        fail(GroupTableName(m_group, KindTarget), error);
        return -1;
    }
    // An empty team is written as a typed NULL string rather than as empty text.
    if (!ExecuteSQL(*m_connection,
            QStringLiteral(" Insert Into %1 ([开始时间],[时段(h)],[班组]) Values (?,?,?)")
                .arg(GroupTableName(m_group, KindTarget)),
            { m_connection->dialect()->dateValue(start), hours,
                team.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(team) },
            &error)) {
        fail(GroupTableName(m_group, KindTarget), error);
        return -1;
    }
    TargetRow row;
    row.start = start;
    row.hours = hours;
    row.team = team;
    // Value cells start as invalid QVariants, one per value column.
    row.cells.resize(m_columns.size());
    m_rows << row;
    m_written.insert(start);
    return int(m_rows.size() - 1);
}

// A bad index returns false without touching m_error.
bool TargetRowStore::setHours(int index, int hours)
{
    if (index < 0 || index >= m_rows.size() || !openConnection())
        return false;
    TargetRow &row = m_rows[index];
    QString error;
    // The row is found by its old start and 时段(h), the same pair the deletes use, so the copy
    // keeps the old hours until the update succeeds.
    if (!ExecuteSQL(*m_connection,
            QStringLiteral(" Update %1 Set [时段(h)] = ? Where [开始时间] = ? And [时段(h)] = ?")
                .arg(GroupTableName(m_group, KindTarget)),
            { hours, m_connection->dialect()->dateValue(row.start), row.hours }, &error))
        return fail(GroupTableName(m_group, KindTarget), error);
    row.hours = hours;
    m_written.insert(row.start);
    return true;
}

// A bad index or a column that is not a value column fails before any connection is made.
bool TargetRowStore::setCell(int index, const QString &column, const QVariant &value)
{
    const int c = columnIndex(column);
    if (index < 0 || index >= m_rows.size() || c < 0)
        return fail(column, QStringLiteral("数据表中没有该字段"));
    if (!openConnection())
        return false;
    TargetRow &row = m_rows[index];
    const Dialect &dialect = *m_connection->dialect();
    // A null value is bound as a typed NULL double, so the parameter still carries a type.
    const QVariant bound = value.isNull() ? QVariant(QMetaType(QMetaType::Double)) : value;
    QString error;
    if (!ExecuteSQL(*m_connection,
            QStringLiteral(" Update %1 Set %2 = ? Where [开始时间] = ? And [时段(h)] = ?")
                .arg(GroupTableName(m_group, KindTarget), dialect.quoteIdentifier(m_columns[c])),
            { bound, dialect.dateValue(row.start), row.hours }, &error))
        return fail(GroupTableName(m_group, KindTarget), error);
    // The copy keeps an invalid QVariant for NULL, as load does.
    row.cells[c] = value.isNull() ? QVariant() : value;
    m_written.insert(row.start);
    return true;
}

} // namespace zendrik
