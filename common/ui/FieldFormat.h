#pragma once

#include "common/db/FieldDisplay.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QStyledItemDelegate>

class QTableView;

namespace zendrik
{

// Shows a grid's cells the way FieldDisplay describes them and turns typed text of boolean
// columns into true/false.
class FieldFormatDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    FieldFormatDelegate(const QList<FieldDisplay> &columns, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    // Keeps a line editor (or an editable combo box) of the cell's column within its maxLength.
    void limitEditor(QWidget *editor, const QModelIndex &index) const;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    const QList<FieldDisplay> &columns() const { return m_columns; }
    // A window's own setting of one column (a duration, another date-time format).
    void setColumn(int column, const FieldDisplay &display);
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    QList<FieldDisplay> m_columns;
};

// Applies the display settings to every column of the view's model (column names from the
// horizontal header). `kinds` come from QueryFieldKinds; when empty they are guessed from the
// first row. Hides ID and CompleteSign. The delegate is owned by the view.
FieldFormatDelegate *FormatFields(QTableView *view, const QList<FieldKind> &kinds = {});

// Gives the columns of the view's FieldFormatDelegate the widths of `widths` (by field name;
// `fields` are the model's field names in column order), so that typing stops at the width.
void LimitTypedText(QTableView *view, const QStringList &fields, const QHash<QString, int> &widths);

} // namespace zendrik
