/*
 * Checks the started main window: the texts of its menus and tool bar, its status panels, the
 * items that rights guard, its tool tips, and how menu items start helper programs or say what is
 * missing. Each test gets a new fixture that records messages, sets the session rights to zero and
 * runs FormCreate, so the messages a test reads come only from that start and that test. The
 * window's seams showDialog and startProgram are swapped for lambdas, so dialogs and external
 * programs are recorded instead of run. Tests that need real geometry, visibility or tool tips
 * show the window and process events before they check anything.
 */
#include "Workstation.h"
#include "support/QtPrinters.h"

#include "common/seams/Notifier.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace zendrik;
using zendrik::testing::Workstation;

namespace
{

// The main window after a start whose "Open" was logged.
class MainFrameTest : public ::testing::Test
{
protected:
    // Members are built before this body runs, in declaration order: messages, ws, data, then
    // form. So the window already exists here but is not yet created.
    MainFrameTest()
    {
        // The recording notifier goes in before FormCreate, so any message raised during start-up
        // lands in messages instead of a box.
        setNotifier(messages);
        // Each test starts at rights 0, the least-privileged state of the guarded items. Tests
        // that need more raise the rights themselves.
        Session::instance().setRights(0);
        // opened() being true means the start logged its "Open". Later tests rely on this start
        // having succeeded.
        EXPECT_TRUE(form.FormCreate());
        EXPECT_TRUE(form.opened());
    }
    ~MainFrameTest() override
    {
        // Session is a process-wide instance and the notifier is set globally. Both are put back
        // so the next test does not inherit this test's rights or recorder.
        Session::instance().setRights(0);
        setNotifier(std::make_shared<UnattendedNotifier>());
    }

    // "name=caption" of each entry of `menu`, separators left out.
    static QStringList entries(const QMenu *menu)
    {
        QStringList out;
        // Items are kept in menu order, so comparing lists also checks the order. For example, an
        // action named N_Quit with text 退出 becomes "N_Quit=退出".
        for (const QAction *a : menu->actions())
            if (!a->isSeparator())
                out << a->objectName() + u'=' + a->text();
        return out;
    }

    // A new recorder for each fixture; tests read texts() and entries from it and clear it between
    // steps.
    std::shared_ptr<RecordingNotifier> messages = std::make_shared<RecordingNotifier>();
    // Declared before data and form, so the workstation exists while they are built and is
    // destroyed after them.
    Workstation ws;
    TDataModule_Data data { Session::instance() };
    // The argument list holds only the program name, so the start runs without switches.
    TForm_Main form { data, { "Zendrik" } };
};

} // namespace

