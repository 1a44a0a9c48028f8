/*
 * Runs the program's main window: it builds the menu bar, a toolbar that reuses the menu actions,
 * and a left dock holding the system report grid and a three-panel status row, then drives the
 * session. FormCreate opens the configuration connection and, once the "Open" log row is written,
 * logs in without a dialog and adds the configured-function submenu. The first show runs FormShow,
 * which may do the unattended generation and restores the stored placement. DoLogin, the group
 * selector and RefreshAll update the shared Session, whose changed signal refreshes the status row
 * and the menu rights. Group windows are opened per class and group through OpenGroupWindow, found
 * again through their MDI frames, and listed by caption in PopupMenu_MDI until their closing
 * signal removes the entry.
 */
#include "core/ui/mainwindow/MainWindow.h"

#include "analysis/ui/alarms/RunRecordsWindow.h"
#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/competition/CompetitionWindow.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "analysis/ui/report/ReportWindow.h"
#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"
#include "common/db/DbMessages.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/ui/Documents.h"
#include "common/ui/ProgramFonts.h"
#include "common/ui/ToolBarImages.h"
#include "core/Lookups.h"
#include "core/StartupProblem.h"
#include "core/Switches.h"
#include "core/Unit_Data.h"
#include "core/accounts/Login.h"
#include "core/accounts/Rights.h"
#include "core/accounts/Session.h"
#include "core/queries/OperateLog.h"
#include "core/ui/accounts/ChangePasswordDialog.h"
#include "core/ui/accounts/LoginDialog.h"
#include "core/ui/accounts/UserAccountsWindow.h"
#include "core/ui/groups/DataGroupsWindow.h"
#include "core/ui/groups/ShiftScheduleEditor.h"
#include "core/ui/maintenance/DatabaseCheckWindow.h"
#include "core/ui/mainwindow/AboutDialog.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/queries/CustomQueryWindow.h"
#include "core/ui/queries/OperationLogWindow.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/WindowPlacement.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kSetupProgram = QStringLiteral("ZendrikSetup");
const QString kPackProgram = QStringLiteral("ZendrikPack");
const QString kNoConfiguration
    = QStringLiteral("系统配置错误！将启动系统配置管理程序。\r配置正确后再次启动系统。");

// Adds a captioned action to menu and gives the action the Latin-1 name as its object name; the
// caller keeps the returned action.
QAction *item(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Design widths of the status-bar panels: user, team on duty, group.
const QList<int> kStatusPanelWidths = { 80, 120, 50 };

// Typing into the group selector opens its list and searches it.
class DropDownOnTyping : public QObject
{
public:
    // The filter is a child of the box, so it is deleted with it.
    explicit DropDownOnTyping(QComboBox *box)
        : QObject(box)
        , m_box(box)
    {
        box->installEventFilter(this);
    }
    // Every event passes except a key press that arrives while the list is closed. A printable key
    // on a non-empty box opens the list, resends a copy of the key to the list view so its
    // keyboard search starts with that character, and swallows the original so the box does not
    // act on it as well.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || m_box->view()->isVisible())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Empty text covers keys such as arrows and modifiers, and non-printable text covers keys
        // such as Enter or Escape; both keep the box's usual handling. An empty box has no list to
        // search.
        if (key->text().isEmpty() || !key->text().at(0).isPrint() || m_box->count() == 0)
            return false;
        m_box->showPopup();
        // sendEvent delivers the copy at once, after showPopup has made the view the target.
        QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QCoreApplication::sendEvent(m_box->view(), &again);
        return true;
    }

private:
    QComboBox *m_box;
};

// Hints stay up long enough to read a whole row of the system report (the hide pause), and
// while one shows, the hint of the next control the mouse enters follows at once (the short
// pause; the toolkit's own is fixed at 20 ms and needs a mouse move).
constexpr int kHintHidePause = 100000;
constexpr int kHintShortPause = 1;

// Installed on the whole application by FormCreate, so it sees the events of every widget.
class LongHints : public QObject
{
public:
    using QObject::QObject;
    // Objects that are not widgets are left alone. An Enter event while another hint shows
    // schedules this widget's hint and still passes the Enter on. A hint request for a widget with
    // hint text shows it with the long hide pause and is consumed, so the default hint with its
    // short timeout does not appear; widgets with no hint text keep the default handling.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Enter && QToolTip::isVisible() && !w->toolTip().isEmpty()
            && QToolTip::text() != w->toolTip()) {
            // With w as the timer's context the call is dropped if w is destroyed first, and the
            // visibility check skips a widget hidden meanwhile.
            QTimer::singleShot(kHintShortPause, w, [w] {
                if (w->isVisible())
                    QToolTip::showText(QCursor::pos(), w->toolTip(), w, {}, kHintHidePause);
            });
            return false;
        }
        if (event->type() != QEvent::ToolTip || w->toolTip().isEmpty())
            return false;
        QToolTip::showText(
            static_cast<QHelpEvent *>(event)->globalPos(), w->toolTip(), w, {}, kHintHidePause);
        return true;
    }
};

// Minimised is tested first, so a maximised window that is minimised reports 1. These codes are
// what saveMainForm and setMdiFormState store, and a stored 2 is what restores a maximised window.
int stateCode(const QWidget *w)
{
    if (w->isMinimized())
        return 1;
    if (w->isMaximized())
        return 2;
    return 0;
}

} // namespace

// The menus come first because buildToolBar places their actions on the toolbar, and
// buildHintPanel must run before showSessionState, which writes into the status panels it creates.
TForm_Main::TForm_Main(TDataModule_Data &data, const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent)
    , m_data(data)
    , m_arguments(arguments)
{
    // N_SourceClick starts external programs through this member; by default it forwards to
    // platform::startProgram.
    startProgram = [](const QString &program, const QStringList &args) {
        return platform::startProgram(program, args);
    };
    InstallToolBarImages();
    setObjectName(QStringLiteral("Form_Main"));
    setWindowTitle(QStringLiteral("Zendrik平台系统"));
    setFont(ProgramFont(14));
    resize(1178, 612);
    setMinimumSize(400, 200);

    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(MdiArea);

    buildMenus();
    buildToolBar();
    // Only entries of the bar that carry a submenu get images.
    for (QAction *menu : menuBar()->actions())
        if (menu->menu())
            SetMenuImages(menu->menu());
    // Joins "功能应用" only once the program has started.
    SetMenuImages(PopupMenu_OldFunction);
    // N_OldFunction is the menu action of PopupMenu_OldFunction; its icon is looked up by its
    // text.
    N_OldFunction->setIcon(ToolImage(N_OldFunction->text()));
    connectConfigurationMenus();
    buildHintPanel();
    // Every session change refreshes the status row and the menu rights; the direct call covers
    // the state before any change.
    connect(&m_data.session(), &Session::changed, this, &TForm_Main::showSessionState);
    showSessionState();
}

