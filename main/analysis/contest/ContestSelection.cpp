/*
 * Loads the group's TargetSet competition indicators (classes 101 to 189 except 103, 104 and 105,
 * in 序号 order) into memory with every column, and keeps one tick per row, seeded from 主要参数. The
 * selection members only change these ticks in memory, and applyTo carries the ticked 序号 into the
 * run's definitions. load must run first: every other member indexes m_selected by row and relies
 * on it matching m_rows in length. The default query period and its validity check live here too.
 */
#include "analysis/contest/ContestSelection.h"

#include "analysis/contest/ContestGeneration.h"
#include "common/db/Connection.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zendrik
{

namespace
{

const QString kSelect = QStringLiteral("主要参数");
const QString kSeq = QStringLiteral("序号");
const QString kName = QStringLiteral("指标名称");
const QString kClass = QStringLiteral("统计过程");

// The message is the table name, a carriage return, then the driver's error text.
QString failure(const QString &table, const QSqlQuery &query)
{
    return QStringLiteral("无法读取数据表%1！").arg(table) + u'\r' + query.lastError().text();
}

} // namespace

// Everything is reset before the query, so a failed load leaves no rows, no fields and isLoaded()
// false.
bool ContestIndicatorTable::load(TDataModule_Data &data, const QString &group)
{
    m_group = group;
    m_loaded = false;
    m_fields.clear();
    m_rows.clear();
    m_selected.clear();
    const QString table = GroupTableName(group, KindTargetSet);
    DbConnection connection(data.BuildConnectionString(group, GroupColumnMainDatabase, -2));
    QSqlQuery query = NewQuery(connection);
    if (!PrepareQuery(query,
            QStringLiteral(" Select * From %1 Where [统计过程] Between 101 And 189 And [统计过程] "
                           "Not In (103, 104, 105) Order By [序号]")
                .arg(table),
            {})
        || !query.exec()) {
        notifier().error(failure(table, query));
        return false;
    }
    // The field names come from the result record, so m_fields holds every column in result order
    // and each row's variants line up with it by index.
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        m_fields << record.fieldName(i);
    // -1 when the table has no 主要参数 column; every row then starts unticked.
    const int select = fieldIndex(kSelect);
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < m_fields.size(); ++i)
            row << query.value(i);
        // m_selected is appended in step with m_rows, which keeps the two lists the same length.
        m_selected << (select >= 0 && VariantToBool(row[select]));
        m_rows << row;
    }
    m_loaded = true;
    return true;
}

int ContestIndicatorTable::fieldIndex(const QString &field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (SameColumnName(m_fields[i], field))
            return i;
    return -1;
}

QVariant ContestIndicatorTable::value(int row, const QString &field) const
{
    return value(row, fieldIndex(field));
}

// A linear scan that returns the first row with that 序号, or -1.
int ContestIndicatorTable::rowOfSeq(int seq) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (value(r, kSeq).toInt() == seq)
            return r;
    return -1;
}

int ContestIndicatorTable::selectedCount() const
{
    return int(m_selected.count(true));
}

QList<int> ContestIndicatorTable::selectedSeqs() const
{
    QList<int> seqs;
    for (int r = 0; r < rowCount(); ++r)
        if (m_selected[r])
            seqs << value(r, kSeq).toInt();
    return seqs;
}

// Only ticks, never clears; a 计分方法 of blanks counts as no method.
void ContestIndicatorTable::presetSelection()
{
    for (int r = 0; r < rowCount(); ++r)
        if (!value(r, QStringLiteral("计分方法")).toString().trimmed().isEmpty())
            m_selected[r] = true;
    addReferencedIndicators();
}

int ContestIndicatorTable::addReferencedIndicators()
{
    int added = 0;
    // Repeats whole passes because a row ticked in one pass may itself be a ticked class above 106
    // whose statements name further rows; the loop ends after a pass that ticks nothing, so it
    // runs at most rowCount + 1 passes.
    for (bool again = true; again;) {
        again = false;
        for (int r = 0; r < rowCount(); ++r) {
            if (m_selected[r])
                continue;
            // The match is a substring test on the bracketed name, so the statement must contain
            // "[name]" exactly.
            const QString item = u'[' + value(r, kName).toString() + u']';
            for (int t = 0; t < rowCount(); ++t) {
                // Only ticked rows of a class above 106 act as referrers; statements of lower
                // classes are ignored.
                if (!m_selected[t] || value(t, kClass).toInt() <= 106)
                    continue;
                if (value(t, QStringLiteral("指标计算")).toString().contains(item)
                    || value(t, QStringLiteral("状态分析")).toString().contains(item)) {
                    m_selected[r] = true;
                    ++added;
                    again = true;
                    break;
                }
            }
        }
    }
    return added;
}

