// What every window of the program shares: the images of its tool bar and of the main menu,
// and where the focus goes when a group window is left.

#include "../report/ReportWindowFixture.h"

#include "analysis/ui/alarms/RunRecordsWindow.h"
#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/competition/CompetitionWindow.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "analysis/ui/report/ReportWindow.h"
#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/menus/ShortcutDefinitionsWindow.h"
#include "core/ui/queries/CustomQueryWindow.h"
#include "core/ui/queries/OperationLogWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

class WindowFrameTest : public ReportWindowTest
{
protected:
    // Every captioned button of the window's tool bars (record navigators keep their glyphs)
    // and of its rows of tool buttons without an image, as "window: caption".
    static QStringList withoutImage(QWidget *window, const QStringList &buttonRows = {})
    {
        QStringList out;
        auto check = [&](const QAbstractButton *b) {
            if (!b->text().isEmpty() && b->icon().pixmap(32, 32).isNull())
                out << window->objectName() + ": " + b->text();
        };
        for (QToolBar *bar : window->findChildren<QToolBar *>()) {
            if (bar->objectName().startsWith("DBNavigator"))
                continue;
            for (QAction *a : bar->actions())
                // "菜单" is a panel that opens the window's menu, not a button.
                if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
                    b && b->objectName() != "Panel_MenuFont")
                    check(b);
        }
        for (const QString &name : buttonRows) {
            const QList<QPushButton *> row = window->findChildren<QPushButton *>(name);
            if (row.isEmpty())
                out << window->objectName() + ": no " + name;
            for (const QPushButton *b : row)
                check(b);
        }
        return out;
    }

    static QStringList menuItemsWithoutImage(const QMenu *menu)
    {
        QStringList out;
        for (const QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            if (a->icon().pixmap(20, 20).isNull())
                out << menu->title() + " > " + a->text();
            if (a->menu())
                out << menuItemsWithoutImage(a->menu());
        }
        return out;
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
};

TEST_F(WindowFrameTest, EveryCaptionedToolButtonAndMainMenuItemShowsAnImage)
{
    // A group in use with report indicators, a custom query and a shortcut, and one external
    // program: the menus that the start fills have entries.
    ASSERT_TRUE(ExecuteSQL(
        data->ADOConnection_Config(), "Update [SetZendrikBase] Set [应用] = 1, [公用] = 1"));
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[指标计算]) Values "
        "(1,'数据报表',2,'R','P1'),(2,'定制查询',226,'Q','Select 1')");
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段],[应用],[公用]) Values "
        "('本班','','8',1,1)");
    ASSERT_TRUE(programconfig::setOutPrograms({ { "记事本", "/bin/true" } }));
    TForm_Main main(*data, { "Zendrik" });
    ASSERT_TRUE(main.FormCreate());
    main.show();
    QList<QWidget *> windows { main.OpenGroupWindow<TForm_Target>("G1"),
        main.OpenGroupWindow<TForm_Chart>("G1"), main.OpenGroupWindow<TForm_StateRecord>("G1"),
        main.OpenGroupWindow<TForm_RunRecord>("G1"), main.OpenGroupWindow<TForm_Alarm>("G1"),
        main.OpenGroupWindow<TForm_Contest>("G1"), main.OpenGroupWindow<TForm_MyQuery>("G1") };
    TForm_UseHint log(&main, *data);
    log.show();
    settle();
    ASSERT_FALSE(windows.contains(nullptr));
    QStringList missing = withoutImage(&main) + withoutImage(&log);
    for (QWidget *w : std::as_const(windows)) {
        EXPECT_FALSE(w->findChildren<QToolBar *>().isEmpty()) << w->objectName().toStdString();
        missing << withoutImage(w);
    }
    {
        TForm_SetTarget editor(&main, "G1");
        editor.show();
        settle();
        missing << withoutImage(&editor,
            { "BitBtn_Close", "BitBtn_ZJZ", "BitBtn_SCZ", "BitBtn_ColVisble", "BitBtn_FZ",
                "BitBtn_Type3set", "BitBtn_SaveAs", "BitBtn_Open" });
    }
    {
        TForm_SetChart editor(qobject_cast<TForm_Chart *>(windows.at(1)), "G1");
        editor.show();
        settle();
        missing << withoutImage(
            &editor, { "BitBtn_Save", "BitBtn_ReLoad", "BitBtn_SelectAll", "BitBtn_UnSelect" });
    }
    {
        TForm_MenuDY shortcuts(&main, *data);
        shortcuts.show();
        settle();
        missing << withoutImage(&shortcuts, { "BitBtn_Close" });
    }
    QStringList items;
    for (QAction *menu : main.menuBar()->actions()) {
        missing << menuItemsWithoutImage(menu->menu());
        for (const QAction *a : menu->menu()->actions())
            if (a->menu())
                for (const QAction *b : a->menu()->actions())
                    items << b->text().trimmed();
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join("\n").toStdString();
    EXPECT_EQ(main.N_Sys->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, main.N_Sys), 20);
    for (const char *filled : { "一组  数据报表", "{一组}.本班" })
        EXPECT_TRUE(items.contains(filled)) << filled << " in " << items.join(" | ").toStdString();
    EXPECT_TRUE(main.N_exe->actions().first()->text() == "记事本");
}

// A group window that is left gives up its control; the main window takes the focus unless
// another control already holds it.
TEST_F(WindowFrameTest, ALeftWindowGivesUpItsControlToTheMainWindowOrTheNextWindow)
{
    TForm_Main main(*data, { "Zendrik" });
    main.ComboBox_Group->addItem("一组");
    main.show();
    main.activateWindow();
    for (int i = 0; i < 100 && !main.isActiveWindow(); ++i)
        QApplication::processEvents();
    ASSERT_TRUE(main.isActiveWindow());
    auto *alarms = main.OpenGroupWindow<TForm_StateRecord>("G1");
    auto *ledger = main.OpenGroupWindow<TForm_Alarm>("G1");
    ASSERT_TRUE(alarms && ledger);
    auto frame = [&](QWidget *w) {
        for (QMdiSubWindow *sub : main.MdiArea->subWindowList())
            if (sub->widget() == w)
                return sub;
        return static_cast<QMdiSubWindow *>(nullptr);
    };
    auto enter = [&](QWidget *w, QWidget *control) {
        main.MdiArea->setActiveSubWindow(frame(w));
        settle();
        control->setFocus();
        settle();
        ASSERT_TRUE(control->hasFocus());
    };
    auto inside = [](QWidget *w) {
        QWidget *f = QApplication::focusWidget();
        return f && (f == w || w->isAncestorOf(f));
    };

    // Another group window activated: it has the focus, the one left keeps no control.
    enter(alarms, alarms->DBGrid_State);
    main.MdiArea->setActiveSubWindow(frame(ledger));
    settle();
    EXPECT_TRUE(inside(ledger));
    EXPECT_EQ(alarms->focusWidget(), nullptr);

    // No window active any more: the main window takes the focus.
    enter(ledger, ledger->DBGrid_CX);
    main.MdiArea->setActiveSubWindow(nullptr);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), &main);
    EXPECT_EQ(ledger->focusWidget(), nullptr);

    // The group selector that has the focus keeps it.
    enter(alarms, alarms->DBGrid_State);
    main.ComboBox_Group->setFocus();
    settle();
    main.MdiArea->setActiveSubWindow(nullptr);
    settle();
    EXPECT_TRUE(main.ComboBox_Group->hasFocus());
}

} // namespace
