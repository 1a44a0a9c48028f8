/*
 * Tests the filter row that TFilterPanel puts over a grid: text typed or an item picked in a
 * column's combo box hides the grid rows that fail the condition built from it, and filterText()
 * reports the combined condition. The fixture shows a GridWindow and then builds the panel on its
 * grid. Each test drives the boxes with setEditText or setCurrentIndex and reads back shownIds(),
 * header titles and widget geometry. Destroying the panel is expected to lift the filter and the
 * header marks. A separate test builds and destroys panels under three different arrangements of
 * the grid's parents.
 */
#include "GridFixture.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"
#include "support/Screens.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QTimer>

using namespace zendrik;
using namespace zendrik::test;

namespace
{

// Model column indexes; column 0 is the ID column, whose values shownIds() reports for the
// fixture's five rows.
enum Column { Name = 1, Value = 2, Flag = 3, At = 4 };

// panel is declared after w, so it is destroyed first and never outlives the grid it was built on.
struct FilterPanelTest : ::testing::Test {
    GridWindow w;
    std::unique_ptr<TFilterPanel> panel;
    FilterPanelTest()
    {
        w.window.show();
        panel = std::make_unique<TFilterPanel>(w.grid);
    }
    // Indexes comboBoxes() by model column, so box(0) belongs to the ID column.
    QComboBox *box(int column) { return panel->comboBoxes().at(column); }
    // Tests read shownIds() right after this call, so the filter must apply synchronously on the
    // text change.
    void type(int column, const QString &text) { box(column)->setEditText(text); }
    // Only pure red text (255, 0, 0) counts as the malformed mark; any other colour reads as not
    // red.
    bool red(int column)
    {
        return box(column)->palette().color(QPalette::Text) == QColor(255, 0, 0);
    }
};

} // namespace

// The typed text picks the operator and the value syntax by the column's kind. On Name, plain
// "abc" becomes a like '%abc%' condition that also shows row 2, while " =abc " is trimmed and
// gives an exact match that shows row 1 alone. On Value, "-2.5" with no operator means equality.
// On Flag, "no" means False and "x" means True.
TEST_F(FilterPanelTest, TypedTextFiltersByColumnKind)
{
    const struct {
        Column column;
        const char *typed;
        QList<int> shown;
        const char *filter;
    } cases[] = {
        { Name, "abc", { 1, 2 }, "([Name] like '%abc%')" },
        { Name, " =abc ", { 1 }, "([Name]='abc')" },
        { Name, "<>abc", { 2, 3, 5 }, "([Name]<>'abc')" },
        { Value, ">=100", { 2, 4 }, "([Value]>=100)" },
        { Value, "-2.5", { 3 }, "([Value]=-2.5)" },
        { Value, "<>NULL", { 1, 2, 3, 4 }, "([Value]<>NULL)" },
        { Flag, "no", { 2, 5 }, "([Flag]=False)" },
        { Flag, "x", { 1, 4 }, "([Flag]=True)" },
        { At, ">2024-01-03", { 2, 3, 5 }, "([At]>2024-01-03)" },
    };
    for (const auto &c : cases) {
        type(c.column, QString::fromUtf8(c.typed));
        EXPECT_EQ(w.shownIds(), c.shown) << c.typed;
        EXPECT_EQ(panel->filterText(), QString::fromUtf8(c.filter)) << c.typed;
        EXPECT_FALSE(red(c.column)) << c.typed;
        // Clearing the text must drop the column's condition; the next line checks that all five
        // rows are back, so no case leaks into the next.
        type(c.column, QString());
        EXPECT_EQ(w.shownIds().size(), 5);
    }
}

