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
    beginResetModel();
    m_fields.clear();
    m_kinds.clear();
    m_rows.clear();
    m_stored.clear();
    m_error.clear();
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
                        if (m_kinds.value(i) == FieldKind::DateTime && !v.isNull())
                            v = SqlDateTimeValue(v);
                        row << v;
                    }
                    m_rows << row;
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
    beginResetModel();
    m_rows.clear();
    m_stored.clear();
    endResetModel();
}

void RecordRowsModel::appendRow(const QVariantList &values, bool stored)
{
    beginInsertRows({}, rowCount(), rowCount());
    QVariantList row = values;
    while (row.size() < m_fields.size())
        row << QVariant();
    m_rows << row;
    m_stored << stored;
    endInsertRows();
}

int RecordRowsModel::columnOf(const QString &field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant RecordRowsModel::value(int row, const QString &field) const
{
    return m_rows.value(row).value(columnOf(field));
}

bool RecordRowsModel::setValue(int row, const QString &field, const QVariant &value)
{
    m_error.clear();
    const int column = columnOf(field);
    if (row < 0 || row >= m_rows.size() || column < 0)
        return false;
    if (m_stored[row]) {
        DbConnection connection(m_connection);
        if (!connection.open()) {
            m_error = connection.lastError();
            return false;
        }
        QString where;
        SqlParams keys;
        for (int i = 0; i < m_keys.size(); ++i) {
            where += (i ? " and " : "") + QuoteName(m_keys[i]) + " = ?";
            keys << this->value(row, m_keys[i]);
        }
        // Written only where the cell still holds what was read: another workstation's change
        // of it is never overwritten.
        const QString cell = QuoteName(m_fields[column]);
        QSqlQuery query = NewQuery(connection);
        if (!PrepareQuery(query,
                " Update " + QuoteName(m_table) + " Set " + cell + " = ? Where " + where + " and "
                    + connection.dialect()->holdsValue(cell),
                SqlParams { value } + keys + SqlParams { m_rows[row][column] })
            || !query.exec()) {
            m_error = query.lastError().text();
            if (IsLockWaitTimeout(query.lastError())) {
                TitledValues key;
                for (const QString &name : m_keys)
                    key.append({ name, this->value(row, name) });
                m_error = LockedRowMessage(QuoteName(m_table), key, false);
            }
            return false;
        }
        if (query.numRowsAffected() == 0) {
            // A summary row (no key columns) or a row deleted meanwhile matches nothing.
            m_error = kRecordNotSaved;
            QSqlQuery now = NewQuery(connection);
            if (m_keys.isEmpty()
                || !PrepareQuery(now,
                    " Select " + cell + " From " + QuoteName(m_table) + " Where " + where, keys)
                || !now.exec() || !now.next())
                return false;
            TitledValues key;
            for (const QString &name : m_keys)
                key.append({ name, this->value(row, name) });
            m_error = ChangedRowMessage(key, { { m_fields[column], now.value(0) } }, false);
            m_rows[row][column] = now.value(0);
            emit dataChanged(index(row, column), index(row, column));
            return false;
        }
    }
    m_rows[row][column] = value;
    emit dataChanged(index(row, column), index(row, column));
    return true;
}

int RecordRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecordRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant RecordRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_rows.value(index.row()).value(index.column());
}

QVariant RecordRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_fields.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordRowsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && m_editable.contains(m_fields.value(index.column()), Qt::CaseInsensitive))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    if (beforeEdit && !beforeEdit(index.row()))
        return false;
    if (setValue(index.row(), m_fields[index.column()], value))
        return true;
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
