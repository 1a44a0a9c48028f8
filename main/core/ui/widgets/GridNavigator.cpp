#include "core/ui/widgets/GridNavigator.h"

#include <QAction>
#include <QHBoxLayout>
#include <QTableView>
#include <QToolButton>

namespace zendrik
{

QWidget *NewGridNavigator(QWidget *parent, QTableView *grid, const std::function<void()> &refresh)
{
    auto *panel = new QWidget(parent);
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto add = [panel, layout](const QString &text, const std::function<void()> &action) {
        auto *b = new QToolButton(panel);
        b->setText(text);
        QObject::connect(b, &QToolButton::clicked, panel, action);
        layout->addWidget(b);
    };
    auto go = [grid](const std::function<int(int current, int rows)> &target) {
        const int rows = grid->model() ? grid->model()->rowCount() : 0;
        if (rows == 0)
            return;
        const QModelIndex current = grid->currentIndex();
        const int row = qBound(0, target(current.isValid() ? current.row() : -1, rows), rows - 1);
        grid->setCurrentIndex(grid->model()->index(row, current.isValid() ? current.column() : 0));
    };
    add(QStringLiteral("|◀"), [go] { go([](int, int) { return 0; }); });
    add(QStringLiteral("◀"), [go] { go([](int r, int) { return r - 1; }); });
    add(QStringLiteral("▶"), [go] { go([](int r, int) { return r + 1; }); });
    add(QStringLiteral("▶|"), [go] { go([](int, int rows) { return rows - 1; }); });
    if (refresh)
        add(QStringLiteral("↻"), refresh);
    return panel;
}

void MoveToGridRow(QTableView *grid, int row)
{
    const QAbstractItemModel *model = grid->model();
    if (!model || row < 0 || row >= model->rowCount())
        return;
    grid->setCurrentIndex(model->index(row, qMax(0, grid->currentIndex().column())));
}

RecordNavigator::RecordNavigator(QWidget *parent, QTableView *grid, const QList<NavButton> &buttons)
    : QToolBar(parent)
{
    struct Face {
        const char *name;
        QString text, hint;
    };
    static const Face faces[] = {
        { "Nav_First", QStringLiteral("|◀"), QStringLiteral("第一条记录") },
        { "Nav_Prior", QStringLiteral("◀"), QStringLiteral("上一条记录") },
        { "Nav_Next", QStringLiteral("▶"), QStringLiteral("下一条记录") },
        { "Nav_Last", QStringLiteral("▶|"), QStringLiteral("最后一条记录") },
        { "Nav_Insert", QStringLiteral("＋"), QStringLiteral("插入记录") },
        { "Nav_Delete", QStringLiteral("－"), QStringLiteral("删除记录") },
        { "Nav_Edit", QStringLiteral("▲"), QStringLiteral("编辑记录") },
        { "Nav_Post", QStringLiteral("✓"), QStringLiteral("保存修改") },
        { "Nav_Cancel", QStringLiteral("✗"), QStringLiteral("取消修改") },
        { "Nav_Refresh", QStringLiteral("↻"), QStringLiteral("刷新数据") },
    };
    m_actions.fill(nullptr, std::size(faces));
    for (NavButton button : buttons) {
        const Face &face = faces[int(button)];
        QAction *a = addAction(face.text);
        a->setObjectName(QString::fromLatin1(face.name));
        a->setToolTip(face.hint);
        m_actions[int(button)] = a;
    }
    const auto move = [this, grid](NavButton button, const std::function<int()> &row) {
        if (QAction *a = action(button))
            connect(a, &QAction::triggered, this, [grid, row] { MoveToGridRow(grid, row()); });
    };
    move(NavButton::First, [] { return 0; });
    move(NavButton::Prior, [grid] { return grid->currentIndex().row() - 1; });
    move(NavButton::Next, [grid] { return grid->currentIndex().row() + 1; });
    move(NavButton::Last, [grid] { return grid->model() ? grid->model()->rowCount() - 1 : -1; });
}

QAction *RecordNavigator::action(NavButton button) const
{
    return m_actions.value(int(button));
}

void RecordNavigator::fill(RecordActions &actions) const
{
    actions.Nav_First = action(NavButton::First);
    actions.Nav_Prior = action(NavButton::Prior);
    actions.Nav_Next = action(NavButton::Next);
    actions.Nav_Last = action(NavButton::Last);
    actions.Nav_Insert = action(NavButton::Insert);
    actions.Nav_Delete = action(NavButton::Delete);
    actions.Nav_Post = action(NavButton::Post);
    actions.Nav_Cancel = action(NavButton::Cancel);
    actions.Nav_Refresh = action(NavButton::Refresh);
}

const QList<NavButton> &RecordNavigator::allButtons()
{
    static const QList<NavButton> all
        = { NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last, NavButton::Insert,
              NavButton::Delete, NavButton::Post, NavButton::Cancel, NavButton::Refresh };
    return all;
}

} // namespace zendrik
