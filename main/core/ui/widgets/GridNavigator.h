#pragma once

#include <QList>
#include <QToolBar>
#include <functional>

class QAction;
class QTableView;
class QWidget;

namespace zendrik
{

// Buttons that move the current row of `grid` to the first, prior, next and last row, and a
// refresh button when `refresh` is given.
QWidget *NewGridNavigator(
    QWidget *parent, QTableView *grid, const std::function<void()> &refresh = {});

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

// The record tool bar of a table window: actions "Nav_First", "Nav_Prior", ... in the order
// given. The four moves step the current row of `grid`; the window connects the others.
class RecordNavigator : public QToolBar
{
    Q_OBJECT
public:
    RecordNavigator(QWidget *parent, QTableView *grid, const QList<NavButton> &buttons);

    QAction *action(NavButton button) const; // nullptr when not on the bar
    void fill(RecordActions &actions) const;

    static const QList<NavButton> &allButtons(); // every button but Edit

private:
    QList<QAction *> m_actions;
};

} // namespace zendrik