TEST_F(MainFrameTest, CaptionAndMenusCarryTheirTexts)
{
    EXPECT_EQ(form.windowTitle(), "Zendrik平台系统");

    // Each row is one top-level menu in menu-bar order: object name, title, and its non-separator
    // items as "name=caption".
    struct Menu {
        const char *name;
        const char *title;
        QStringList items;
    } const menus[] = {
        { "N_Sys", "系统设置",
            { "N_Hint=系统报告", "N_SetClient=本地配置", "N_ChangePassWord=更改口令",
                "N_UserIn=登录/注销", "N_Quit=退出", "N_HisClear=数据清理修复", "N_User=用户管理",
                "N_UseHint=系统运行日志", "N_Source=数据源设置", "N_Pack=制作分发安装包" } },
        { "N_Function", "功能配置",
            { "N_DataGroup=数据组切换", "N_SetShortcut=快捷查询设置", "N_SetStat=统计功能设置",
                "N_SetShiftList=值班表设置", "N_DataBase=数据组设置" } },
        { "N_UseFunction", "功能应用",
            { "N_OldFunction=已配置功能", "N_Target=报表数据生成", "N_Query=数据报表",
                "N_ShowChart=趋势图", "N_StateRecord=状态报警记录", "N_ShortCut=快捷查询",
                "N_Contest=竞赛指标查询", "N_Score=历史计分查询", "N_AlarmRecord=超标台账",
                "N_RunRecord=运行记录", "N_MyQuery=定制查询" } },
        { "N_exe", "外部程序", { "N_SetProgram=外部程序配置" } },
        { "N_Windows", "窗口",
            { "N_Close=关闭", "N_CloseAll=关闭全部", "N_Tile=纵向平铺", "N_XTile=横向平铺",
                "N_Casade=层叠" } },
        { "N_H", "帮助", { "N_Help=帮助文档", "N_SetExample=功能配置示例", "N_About=关于" } },
    };
    const QList<QAction *> bar = form.menuBar()->actions();
    // Asserted first, so an extra or missing top-level menu stops the test before menus is indexed
    // past its end.
    ASSERT_EQ(bar.size(), std::size(menus));
    for (qsizetype i = 0; i < bar.size(); ++i) {
        const QMenu *menu = bar.at(i)->menu();
        // A menu-bar action without a menu would be dereferenced below, so this must hold.
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), menus[i].name);
        EXPECT_EQ(menu->title(), menus[i].title);
        EXPECT_EQ(entries(menu), menus[i].items) << menus[i].name;
    }

    // N_DataGroup appears in the function menu's list above but is not visible.
    EXPECT_FALSE(form.N_DataGroup->isVisible());
    // N_Auto is in none of the menu lists above. It is an action on the window itself, so its
    // Ctrl+Alt+A shortcut works without a menu entry.
    EXPECT_TRUE(form.actions().contains(form.N_Auto));
    EXPECT_EQ(form.N_Auto->text(), "自动查询");
    EXPECT_EQ(form.N_Auto->shortcut(), QKeySequence("Ctrl+Alt+A"));
    EXPECT_EQ(form.N_UseHint->shortcut(), QKeySequence("Ctrl+U"));
}

TEST_F(MainFrameTest, ToolBarAndReportPanelCarryTheirTexts)
{
    QStringList tools;
    // Separators become "|", so the expected list also fixes where groups break. A widget that is
    // not a button, such as the group combo box, gives only its object name.
    for (QAction *a : form.ToolBar_Menu->actions()) {
        if (a->isSeparator()) {
            tools << "|";
            continue;
        }
        QWidget *w = form.ToolBar_Menu->widgetForAction(a);
        // Every non-separator action must have a widget, because the widget's name is read next.
        ASSERT_NE(w, nullptr);
        auto *button = qobject_cast<QAbstractButton *>(w);
        tools << w->objectName() + (button ? u'=' + button->text() : QString());
    }
    EXPECT_EQ(tools,
        QStringList({ "ToolButton_Quit=退出", "ToolButton_UserIn=登录/注销",
            "ToolButton_Hint=系统报告", "|", "ComboBox_Group", "|",
            "ToolButton_OldSetFunction=已配置功能", "|", "ToolButton_Query=数据报表",
            "ToolButton_Chart=趋势图", "ToolButton_State=状态报警记录", "|",
            "ToolButton_ShortCut=快捷查询", "ToolButton_Contest=竞赛指标查询",
            "ToolButton_MarkQuery=历史计分查询", "|", "ToolButton_Alarm=超标台账", "|",
            "ToolButton_CloseAll=关闭全部", "|", "ToolButton_Tile=纵向平铺",
            "ToolButton_XTile=横向平铺", "ToolButton_Casade=层叠", "ToolButton_Windows=窗口" }));
    // The contest button's tool tip, 竞赛指标统计, differs from its caption, 竞赛指标查询.
    EXPECT_EQ(form.findChild<QWidget *>("ToolButton_Contest")->toolTip(), "竞赛指标统计");
    EXPECT_EQ(form.ToolButton_Windows->toolTip(), "MDI窗口");
    EXPECT_EQ(form.ComboBox_Group->width(), 113);

    EXPECT_EQ(form.findChild<QLabel *>("Label_Hint")->text(), "系统报告");
    // The refresh label's text holds markup. Every "<...>" tag is removed, leaving only the
    // visible word for the comparison.
    EXPECT_EQ(form.Label_Refresh->text().remove(QRegularExpression("<[^>]*>")), "刷新");
    // Exactly three status panels. Their widths of 80, 120 and 50 and their centred alignment are
    // checked in order.
    ASSERT_EQ(form.StatusBar_Main.size(), 3);
    const int widths[] = { 80, 120, 50 };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.StatusBar_Main.at(i)->width(), widths[i]);
        EXPECT_EQ(form.StatusBar_Main.at(i)->alignment(), Qt::AlignCenter);
    }

    // A bound button does what its menu item does.
    form.show();
    // isVisible is only true once the window is shown, so events are processed before the panel's
    // state is read.
    QApplication::processEvents();
    ASSERT_TRUE(form.Panel_Hint->isVisible());
    // The hint button hides the panel and triggering N_Hint shows it again. This shows the two
    // work the same way.
    qobject_cast<QAbstractButton *>(form.findChild<QWidget *>("ToolButton_Hint"))->click();
    EXPECT_FALSE(form.Panel_Hint->isVisible());
    form.N_Hint->trigger();
    EXPECT_TRUE(form.Panel_Hint->isVisible());
    // The panel's own close button hides it too.
    form.findChild<QAbstractButton *>("SpeedButton_Close")->click();
    EXPECT_FALSE(form.Panel_Hint->isVisible());
    form.hide();
}