// Picking a listed item filters the column. Item 0 is the blank entry that clears the filter, item
// 1 matches empty-or-NULL and item 2 is its complement. Later items are values that filter by
// exact equality. On Name, item 5 is "zz", which shows only row 5.
TEST_F(FilterPanelTest, ListedItemsPickNullsAndValues)
{
    EXPECT_EQ(box(Name)->count(), 3 + 3); // "", null: not listed; abc, xABCy, zz
    EXPECT_EQ(box(Name)->itemText(3), "abc");
    EXPECT_EQ(box(Flag)->itemText(4), "False");
    EXPECT_EQ(box(Value)->count(), 3);

    const struct {
        Column column;
        int item;
        QList<int> shown;
        const char *filter;
    } cases[] = {
        { Name, 1, { 3, 4 }, "([Name]='') or ([Name]=NULL)" },
        { Name, 2, { 1, 2, 5 }, "([Name]<>'') and ([Name]<>NULL)" },
        { Name, 5, { 5 }, "([Name]='zz')" },
        { Value, 1, { 5 }, "([Value]=NULL)" },
        { Flag, 3, { 1, 4 }, "([Flag]=True)" },
        { Flag, 0, { 1, 2, 3, 4, 5 }, "" },
    };
    // Each case sets its item and then goes back to index 0, which restores all rows before the
    // next case.
    for (const auto &c : cases) {
        box(c.column)->setCurrentIndex(c.item);
        EXPECT_EQ(w.shownIds(), c.shown) << c.filter;
        EXPECT_EQ(panel->filterText(), QString::fromUtf8(c.filter));
        box(c.column)->setCurrentIndex(0);
    }
}

// While Name holds "abc", each malformed Value text turns only the Value box red and adds no
// condition. The shown rows and filterText() therefore stay exactly those of Name alone.
TEST_F(FilterPanelTest, MalformedBoxTurnsRedWhileTheOthersStillFilter)
{
    type(Name, QStringLiteral("abc"));
    for (const char *bad : { ">=", "x1", "<<5" }) {
        type(Value, QString::fromLatin1(bad));
        EXPECT_TRUE(red(Value)) << bad;
        EXPECT_FALSE(red(Name));
        EXPECT_EQ(w.shownIds(), (QList<int> { 1, 2 })) << bad;
        EXPECT_EQ(panel->filterText(), "([Name] like '%abc%')");
    }
    // A valid "150" is an equality condition, and it is ANDed with Name's rows {1, 2}, so only row
    // 2 stays.
    type(Value, QStringLiteral("150"));
    EXPECT_FALSE(red(Value));
    EXPECT_EQ(w.shownIds(), QList<int> { 2 });
}

