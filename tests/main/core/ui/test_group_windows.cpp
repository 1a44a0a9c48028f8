/*
 * Checks how the main window keeps one MDI window per window class and data group, and how those
 * windows are closed, listed, tiled and stacked. The fixture writes two groups into
 * SetZendrikBase, then creates and shows the main form. Each test opens windows through
 * OpenGroupWindow and compares window titles, the MDI popup menu, the Window menu and child
 * geometry. The two window subclasses differ only in caption, so each group can hold one window of
 * each class. Closed windows go away through deferred deletion, so every check made after a close
 * runs settle() first.
 */
#include "Workstation.h"
#include "support/QtPrinters.h"

#include "common/seams/Notifier.h"
#include "core/accounts/Session.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/GroupWindow.h"
#include "core/ui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <algorithm>
#include <gtest/gtest.h>

using namespace zendrik;
using zendrik::testing::Workstation;

namespace
{

// Stores group() from inside its own constructor, so a test can prove the group is already set by
// the time subclass construction runs.
class TForm_Report : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_Report(const QString &group)
        : GroupWindow(group)
    {
        groupAtCreation = this->group();
        // The expected titles show this caption followed by the group's description from
        // SetZendrikBase in braces.
        setGroupCaption("报表数据");
    }
    QString groupAtCreation;
};

class TForm_Ledger : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_Ledger(const QString &group)
        : GroupWindow(group)
    {
        setGroupCaption("超标台账");
    }
};

class GroupWindowsTest : public ::testing::Test
{
protected:
    GroupWindowsTest()
    {
        // G1 and G2 carry the descriptions that the expected window titles later show in braces.
        ws.exec(
            "create table SetZendrikBase ([数据组] text, [描述] text, [主数据库] text, "
            "[辅助数据库] text, [应用] int, [公用] int, [创建者] text, [权限] text, [备注] text);"
            "insert into SetZendrikBase values ('G1','一号机组','M1','A1',1,1,'','','');"
            "insert into SetZendrikBase values ('G2','二号机组','M2','A2',1,1,'','','')");
        form.FormCreate();
        form.show();
        // Lets the shown form lay itself out before any test measures geometry.
        QApplication::processEvents();
    }

    // Lists titles in the order groupWindows() returns them, which the expectations treat as
    // opening order.
    QStringList captions() const
    {
        QStringList out;
        for (GroupWindow *w : form.groupWindows())
            out << w->windowTitle();
        return out;
    }
    // Reads each MDI popup action's data rather than its text, so tests can require the menu to
    // mirror the registry exactly.
    QStringList mdiItems() const
    {
        QStringList out;
        for (QAction *a : form.PopupMenu_MDI->actions())
            out << a->data().toString();
        return out;
    }
    // Outside a running event loop processEvents does not deliver DeferredDelete, so pending
    // deletions are sent explicitly after a few event passes.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Members are built in declaration order: the workstation and its database first, then the
    // data module, then the form that uses it.
    Workstation ws;
    TDataModule_Data data { Session::instance() };
    TForm_Main form { data, { "Zendrik" } };
};

} // namespace

TEST_F(GroupWindowsTest, OneWindowPerClassAndGroupIsActivatedNotDuplicated)
{
    TForm_Report *g1 = form.OpenGroupWindow<TForm_Report>("G1");
    TForm_Report *g2 = form.OpenGroupWindow<TForm_Report>("G2");
    ASSERT_NE(g1, g2);
    EXPECT_EQ(g1->groupAtCreation, "G1");
    EXPECT_EQ(form.MdiArea->activeSubWindow()->widget(), g2);

    // Reopening the same class and group returns the existing window and makes it active again
    // instead of making a second one.
    EXPECT_EQ(form.OpenGroupWindow<TForm_Report>("G1"), g1);
    EXPECT_EQ(form.MdiArea->activeSubWindow()->widget(), g1);
    // The same group with a different class gets its own window.
    form.OpenGroupWindow<TForm_Ledger>("G1");
    EXPECT_EQ(captions(),
        QStringList({ "报表数据{一号机组}", "报表数据{二号机组}", "超标台账{一号机组}" }));
    EXPECT_EQ(mdiItems(), captions());
    EXPECT_EQ(form.FindGroupWindow(TForm_Ledger::staticMetaObject, "G2"), nullptr);

    // Closing a group closes windows of every class in it, so both G1 windows go and only the G2
    // report stays.
    form.CloseGroupWindows("G1");
    settle();
    EXPECT_EQ(captions(), QStringList("报表数据{二号机组}"));
    EXPECT_EQ(mdiItems(), captions());
    EXPECT_EQ(form.FindGroupWindow(TForm_Report::staticMetaObject, "G1"), nullptr);

    // A window that closes itself leaves the registry too.
    form.FindGroupWindow(TForm_Report::staticMetaObject, "G2")->close();
    settle();
    EXPECT_TRUE(form.MdiArea->subWindowList().isEmpty());
    EXPECT_TRUE(mdiItems().isEmpty());
}

TEST_F(GroupWindowsTest, TheLastWindowClosedMaximisedOpensTheNextFirstWindowMaximised)
{
    form.OpenGroupWindow<TForm_Report>("G1");
    EXPECT_FALSE(form.MdiArea->activeSubWindow()->isMaximized());
    form.MdiArea->activeSubWindow()->showMaximized();
    // Closing while the only window is maximised stores state 2, and the next first window opens
    // maximised.
    form.N_CloseAllClick();
    settle();
    EXPECT_EQ(userconfig::mdiFormState(), 2);

    form.OpenGroupWindow<TForm_Report>("G2");
    EXPECT_TRUE(form.MdiArea->activeSubWindow()->isMaximized());
    form.MdiArea->activeSubWindow()->showNormal();
    // Closing a normal window stores 0 again.
    form.N_CloseClick();
    settle();
    EXPECT_EQ(userconfig::mdiFormState(), 0);
}

