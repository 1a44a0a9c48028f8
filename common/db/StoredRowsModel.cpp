#include "common/db/StoredRowsModel.h"

#include "common/db/Connection.h"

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

bool StoredRowsModel::insertRowIntoTable(const QSqlRecord &values)
{
    return QSqlTableModel::insertRowIntoTable(stored(values));
}

bool StoredRowsModel::updateRowInTable(int row, const QSqlRecord &values)
{
    return QSqlTableModel::updateRowInTable(row, stored(values));
}

} // namespace zendrik
