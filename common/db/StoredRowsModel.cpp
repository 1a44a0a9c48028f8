/*
 * A QSqlTableModel that reads and writes one table through the connection's dialect and binds
 * values in the dialect's stored form. Each update and delete carries a WHERE clause with the
 * row's key and every checked column as last read. A row that another workstation changed first
 * therefore gets no write, and a message describing that row goes into m_changedRows. select and
 * selectRow report the collected messages as the last error and return false. failed() joins them
 * with the error of a write that fails, so a save that stops still tells of the rows changed
 * before it.
 */
#include "common/db/StoredRowsModel.h"

#include "common/db/ChangedRow.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zendrik
{

namespace
{

// Only generated fields, which are the ones the driver writes, are turned into bindable values.
// The others pass unchanged.
QSqlRecord stored(QSqlRecord values)
{
    for (int i = 0; i < values.count(); ++i) {
        if (values.isGenerated(i))
            values.setValue(i, BindableValue(values.value(i)));
    }
    return values;
}

} // namespace

const Dialect *StoredRowsModel::dialect() const
{
    return DialectForDriver(database().driver());
}

void StoredRowsModel::setTable(const QString &table, const QStringList &columns)
{
    const Dialect *dialect = this->dialect();
    // A name is mapped to the dialect's stored form. Without a dialect it stays as written.
    auto kept
        = [dialect](const QString &name) { return dialect ? dialect->storedName(name) : name; };
    QSqlTableModel::setTable(kept(table));
    m_table = table;
    m_titles.clear();
    const QSqlRecord fields = record();
    for (int c = 0; c < fields.count(); ++c) {
        QString title;
        for (const QString &name : columns) {
            // A column gets a title only when its written name stores differently. An empty title
            // leaves headerData to the base model.
            if (kept(name) == fields.fieldName(c) && name != fields.fieldName(c)) {
                title = name;
                break;
            }
        }
        m_titles << title;
    }
}

bool StoredRowsModel::select()
{
    // A select that succeeds still returns false while messages about changed rows are pending,
    // and those messages become the last error.
    if (QSqlTableModel::select())
        return !reportChangedRows();
    failed();
    // Other failures keep the driver's error, passed through failed().
    if (IsLockWaitTimeout(lastError()))
        setLastError(QSqlError(LockedTableMessage(m_table), lastError().databaseText(),
            QSqlError::StatementError, lastError().nativeErrorCode()));
    else if (record().isEmpty())
        setLastError(QSqlError(QStringLiteral("找不到数据表“%1”。数据组的表可由管理员在数据组设置中"
                                              "点“创建数据表”重建；其他表请检查系统配置的数据库。")
                                   .arg(m_table),
            lastError().databaseText(), QSqlError::StatementError));
    return false;
}

void StoredRowsModel::setTable(const QString &table)
{
    setTable(table, {});
}

void StoredRowsModel::setFilter(const QString &filter)
{
    const Dialect *dialect = this->dialect();
    QSqlTableModel::setFilter(dialect ? dialect->nativeSql(filter) : filter);
}

void StoredRowsModel::setFilter(const QString &filter, const QVariantList &values)
{
    const QSqlDriver *driver = database().driver();
    QString written;
    qsizetype next = 0;
    QChar quote;
    // Each "?" outside '…' and "…" is replaced in order by the driver's literal for the next
    // value. A doubled quote closes the quoted text and opens it again, which keeps it inside. Any
    // "?" beyond the values stays as written.
    for (const QChar c : filter) {
        if (!quote.isNull()) {
            quote = c == quote ? QChar() : quote;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?' && next < values.size()) {
            const QVariant value = BindableValue(values.at(next++));
            QSqlField field(QString(), value.metaType());
            field.setValue(value);
            written += driver->formatValue(field);
            continue;
        }
        written += c;
    }
    setFilter(written);
}

QVariant StoredRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)
        && !m_titles.value(section).isEmpty())
        return m_titles.at(section);
    return QSqlTableModel::headerData(section, orientation, role);
}