// A column with an active condition gets a star before its header title. Sorting must leave the
// same rows hidden. Resetting the panel must restore every row and strip every star.
TEST_F(FilterPanelTest, TitlesMarkFilteredColumnsAndDeletingTheRowRestoresAll)
{
    type(Value, QStringLiteral(">0"));
    type(Flag, QStringLiteral("1"));
    EXPECT_EQ(w.model->headerData(Value, Qt::Horizontal).toString(), QStringLiteral("★Value"));
    EXPECT_EQ(w.model->headerData(Flag, Qt::Horizontal).toString(), QStringLiteral("★Flag"));
    EXPECT_EQ(w.model->headerData(Name, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(w.shownIds(), (QList<int> { 1, 4 }));
    // Sorting keeps the filter on the rows.
    SortGridByColumn(w.grid, Value);
    // After the second sort the two shown rows come in the order 4, 1, so the hidden state follows
    // the rows and not their positions.
    SortGridByColumn(w.grid, Value);
    EXPECT_EQ(w.shownIds(), (QList<int> { 4, 1 }));
    zendrik::testing::SaveScreen(w.grid, "b3-filter-grid");

    // Destroying the panel alone is expected to undo its effect on the grid and the model.
    panel.reset();
    EXPECT_EQ(w.shownIds().size(), 5);
    for (int c = 0; c < w.model->columnCount(); ++c)
        EXPECT_FALSE(
            w.model->headerData(c, Qt::Horizontal).toString().contains(QStringLiteral("★")));
}

// Replacing the proxy's source model must clear the filter and rebuild each box's list from the
// new rows.
TEST_F(FilterPanelTest, ReloadedRowsStartUnfilteredWithFreshLists)
{
    type(Name, QStringLiteral("zz"));
    ASSERT_EQ(w.shownIds(), QList<int> { 5 });
    QStandardItemModel reloaded;
    reloaded.setHorizontalHeaderLabels({ "ID", "Name", "Value", "Flag", "At" });
    // Rows are appended from i = 119 down to 0. The source order is therefore the reverse of the
    // name order, and %1 padded to 3 digits gives n119 down to n000.
    for (int i = 119; i >= 0; --i)
        reloaded.appendRow({ new QStandardItem(QString::number(10 + i)),
            new QStandardItem(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'))),
            new QStandardItem(QString::number(i)), new QStandardItem, new QStandardItem });
    reloaded.appendRow({ new QStandardItem(QStringLiteral("9")), new QStandardItem("N000"),
        new QStandardItem, new QStandardItem, new QStandardItem });
    w.model->setSourceModel(&reloaded);
    EXPECT_EQ(panel->filterText(), "");
    EXPECT_EQ(w.shownIds().size(), 121);
    ASSERT_EQ(panel->comboBoxes().size(), 5);
    EXPECT_EQ(box(Name)->currentText(), "");
    // 121 distinct-ish rows would give more items than this; 101 is the cap the panel applies,
    // counting its fixed leading entries.
    EXPECT_EQ(box(Name)->count(), 101) << "the list stops once past 100 entries";
    EXPECT_EQ(box(Name)->itemText(3).toLower(), "n000");
    EXPECT_EQ(box(Name)->itemText(4), "n001") << "a value differing only in case is listed once";
}

// The panel must sit above the grid with at most an 8-pixel gap. Each box must start one pixel
// right of its column's cell and match the column width, and the panel must be as tall as a
// default grid row.
TEST_F(FilterPanelTest, ComboBoxesLineUpWithTheColumnsAboveTheGrid)
{
    // Lets the shown window finish its layout before any geometry is measured.
    QApplication::processEvents();
    w.grid->setColumnWidth(Name, 150);
    w.grid->viewport()->repaint();
    const QPoint gridOrigin = w.grid->mapTo(&w.window, QPoint(0, 0));
    const QPoint panelOrigin = panel->mapTo(&w.window, QPoint(0, 0));
    EXPECT_LE(panelOrigin.y() + panel->height(), gridOrigin.y());
    EXPECT_GE(panelOrigin.y() + panel->height(), gridOrigin.y() - 8);
    // The ID column is hidden in the grid, so its box must be hidden too.
    EXPECT_FALSE(box(0)->isVisible()) << "ID is hidden";
    const int cellLeft = w.grid->viewport()->mapTo(&w.window, QPoint(0, 0)).x()
        + w.grid->horizontalHeader()->sectionViewportPosition(Name);
    EXPECT_EQ(box(Name)->mapTo(&w.window, QPoint(0, 0)).x(), cellLeft + 1);
    EXPECT_EQ(box(Name)->width(), 150);
    EXPECT_EQ(panel->height(), w.grid->verticalHeader()->defaultSectionSize());

    // The focused box drops down; the others are plain edits.
    auto restyled = [this] {
        QEventLoop wait;
        QObject::connect(panel->mTimer, &QTimer::timeout, &wait, &QEventLoop::quit);
        if (panel->mTimer->isActive())
            wait.exec();
    };
    restyled();
    w.window.activateWindow();
    box(Value)->setFocus();
    restyled();
    ASSERT_TRUE(box(Value)->hasFocus());
    // Only the focused box has an empty style sheet and keeps the normal combo box look; the
    // unfocused ones carry a style sheet.
    EXPECT_TRUE(box(Value)->styleSheet().isEmpty());
    EXPECT_FALSE(box(Name)->styleSheet().isEmpty());
    type(Value, QStringLiteral(">0"));
    zendrik::testing::SaveScreen(&w.window, "b3-filter");
}

// The grid is held three ways: in a vertical splitter, in a QGridLayout, or placed by hand with
// setGeometry. In each case a 30-pixel widget stands above the grid. Two panels are built and
// destroyed in turn on the same grid, and each must fit inside the window, touch the grid's top,
// stay clear of the widget above and filter rows.
TEST(FilterPanelHolders, TheRowStandsAboveTheGridWhateverHoldsIt)
{
    enum Holder { Splitter, GridLayout, ByHand };
    for (Holder holder : { Splitter, GridLayout, ByHand }) {
        GridWindow w;
        auto *above = new QWidget(&w.window);
        above->setFixedHeight(30);
        QWidget *pane = nullptr;
        switch (holder) {
        case Splitter: {
            auto *split = new QSplitter(Qt::Vertical, &w.window);
            split->addWidget(w.grid);
            pane = new QWidget;
            split->addWidget(pane);
            w.window.layout()->addWidget(above);
            w.window.layout()->addWidget(split);
            break;
        }
        case GridLayout: {
            auto *holderWidget = new QWidget(&w.window);
            auto *cells = new QGridLayout(holderWidget);
            cells->addWidget(above, 0, 0);
            cells->addWidget(w.grid, 1, 0);
            w.window.layout()->addWidget(holderWidget);
            break;
        }
        case ByHand: {
            auto *holderWidget = new QWidget(&w.window);
            above->setParent(holderWidget);
            above->setGeometry(0, 0, 600, 30);
            w.grid->setParent(holderWidget);
            w.grid->setGeometry(0, 30, 600, 200);
            w.window.layout()->addWidget(holderWidget);
            break;
        }
        }
        w.window.show();
        QApplication::processEvents();
        // A second round checks that a new panel can be attached after an earlier one on the same
        // grid was destroyed.
        for (int round = 0; round < 2; ++round) {
            auto panel = std::make_unique<TFilterPanel>(w.grid);
            QApplication::processEvents();
            // GridFilterRow(grid) must find the live panel through the grid alone.
            EXPECT_EQ(GridFilterRow(w.grid), panel.get()) << holder;
            const QRect row(panel->mapTo(&w.window, QPoint(0, 0)), panel->size());
            const QRect grid(w.grid->mapTo(&w.window, QPoint(0, 0)), w.grid->size());
            const QRect overhead(above->mapTo(&w.window, QPoint(0, 0)), above->size());
            EXPECT_TRUE(panel->isVisible() && w.grid->isVisible()) << holder;
            EXPECT_TRUE(w.window.rect().contains(row)) << holder;
            EXPECT_EQ(row.bottom() + 1, grid.top()) << holder;
            EXPECT_GE(row.top(), overhead.bottom()) << holder << " covers what stands above";
            EXPECT_GT(grid.height(), 40) << holder;
            QComboBox *name = panel->comboBoxes().at(Name);
            // childAt at the box's centre returning its line edit shows that no other widget
            // covers the box.
            EXPECT_EQ(
                w.window.childAt(name->mapTo(&w.window, name->rect().center())), name->lineEdit())
                << holder;
            name->setEditText(QStringLiteral("abc"));
            EXPECT_EQ(w.shownIds(), (QList<int> { 1, 2 })) << holder;
            panel.reset();
            QApplication::processEvents();
            EXPECT_EQ(w.shownIds().size(), 5) << holder;
            EXPECT_TRUE(w.grid->isVisible()) << holder;
        }
        // Only the splitter case sets pane. There the grid must end up one widget deeper in the
        // splitter than pane, and stay so after both panels are gone.
        if (pane) {
            EXPECT_EQ(pane->parentWidget(), w.grid->parentWidget()->parentWidget()) << holder;
        }
    }
}

// With Value > 0 the shown rows 1, 2 and 4 get vertical header numbers 1, 2 and 3. With the filter
// cleared, row r is numbered r + 1 again.
TEST_F(FilterPanelTest, ShownRowsAreNumberedFromOneAndListsShowTheirEntriesWhole)
{
    type(Value, QStringLiteral(">0"));
    QList<int> numbers;
    for (int r = 0; r < w.model->rowCount(); ++r)
        if (!w.grid->isRowHidden(r))
            numbers << w.model->headerData(r, Qt::Vertical).toInt();
    EXPECT_EQ(w.shownIds(), (QList<int> { 1, 2, 4 }));
    EXPECT_EQ(numbers, (QList<int> { 1, 2, 3 }));
    type(Value, QString());
    for (int r = 0; r < w.model->rowCount(); ++r)
        EXPECT_EQ(w.model->headerData(r, Qt::Vertical).toInt(), r + 1);

    // A narrow column still lists "{NOT NULL}" whole.
    w.grid->setColumnWidth(Flag, 30);
    QApplication::processEvents();
    box(Flag)->showPopup();
    QApplication::processEvents();
    QAbstractItemView *list = box(Flag)->view();
    // Each item's delegate size hint is measured and compared against the popup's viewport, which
    // must be wide enough even though the column is only 30 pixels wide.
    for (int i = 0; i < box(Flag)->count(); ++i) {
        QStyleOptionViewItem option;
        option.initFrom(list);
        const int needed
            = list->itemDelegate()->sizeHint(option, list->model()->index(i, 0)).width();
        EXPECT_GE(list->viewport()->width(), needed) << box(Flag)->itemText(i).toStdString();
    }
    box(Flag)->hidePopup();
}