// Each rule enables its item when the session rights are at least least, and a hidden rule also
// sets visibility. With rights 31, N_User is enabled, N_Source is disabled, and N_UseHint and
// N_Pack are disabled and hidden. With rights 20, N_SetShiftList (21) stays disabled. Items not
// listed are never touched here.
void TForm_Main::ApplyUserRights()
{
    struct Rule {
        QAction *item;
        int least; // the smallest rights value that passes
        bool hidden; // hidden, not only disabled, below it
    };
    const Rule rules[] = {
        { N_SetStat, 11, false },
        { N_SetShortcut, 20, false },
        { N_SetShiftList, 21, false },
        { N_DataBase, 20, false },
        { N_HisClear, 20, false },
        { N_User, 31, false },
        { N_Source, 40, false },
        { N_UseHint, 40, true },
        { N_Pack, 40, true },
    };
    // ComboBox_GroupChange may already have combined these rights with the group's own.
    const int rights = m_data.session().rights();
    for (const Rule &r : rules) {
        const bool passes = rights >= r.least;
        r.item->setEnabled(passes);
        if (r.hidden)
            r.item->setVisible(passes);
    }
}

TForm_Main::~TForm_Main() = default;

// Each item opens or reuses the contest window of the current group and asks it for the contest or
// the score view. Nothing happens when no group is chosen or no window is returned.
void TForm_Main::connectContestItems()
{
    connect(N_Contest, &QAction::triggered, this, [this] {
        if (!m_data.session().groupId().isEmpty())
            if (auto *w = OpenGroupWindow<TForm_Contest>(m_data.session().groupId()))
                w->ToolButton_ContestClick();
    });
    connect(N_Score, &QAction::triggered, this, [this] {
        if (!m_data.session().groupId().isEmpty())
            if (auto *w = OpenGroupWindow<TForm_Contest>(m_data.session().groupId()))
                w->ToolButton_ScoreClick(false);
    });
}

