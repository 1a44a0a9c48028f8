/*
 * Unit tests for the grid helpers: sort keys built from title clicks, column layout codes, and
 * routines acting on a QTableView over a GridModel. GridTest builds a three-row source model with
 * names b, a, c and a third column holding one null cell, wraps it in GridModel and shows the
 * view. Each TEST_F therefore starts from that unsorted order. The helpers are called on the view,
 * and results are read back through model rows, header titles, sort text, flags and the view's
 * current index.
 */
#include "core/ColumnLayout.h"
#include "core/SortKeys.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace zendrik;

TEST(SortKeys, TitleClicksMakeTheColumnTheFirstKeyAndToggleIt)
{
    // Each case starts from empty keys. A click on a new name puts it first, ascending. A click on
    // a listed name, matched without regard to case, moves it first with its direction flipped and
    // takes the clicked spelling, so A,B,B,a gives a DESC,B DESC. A "-" click removes the name and
    // ignores one that is not listed.
    struct Case {
        QStringList clicks; // "-X" lets X go
        const char *expected;
    } cases[] = {
        { { "A" }, "A ASC" },
        { { "A", "A" }, "A DESC" },
        { { "A", "A", "A" }, "A ASC" },
        { { "A", "B" }, "B ASC,A ASC" },
        { { "A", "B", "B" }, "B DESC,A ASC" },
        { { "A", "B", "B", "a" }, "a DESC,B DESC" },
        { { "A", "B", "-B" }, "A ASC" },
        { { "A", "-C" }, "A ASC" },
        // Names that contain one another are different keys.
        { { "B", "AB" }, "AB ASC,B ASC" },
        { { "B", "AB", "B" }, "B DESC,AB ASC" },
    };
    for (const Case &c : cases) {
        SortKeys keys;
        for (const QString &click : c.clicks)
            keys = click.startsWith('-') ? ToggleSortKey(keys, click.mid(1), true)
                                         : ToggleSortKey(keys, click, false);
        EXPECT_EQ(SortKeysText(keys), c.expected) << c.clicks.join(' ').toStdString();
    }
}

TEST(ColumnLayout, CodesGiveVisibilityEditabilityAndWidth)
{
    // The cases show the split: the last digit holds the flags, 1 for visible and 2 for editable,
    // and the code divided by ten is the width. So 813 gives width 81, visible and editable, and
    // 10 gives width 1 with neither flag.
    struct Case {
        int code;
        bool visible, editable;
        int width;
    } cases[] = {
        { 803, true, true, 80 },
        { 1200, false, false, 120 },
        { 3, true, true, 0 },
        { 0, false, false, 0 },
        { 1, true, false, 0 },
        { 2, false, true, 0 },
        { 1203, true, true, 120 },
        { 10, false, false, 1 },
        { 813, true, true, 81 },
    };
    for (const Case &c : cases) {
        const ColumnLayout l = DecodeColumnLayout(c.code);
        EXPECT_EQ(l.visible, c.visible) << c.code;
        EXPECT_EQ(l.editable, c.editable) << c.code;
        EXPECT_EQ(l.width, c.width) << c.code;
    }
}

namespace
{

class GridTest : public ::testing::Test
{
protected:
    // Each value goes in EditRole; the null QVariant in row b's third column serves as the unset
    // boolean in the double-click test.
    GridTest()
    {
        source.setHorizontalHeaderLabels({ "Name", "Value", "已确认" });
        const QList<QList<QVariant>> rows
            = { { "b", 2, QVariant() }, { "a", 2, true }, { "c", 1, false } };
        for (const auto &r : rows) {
            QList<QStandardItem *> items;
            for (const QVariant &v : r) {
                auto *item = new QStandardItem;
                item->setData(v, Qt::EditRole);
                items << item;
            }
            source.appendRow(items);
        }
        // The view is sized and shown so that header geometry and editors exist for the tests that
        // measure or open them.
        model.setSourceModel(&source);
        grid.setModel(&model);
        grid.resize(400, 300);
        grid.show();
    }
    QStringList names() const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, 0).data().toString();
        return out;
    }
    QString title(int c) const { return model.headerData(c, Qt::Horizontal).toString(); }

    QStandardItemModel source;
    GridModel model;
    QTableView grid;
};

} // namespace

