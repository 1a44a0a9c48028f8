// The filter row of every window of the demo that has one, as a user sees it after ticking
// "过滤": it stands inside the window right above the grid, its lists show their entries whole,
// a filter marks its column's title (the title read back whole), and the rows left are
// numbered from 1.

#include "ReadableWindows.h"

#include "analysis/ui/alarms/RunRecordsWindow.h"
#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/competition/CompetitionWindow.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "common/seams/Notifier.h"
#include "common/ui/MessageBoxNotifier.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/queries/CustomQueryWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyleOptionHeader>

using namespace zendrik;
using namespace readable;

namespace
{

template <class T> T *openGroupWindow(TForm_Main &main)
{
    for (GroupWindow *w : main.groupWindows())
        if (auto *t = qobject_cast<T *>(w))
            return t;
    return nullptr;
}

void settle(TFilterPanel *row)
{
    for (int quiet = 0, i = 0; quiet < 3 && i < 200; ++i) {
        QApplication::processEvents();
        quiet = row->mTimer->isActive() ? 0 : quiet + 1;
    }
}

// Dark pixels (text) in the pixel columns just outside the room of a title, within its cell: a
// title that does not fit runs into them.
int inkAtEdges(QHeaderView *header, int column, const QRect &room)
{
    const QImage image = header->grab().toImage();
    const int left = header->sectionViewportPosition(column);
    int ink = 0;
    for (int x : { left + room.left() - 1, left + room.right() + 1 })
        for (int y = 2; y < image.height() - 2; ++y)
            ink += x >= 0 && x < image.width() && qGray(image.pixel(x, y)) < 96;
    return ink;
}

// Lines a title takes as the header draws it: wrapped in its cell, bold.
int titleLines(QTableView *grid, int column)
{
    QHeaderView *header = grid->horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, header->sectionSize(column), header->height());
    const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    QFont font = header->font();
    font.setBold(header->highlightSections());
    const QFontMetrics fm(font);
    const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
    // A line of Chinese is taller than the font's line spacing: lines are counted in lines of
    // the title itself.
    const int line
        = fm.boundingRect(QRect(0, 0, 100000, 1000), 0, QString(title).replace(u'\n', u' '))
              .height();
    const QRect needed = fm.boundingRect(
        QRect(0, 0, room.width(), 10000), int(Qt::AlignCenter | Qt::TextWordWrap), title);
    return qRound(double(needed.height()) / qMax(1, line));
}

// The title of a column fits its cell as the header draws it.
void checkTitle(QTableView *grid, int column, const QString &where, QStringList &problems)
{
    QHeaderView *header = grid->horizontalHeader();
    const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, header->sectionSize(column), header->height());
    option.section = column;
    option.text = title;
    const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    // Bold, as a header draws the title of a wholly selected column.
    QFont font = header->font();
    font.setBold(header->highlightSections());
    const QRect needed
        = QFontMetrics(font).boundingRect(room, int(Qt::AlignCenter | Qt::TextWordWrap), title);
    const int ink = inkAtEdges(header, column, room);
    // A title breaks only at its own line breaks, never inside a name ("▲1号机平均负" over "荷").
    const int lines = titleLines(grid, column);
    if (lines > title.count(u'\n') + 1)
        problems << QStringLiteral("%1: the title “%2” is broken onto %3 lines")
                        .arg(where, title)
                        .arg(lines);
    if (!room.contains(needed) || ink > 0)
        problems << QStringLiteral("%1: the title “%2” needs %3×%4 at %5, has %6×%7 at %8, with "
                                   "%9 dark pixels at its edges")
                        .arg(where, title)
                        .arg(needed.width())
                        .arg(needed.height())
                        .arg(needed.x())
                        .arg(room.width())
                        .arg(room.height())
                        .arg(room.x())
                        .arg(ink);
}

int shownRows(QTableView *grid)
{
    int shown = 0;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        shown += grid->isRowHidden(r) ? 0 : 1;
    return shown;
}

// The grid has a current row among the rows shown (none when none is), and the record
// navigator over it steps as those rows allow: first and prior while a shown row lies before
// it, next and last while one lies after it.
void checkNavigator(QWidget *window, QTableView *grid, const QString &where, QStringList &problems)
{
    QApplication::processEvents();
    QApplication::processEvents();
    const int current = grid->currentIndex().isValid() ? grid->currentIndex().row() : -1;
    const int shown = shownRows(grid);
    if (shown > 0 && (current < 0 || grid->isRowHidden(current))) {
        problems << QStringLiteral("%1: %2 rows shown, the current row %3 is not one of them")
                        .arg(where)
                        .arg(shown)
                        .arg(current);
        return;
    }
    bool before = false, after = false;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (!grid->isRowHidden(r) && current >= 0) {
            before = before || r < current;
            after = after || r > current;
        }
    for (RecordNavigator *bar : window->findChildren<RecordNavigator *>()) {
        if (bar->grid() != grid)
            continue;
        const struct {
            NavButton button;
            bool enabled;
        } expected[] = { { NavButton::First, before }, { NavButton::Prior, before },
            { NavButton::Next, after }, { NavButton::Last, after } };
        for (const auto &e : expected)
            if (QAction *a = bar->action(e.button); a && a->isEnabled() != e.enabled)
                problems << QStringLiteral("%1: %2 of %3 rows shown, at row %4: “%5” is %6")
                                .arg(where)
                                .arg(shown)
                                .arg(grid->model()->rowCount())
                                .arg(current)
                                .arg(a->text(), a->isEnabled() ? "enabled" : "grey");
    }
}

