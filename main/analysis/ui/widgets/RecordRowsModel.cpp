/*
 * Keeps a query's rows in memory as a flat Qt table model and writes edits back to one table.
 * edit() copies one row into m_buffer, which data() and value() then show in its place. setValue()
 * and setData() change the buffer and, unless edits are held, post at once. post() updates only
 * the changed cells of a stored row, and only where they still hold the loaded values; cancel()
 * then ends the edit, and the text of the last failure stays in m_error.
 */
#include "analysis/ui/widgets/RecordRowsModel.h"

#include "common/db/ChangedRow.h"
#include "common/db/Dialect.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/Placeholders.h"

#include <QAbstractItemView>
#include <QSqlError>
#include <QSqlRecord>

namespace zendrik
{

void RecordRowsModel::setTable(
    const QString &connectionString, const QString &table, const QStringList &keys)
{
    m_connection = connectionString;
    m_table = table;
    m_keys = keys;
}

bool RecordRowsModel::load(const QString &sql, const SqlParams &params)
{
    m_sql = sql;
    m_params = params;
    // Fields, kinds, rows and any open edit are dropped inside one reset, so a failed load leaves
    // a model with no columns or rows.
    beginResetModel();
    m_fields.clear();
    m_kinds.clear();
    m_rows.clear();
    m_stored.clear();
    m_error.clear();
    m_editRow = -1;
    m_buffer.clear();
    bool ok = false;
    {
        DbConnection connection(m_connection);
        if (!connection.open()) {
            m_error = connection.lastError();
        } else {
            QSqlQuery query = NewQuery(connection);
            if (!PrepareQuery(query, sql, params) || !query.exec()) {
                m_error = query.lastError().text();
            } else {
                const QSqlRecord record = query.record();
                for (int i = 0; i < record.count(); ++i)
                    m_fields << record.fieldName(i);
                m_kinds = QueryFieldKinds(query);
                while (query.next()) {
                    QVariantList row;
                    for (int i = 0; i < m_fields.size(); ++i) {
                        QVariant v = query.value(i);
                        // Non-null date-time cells go through SqlDateTimeValue; nulls stay null,
                        // so post() still compares them as null.
                        if (m_kinds.value(i) == FieldKind::DateTime && !v.isNull())
                            v = SqlDateTimeValue(v);
                        row << v;
                    }
                    m_rows << row;
                    // Every loaded row counts as stored, so its changes are written to the table.
                    m_stored << true;
                }
                ok = true;
            }
        }
    }
    endResetModel();
    return ok;
}

void RecordRowsModel::clear()
{
    // Fields and kinds are kept, so the columns stay while the rows go.
    beginResetModel();
    m_rows.clear();
    m_stored.clear();
    m_editRow = -1;
    m_buffer.clear();
    endResetModel();
}

void RecordRowsModel::appendRow(const QVariantList &values, bool stored)
{
    beginInsertRows({}, rowCount(), rowCount());
    QVariantList row = values;
    // A short list is padded with nulls so that every row has a cell for each field, which post()
    // and data() index by column.
    while (row.size() < m_fields.size())
        row << QVariant();
    m_rows << row;
    m_stored << stored;
    endInsertRows();
}

int EditedRowsModel::columnOf(const QString &field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant EditedRowsModel::value(int row, const QString &field) const
{
    // The edited row is read from the buffer, so a change not yet posted already shows; an unknown
    // row or field gives an invalid QVariant.
    return (row == m_editRow ? m_buffer : m_rows.value(row)).value(columnOf(field));
}

bool RecordRowsModel::setValue(int row, const QString &field, const QVariant &value)
{
    m_error.clear();
    const int column = columnOf(field);
    // edit() may first post another row; if that fails, its error stays in m_error and nothing
    // here changes.
    if (row < 0 || row >= m_rows.size() || column < 0 || !edit(row))
        return false;
    m_buffer[column] = value;
    emit dataChanged(index(row, column), index(row, column));
    if (m_hold || post())
        return true;
    // Written at once or not at all.
    cancel();
    return false;
}

bool EditedRowsModel::edit(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    if (row == m_editRow)
        return true;
    // Another row being edited is posted first; if that write fails, that row stays edited and
    // this one is refused.
    if (m_editRow >= 0 && !post())
        return false;
    if (beforeEdit && !beforeEdit(row))
        return false;
    m_editRow = row;
    m_buffer = m_rows[row];
    emit editingChanged();
    return true;
}

bool RecordRowsModel::post()
{
    m_error.clear();
    if (m_editRow < 0)
        return true;
    const int row = m_editRow;
    const QVariantList &was = m_rows[row];
    QList<int> changed;
    // A cell counts as changed when its nullness or its text differs: an integer 5 replaced by the
    // string "5" is no change.
    for (int c = 0; c < m_fields.size(); ++c)
        if (m_buffer[c].isNull() != was[c].isNull() || m_buffer[c].toString() != was[c].toString())
            changed << c;
    // Rows appended as not stored, and rows with no change, skip the database and only take the
    // buffer.
    if (m_stored[row] && !changed.isEmpty()) {
        DbConnection connection(m_connection);
        if (!connection.open()) {
            m_error = connection.lastError();
            return false;
        }
        QString where;
        SqlParams keys;
        for (int i = 0; i < m_keys.size(); ++i) {
            where += (i ? " and " : "") + QuoteName(m_keys[i]) + " = ?";
            // Keys come from the loaded row, so a row whose key cell is itself being changed is
            // still found by its old key.
            keys << was.value(columnOf(m_keys[i]));
        }
        // Written only where the changed cells still hold what was read: another workstation's
        // change of them is never overwritten.
        QStringList set;
        QString unchanged;
        SqlParams values;
        SqlParams read;
        for (int c : changed) {
            const QString cell = QuoteName(m_fields[c]);
            set << cell + " = ?";
            values << m_buffer[c];
            unchanged += " and " + connection.dialect()->holdsValue(cell);
            read << was[c];
        }
        QSqlQuery query = NewQuery(connection);
        // Placeholders are bound in statement order: the new values for Set, the key values for
        // the Where, then the loaded values for the conditions that the cells are unchanged.
        if (!PrepareQuery(query,
                " Update " + QuoteName(m_table) + " Set " + set.join(u',') + " Where " + where
                    + unchanged,
                values + keys + read)
            || !query.exec()) {
            m_error = query.lastError().text();
            if (IsLockWaitTimeout(query.lastError())) {
                TitledValues key;
                for (const QString &name : m_keys)
                    key.append({ name, this->value(row, name) });
                // The key shown is read through value(), so it comes from the buffer of the row
                // being edited.
                m_error = LockedRowMessage(QuoteName(m_table), key, false);
            }
            // The edit stays open with its buffer, so the change can be posted again or cancelled.
            return false;
        }
        if (query.numRowsAffected() == 0) {
            // A summary row (no key columns) or a row deleted meanwhile matches nothing.
            m_error = kRecordNotSaved;
            QStringList cells;
            for (int c : changed)
                cells << QuoteName(m_fields[c]);
            QSqlQuery now = NewQuery(connection);
            // Without key fields no row can be read back, and the message stays kRecordNotSaved;
            // the same happens when the row is no longer there.
            if (!m_keys.isEmpty()
                && PrepareQuery(now,
                    " Select " + cells.join(u',') + " From " + QuoteName(m_table) + " Where "
                        + where,
                    keys)
                && now.exec() && now.next()) {
                TitledValues key;
                for (const QString &name : m_keys)
                    key.append({ name, was.value(columnOf(name)) });
                TitledValues holds;
                for (int i = 0; i < changed.size(); ++i) {
                    holds.append({ m_fields[changed[i]], now.value(i) });
                    // The loaded row takes the stored values, so once cancel() drops the buffer
                    // the grid shows what the table now holds.
                    m_rows[row][changed[i]] = now.value(i);
                }
                m_error = ChangedRowMessage(key, holds, false);
            }
            cancel();
            return false;
        }
    }
    m_rows[row] = m_buffer;
    cancel();
    return true;
}

void EditedRowsModel::cancel()
{
    const int row = m_editRow;
    // The edit ends before the signals, so a view that reads data() in reply gets the row itself,
    // not the buffer.
    m_editRow = -1;
    m_buffer.clear();
    if (row >= 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        emit editingChanged();
    }
}

int EditedRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EditedRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant EditedRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return (index.row() == m_editRow ? m_buffer : m_rows.value(index.row())).value(index.column());
}

QVariant EditedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_fields.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordRowsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A cell is editable when its field name is among those given to setEditableFields, compared
    // without case.
    if (index.isValid() && m_editable.contains(m_fields.value(index.column()), Qt::CaseInsensitive))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    if (setValue(index.row(), m_fields[index.column()], value))
        return true;
    if (!m_error.isEmpty())
        notifier().error(m_error);
    return false;
}

bool RecordRowsModel::commitEdit(QAbstractItemView *view)
{
    m_error.clear();
    // Leaving the cell hands an open editor's text to setData.
    const QModelIndex current = view->currentIndex();
    view->setCurrentIndex({});
    view->setCurrentIndex(current);
    return m_error.isEmpty();
}

} // namespace zendrik