QVariant StoredRowsModel::data(const QModelIndex &index, int role) const
{
    const QVariant value = QSqlTableModel::data(index, role);
    const int type = value.typeId();
    // Dates and date-times are shown and edited in their bindable form, not as Qt formats them.
    if ((role == Qt::DisplayRole || role == Qt::EditRole)
        && (type == QMetaType::QDateTime || type == QMetaType::QDate))
        return BindableValue(value);
    return value;
}

bool StoredRowsModel::selectRow(int row)
{
    if (QSqlTableModel::selectRow(row))
        return !reportChangedRows();
    return failed();
}

bool StoredRowsModel::insertRowIntoTable(const QSqlRecord &values)
{
    // Because failed() always returns false, a failed insert still returns false after the pending
    // messages are merged into the error.
    return QSqlTableModel::insertRowIntoTable(stored(values)) || failed();
}

bool StoredRowsModel::updateRowInTable(int row, const QSqlRecord &values)
{
    QSqlRecord set = stored(values);
    // Handlers may change `set`, so its values are made bindable again after the signal.
    emit beforeUpdate(row, set);
    set = stored(set);
    // The prepared statement has one "?" per generated field in record order. The values follow in
    // the same order, and the key and checked binds added later match the placeholders of the
    // WHERE clause that follows SET.
    const QString statement
        = database().driver()->sqlStatement(QSqlDriver::UpdateStatement, tableName(), set, true);
    if (statement.isEmpty()) {
        setLastError(
            QSqlError(QStringLiteral("No Fields to update"), QString(), QSqlError::StatementError));
        return failed();
    }
    QVariantList binds;
    QStringList changed;
    for (int i = 0; i < set.count(); ++i) {
        if (set.isGenerated(i)) {
            binds << set.value(i);
            changed << set.fieldName(i);
        }
    }
    return writeWhereUnchanged(row, statement, binds, changed, false);
}

bool StoredRowsModel::deleteRowFromTable(int row)
{
    // A delete checks every column, so a row changed anywhere since reading is not deleted.
    emit beforeDelete(row);
    const QSqlRecord was = readValues(row);
    QStringList all;
    for (int i = 0; i < was.count(); ++i)
        all << was.fieldName(i);
    const QString statement
        = database().driver()->sqlStatement(QSqlDriver::DeleteStatement, tableName(), was, true);
    return writeWhereUnchanged(row, statement, {}, all, true);
}

// With no primary key set, primaryValues returns every column. The key is put back right after the
// call.
QSqlRecord StoredRowsModel::readValues(int row) const
{
    // Without a key the model hands back every column as read.
    auto *self = const_cast<StoredRowsModel *>(this);
    const QSqlIndex key = primaryKey();
    self->setPrimaryKey(QSqlIndex());
    const QSqlRecord all = primaryValues(row);
    self->setPrimaryKey(key);
    return all;
}