bool ContestIndicatorTable::selectGroup(const QString &column)
{
    // Adds to the existing ticks; a missing column changes nothing.
    const int c = fieldIndex(column);
    if (c < 0)
        return false;
    for (int r = 0; r < rowCount(); ++r)
        if (VariantToBool(value(r, c)))
            m_selected[r] = true;
    return true;
}

void ContestIndicatorTable::selectOnlyGroup(const QString &column)
{
    const int c = fieldIndex(column);
    // Without such a column every row ends unticked.
    for (int r = 0; r < rowCount(); ++r)
        m_selected[r] = c >= 0 && VariantToBool(value(r, c));
}

bool ContestIndicatorTable::selectWhere(
    TDataModule_Data &data, const QString &field, const QString &op, const QString &value)
{
    // The field and operator are spliced into the SQL text, so only a fixed TargetSet column and
    // an operator from the fixed list pass; the value itself is bound.
    const QStringList fixed = GroupTableFixedColumns(KindTargetSet);
    if (IndexOfText(field, fixed) < 0 || !ContestConditionOperators().contains(op))
        return false;
    QVariant bound = value;
    bool number = false;
    const double v = value.toDouble(&number);
    // A value in single quotes binds as text without them, a number binds as a double, anything
    // else as the raw text: "'12'" binds the text 12, "12" binds 12.0, "abc" binds "abc".
    if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
        bound = value.mid(1, value.size() - 2);
    else if (number)
        bound = v;
    const QString table = GroupTableName(m_group, KindTargetSet);
    DbConnection connection(data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2));
    QSqlQuery query = NewQuery(connection);
    if (!PrepareQuery(query,
            QStringLiteral(" Select [序号] From %1 Where (%2%3?)").arg(table, QuoteName(field), op),
            { bound })
        || !query.exec()) {
        notifier().error(failure(table, query));
        return false;
    }
    while (query.next()) {
        // Matches whose 序号 is not among the loaded rows are skipped; this only adds ticks.
        const int r = rowOfSeq(query.value(0).toInt());
        if (r >= 0)
            m_selected[r] = true;
    }
    return true;
}

QStringList ContestIndicatorTable::groupColumns() const
{
    const QStringList fixed = GroupTableFixedColumns(KindTargetSet);
    QStringList groups;
    for (const QString &f : m_fields)
        if (IndexOfText(f, fixed) < 0)
            groups << f;
    return groups;
}

// Definitions whose 序号 is not ticked, or not in the table at all, end unselected.
void ContestIndicatorTable::applyTo(QList<ContestDefinition> &definitions) const
{
    const QList<int> seqs = selectedSeqs();
    for (ContestDefinition &d : definitions)
        d.selected = seqs.contains(d.seq);
}

const QStringList &ContestConditionOperators()
{
    // Each operator carries its own blanks because it is spliced between the quoted name and the
    // placeholder.
    static const QStringList ops = { QStringLiteral(" = "), QStringLiteral(" > "),
        QStringLiteral(" >= "), QStringLiteral(" < "), QStringLiteral(" <= "),
        QStringLiteral(" <> "), QStringLiteral(" like "), QStringLiteral(" not like ") };
    return ops;
}

void DefaultContestPeriod(const QDateTime &now, QDateTime &start, QDateTime &end)
{
    // Adding 31 days to the first of a month always lands in the next month. Example: now 5 March
    // gives 23 February, start 1 February, 3 March, then 1 March, which is before 5 March, so the
    // period is February. Now 20 March gives start 1 March and end 20 March.
    const QDate earlier = now.date().addDays(-10);
    const QDate first(earlier.year(), earlier.month(), 1);
    const QDate later = first.addDays(31);
    const QDate next = std::min(QDate(later.year(), later.month(), 1), now.date());
    start = QDateTime(first, QTime(0, 0));
    end = QDateTime(next, QTime(0, 0));
}

bool IsContestPeriodValid(const QDateTime &start, const QDateTime &end)
{
    // The span is compared in seconds: 366 days is 31,622,400.
    return end > start && start.secsTo(end) <= qint64(366) * 86400;
}

} // namespace zendrik
