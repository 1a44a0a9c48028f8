#pragma once

#include <QMap>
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
// set the values. An update or deletion is written only where the row still holds what this
// workstation read (for an update: in the columns it changes), so that two workstations that
// edit the same rows never overwrite each other without a word.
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
    // A table that is not there is said so in words a user can act on. After a save in which
    // another workstation had changed rows first, false with lastError() saying which rows and
    // what they hold now; the rows are read again all the same.
    bool select() override;
    bool selectRow(int row) override;
    // Columns whose values such a message never shows (a password's hash).
    void setPrivateColumns(const QStringList &columns) { m_private = columns; }
    // Titles by which such a message names `columns`, where the grid shows other titles.
    void setMessageTitles(const QStringList &columns, const QStringList &titles)
    {
        for (qsizetype i = 0; i < columns.size() && i < titles.size(); ++i)
            m_messageTitles.insert(columns.at(i), titles.at(i));
    }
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
    bool deleteRowFromTable(int row) override;

private:
    // Every column of `row` as this workstation read it.
    QSqlRecord readValues(int row) const;
    // Runs `statement` on the row found by its key, where the `checked` columns (all for a
    // deletion) still hold what was read; a row changed meanwhile is noted for the user.
    bool writeWhereUnchanged(int row, const QString &statement, QVariantList binds,
        const QStringList &checked, bool deleting);
    QString changedRowText(const QSqlRecord &was, const QStringList &keys, bool deleting) const;
    // Moves the noted changes into lastError(); false when there were none.
    bool reportChangedRows();
    bool failed();

    QString m_table; // as the program names it
    QStringList m_titles; // per column; empty where the engine's name stands
    QStringList m_private;
    QMap<QString, QString> m_messageTitles;
    QStringList m_changedRows; // messages of this save, one per row changed elsewhere
};

} // namespace zendrik
