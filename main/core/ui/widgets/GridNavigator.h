#pragma once

#include <QList>
#include <QPointer>
#include <QToolBar>
#include <functional>

class QAction;
class QAbstractItemModel;
class QItemSelectionModel;
class QTableView;
class QWidget;

namespace zendrik
{

// Makes `row` of the grid current in the current column (the first when none); nothing when
// out of range.
void MoveToGridRow(QTableView *grid, int row);

enum class NavButton { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

// The actions of a record tool bar, as members of the window that shows it.
struct RecordActions {
    QAction *Nav_First = nullptr, *Nav_Prior = nullptr, *Nav_Next = nullptr, *Nav_Last = nullptr,
            *Nav_Insert = nullptr, *Nav_Delete = nullptr, *Nav_Post = nullptr,
            *Nav_Cancel = nullptr, *Nav_Refresh = nullptr;
};

// The record tool bar of every table window: actions "Nav_First", "Nav_Prior", ... in the order
// given. The four moves step the current row of `grid` through the rows shown (a filter hides
// rows); the window connects the others. Each button is enabled only while it can act: first and
// prior off the first row shown, next and last off the last, insert, delete and edit while the
// rows may be changed (edit and delete on a row that may be, edit while nothing waits), post and
// cancel while a change waits.
class RecordNavigator : public QToolBar
{
    Q_OBJECT
public:
    RecordNavigator(QWidget *parent, QTableView *grid, const QList<NavButton> &buttons);

    QAction *action(NavButton button) const; // nullptr when not on the bar
    QTableView *grid() const { return m_grid; }
    void fill(RecordActions &actions) const;

    // Whether a change of the window's rows waits for post or cancel; an open cell editor
    // always counts. Without it, a changed table model under the grid counts.
    void setPendingEdit(const std::function<bool()> &pending);
    // Whether the rows may be changed now; without it they may.
    void setCanModify(const std::function<bool()> &canModify);
    void setReadOnly(bool readOnly);
    // Whether the current row may be changed or deleted, where rows may be changed at all;
    // without it every row may.
    void setCurrentRowChangeable(const std::function<bool()> &changeable);
    // Enables the buttons by the grid's state. Runs by itself when the grid's rows, its current
    // row or its cell editor change; a window whose own editing state changes calls it.
    void updateButtons();

    static const QList<NavButton> &allButtons(); // every button but Edit
    static const QList<NavButton> &moveButtons(); // first, prior, next, last

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Follows the grid's model and current row, whichever the grid holds now.
    void watchGrid();
    void updateLater();

    QTableView *m_grid;
    QList<QAction *> m_actions;
    std::function<bool()> m_pending;
    std::function<bool()> m_canModify;
    std::function<bool()> m_rowChangeable;
    QPointer<QAbstractItemModel> m_model;
    QPointer<QItemSelectionModel> m_selection;
    QList<QMetaObject::Connection> m_watching;
    bool m_updateQueued = false;
};

} // namespace zendrik
