#pragma once

#include "common/db/Connection.h"
#include "common/db/FieldDisplay.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantList>
#include <functional>

class QAbstractItemView;

namespace zendrik
{

// Shown when a write found no stored row to change.
inline const QString kRecordNotSaved = QStringLiteral("记录已不存在或不能修改，未保存！");

// Rows read by a statement, one of which at a time is edited in a buffer until post() writes it
// or cancel() drops it.
class EditedRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    QStringList fields() const { return m_fields; }
    QList<FieldKind> kinds() const { return m_kinds; }
    int columnOf(const QString &field) const; // -1 when none; case ignored
    QVariant value(int row, const QString &field) const;
    // The row whose changes wait for post(); -1 when none.
    int editingRow() const { return m_editRow; }
    // Starts editing `row` (asking beforeEdit), posting another row's changes first.
    bool edit(int row);
    virtual bool post() = 0;
    void cancel();
    QString lastError() const { return m_error; }

    // Asked before a row is edited; false refuses it.
    std::function<bool(int row)> beforeEdit;

signals:
    // A row began or ended being edited.
    void editingChanged();

public:
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    QStringList m_fields;
    QList<FieldKind> m_kinds;
    QList<QVariantList> m_rows;
    int m_editRow = -1;
    QVariantList m_buffer;
    QString m_error;
};

// The rows of one statement over a group table. A change of an editable field of a stored row
// is written to the table, found by the key fields' loaded values, at once or, with held edits,
// when the row is posted; rows appended by the program but not stored are shown only.
class RecordRowsModel : public EditedRowsModel
{
    Q_OBJECT
public:
    using EditedRowsModel::EditedRowsModel;

    // Where edits go: the table (unbracketed) and the fields that find a row.
    void setTable(const QString &connectionString, const QString &table, const QStringList &keys);
    void setEditableFields(const QStringList &fields) { m_editable = fields; }
    // Changes wait in the row being edited until post() writes them or cancel() drops them.
    void setHoldEdits(bool hold) { m_hold = hold; }

    // Replaces the rows by those of `sql`; false with lastError() (the rows are then empty).
    bool load(const QString &sql, const SqlParams &params);
    // Runs the last statement again.
    bool reload() { return load(QString(m_sql), SqlParams(m_params)); }
    void clear();
    void appendRow(const QVariantList &values, bool stored);

    bool isStored(int row) const { return m_stored.value(row); }
    // Sets one field of a row: written at once (false with lastError() and the row unchanged)
    // or, with held edits, kept in the row being edited.
    bool setValue(int row, const QString &field, const QVariant &value);
    // Writes the changed cells of the row being edited, only where each still holds what was
    // read. False with lastError(): a row changed or deleted meanwhile ends the edit and shows
    // what is stored now; any other failure leaves the row being edited.
    bool post() override;
    // Writes what an open editor of `view` holds; false when that write failed (shown).
    bool commitEdit(QAbstractItemView *view);

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    QString m_connection;
    QString m_table;
    QStringList m_keys;
    QStringList m_editable;
    QList<bool> m_stored;
    bool m_hold = false;
    QString m_sql;
    SqlParams m_params;
};

} // namespace zendrik
