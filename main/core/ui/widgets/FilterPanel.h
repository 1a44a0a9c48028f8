#pragma once

#include "common/db/FieldDisplay.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QTableView;
class QTimer;

namespace zendrik
{

// The field name and kind of a grid's model column, as its model and cell formats tell them.
QString GridFieldName(const QTableView *grid, int column);
FieldKind GridFieldKind(const QTableView *grid, int column);

// A row of combo boxes over a grid, one per column, in which the user picks a listed value or
// types one with an optional comparison operator; the grid shows only the rows that meet every
// condition, and the titles of filtered columns get a "★" in front. Deleting the row shows
// every row and title again.
class TFilterPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TFilterPanel(QTableView *grid);
    ~TFilterPanel() override;

    // Every combo box's change: rebuilds the filter from all of them.
    void ApplyFilter();

    // The filter as text, conditions joined by " and "; empty when nothing filters.
    QString filterText() const { return m_filterText; }
    const QList<QComboBox *> &comboBoxes() const { return m_combos; }

    QTableView *grid() const { return m_grid; }

    QTimer *mTimer = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One box's condition as the grid's rows are tested against it.
    struct Condition {
        enum Test { Compare, Like, NullOrEmpty, NotNullOrEmpty, IsNull, NotNull };
        int column = 0;
        FieldKind kind = FieldKind::Other;
        Test test = Compare;
        QString op; // "=", "<>", "<", ">", "<=", ">="
        QVariant operand;
        QString text;
    };
    void buildCombos();
    void layoutCombos();
    void restyle();
    // A column whose filter text its box cannot show whole widens to it.
    void fitColumnsToText();
    void reopened();
    void showRows();
    void markTitles();
    bool conditionFor(int column, Condition &condition);

    QPointer<QTableView> m_grid;
    QList<QComboBox *> m_combos;
    QList<Condition> m_conditions;
    QString m_filterText;
    bool m_laying = false;
};

// The check box "过滤" (object name CheckBox_Filter): while it is ticked a filter row stands
// over `grid`.
QCheckBox *NewFilterCheckBox(QWidget *parent, QTableView *grid);
// The filter row standing over `grid`; null when none is shown.
TFilterPanel *GridFilterRow(const QTableView *grid);

} // namespace zendrik