TEST_F(GroupWindowsTest, RepeatedTilingCyclesTheWindowsThroughTheSlots)
{
    auto *a = form.OpenGroupWindow<TForm_Report>("G1");
    auto *b = form.OpenGroupWindow<TForm_Report>("G2");
    auto *c = form.OpenGroupWindow<TForm_Ledger>("G1");
    auto top = [&](QWidget *w) { return w->parentWidget()->y(); };
    auto left = [&](QWidget *w) { return w->parentWidget()->x(); };

    // The first vertical tile stacks b, c, a from the top, and every window spans the full
    // viewport width.
    form.N_TileClick(form.N_Tile);
    EXPECT_LT(top(b), top(c));
    EXPECT_LT(top(c), top(a));
    const int width = form.MdiArea->viewport()->width();
    EXPECT_EQ(a->parentWidget()->width(), width);

    // Tiling again moves the top window to the bottom, so the order becomes c, a, b.
    form.N_TileClick(form.N_Tile);
    EXPECT_LT(top(c), top(a));
    EXPECT_LT(top(a), top(b));

    // Horizontal tiling rotates once more, giving b, c, a from the left, all on one row.
    form.N_TileClick(form.N_XTile);
    EXPECT_LT(left(b), left(c));
    EXPECT_LT(left(c), left(a));
    EXPECT_EQ(top(a), top(b));
}

TEST_F(GroupWindowsTest, OpeningAWindowNarrowsAWideReportPanel)
{
    // Widens the hint panel to 320 pixels so that opening a window has something to narrow.
    form.resizeDocks({ form.Panel_Hint }, { 320 }, Qt::Horizontal);
    QApplication::processEvents();
    ASSERT_GT(form.Panel_Hint->width(), 200);
    form.OpenGroupWindow<TForm_Report>("G1");
    QApplication::processEvents();
    // As narrow as 200 pixels allow without cutting the status panels at its foot.
    const int statusRow = form.StatusBar_Main.first()->parentWidget()->minimumWidth();
    // The limit is 200 pixels, or the status row's minimum width plus 30 if that is larger.
    EXPECT_LE(form.Panel_Hint->width(), std::max(200, statusRow + 30));
    EXPECT_LT(form.Panel_Hint->width(), 320);
}

TEST_F(GroupWindowsTest, TheWindowMenuListsTheOpenWindowsAndActivatesOne)
{
    auto *a = form.OpenGroupWindow<TForm_Report>("G1");
    form.OpenGroupWindow<TForm_Ledger>("G2");
    auto listed = [&] {
        // The menu is filled on aboutToShow, so the signal is emitted before reading its actions.
        emit form.N_WindowsMenu->aboutToShow();
        QStringList out;
        for (QAction *e : form.N_WindowsMenu->actions())
            if (!e->isSeparator())
                out << e->text() + (e->isChecked() ? "*" : "");
        return out;
    };
    const QStringList fixed { "关闭", "关闭全部", "纵向平铺", "横向平铺", "层叠" };
    // The fixed commands come first, then one numbered entry per window; the active window is the
    // checked one, marked here with an asterisk.
    EXPECT_EQ(listed(), fixed + QStringList({ "&1 报表数据{一号机组}", "&2 超标台账{二号机组}*" }));

    // The second-to-last action is the first window's entry, so triggering it activates a and
    // moves the check mark.
    form.N_WindowsMenu->actions().at(form.N_WindowsMenu->actions().size() - 2)->trigger();
    EXPECT_EQ(form.MdiArea->activeSubWindow()->widget(), a);
    EXPECT_EQ(listed(), fixed + QStringList({ "&1 报表数据{一号机组}*", "&2 超标台账{二号机组}" }));

    form.N_CloseAllClick();
    settle();
    EXPECT_EQ(listed(), fixed);
}

TEST_F(GroupWindowsTest, TwoWindowsStackOneUnderTheOtherInTheClientArea)
{
    auto *upper = form.OpenGroupWindow<TForm_Report>("G1");
    auto *lower = form.OpenGroupWindow<TForm_Ledger>("G1");
    form.MdiArea->activeSubWindow()->showMaximized();
    // Stacking also restores a maximised child first, which the next checks confirm.
    form.StackTwoChildren(upper, lower);
    const QRect u = upper->parentWidget()->geometry(), l = lower->parentWidget()->geometry();
    const QSize area = form.MdiArea->viewport()->size();
    EXPECT_FALSE(lower->parentWidget()->isMaximized());
    EXPECT_EQ(u.topLeft(), QPoint(0, 0));
    EXPECT_EQ(u.width(), area.width() - 16);
    EXPECT_EQ(l.width(), u.width());
    // Both children are 16 pixels narrower than the viewport and share half of its height less 16;
    // a 600-pixel viewport gives 292 each, with the lower one starting at y 292, right under the
    // upper one's bottom row at 291.
    EXPECT_EQ(u.height(), (area.height() - 16) / 2);
    EXPECT_EQ(l.height(), u.height());
    EXPECT_EQ(l.topLeft(), QPoint(0, u.bottom() + 1));
}

#include "test_group_windows.moc"
