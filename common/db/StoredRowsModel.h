#pragma once

#include <QSqlTableModel>
#include <QStringList>
#include <QVariantList>

namespace zendrik
{

class Dialect;

// A table model over one stored table, whichever engine keeps it: the table is found under the
// name the engine keeps it by, the filter is read in the engine's quoting, the columns are
// titled by the names the program gives them, and rows are written and read in the stored forms
// of BindableValue (booleans as 0/1, date-times as text), whichever editor, routine or engine
// set the values.
class StoredRowsModel : public QSqlTableModel
{
    Q_OBJECT
public:
    using QSqlTableModel::primaryValues;
    using QSqlTableModel::QSqlTableModel;

    // `columns`: the table's columns as the program writes them. The engine may hand a column
    // back in another letter case; its title is then the program's name. Other columns keep
    // the engine's names.
    void setTable(const QString &table, const QStringList &columns);
    // A table that is not there is said so in words a user can act on.
    bool select() override;
    // The dialect of the model's connection; nullptr without one.
    const Dialect *dialect() const;
    void setTable(const QString &table) override;
    // `filter` may write identifiers in square brackets.
    void setFilter(const QString &filter) override;
    // A filter whose markers '?' stand for `values` in order; each goes in as a literal that the
    // driver quotes.
    void setFilter(const QString &filter, const QVariantList &values);
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A date-time reads as the text it is stored as, whether the engine hands back text or a
    // date-time.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool insertRowIntoTable(const QSqlRecord &values) override;
    bool updateRowInTable(int row, const QSqlRecord &values) override;

private:
    QString m_table; // as the program names it
    QStringList m_titles; // per column; empty where the engine's name stands
};

} // namespace zendrik