// Ticks "过滤" as a user does and reads the window back.
void checkFilterRow(QWidget *window, QTableView *grid, const QString &where, QStringList &problems)
{
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("CheckBox_Filter"));
    ASSERT_TRUE(box) << where.toStdString();
    if (box->isChecked())
        box->click();
    box->click();
    TFilterPanel *row = GridFilterRow(grid);
    ASSERT_TRUE(row) << where.toStdString();
    settle(row);
    auto *model = qobject_cast<GridModel *>(grid->model());
    ASSERT_TRUE(model) << where.toStdString();

    // Shown, inside the window, right on top of the grid (no gap) and not covered by anything.
    const QRect rowRect(row->mapTo(window, QPoint(0, 0)), row->size());
    const QRect gridRect(grid->mapTo(window, QPoint(0, 0)), grid->size());
    if (!row->isVisible() || !window->rect().contains(rowRect)
        || rowRect.bottom() + 1 != gridRect.top())
        problems << QStringLiteral("%1: the filter row lies at (%2,%3 %4×%5), the grid at "
                                   "(%6,%7 %8×%9)")
                        .arg(where)
                        .arg(rowRect.x())
                        .arg(rowRect.y())
                        .arg(rowRect.width())
                        .arg(rowRect.height())
                        .arg(gridRect.x())
                        .arg(gridRect.y())
                        .arg(gridRect.width())
                        .arg(gridRect.height());
    const QImage image = window->grab().toImage();
    int shownBoxes = 0;
    for (QComboBox *combo : row->comboBoxes()) {
        if (!combo->isVisible() || combo->width() < 8)
            continue;
        const QPoint centre = combo->mapTo(window, combo->rect().center());
        QWidget *top = window->childAt(centre);
        const QColor colour = combo->palette().color(QPalette::Base);
        if (top && (top == combo || combo->isAncestorOf(top))
            && image.pixelColor(combo->mapTo(window, QPoint(4, combo->height() / 2))) == colour)
            ++shownBoxes;
    }
    if (shownBoxes == 0)
        problems << where + QStringLiteral(": no filter cell is seen");

    // Every list shows its entries whole.
    for (QComboBox *combo : row->comboBoxes()) {
        if (!combo->isVisible())
            continue;
        combo->setFocus();
        settle(row);
        combo->showPopup();
        QApplication::processEvents();
        QAbstractItemView *list = combo->view();
        for (int i = 0; i < combo->count(); ++i) {
            const QModelIndex index = list->model()->index(i, 0);
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.font = list->font();
            option.fontMetrics = list->fontMetrics();
            const int needed = list->itemDelegate()->sizeHint(option, index).width();
            if (list->viewport()->width() < needed) {
                problems << QStringLiteral("%1 %2: the list entry “%3” needs %4, has %5")
                                .arg(where, combo->objectName(), combo->itemText(i))
                                .arg(needed)
                                .arg(list->viewport()->width());
                break;
            }
        }
        combo->hidePopup();
    }
    grid->setFocus();

    // The first column that lists two values or more filters on its first value.
    int column = -1;
    for (int c = 0; c < row->comboBoxes().size() && column < 0; ++c)
        if (!grid->isColumnHidden(c) && row->comboBoxes().at(c)->count() > 4
            && row->comboBoxes().at(c)->itemText(3) != QStringLiteral("True"))
            column = c;
    ASSERT_GE(column, 0) << where.toStdString() << ": no column lists values";
    // The current row is one the filter hides.
    const QString value = row->comboBoxes().at(column)->itemText(3);
    for (int r = model->rowCount() - 1; r >= 0; --r)
        if (model->index(r, column).data().toString().compare(value, Qt::CaseInsensitive) != 0) {
            grid->setCurrentIndex(model->index(r, column));
            break;
        }
    row->comboBoxes().at(column)->setCurrentIndex(3);
    settle(row);
    QApplication::processEvents();
    checkNavigator(window, grid, where + QStringLiteral(" filtered"), problems);
    const QString title = model->headerData(column, Qt::Horizontal).toString();
    if (!title.startsWith(u'★') && title.mid(1, 1) != QStringLiteral("★"))
        problems << QStringLiteral("%1: the filtered title reads “%2”").arg(where, title);
    checkTitle(grid, column, where, problems);
    QList<int> numbers, expected;
    for (int v = 0; v < grid->verticalHeader()->count(); ++v) {
        const int r = grid->verticalHeader()->logicalIndex(v);
        if (grid->isRowHidden(r))
            continue;
        numbers << model->headerData(r, Qt::Vertical).toInt();
        expected << expected.size() + 1;
    }
    if (numbers.isEmpty() || numbers.size() == model->rowCount() || numbers != expected)
        problems << QStringLiteral("%1: “%2” = “%3”: %4 of %5 rows shown, numbered %6")
                        .arg(where, title, row->comboBoxes().at(column)->currentText())
                        .arg(numbers.size())
                        .arg(model->rowCount())
                        .arg([&] {
                            QStringList n;
                            for (int i : numbers)
                                n << QString::number(i);
                            return n.join(u',');
                        }());

    // A second filter that leaves one row: nothing to step to.
    bool one = shownRows(grid) == 1;
    for (int c = 0; c < row->comboBoxes().size() && !one; ++c) {
        QComboBox *combo = row->comboBoxes().at(c);
        if (c == column || grid->isColumnHidden(c) || combo->count() <= 4
            || combo->itemText(3) == QStringLiteral("True"))
            continue;
        for (int i = 3; i < combo->count() && !one; ++i) {
            combo->setCurrentIndex(i);
            settle(row);
            one = shownRows(grid) == 1;
        }
        if (!one) {
            combo->setEditText(QString());
            settle(row);
        }
    }
    if (one)
        checkNavigator(window, grid, where + QStringLiteral(" filtered to one row"), problems);

    // Unticked: every row and title again.
    box->click();
    QApplication::processEvents();
    EXPECT_FALSE(GridFilterRow(grid)) << where.toStdString();
    // (A row not yet written keeps its own mark instead of a number.)
    for (int r = 0; r < model->rowCount(); ++r) {
        bool numbered = false;
        const int number = model->headerData(r, Qt::Vertical).toInt(&numbered);
        if (grid->isRowHidden(r) || (numbered && number != r + 1)) {
            problems << where + QStringLiteral(": rows stay hidden after unticking");
            break;
        }
    }
    if (model->headerData(column, Qt::Horizontal).toString().contains(u'★'))
        problems << where + QStringLiteral(": the title keeps its mark after unticking");
}

} // namespace