// Every action is kept in a member because ApplyUserRights, buildToolBar and the slots refer to it
// later, so this must run before buildToolBar.
void TForm_Main::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu_main"));

    N_Sys = bar->addMenu(QStringLiteral("系统设置"));
    N_Sys->setObjectName(QStringLiteral("N_Sys"));
    N_Hint = item(N_Sys, "N_Hint", QStringLiteral("系统报告"));
    N_SetClient = item(N_Sys, "N_SetClient", QStringLiteral("本地配置"));
    N_ChangePassWord = item(N_Sys, "N_ChangePassWord", QStringLiteral("更改口令"));
    N_UserIn = item(N_Sys, "N_UserIn", QStringLiteral("登录/注销"));
    N_Quit = item(N_Sys, "N_Quit", QStringLiteral("退出"));
    N_Sys->addSeparator();
    N_HisClear = item(N_Sys, "N_HisClear", QStringLiteral("数据清理修复"));
    connect(N_HisClear, &QAction::triggered, this, &TForm_Main::N_HisClearClick);
    N_User = item(N_Sys, "N_User", QStringLiteral("用户管理"));
    N_UseHint = item(N_Sys, "N_UseHint", QStringLiteral("系统运行日志"));
    connect(N_UseHint, &QAction::triggered, this, [this] {
        // The dialog lives on the stack, is run modally through execDialog and is destroyed when
        // the handler returns.
        TForm_UseHint dialog(this, m_data);
        execDialog(dialog);
    });
    N_UseHint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    N_Source = item(N_Sys, "N_Source", QStringLiteral("数据源设置"));
    N_Pack = item(N_Sys, "N_Pack", QStringLiteral("制作分发安装包"));
    connect(N_Hint, &QAction::triggered, this, &TForm_Main::N_HintClick);
    // The menu login is interactive and uses the program account mode; the start-up login in
    // FormCreate uses the Windows identity without a dialog.
    connect(N_UserIn, &QAction::triggered, this, [this] { DoLogin(LoginProgramAccount, true); });
    connect(N_ChangePassWord, &QAction::triggered, this, &TForm_Main::N_ChangePassWordClick);
    connect(N_User, &QAction::triggered, this, &TForm_Main::N_UserClick);
    connect(N_Quit, &QAction::triggered, this, &QWidget::close);
    // N_SourceClick is told which item fired, and that choice selects the setup program or the
    // pack program.
    connect(N_Source, &QAction::triggered, this, [this] { N_SourceClick(N_Source); });
    connect(N_Pack, &QAction::triggered, this, [this] { N_SourceClick(N_Pack); });

    N_Function = bar->addMenu(QStringLiteral("功能配置"));
    N_Function->setObjectName(QStringLiteral("N_Function"));
    N_DataGroup = item(N_Function, "N_DataGroup", QStringLiteral("数据组切换"));
    // Hidden from the start; ApplyUserRights has no rule for it.
    N_DataGroup->setVisible(false);
    N_SetShortcut = item(N_Function, "N_SetShortcut", QStringLiteral("快捷查询设置"));
    N_SetStat = item(N_Function, "N_SetStat", QStringLiteral("统计功能设置"));
    // The dialog runs through exec, not execDialog, so the showDialog hook does not apply.
    // Whatever its result, every open window of dialog.group() is closed and the
    // configured-function menu is rebuilt.
    connect(N_SetStat, &QAction::triggered, this, [this] {
        const QString group = m_data.session().groupId();
        if (group.isEmpty())
            return;
        TForm_SetTarget dialog(this, group);
        dialog.exec();
        CloseGroupWindows(dialog.group());
        BuildConfiguredFunctionMenu();
    });
    N_SetShiftList = item(N_Function, "N_SetShiftList", QStringLiteral("值班表设置"));
    connect(N_SetShiftList, &QAction::triggered, this, [this] {
        if (m_data.session().groupId().isEmpty())
            return;
        TForm_SetShiftList dialog(this, m_data);
        execDialog(dialog);
    });
    N_DataBase = item(N_Function, "N_DataBase", QStringLiteral("数据组设置"));
    connect(N_DataBase, &QAction::triggered, this, [this] {
        {
            TForm_SetDataBase dialog(this, m_data);
            dialog.showDialog = showDialog;
            execDialog(dialog);
        }
        RefreshAll();
    });

    N_UseFunction = bar->addMenu(QStringLiteral("功能应用"));
    N_UseFunction->setObjectName(QStringLiteral("N_UseFunction"));
    // Created here but inserted into 功能应用 only when FormCreate has written its "Open" row; its
    // action starts disabled.
    PopupMenu_OldFunction = new QMenu(QStringLiteral("已配置功能"), this);
    PopupMenu_OldFunction->setObjectName(QStringLiteral("PopupMenu_OldFunction"));
    N_OldFunction = PopupMenu_OldFunction->menuAction();
    N_OldFunction->setObjectName(QStringLiteral("N_OldFunction"));
    N_OldFunction->setEnabled(false);
    // Reached only by its shortcut, which a hidden menu entry would not take: an action of the
    // window, in no menu.
    N_Auto = new QAction(QStringLiteral("自动查询"), this);
    N_Auto->setObjectName(QStringLiteral("N_Auto"));
    N_Auto->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    connect(N_Auto, &QAction::triggered, this, &TForm_Main::AutoGenerate);
    addAction(N_Auto);
    N_Target = item(N_UseFunction, "N_Target", QStringLiteral("报表数据生成"));
    N_Query = item(N_UseFunction, "N_Query", QStringLiteral("数据报表"));
    // One handler serves both items: the captured report makes GenerateOrQuery generate for
    // N_Target and query for N_Query, with the group read when the item fires.
    for (QAction *report : { N_Target, N_Query })
        connect(report, &QAction::triggered, this, [this, report] {
            const QString group = m_data.session().groupId();
            if (group.isEmpty())
                return;
            if (auto *w = OpenGroupWindow<TForm_Target>(group))
                w->GenerateOrQuery(report == N_Target, true, group);
        });
    N_ShowChart = item(N_UseFunction, "N_ShowChart", QStringLiteral("趋势图"));
    connect(N_ShowChart, &QAction::triggered, this, [this] {
        if (!m_data.session().groupId().isEmpty())
            OpenGroupWindow<TForm_Chart>(m_data.session().groupId());
    });
    N_StateRecord = item(N_UseFunction, "N_StateRecord", QStringLiteral("状态报警记录"));
    connect(N_StateRecord, &QAction::triggered, this, [this] {
        if (!m_data.session().groupId().isEmpty())
            OpenGroupWindow<TForm_StateRecord>(m_data.session().groupId());
    });
    N_ShortCutMenu = new QMenu(QStringLiteral("快捷查询"), this);
    N_ShortCutMenu->setObjectName(QStringLiteral("N_ShortCutMenu"));
    N_ShortCut = N_UseFunction->addMenu(N_ShortCutMenu);
    N_ShortCut->setObjectName(QStringLiteral("N_ShortCut"));
    // The shortcut submenu starts disabled.
    N_ShortCut->setEnabled(false);
    N_Contest = item(N_UseFunction, "N_Contest", QStringLiteral("竞赛指标查询"));
    N_Score = item(N_UseFunction, "N_Score", QStringLiteral("历史计分查询"));
    connectContestItems();
    N_AlarmRecord = item(N_UseFunction, "N_AlarmRecord", QStringLiteral("超标台账"));
    connect(N_AlarmRecord, &QAction::triggered, this, [this] {
        if (!m_data.session().groupId().isEmpty())
            OpenGroupWindow<TForm_Alarm>(m_data.session().groupId());
    });
    N_RunRecord = item(N_UseFunction, "N_RunRecord", QStringLiteral("运行记录"));
    connect(N_RunRecord, &QAction::triggered, this, [this] {
        if (!m_data.session().groupId().isEmpty())
            OpenGroupWindow<TForm_RunRecord>(m_data.session().groupId());
    });
    N_MyQuery = item(N_UseFunction, "N_MyQuery", QStringLiteral("定制查询"));
    connect(N_MyQuery, &QAction::triggered, this, [this] {
        if (!m_data.session().groupId().isEmpty())
            OpenGroupWindow<TForm_MyQuery>(m_data.session().groupId());
    });

    N_exe = bar->addMenu(QStringLiteral("外部程序"));
    N_exe->setObjectName(QStringLiteral("N_exe"));
    N_exe->addSeparator();
    N_SetProgram = item(N_exe, "N_SetProgram", QStringLiteral("外部程序配置"));

    N_WindowsMenu = bar->addMenu(QStringLiteral("窗口"));
    N_WindowsMenu->setObjectName(QStringLiteral("N_Windows"));
    N_Close = item(N_WindowsMenu, "N_Close", QStringLiteral("关闭"));
    N_CloseAll = item(N_WindowsMenu, "N_CloseAll", QStringLiteral("关闭全部"));
    N_WindowsMenu->addSeparator();
    N_Tile = item(N_WindowsMenu, "N_Tile", QStringLiteral("纵向平铺"));
    N_XTile = item(N_WindowsMenu, "N_XTile", QStringLiteral("横向平铺"));
    N_Casade = item(N_WindowsMenu, "N_Casade", QStringLiteral("层叠"));
    connect(N_Close, &QAction::triggered, this, &TForm_Main::N_CloseClick);
    connect(N_CloseAll, &QAction::triggered, this, &TForm_Main::N_CloseAllClick);
    connect(N_Tile, &QAction::triggered, this, [this] { N_TileClick(N_Tile); });
    connect(N_XTile, &QAction::triggered, this, [this] { N_TileClick(N_XTile); });
    connect(N_Casade, &QAction::triggered, this, &TForm_Main::N_CasadeClick);
    // The window list is rebuilt each time this menu opens, in N_WindowsPopup.
    connect(N_WindowsMenu, &QMenu::aboutToShow, this, &TForm_Main::N_WindowsPopup);

    N_H = bar->addMenu(QStringLiteral("帮助"));
    N_H->setObjectName(QStringLiteral("N_H"));
    N_Help = item(N_H, "N_Help", QStringLiteral("帮助文档"));
    N_SetExample = item(N_H, "N_SetExample", QStringLiteral("功能配置示例"));
    N_H->addSeparator();
    N_About = item(N_H, "N_About", QStringLiteral("关于"));
    connect(N_Help, &QAction::triggered, this, &TForm_Main::N_HelpClick);
    connect(N_SetExample, &QAction::triggered, this, &TForm_Main::N_SetExampleClick);
    connect(N_About, &QAction::triggered, this, &TForm_Main::N_AboutClick);

    // Holds one checkable entry per group window, added by OpenGroupWindow and removed by
    // ChildWindowClosed; the checks are refreshed each time it shows.
    PopupMenu_MDI = new QMenu(this);
    PopupMenu_MDI->setObjectName(QStringLiteral("PopupMenu_MDI"));
    connect(PopupMenu_MDI, &QMenu::aboutToShow, this, &TForm_Main::PopupMenu_MDIPopup);
}

