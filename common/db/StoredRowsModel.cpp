#include "common/db/StoredRowsModel.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace zendrik
{

namespace
{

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
    auto kept
        = [dialect](const QString &name) { return dialect ? dialect->storedName(name) : name; };
    QSqlTableModel::setTable(kept(table));
    m_table = table;
    m_titles.clear();
    const QSqlRecord fields = record();
    for (int c = 0; c < fields.count(); ++c) {
        QString title;
        for (const QString &name : columns) {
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
    if (QSqlTableModel::select())
        return true;
    if (record().isEmpty())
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
    if ((role == Qt::DisplayRole || role == Qt::EditRole)
        && (type == QMetaType::QDateTime || type == QMetaType::QDate))
        return BindableValue(value);
    return value;
}

bool StoredRowsModel::insertRowIntoTable(const QSqlRecord &values)
{
    return QSqlTableModel::insertRowIntoTable(stored(values));
}

bool StoredRowsModel::updateRowInTable(int row, const QSqlRecord &values)
{
    return QSqlTableModel::updateRowInTable(row, stored(values));
}

} // namespace zendrik