// The status panels sit at the foot of the narrow report dock: a longer group name or shift
// text widens what the dock must keep, so no panel is cut at its edge.
TEST_F(MainFrameTest, ReportDockKeepsTheStatusPanelsWhole)
{
    form.show();
    // Both texts are longer than the default panels hold, so the next call has to widen the
    // panels.
    form.StatusBar_Main.at(1)->setText("当班：甲乙丙丁");
    form.StatusBar_Main.at(2)->setText("二期公用辅助系统数据组");
    // The same base widths as in the previous test are passed, so only text wider than a base
    // width makes its panel grow.
    FitPanelsToText(form.StatusBar_Main, { 80, 120, 50 });
    for (int i = 0; i < 5; ++i) // the dock's layout settles over several passes
        QApplication::processEvents();
    // The panels' parent is the row inside the dock. geometry().right() is x + width - 1, so being
    // no more than the row width means the last panel lies fully inside.
    QWidget *row = form.StatusBar_Main.at(2)->parentWidget();
    EXPECT_LE(form.StatusBar_Main.at(2)->geometry().right(), row->width());
    // The dock must be at least as wide as the row's minimum, or the row would be squeezed and a
    // panel cut.
    EXPECT_GE(form.Panel_Hint->width(), row->minimumWidth());
    form.hide();
}

TEST_F(MainFrameTest, RightsEnableAndShowTheGuardedItems)
{
    struct Case {
        int rights;
        bool administrator; // "数据源设置" usable, "系统运行日志" and "制作分发安装包" shown
    } const cases[] = { { 0, false }, { 25, false }, { 39, false }, { 40, true }, { 87, true } };
    for (const Case &c : cases) {
        // Only the session's rights change and the window is not rebuilt, so the items must follow
        // the change by themselves.
        Session::instance().setRights(c.rights);
        EXPECT_EQ(form.N_Source->isEnabled(), c.administrator) << c.rights;
        EXPECT_EQ(form.N_Pack->isEnabled(), c.administrator) << c.rights;
        EXPECT_EQ(form.N_Pack->isVisible(), c.administrator) << c.rights;
        EXPECT_EQ(form.N_UseHint->isVisible(), c.administrator) << c.rights;
        EXPECT_EQ(form.N_UseHint->isEnabled(), c.administrator) << c.rights;
        EXPECT_EQ(form.N_User->isEnabled(), c.rights > 30) << c.rights;
        EXPECT_EQ(form.N_HisClear->isEnabled(), c.rights >= 20) << c.rights;
    }
}

