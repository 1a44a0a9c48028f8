#pragma once

#include <QSqlTableModel>

namespace zendrik
{

// A table model whose rows are written in the stored forms of BindableValue (booleans as 0/1,
// date-times as text), whichever editor or routine set the values.
class StoredRowsModel : public QSqlTableModel
{
    Q_OBJECT
public:
    using QSqlTableModel::primaryValues;
    using QSqlTableModel::QSqlTableModel;

protected:
    bool insertRowIntoTable(const QSqlRecord &values) override;
    bool updateRowInTable(int row, const QSqlRecord &values) override;
};

} // namespace zendrik