TEST(ReadableWindows, EveryFilterRowStandsAboveItsGridAndReadsWhole)
{
    DemoDesk desk;
    ASSERT_TRUE(desk.open());
    TForm_Main &main = *desk.main;
    Hand &hand = desk.hand;
    QStringList problems;

    // The ledger and the run records hold their grid in a splitter.
    main.N_AlarmRecord->trigger();
    auto *ledger = openGroupWindow<TForm_Alarm>(main);
    ASSERT_TRUE(ledger);
    checkFilterRow(ledger, ledger->DBGrid_CX, "ledger", problems);
    ledger->ToolButton_BZ->trigger();
    checkFilterRow(ledger, ledger->DBGrid_CX, "ledger with its limits", problems);

    main.N_RunRecord->trigger();
    auto *runs = openGroupWindow<TForm_RunRecord>(main);
    ASSERT_TRUE(runs);
    runs->Button_AllClick();
    runs->ToolButton_CXClick();
    checkFilterRow(runs, runs->DBGrid_CX, "run records", problems);

    hand.answers["Form_ContestQuery"] = clickOk;
    main.N_Contest->trigger();
    auto *contest = openGroupWindow<TForm_Contest>(main);
    ASSERT_TRUE(contest);
    checkFilterRow(contest, contest->DBGrid_Contest, "competition", problems);

    main.N_MyQuery->trigger();
    auto *queries = openGroupWindow<TForm_MyQuery>(main);
    ASSERT_TRUE(queries);
    ASSERT_FALSE(queries->queryItems().isEmpty());
    ASSERT_TRUE(queries->N_MyQueryClick(queries->queryItems().first()));
    // A sorted column's title shows its mark and its name whole.
    QTableView *grid = queries->DBGrid_MyQuery;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        SortGridByColumn(grid, c);
        QApplication::processEvents();
        QApplication::processEvents();
        checkTitle(grid, c, "custom query sorted", problems);
    }
    checkFilterRow(queries, grid, "custom query", problems);

    main.N_ShowChart->trigger();
    auto *chart = openGroupWindow<TForm_Chart>(main);
    ASSERT_TRUE(chart);
    bool edited = false;
    hand.answers["Form_SetChart"] = [&](QWidget *w) {
        auto *editor = static_cast<TForm_SetChart *>(w);
        // A second line beside the demo's, so that a filter leaves one of them.
        editor->Nav_Insert->trigger();
        const int added = editor->rowCount() - 1;
        editor->setValue(added, "类型", "列趋势");
        editor->setValue(added, "标识", "2号机组负荷趋势");
        editor->setValue(added, "Y指标", "2号机组负荷");
        editor->Nav_Post->trigger();
        checkFilterRow(editor, editor->DBGrid_SetChart, "chart settings", problems);
        edited = true;
        editor->reject();
    };
    chart->N_SetChart->trigger();
    EXPECT_TRUE(edited);

    problems << hand.problems;
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    main.close();
}