TEST_F(MainFrameTest, CleanupItemOpensTheCheckWindowModally)
{
    // 20 is the lowest right that enables N_HisClear.
    Session::instance().setRights(20);
    QStringList shown;
    // showDialog stands in for running a dialog modally. It records the dialog's name and title
    // and returns 0, so no modal window blocks the test.
    form.showDialog = [&](QDialog &d) {
        shown << d.objectName() + u'=' + d.windowTitle();
        return 0;
    };
    form.N_HisClear->trigger();
    EXPECT_EQ(shown, QStringList { "Form_DataDel=数据库检查清理" });
}

TEST_F(MainFrameTest, TypingIntoTheGroupSelectorOpensItsListAtTheTypedGroup)
{
    form.ComboBox_Group->addItems({ "A机组", "B机组", "C机组" });
    form.show();
    QApplication::processEvents();
    // The key press carries a lower-case "b" while the items start with a capital B. The expected
    // current item shows the match ignores case here.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QApplication::sendEvent(form.ComboBox_Group, &key);
    EXPECT_TRUE(form.ComboBox_Group->view()->isVisible());
    EXPECT_EQ(form.ComboBox_Group->view()->currentIndex().data().toString(), "B机组");
    // The popup is closed so it does not stay open for the window's hide or for later tests.
    form.ComboBox_Group->hidePopup();
    form.hide();
}

TEST_F(MainFrameTest, ToolBarButtonsShowImagesUnderTheirCaptions)
{
    form.show();
    QApplication::processEvents();
    for (QAction *a : form.ToolBar_Menu->actions()) {
        auto *button = qobject_cast<QToolButton *>(form.ToolBar_Menu->widgetForAction(a));
        // Separators and the group combo box have no tool-button widget and are skipped. Every
        // real button needs a 32×32 image, text under the icon, and a caption.
        if (!button)
            continue;
        EXPECT_FALSE(button->icon().pixmap(32, 32).isNull()) << button->text().toStdString();
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_FALSE(button->text().isEmpty());
    }
    form.hide();

    // Any window's tool bar gets the images of its captions when it first shows.
    QWidget window;
    // A plain window with its own tool bar. Its buttons get their images when the window first
    // shows, so they are checked only after show and event processing.
    auto *bar = new QToolBar(&window);
    const QStringList captions { "关闭", "导出", "查询", "检索", "刷新", "设置", "确认" };
    for (const QString &caption : captions)
        AddTextToolButton(bar, "b", caption);
    window.show();
    QApplication::processEvents();
    for (QToolButton *b : bar->findChildren<QToolButton *>("b"))
        EXPECT_FALSE(b->icon().pixmap(32, 32).isNull()) << b->text().toStdString();
}

TEST_F(MainFrameTest, WhileAHintShowsTheNextControlsHintFollowsWithoutWaitingForAMove)
{
    form.show();
    QApplication::processEvents();
    QWidget *first = form.ToolButton_OldSetFunction;
    QWidget *next = form.ToolButton_Windows;
    const QPoint at = first->mapToGlobal(first->rect().center());
    // Sending a ToolTip help event directly shows the first button's tip at once, without the
    // hover delay.
    QHelpEvent hint(QEvent::ToolTip, first->rect().center(), at);
    QApplication::sendEvent(first, &hint);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "已配置功能");

    // While the first tip is still up, entering the next control alone must switch the tip to that
    // control's text, with no mouse move. The loop waits at most 5000 ms in 10 ms steps.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(next->mapToGlobal(QPoint(1, 1))));
    QApplication::sendEvent(next, &enter);
    QElapsedTimer waited;
    waited.start();
    while (QToolTip::text() != "MDI窗口" && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(QToolTip::text(), "MDI窗口");
    // The tip is hidden so it does not carry into the next test.
    QToolTip::hideText();
    form.hide();
}

