/*
 * Builds a panel of tool buttons that move a grid's current row. Each button passes `go` a
 * function that picks the target row from the current row and the row count. `go` clamps that row
 * into range and keeps the current column.
 */
#include "analysis/ui/GridNavigator.h"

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
        // Without a model or rows, every button does nothing.
        const int rows = grid->model() ? grid->model()->rowCount() : 0;
        if (rows == 0)
            return;
        const QModelIndex current = grid->currentIndex();
        // With no current index the row passed is -1, so "◀" targets -2 and is clamped to 0, and
        // "▶" targets 0. With 5 rows and the current row 4, "▶" targets 5 and stays at 4.
        const int row = qBound(0, target(current.isValid() ? current.row() : -1, rows), rows - 1);
        grid->setCurrentIndex(grid->model()->index(row, current.isValid() ? current.column() : 0));
    };
    add(QStringLiteral("|◀"), [go] { go([](int, int) { return 0; }); });
    add(QStringLiteral("◀"), [go] { go([](int r, int) { return r - 1; }); });
    add(QStringLiteral("▶"), [go] { go([](int r, int) { return r + 1; }); });
    add(QStringLiteral("▶|"), [go] { go([](int, int rows) { return rows - 1; }); });
    // The refresh button exists only when a callback was given.
    if (refresh)
        add(QStringLiteral("↻"), refresh);
    return panel;
}

} // namespace zendrik