TEST_F(GridTest, TitleClicksSortByAListOfKeysAndMarkTheFirst)
{
    grid.setCurrentIndex(model.index(0, 0)); // row "b"
    ASSERT_TRUE(SortGridByColumn(&grid, 0));
    EXPECT_EQ(names(), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(title(0), "▲Name");
    // Value becomes the first key with Name kept second, so the tie between a and b (both 2) is
    // broken by name: c(1), a, b.
    ASSERT_TRUE(SortGridByColumn(&grid, 1));
    EXPECT_EQ(names(), QStringList({ "c", "a", "b" }));
    // A second click flips Value to descending; only the first key's title carries a mark.
    ASSERT_TRUE(SortGridByColumn(&grid, 1));
    EXPECT_EQ(model.sortText(), "Value DESC,Name ASC");
    EXPECT_EQ(names(), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(title(0), "Name");
    EXPECT_EQ(title(1), "▼Value");
    // The current index follows the record b through each re-sort rather than staying at a row
    // position.
    EXPECT_EQ(grid.currentIndex().data().toString(), "b");
}

// Lines the title of `column` takes as its header draws it, wrapped in a cell `width` wide.
static int titleLinesAt(QTableView &grid, int column, int width)
{
    QHeaderView *header = grid.horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, width, header->height());
    // The label area is the cell less the style's margins, so wrapping is measured against the
    // width the header really draws in.
    const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    QFont font = header->font();
    // Matches the header's bold font when sections highlight, since bold text is wider and wraps
    // sooner.
    font.setBold(header->highlightSections());
    const QFontMetrics fm(font);
    const QString title = grid.model()->headerData(column, Qt::Horizontal).toString();
    // Height of one unwrapped line, measured in a very wide box; the wrapped height divided by it
    // gives the line count, and qMax keeps the divisor nonzero.
    const int line = fm.boundingRect(QRect(0, 0, 100000, 1000), 0, title).height();
    const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, title);
    return qRound(double(needed.height()) / qMax(1, line));
}

// A header of fixed height wraps titles onto its lines; the sort mark put in front of a title
// that takes one line widens its column rather than put the title onto a second line.
TEST_F(GridTest, ASortMarkWidensItsColumnInAHeaderOfFixedHeight)
{
    source.setHorizontalHeaderLabels({ "Name", "1号机平均负荷", "已确认" });
    QHeaderView *header = grid.horizontalHeader();
    // Room for three lines of titles.
    header->setFixedHeight(3 * header->fontMetrics().lineSpacing() + 8);
    FitGridToText(&grid);
    // Just wide enough for the title on one line.
    int width = 1;
    // Grows the width one pixel at a time, up to 1000, until the title fits on one line, which
    // gives the narrowest single-line width.
    while (titleLinesAt(grid, 1, width) > 1 && width < 1000)
        ++width;
    grid.setColumnWidth(1, width);
    ASSERT_TRUE(SortGridByColumn(&grid, 1));
    ASSERT_EQ(title(1), "▲1号机平均负荷");
    // Refitting must widen the column for the longer marked title rather than wrap it inside the
    // fixed-height header.
    FitGridToText(&grid);
    EXPECT_GT(grid.columnWidth(1), width);
    EXPECT_EQ(titleLinesAt(grid, 1, grid.columnWidth(1)), 1);
}

TEST_F(GridTest, LayoutCodesApplyToTheListedColumns)
{
    // Names match fields without regard to case and in any order: VALUE gets 1200 (hidden,
    // read-only, width 120) and name gets 803 (visible, editable, width 80).
    ApplyColumnLayout(&grid, { "VALUE", "name" }, { 1200, 803 });
    EXPECT_FALSE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.columnWidth(0), 80);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(grid.isColumnHidden(1));
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(grid.isColumnHidden(2)); // not listed: as designed
    EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
}

