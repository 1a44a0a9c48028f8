#pragma once

#include <functional>

class QTableView;
class QWidget;

namespace zendrik
{

// Buttons that move the current row of `grid` to the first, prior, next and last row, and a
// refresh button when `refresh` is given.
QWidget *NewGridNavigator(
    QWidget *parent, QTableView *grid, const std::function<void()> &refresh = {});

} // namespace zendrik