bool StoredRowsModel::writeWhereUnchanged(int row, const QString &statement, QVariantList binds,
    const QStringList &checked, bool deleting)
{
    const QSqlRecord was = readValues(row);
    const QSqlIndex key = primaryKey();
    QStringList keys;
    for (int i = 0; i < key.count(); ++i)
        keys << key.fieldName(i);
    // A table without a key: its rows are told apart by every column, as read.
    if (keys.isEmpty()) {
        for (int i = 0; i < was.count(); ++i)
            keys << was.fieldName(i);
    }
    const QSqlDriver *driver = database().driver();
    const Dialect *dialect = this->dialect();
    auto field = [driver](const QString &name) {
        return driver->isIdentifierEscaped(name, QSqlDriver::FieldName)
            ? name
            : driver->escapeIdentifier(name, QSqlDriver::FieldName);
    };
    QStringList conditions;
    for (const QString &name : keys) {
        const QVariant value = BindableValue(was.value(name));
        // A null key value cannot match "=", so it becomes IS NULL and gets no bind.
        if (value.isNull()) {
            conditions << field(name) + QStringLiteral(" IS NULL");
        } else {
            conditions << field(name) + QStringLiteral(" = ?");
            binds << value;
        }
    }
    for (const QString &name : checked) {
        if (keys.contains(name))
            continue;
        // Checked columns use a comparison in which null matches null. The dialect writes it, and
        // without one the form is "IS ?".
        conditions << (dialect ? dialect->holdsValue(field(name))
                               : field(name) + QStringLiteral(" IS ?"));
        binds << BindableValue(was.value(name));
    }
    QSqlQuery q(database());
    if (!q.prepare(
            statement + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")))) {
        setLastError(q.lastError());
        return failed();
    }
    for (const QVariant &value : binds)
        q.addBindValue(value);
    if (!q.exec()) {
        setLastError(q.lastError());
        // A lock timeout is reported as a locked row, named by its key values under their shown
        // column titles.
        if (IsLockWaitTimeout(q.lastError())) {
            TitledValues which;
            for (const QString &name : keys) {
                const int c = record().indexOf(name);
                which.append(
                    { c < 0 ? name : headerData(c, Qt::Horizontal).toString(), was.value(name) });
            }
            setLastError(QSqlError(LockedRowMessage(m_table, which), QString(),
                QSqlError::TransactionError, q.lastError().nativeErrorCode()));
        }
        return failed();
    }
    // Nothing of a row that another workstation changed first is written; the save goes on
    // with the other rows and the reading afterwards shows what the row holds now.
    if (q.numRowsAffected() == 0) {
        const QString text = changedRowText(was, keys, deleting);
        if (!text.isEmpty())
            m_changedRows << text;
    }
    return true;
}

QString StoredRowsModel::changedRowText(
    const QSqlRecord &was, const QStringList &keys, bool deleting) const
{
    auto title = [this](const QString &name) {
        const int c = record().indexOf(name);
        const QString shown = c < 0 ? name : headerData(c, Qt::Horizontal).toString();
        // Message titles are found by the shown heading, ignoring case. The heading is used when
        // there is no title.
        for (auto at = m_messageTitles.cbegin(); at != m_messageTitles.cend(); ++at) {
            if (at.key().compare(shown, Qt::CaseInsensitive) == 0)
                return at.value();
        }
        return shown;
    };
    TitledValues which;
    QSqlRecord key;
    for (const QString &name : keys) {
        which.append({ title(name), was.value(name) });
        key.append(was.field(name));
    }
    const QSqlDriver *driver = database().driver();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    TitledValues now;
    if (q.prepare(driver->sqlStatement(QSqlDriver::SelectStatement, tableName(), record(), true)
            + QLatin1Char(' ')
            + driver->sqlStatement(QSqlDriver::WhereStatement, tableName(), key, true))) {
        // Key fields that are null are written as IS NULL in the WHERE clause, with no
        // placeholder. Only the non-null ones are bound.
        for (int i = 0; i < key.count(); ++i) {
            if (!key.isNull(i))
                q.addBindValue(BindableValue(key.value(i)));
        }
        if (q.exec() && q.next()) {
            const QSqlRecord found = q.record();
            for (int i = 0; i < found.count(); ++i) {
                // Columns in m_private are left out of the row's current values. When the row is
                // gone, `now` stays empty.
                if (!m_private.contains(found.fieldName(i), Qt::CaseInsensitive))
                    now.append({ title(found.fieldName(i)), found.value(i) });
            }
        }
    }
    return ChangedRowMessage(which, now, deleting);
}

bool StoredRowsModel::reportChangedRows()
{
    if (m_changedRows.isEmpty())
        return false;
    // All collected messages become one error, one message per line, and the list is cleared so
    // that they are reported once.
    setLastError(QSqlError(m_changedRows.join(u'\n'), QString(), QSqlError::UnknownError));
    m_changedRows.clear();
    return true;
}

// A save that stops on a failing row still tells of the rows changed elsewhere before it.
bool StoredRowsModel::failed()
{
    if (!m_changedRows.isEmpty()) {
        const QSqlError error = lastError();
        // The failing write's error comes last, after the messages about changed rows, and keeps
        // its error type.
        m_changedRows << error.text();
        setLastError(QSqlError(m_changedRows.join(u'\n'), QString(), error.type()));
        m_changedRows.clear();
    }
    return false;
}

} // namespace zendrik
