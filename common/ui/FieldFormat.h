#pragma once

#include "common/db/FieldDisplay.h"

#include <QList>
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

} // namespace zendrik