// The toolbar buttons share the menu actions, so the enabled and visible states that
// ApplyUserRights sets show on both. The bar cannot be moved or floated, and its toggle action is
// disabled so it cannot be hidden from its context menu.
void TForm_Main::buildToolBar()
{
    ToolBar_Menu = addToolBar(QStringLiteral("ToolBar_Menu"));
    ToolBar_Menu->setObjectName(QStringLiteral("ToolBar_Menu"));
    ToolBar_Menu->setMovable(false);
    ToolBar_Menu->setFloatable(false);
    ToolBar_Menu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar_Menu->toggleViewAction()->setEnabled(false);

    // Adds the action and names and sizes the button the toolbar made for it; widgetForAction
    // gives null if none was made.
    auto bound = [this](QAction *a, const char *name) {
        ToolBar_Menu->addAction(a);
        if (QWidget *w = ToolBar_Menu->widgetForAction(a)) {
            w->setObjectName(QString::fromLatin1(name));
            w->setMinimumSize(39, 38);
        }
    };
    bound(N_Quit, "ToolButton_Quit");
    bound(N_UserIn, "ToolButton_UserIn");
    bound(N_Hint, "ToolButton_Hint");
    ToolBar_Menu->addSeparator();

    ComboBox_Group = new QComboBox(ToolBar_Menu);
    ComboBox_Group->setObjectName(QStringLiteral("ComboBox_Group"));
    ComboBox_Group->setEditable(false);
    ComboBox_Group->setFixedWidth(113);
    // The filter is owned by the box.
    new DropDownOnTyping(ComboBox_Group);
    // activated fires only on a choice by the user, not on setCurrentIndex, so LoadGroupList and
    // RefreshAll call ComboBox_GroupChange themselves.
    connect(ComboBox_Group, &QComboBox::activated, this, [this] { ComboBox_GroupChange(); });
    ToolBar_Menu->addWidget(ComboBox_Group);
    ToolBar_Menu->addSeparator();

    ToolButton_OldSetFunction = new QToolButton(ToolBar_Menu);
    ToolButton_OldSetFunction->setObjectName(QStringLiteral("ToolButton_OldSetFunction"));
    ToolButton_OldSetFunction->setText(QStringLiteral("已配置功能"));
    ToolButton_OldSetFunction->setToolTip(QStringLiteral("已配置功能"));
    ToolButton_OldSetFunction->setMinimumSize(39, 38);
    ToolButton_OldSetFunction->setAutoRaise(true);
    ToolButton_OldSetFunction->setEnabled(false);
    connect(ToolButton_OldSetFunction, &QToolButton::clicked, this, [this] {
        // The menu opens under the button's bottom-left corner, mapped to screen coordinates.
        PopupMenu_OldFunction->popup(
            ToolButton_OldSetFunction->mapToGlobal(ToolButton_OldSetFunction->rect().bottomLeft()));
    });
    ToolBar_Menu->addWidget(ToolButton_OldSetFunction);
    ToolBar_Menu->addSeparator();

    bound(N_Query, "ToolButton_Query");
    bound(N_ShowChart, "ToolButton_Chart");
    bound(N_StateRecord, "ToolButton_State");
    ToolBar_Menu->addSeparator();
    bound(N_ShortCut, "ToolButton_ShortCut");
    // N_ShortCut carries a submenu; InstantPopup opens it on any click of the button, not only on
    // its arrow.
    if (auto *b = qobject_cast<QToolButton *>(ToolBar_Menu->widgetForAction(N_ShortCut)))
        b->setPopupMode(QToolButton::InstantPopup);
    bound(N_Contest, "ToolButton_Contest");
    N_Contest->setToolTip(QStringLiteral("竞赛指标统计"));
    bound(N_Score, "ToolButton_MarkQuery");
    ToolBar_Menu->addSeparator();
    bound(N_AlarmRecord, "ToolButton_Alarm");
    ToolBar_Menu->addSeparator();
    bound(N_CloseAll, "ToolButton_CloseAll");
    ToolBar_Menu->addSeparator();
    bound(N_Tile, "ToolButton_Tile");
    bound(N_XTile, "ToolButton_XTile");
    bound(N_Casade, "ToolButton_Casade");

    ToolButton_Windows = new QToolButton(ToolBar_Menu);
    ToolButton_Windows->setObjectName(QStringLiteral("ToolButton_Windows"));
    ToolButton_Windows->setText(QStringLiteral("窗口"));
    ToolButton_Windows->setToolTip(QStringLiteral("MDI窗口"));
    ToolButton_Windows->setMinimumSize(39, 38);
    ToolButton_Windows->setAutoRaise(true);
    // Shares PopupMenu_MDI with the window entries that OpenGroupWindow adds.
    ToolButton_Windows->setMenu(PopupMenu_MDI);
    ToolButton_Windows->setPopupMode(QToolButton::InstantPopup);
    ToolBar_Menu->addWidget(ToolButton_Windows);
}