TEST_F(GridTest, DoubleClickFlipsOnlyBooleanCells)
{
    // Only column 2 is boolean; sorting on it first lets the test show below that a toggle clears
    // the sort keys.
    model.setBooleanColumns({ 2 });
    SortGridByColumn(&grid, 2);
    const QModelIndex nullCell = model.index(0, 2);
    ASSERT_TRUE(nullCell.data(Qt::EditRole).isNull());
    EXPECT_TRUE(ToggleBooleanCell(&grid, nullCell));
    EXPECT_EQ(model.sortText(), ""); // the row stays where it is
    // Row 0 of the source is b, whose null cell flipped to true.
    EXPECT_EQ(source.index(0, 2).data(Qt::EditRole), QVariant(true));
    // Maps the source cell back because the view row of that record may have changed.
    EXPECT_TRUE(ToggleBooleanCell(&grid, model.mapFromSource(source.index(0, 2))));
    EXPECT_EQ(source.index(0, 2).data(Qt::EditRole), QVariant(false));
    // Column 1 is not listed as boolean, so the call refuses and the value 2 is untouched.
    EXPECT_FALSE(ToggleBooleanCell(&grid, model.index(0, 1)));
    EXPECT_EQ(source.index(0, 1).data(Qt::EditRole), QVariant(2));
}

TEST_F(GridTest, ColumnHintShowsTheListedTextOrTheFieldName)
{
    QLabel panel;
    grid.setCurrentIndex(model.index(0, 1));
    // The current column's field is looked up in the first list without regard to case; its index
    // is returned and the matching text from the second list is shown.
    EXPECT_EQ(ShowColumnHint(&grid, { "name", "value" }, { "名称", "数值" }, &panel), 1);
    EXPECT_EQ(panel.text(), "数值");
    grid.setCurrentIndex(model.index(0, 2));
    // The third column is not listed, so -1 is returned and the panel shows the column's own
    // title.
    EXPECT_EQ(ShowColumnHint(&grid, { "name", "value" }, { "名称", "数值" }, &panel), -1);
    EXPECT_EQ(panel.text(), "已确认");
}

TEST_F(GridTest, TheWheelStepsTheCurrentRow)
{
    InstallGridWheel(&grid);
    grid.setCurrentIndex(model.index(1, 1));
    // Builds a vertical wheel event at a point inside the viewport and sends it there, where the
    // installed handler receives it.
    auto turn = [&](int delta) {
        const QPointF at(10, 10);
        QWheelEvent e(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &e);
    };
    turn(-120); // towards the user
    EXPECT_EQ(grid.currentIndex().row(), 2);
    // At the last row a further step keeps the row; two steps up then reach row 0, and the column
    // never changes.
    turn(-120);
    EXPECT_EQ(grid.currentIndex().row(), 2);
    turn(120);
    turn(120);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(grid.currentIndex().column(), 1);
}

TEST_F(GridTest, RecordNavigatorStepsTheCurrentRowWithinTheGrid)
{
    // The bar gets actions only for the listed buttons, so Refresh has none and fill() leaves
    // Nav_Insert null.
    RecordNavigator bar(nullptr, &grid,
        { NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last, NavButton::Post });
    EXPECT_EQ(bar.action(NavButton::Refresh), nullptr);
    EXPECT_EQ(bar.action(NavButton::Post)->objectName(), "Nav_Post");
    RecordActions actions;
    bar.fill(actions);
    EXPECT_EQ(actions.Nav_Insert, nullptr);
    grid.setCurrentIndex(model.index(1, 2));
    struct Step {
        NavButton button;
        int row;
    } steps[] = { { NavButton::Last, 2 }, { NavButton::Next, 2 }, { NavButton::First, 0 },
        { NavButton::Prior, 0 }, { NavButton::Next, 1 } };
    // Each step triggers one action; the row is clamped at both ends and the column stays at 2.
    for (const Step &s : steps) {
        bar.action(s.button)->trigger();
        EXPECT_EQ(grid.currentIndex().row(), s.row) << int(s.button);
        EXPECT_EQ(grid.currentIndex().column(), 2);
    }
    // Row 3 lies past the last row, 2, so the current row stays at 1.
    MoveToGridRow(&grid, 3);
    EXPECT_EQ(grid.currentIndex().row(), 1);
}

TEST_F(GridTest, FinishingAnEditStoresTheEditorText)
{
    const QModelIndex cell = model.index(0, 0);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(grid.indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->setText("typed");
    // Writes the open editor's text into the cell and removes the editor from it.
    FinishGridEdit(&grid);
    EXPECT_EQ(cell.data().toString(), "typed");
    EXPECT_EQ(grid.indexWidget(cell), nullptr);
    FinishGridEdit(&grid); // nothing open: nothing happens
    EXPECT_EQ(cell.data().toString(), "typed");
}