TEST_F(MainFrameTest, HelpAndExampleSayWhatToInstallWhenNothingOpensThem)
{
    // A desktop that knows no program for any type.
    QTemporaryDir bin;
    // A stub xdg-mime that exits 0 and prints nothing stands for a desktop with no handler for any
    // type. Putting its folder first on PATH makes it the one found.
    QFile mime(bin.filePath("xdg-mime"));
    ASSERT_TRUE(mime.open(QIODevice::WriteOnly));
    mime.write("#!/bin/sh\nexit 0\n");
    mime.close();
    mime.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    // Both documents exist, so the messages come from having nothing to open them with, not from
    // missing files.
    for (const char *name : { "Help.pdf", "功能配置示例.xlsx" }) {
        QFile f(ws.programFolder + "/" + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    form.N_Help->trigger();
    form.N_SetExample->trigger();
    // PATH is restored before any ASSERT, because a failed ASSERT returns and would leave the stub
    // on PATH for later tests.
    qputenv("PATH", path);
    ASSERT_EQ(messages->texts().size(), 2);
    // The help message names a package install command, and the example message names the .xlsx
    // type that has no program.
    EXPECT_TRUE(messages->texts()[0].contains("apt install")) << messages->texts()[0].toStdString();
    EXPECT_TRUE(messages->texts()[1].contains(".xlsx")) << messages->texts()[1].toStdString();
}

// "数据源设置" and "制作分发安装包" start their program from the program folder, and say what
// to do when it is not there or does not start.
TEST_F(MainFrameTest, SetupAndPackProgramsAreStartedOrTheUserIsToldWhatToDo)
{
    // 40 enables both items, as the rights test shows.
    Session::instance().setRights(40);
    struct Case {
        QAction *item;
        const char *program;
        QStringList arguments;
        const char *what;
    } const cases[] = {
        { form.N_Source, "ZendrikSetup", { "/s" }, "系统配置管理程序" },
        { form.N_Pack, "ZendrikPack", {}, "制作分发安装包的程序" },
    };
    for (const Case &c : cases) {
        const QString path = ws.programFolder + "/" + c.program;
        // Each case starts with the program absent.
        QFile::remove(path);
        QStringList started;
        bool starts = true;
        // startProgram records the program and its arguments, and returns starts, so a start that
        // fails can be simulated later.
        form.startProgram = [&](const QString &program, const QStringList &args) {
            started << program << args;
            return starts;
        };
        messages->clear();
        c.item->trigger();
        EXPECT_TRUE(started.isEmpty()) << c.program;
        ASSERT_EQ(messages->texts().size(), 1) << c.program;
        // The message names what the program is, its file name, and the program folder with native
        // separators.
        EXPECT_EQ(messages->texts()[0],
            QString("找不到%1（%2）！\r请把它安装到本程序所在的文件夹：%3")
                .arg(c.what, c.program, QDir::toNativeSeparators(ws.programFolder)));

        // An empty file with the program's name is enough for the item to try to start it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        messages->clear();
        c.item->trigger();
        // The full path comes first, followed by the case's arguments, for example
        // ".../ZendrikSetup" then "/s".
        EXPECT_EQ(started, QStringList(path) + c.arguments) << c.program;
        EXPECT_TRUE(messages->texts().isEmpty()) << c.program;

        // messages is not cleared here, because the successful start above left it empty.
        starts = false;
        c.item->trigger();
        ASSERT_EQ(messages->texts().size(), 1) << c.program;
        EXPECT_TRUE(messages->texts()[0].startsWith(QString("无法启动") + c.what))
            << messages->texts()[0].toStdString();
    }
}