// The dock sits on the left with no features and an empty widget for its title bar, so it can only
// be shown or hidden, through N_HintClick.
void TForm_Main::buildHintPanel()
{
    Panel_Hint = new QDockWidget(this);
    Panel_Hint->setObjectName(QStringLiteral("Panel_Hint"));
    Panel_Hint->setFeatures(QDockWidget::NoDockWidgetFeatures);
    Panel_Hint->setAllowedAreas(Qt::LeftDockWidgetArea);
    Panel_Hint->setTitleBarWidget(new QWidget(Panel_Hint));

    auto *body = new QWidget(Panel_Hint);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(2, 2, 2, 0);
    column->setSpacing(2);

    auto *head = new QHBoxLayout;
    auto *close = new QToolButton(body);
    close->setObjectName(QStringLiteral("SpeedButton_Close"));
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    // The close button toggles the panel through N_HintClick, the same slot as the menu item.
    connect(close, &QToolButton::clicked, this, &TForm_Main::N_HintClick);
    auto *title = new QLabel(QStringLiteral("系统报告"), body);
    title->setObjectName(QStringLiteral("Label_Hint"));
    Label_Refresh = new QLabel(QStringLiteral("<a href=\"refresh\">刷新</a>"), body);
    Label_Refresh->setObjectName(QStringLiteral("Label_Refresh"));
    // Any link in the label refreshes the report; the href is not checked.
    connect(Label_Refresh, &QLabel::linkActivated, this, &TForm_Main::RefreshSystemReport);
    head->addWidget(close);
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(Label_Refresh);
    column->addLayout(head);

    DBGrid_Hint = new QTableView(body);
    DBGrid_Hint->setObjectName(QStringLiteral("DBGrid_Hint"));
    QFont gridFont = ProgramFont(19);
    // KaiTi is tried first, then the second named family, then the program's own families.
    gridFont.setFamilies(QStringList { QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN") }
        + ProgramFontFamilies());
    DBGrid_Hint->setFont(gridFont);
    QPalette pal = DBGrid_Hint->palette();
    pal.setColor(QPalette::Text, Qt::blue);
    DBGrid_Hint->setPalette(pal);
    DBGrid_Hint->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_Hint->setShowGrid(false);
    DBGrid_Hint->verticalHeader()->hide();
    DBGrid_Hint->horizontalHeader()->hide();
    DBGrid_Hint->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(DBGrid_Hint, 1);
    // The report model is owned by the window, not by the grid.
    ADOQuery_Hint = new QStandardItemModel(this);
    ADOQuery_Hint->setObjectName(QStringLiteral("ADOQuery_Hint"));
    DBGrid_Hint->setModel(ADOQuery_Hint);
    DBGrid_Hint->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A warning is read whole in the narrow panel, not only in its hint.
    DBGrid_Hint->setWordWrap(true);
    // With word wrap on, row heights depend on the column width, so each section resize refits the
    // rows.
    connect(DBGrid_Hint->horizontalHeader(), &QHeaderView::sectionResized, DBGrid_Hint,
        &QTableView::resizeRowsToContents);
    connect(DBGrid_Hint, &QAbstractItemView::doubleClicked, this, &TForm_Main::DBGrid_HintDblClick);

    // Placed by hand so that a panel keeps its width instead of being squeezed by a layout; the
    // row asks for the width of all of them (FitPanelsToText), so the dock cannot cut them.
    auto *status = new QWidget(body);
    status->setObjectName(QStringLiteral("StatusBar_Main"));
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status->setFixedHeight(20);
    // The panels follow kStatusPanelWidths, so index 0 is the user, 1 the team on duty and 2 the
    // group; showSessionState and ComboBox_GroupChange write them by these indexes.
    for (int width : kStatusPanelWidths) {
        auto *panel = new QLabel(status);
        panel->resize(width, 20);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar_Main << panel;
    }
    FitPanelsToText(StatusBar_Main, kStatusPanelWidths);
    column->addWidget(status);

    Panel_Hint->setWidget(body);
    addDockWidget(Qt::LeftDockWidgetArea, Panel_Hint);
    // The dock starts 260 px wide; OpenGroupWindow narrows it to 200 when a window opens.
    resizeDocks({ Panel_Hint }, { 260 }, Qt::Horizontal);
}

// Writes the user into panel 0 and the group into panel 2; the team panel is set only by
// ComboBox_GroupChange. Then the row is refitted and the rights reapplied.
void TForm_Main::showSessionState()
{
    const Session &s = m_data.session();
    StatusBar_Main.at(0)->setText(s.userName());
    StatusBar_Main.at(2)->setText(s.groupDescription());
    FitPanelsToText(StatusBar_Main, kStatusPanelWidths);
    ApplyUserRights();
}

void TForm_Main::SetLocaleFormats()
{
    // The date and time formats are fixed constants of the program (core/LocaleFormats.h);
    // what remains is the menu font.
    menuBar()->setFont(ProgramFont(14));
}

// Returns false when the configuration cannot be used; otherwise true, even when the "Open" row
// fails to be written, in which case no login, submenu or external program menu is set up.
bool TForm_Main::FormCreate()
{
    // The application property keeps a second call from installing a second LongHints filter.
    if (!qApp->property("zendrikLongHints").toBool()) {
        qApp->setProperty("zendrikLongHints", true);
        qApp->installEventFilter(new LongHints(qApp));
    }
    SetLocaleFormats();
    DBGrid_Hint->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid_Hint->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_data.ResetConfigConnection();
    // A configuration that cannot be opened is treated as none, because opening the window
    // anyway would show no user, no group and every menu in its designed state, and nothing
    // would tell the user why or lead him to the setup tool that mends it.
    DbConnection &config = m_data.ADOConnection_Config();
    // An empty connection string counts as no configuration without any attempt to open it.
    if (config.connectionString().isEmpty() || !config.open()) {
        // Nobody is there to use the setup tool, and a run that starts one leaves it behind.
        if (m_data.session().unattended()) {
            // Trailing marks are chopped because the message adds its own "。"; a problem ending in
            // "！。" loses both.
            QString problem = ConfigurationProblem(config);
            while (problem.endsWith(u'！') || problem.endsWith(u'。') || problem.endsWith(u'.'))
                problem.chop(1);
            notifier().error(QStringLiteral("系统配置错误：%1。请运行 ZendrikSetup 配置后再启动。")
                                 .arg(problem));
            return false;
        }
        // Only a real open attempt has an error to log.
        if (!config.connectionString().isEmpty())
            qWarning().noquote() << "configuration database:" << config.lastError();
        notifier().error(kNoConfiguration);
        // Starts the setup tool; N_SourceClick skips this only while m_unattendedRun is set, which
        // happens only inside FormShow.
        N_SourceClick(N_Source);
        return false;
    }
    // m_opened records whether the "Open" row was written.
    m_opened = WriteOperateLog(QStringLiteral("Open"));
    if (m_opened) {
        DoLogin(LoginWindowsIdentity, false);
        // The submenu goes before the first item of 功能应用; on an empty menu value(0) is null and
        // insertMenu appends it.
        N_UseFunction->insertMenu(N_UseFunction->actions().value(0), PopupMenu_OldFunction);
        RebuildExternalProgramMenu();
    }
    return true;
}

// FormShow runs on the first show only; RunUnattended sets m_shown as well.
void TForm_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TForm_Main::FormShow()
{
    // "/a" runs AutoGenerate with the progress window hidden and m_unattendedRun set, so
    // N_SourceClick starts no program during it; the flag is cleared after and
    // unattendedRunFinished is emitted.
    if (HasSwitch(QStringLiteral("/a"))) {
        m_unattendedRun = true;
        SetProgressWindowHidden(true);
        AutoGenerate();
        SetProgressWindowHidden(false);
        m_unattendedRun = false;
        emit unattendedRunFinished();
    }
    RestoreWindowState();
    if (HasSwitch(QStringLiteral("/q")))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Returns m_autoStatus as it stands after FormShow and close; close passes through closeEvent,
// which ignores the close while the query plan is busy.
int TForm_Main::RunUnattended()
{
    m_shown = true; // a later show must not run it again
    FormShow();
    // What a shown window's close would do: the log's "Close" and the stored placement.
    close();
    return m_autoStatus;
}

// User and rights are cleared first, so a failed or cancelled login leaves nobody logged in.
// Without interaction the dialog is never shown, and its result() after construction decides.
void TForm_Main::DoLogin(int mode, bool interactive)
{
    Session &session = m_data.session();
    session.setUserName(QString());
    session.setRights(0);
    TForm_UserIn dialog(this, m_data, mode, interactive, editConnection);
    const bool accepted = (interactive ? execDialog(dialog) : dialog.result()) == QDialog::Accepted;
    if (accepted) {
        session.setUserName(dialog.UserName);
        session.setRights(dialog.UserLevel);
        // WriteOperateLog writes no "Login" row for an empty user.
        WriteOperateLog(QStringLiteral("Login"));
    }
    // Only a server login brings a connection of its own; a program account of class 8 reaches
    // the same level but must not go on with the login of whoever came before.
    const bool serverLogin = accepted && dialog.ComboBox_Mode->currentIndex() == LoginServer;
    // The connection is reset unless a server login was accepted with rights of at least
    // kServerLoginLevel. A cancelled login (rights 0) resets it, and so does a program account at
    // that level, since its mode is not LoginServer.
    if (session.rights() < kServerLoginLevel || !serverLogin)
        m_data.ResetConfigConnection();
    // Runs in every case and closes all open windows.
    RefreshAll();
}

// Windows are closed first, then the list is reloaded keeping the selection. With nothing
// selected, the stored group or else the first is chosen. The session is then set for that group
// before the menus and the report are rebuilt.
void TForm_Main::RefreshAll()
{
    N_CloseAllClick();
    LoadGroupList();
    if (ComboBox_Group->currentIndex() < 0 && ComboBox_Group->count() > 0) {
        const int stored = ComboBox_Group->findText(userconfig::selectGroup(), Qt::MatchExactly);
        ComboBox_Group->setCurrentIndex(stored >= 0 ? stored : 0);
    }
    ComboBox_GroupChange();
    BuildShortcutMenu();
    BuildConfiguredFunctionMenu();
    RefreshSystemReport();
}

// Signals are blocked, so clear and addItems fire no change. Groups the user configuration
// excludes are removed backwards so that removeAt skips none. The old selection is found again by
// exact text, or left at -1 if it is gone.
void TForm_Main::LoadGroupList()
{
    const QString selected
        = ComboBox_Group->currentIndex() >= 0 ? ComboBox_Group->currentText() : QString();
    const QSignalBlocker block(ComboBox_Group);
    ComboBox_Group->clear();
    QStringList groups = FillGroupList(m_data, GroupColumnDescription, false);
    for (int i = groups.size() - 1; i >= 0; --i)
        if (!userconfig::useGroup(groups.at(i)))
            groups.removeAt(i);
    ComboBox_Group->addItems(groups);
    ComboBox_Group->setCurrentIndex(
        selected.isEmpty() ? -1 : ComboBox_Group->findText(selected, Qt::MatchExactly));
}

// No selection gives an empty group, an empty team and the group's rights as read for it. The team
// on duty is looked up at the server's time.
void TForm_Main::ComboBox_GroupChange()
{
    Session &session = m_data.session();
    const QString description
        = ComboBox_Group->currentIndex() >= 0 ? ComboBox_Group->currentText() : QString();
    const QString group
        = description.isEmpty() ? QString() : GetGroupInfo(m_data, description, GroupColumnId);
    session.setGroup(group, description);
    session.setRights(
        GroupRightsValue(session.rights(), ReadGroupRights(m_data, group), session.userName()));
    ApplyUserRights();
    const QString team
        = group.isEmpty() ? QString() : GetTeamAt(m_data, group, GetServerTime(m_data, false));
    StatusBar_Main.at(1)->setText(QStringLiteral("当班：") + team);
    FitPanelsToText(StatusBar_Main, kStatusPanelWidths);
}

// The showDialog hook, when set, replaces exec; either way the dialog's result code is returned.
int TForm_Main::execDialog(QDialog &dialog)
{
    return showDialog ? showDialog(dialog) : dialog.exec();
}

void TForm_Main::N_ChangePassWordClick()
{
    TForm_ChangePassWord dialog(this, m_data);
    execDialog(dialog);
}

void TForm_Main::N_HisClearClick()
{
    TForm_DataDel dialog(this, m_data);
    execDialog(dialog);
}

void TForm_Main::N_UserClick()
{
    TForm_User dialog(this, m_data);
    execDialog(dialog);
}

// An exception from FormClose is swallowed, so the window still closes.
void TForm_Main::closeEvent(QCloseEvent *event)
{
    // A job still runs below the event loop that delivered this close.
    if (Form_DataQueryPlan && Form_DataQueryPlan->busy()) {
        event->ignore();
        return;
    }
    try {
        FormClose();
    } catch (...) {
    }
    event->accept();
}

// The child windows are closed before the "Close" row, which is skipped when m_runLostServer is
// set; the placement is saved last.
void TForm_Main::FormClose()
{
    MdiArea->closeAllSubWindows();
    if (!m_runLostServer)
        WriteOperateLog(QStringLiteral("Close"));
    SaveWindowState();
}

bool TForm_Main::HasSwitch(const QString &sw) const
{
    return zendrik::HasSwitch(m_arguments, sw);
}

// A "Login" with no user returns false without writing. Any exception also gives false, and the
// insert reports its error text into m_logError.
bool TForm_Main::WriteOperateLog(const QString &operate)
{
    const QString user = m_data.session().userName();
    if (operate == QLatin1String("Login") && user.isEmpty())
        return false;
    try {
        return InsertOperateLog(m_data, MakeOperateLogRow(m_data, operate, user), &m_logError);
    } catch (...) {
        return false;
    }
}

QString TForm_Main::GetLocalIPAddress()
{
    return platform::localIPv4Address();
}

// The stored group is the selector's current text, empty when nothing is selected.
void TForm_Main::SaveWindowState()
{
    const int state = stateCode(this);
    // The normal-state bounds, so that the next start restores them and then maximises.
    const QRect r = state == 0 ? geometry() : normalGeometry();
    userconfig::saveMainForm(
        state, r.x(), r.y(), r.width(), r.height(), ComboBox_Group->currentText());
}

// Each stored value falls back to the current geometry. Only a stored 2 maximises; a stored 1
// restores the normal state.
void TForm_Main::RestoreWindowState()
{
    const QRect g = geometry();
    const int left = userconfig::mainFormLeft(g.x());
    const int top = userconfig::mainFormTop(g.y());
    const int width = userconfig::mainFormWidth(g.width());
    const int height = userconfig::mainFormHeight(g.height());
    setGeometry(left, top, width, height);
    if (userconfig::mainFormState() == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Nothing starts during an unattended run. The setup program gets "/s" and the pack program no
// arguments; a missing file or a failed start is reported with its name and folder.
void TForm_Main::N_SourceClick(QAction *sender)
{
    if (m_unattendedRun)
        return;
    const bool setup = sender == N_Source;
    const QString name = setup ? kSetupProgram : kPackProgram;
    const QString program = platform::programFile(name);
    const QString what
        = setup ? QStringLiteral("系统配置管理程序") : QStringLiteral("制作分发安装包的程序");
    // A menu item that does nothing leaves the user guessing: a missing or broken program is
    // named, with where it belongs.
    if (!QFileInfo(program).isFile()) {
        notifier().error(QStringLiteral("找不到%1（%2）！\r请把它安装到本程序所在的文件夹：%3")
                             .arg(what, name, QDir::toNativeSeparators(platform::programFolder())));
        return;
    }
    if (!startProgram(program, setup ? QStringList { QStringLiteral("/s") } : QStringList {}))
        notifier().error(QStringLiteral("无法启动%1（%2）！\r请检查该文件是否完整、可以执行。")
                             .arg(what, QDir::toNativeSeparators(program)));
}

// Only a missing file is reported; any other result is ignored.
void TForm_Main::N_HelpClick()
{
    if (OpenDocument(platform::programFile(QStringLiteral("Help.pdf"))) == DocumentResult::NotFound)
        notifier().error(QStringLiteral("找不到帮助文档（Help.pdf）！"));
}

void TForm_Main::N_SetExampleClick()
{
    // Says why nothing opens, as the help item does: ignoring the outcome would leave a click
    // with no answer at all.
    switch (OpenDocumentFile(platform::programFile(QStringLiteral("功能配置示例.xlsx")))) {
    case DocumentResult::NotFound:
        notifier().error(
            QStringLiteral(
                "找不到功能配置示例（功能配置示例.xlsx）！\r请把它安装到本程序所在的文件夹：")
            + QDir::toNativeSeparators(platform::programFolder()));
        break;
    case DocumentResult::NoProgram:
        notifier().error(kNoWorkbookProgram);
        break;
    case DocumentResult::Opened:
        break;
    }
}

void TForm_Main::N_AboutClick()
{
    TForm_About about(this);
    about.exec();
}

// Toggles the dock; the menu item and the close button both come here.
void TForm_Main::N_HintClick()
{
    Panel_Hint->setVisible(!Panel_Hint->isVisible());
}

// Linear search in creation order; null when w is not in the area.
QMdiSubWindow *TForm_Main::frameOf(const QWidget *w) const
{
    for (QMdiSubWindow *sub : MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (sub->widget() == w)
            return sub;
    return nullptr;
}

// Only subwindows whose widget is a GroupWindow are listed, in creation order.
QList<GroupWindow *> TForm_Main::groupWindows() const
{
    QList<GroupWindow *> out;
    for (QMdiSubWindow *sub : MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto *w = qobject_cast<GroupWindow *>(sub->widget()))
            out << w;
    return out;
}

// The class must match exactly through its meta-object, so a subclass never matches; the first
// match in creation order wins.
GroupWindow *TForm_Main::FindGroupWindow(const QMetaObject &formClass, const QString &group) const
{
    for (GroupWindow *w : groupWindows())
        if (w->metaObject() == &formClass && w->group() == group)
            return w;
    return nullptr;
}

// Keeps one window per class and group: an existing one is brought forward, otherwise make builds
// it and it is framed, sized and listed in PopupMenu_MDI.
GroupWindow *TForm_Main::OpenGroupWindow(
    const QString &group, const QMetaObject &formClass, const GroupWindowFactory &make)
{
    // No narrower than its status row, which the dock keeps whole.
    if (Panel_Hint->isVisible() && Panel_Hint->width() > 200)
        resizeDocks({ Panel_Hint }, { 200 }, Qt::Horizontal);

    // Another workstation may have deleted the group since it was chosen here.
    if (const QString problem = GroupUnavailableText(m_data, group); !problem.isEmpty()) {
        notifier().error(problem);
        // Only a group that is gone leaves the list; a server that is away leaves it as it is.
        if (problem == GroupGoneText(group) && !m_generatingAll) {
            LoadGroupList();
            ComboBox_GroupChange();
        }
        return nullptr;
    }
    GroupWindow *w = FindGroupWindow(formClass, group);
    QMdiSubWindow *sub = nullptr;
    if (!w) {
        // The factory may give null, and then nothing is added.
        w = make(group);
        if (!w)
            return nullptr;
        sub = MdiArea->addSubWindow(w);
        // Only a new frame is sized; a reused one keeps its size.
        sizeChildToArea(sub);
        // Not the toolkit's logo in the frame's corner.
        if (!w->testAttribute(Qt::WA_SetWindowIcon) && QApplication::windowIcon().isNull()) {
            QPixmap blank(16, 16);
            blank.fill(Qt::transparent);
            sub->setWindowIcon(QIcon(blank));
        }
        connect(w, &GroupWindow::closing, this, &TForm_Main::ChildWindowClosed);
        QString text = w->windowTitle();
        // The menu text doubles each "&" so none becomes a mnemonic, while the data keeps the raw
        // title that N_MDIClick and ChildWindowClosed match on.
        QAction *entry = PopupMenu_MDI->addAction(text.replace(u'&', QStringLiteral("&&")));
        entry->setData(w->windowTitle());
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, entry] { N_MDIClick(entry); });
    } else {
        sub = frameOf(w);
    }
    // A found window with no frame in the area is returned as it is.
    if (!sub)
        return w;
    sub->show();
    MdiArea->setActiveSubWindow(sub);
    // Maximised only when it is the only window and the stored MDI state is 2, which
    // ChildWindowClosed records.
    if (MdiArea->subWindowList().size() == 1 && userconfig::mdiFormState() == 2)
        sub->showMaximized();
    if (sub->isMinimized())
        sub->showNormal();
    // The area places a new window by its own rule, cascaded below the others, which left
    // large windows partly beyond the visible area.
    if (!sub->isMaximized())
        sub->setGeometry(PlaceInside(sub->geometry(), MdiArea->viewport()->rect()));
    return w;
}

// Room 1000×600 and a widget of 400×300 give 900×540; a widget of 1200×500 gives 1200×540, bounded
// to 1000×540.
void TForm_Main::sizeChildToArea(QMdiSubWindow *sub)
{
    // The frame's own default is too small for a grid: most of the free area, at least the
    // size the window asked for where the area allows it.
    const QSize room = MdiArea->viewport()->size();
    const QSize wanted = sub->widget()->size().expandedTo(room * 0.9);
    sub->resize(wanted.boundedTo(room));
}

void TForm_Main::CloseGroupWindows(const QString &group)
{
    for (GroupWindow *w : groupWindows())
        if (w->group() == group)
            if (QMdiSubWindow *sub = frameOf(w))
                sub->close();
}

// Every entry with this caption is removed and deleted later, as the call may come from inside a
// signal of the closing window. When exactly one subwindow is listed at this moment, its state
// code becomes the stored MDI state.
void TForm_Main::ChildWindowClosed(const QString &caption)
{
    for (QAction *a : PopupMenu_MDI->actions())
        if (a->data().toString() == caption) {
            PopupMenu_MDI->removeAction(a);
            a->deleteLater();
        }
    const QList<QMdiSubWindow *> subs = MdiArea->subWindowList();
    if (subs.size() == 1)
        userconfig::setMdiFormState(stateCode(subs.first()));
}

// The frame, or the child itself if it has none, is first restored to normal so the geometry
// applies, then fills the area less 16 px each way, never below 0. A viewport of 800×500 gives
// 784×484 at the corner.
void TForm_Main::FitChildToClient(QWidget *child)
{
    QWidget *frame = frameOf(child);
    if (!frame)
        frame = child;
    frame->showNormal();
    const QSize area = MdiArea->viewport()->size();
    frame->setGeometry(0, 0, qMax(0, area.width() - 16), qMax(0, area.height() - 16));
}

// Both are fitted first; the upper keeps the top half of its height and the lower goes right under
// it, with its own width. A 484 px frame gives halves of 242, the lower placed 242 px below the
// upper's top.
void TForm_Main::StackTwoChildren(QWidget *upper, QWidget *lower)
{
    FitChildToClient(upper);
    FitChildToClient(lower);
    QWidget *top = frameOf(upper) ? frameOf(upper) : upper;
    QWidget *bottom = frameOf(lower) ? frameOf(lower) : lower;
    const int half = top->height() / 2;
    top->setGeometry(top->x(), top->y(), top->width(), half);
    bottom->setGeometry(top->x(), top->y() + half, bottom->width(), half);
}

void TForm_Main::N_CloseClick()
{
    if (QMdiSubWindow *sub = MdiArea->activeSubWindow())
        sub->close();
}

void TForm_Main::N_CloseAllClick()
{
    MdiArea->closeAllSubWindows();
}

void TForm_Main::N_CasadeClick()
{
    MdiArea->cascadeSubWindows();
}

// Visible windows that are not minimised are tiled in creation order. Each direction has its own
// tag, which advances when no window is active or the active one is not maximised, and rotates
// which window takes the first slot. With n = 3 and the tag moving from 0 to 1, slots 0, 1 and 2
// get windows 1, 2 and 0.
void TForm_Main::N_TileClick(QAction *sender)
{
    const bool aboveEachOther = sender == N_Tile;
    QList<QMdiSubWindow *> subs;
    for (QMdiSubWindow *sub : MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (!sub->isMinimized() && sub->isVisible())
            subs << sub;
    const int n = subs.size();
    if (n == 0)
        return;
    int &tag = m_tileTag[aboveEachOther ? 0 : 1];
    QMdiSubWindow *active = MdiArea->activeSubWindow();
    if (!active || !active->isMaximized())
        tag = (tag + 1) % n;
    // Brings the tag back into range when fewer windows remain than at the last tiling, for
    // example 4 with n = 3 gives 1.
    tag %= n;
    for (QMdiSubWindow *sub : subs)
        sub->showNormal();
    const QRect area = MdiArea->viewport()->rect();
    for (int i = 0; i < n; ++i) {
        QRect slot;
        if (aboveEachOther) {
            // Integer division splits the area without gaps: a height of 500 with n = 3 gives
            // slots starting at 0, 166 and 333, with heights of 166, 167 and 167.
            const int y0 = area.height() * i / n, y1 = area.height() * (i + 1) / n;
            slot = QRect(0, y0, area.width(), y1 - y0);
        } else {
            const int x0 = area.width() * i / n, x1 = area.width() * (i + 1) / n;
            slot = QRect(x0, 0, x1 - x0, area.height());
        }
        subs.at((tag + i) % n)->setGeometry(slot);
    }
}

// Checks only the entry whose stored caption equals the active window's title; no active window
// leaves every entry unchecked.
void TForm_Main::PopupMenu_MDIPopup()
{
    const QMdiSubWindow *active = MdiArea->activeSubWindow();
    const QString caption
        = active && active->widget() ? active->widget()->windowTitle() : QString();
    for (QAction *a : PopupMenu_MDI->actions())
        a->setChecked(!caption.isEmpty() && a->data().toString() == caption);
}

// Shows and activates the frame, and a minimised one is restored to normal.
void TForm_Main::bringForward(QMdiSubWindow *sub)
{
    sub->show();
    MdiArea->setActiveSubWindow(sub);
    if (sub->isMinimized())
        sub->showNormal();
}

// The entries from the last opening, separator included, are deleted and rebuilt, numbered &1, &2
// and so on in creation order. Each one holds its frame through a QPointer, so a frame closed
// while the entry exists is ignored.
void TForm_Main::N_WindowsPopup()
{
    qDeleteAll(m_windowEntries);
    m_windowEntries.clear();
    const QList<QMdiSubWindow *> subs = MdiArea->subWindowList(QMdiArea::CreationOrder);
    if (subs.isEmpty())
        return;
    m_windowEntries << N_WindowsMenu->addSeparator();
    const QMdiSubWindow *active = MdiArea->activeSubWindow();
    int number = 0;
    for (QMdiSubWindow *sub : subs) {
        QString caption = sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
        QAction *entry = N_WindowsMenu->addAction(
            QStringLiteral("&%1 ").arg(++number) + caption.replace(u'&', QStringLiteral("&&")));
        entry->setCheckable(true);
        entry->setChecked(sub == active);
        const QPointer<QMdiSubWindow> target = sub;
        connect(entry, &QAction::triggered, this, [this, target] {
            if (target)
                bringForward(target);
        });
        m_windowEntries << entry;
    }
}

// Brings forward the first window, in creation order, whose title equals the entry's stored
// caption; none matching does nothing.
void TForm_Main::N_MDIClick(QAction *item)
{
    const QString caption = item->data().toString();
    for (QMdiSubWindow *sub : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (sub->widget() && sub->widget()->windowTitle() == caption) {
            bringForward(sub);
            return;
        }
    }
}

} // namespace zendrik
