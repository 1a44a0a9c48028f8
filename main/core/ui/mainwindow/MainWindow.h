// TForm_Main: the main window, the frame of every other window.
#pragma once

#include "core/ui/widgets/GroupWindow.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QComboBox;
class QDialog;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QModelIndex;
class QStandardItemModel;
class QTableView;
class QToolBar;
class QToolButton;

namespace zendrik
{

class TDataModule_Data;

// The main window: an MDI frame with the menus, the tool bar with the group selector, the
// system report panel with the status panels, the registry of group windows, the start-up
// and close sequences and the stored placement.
class TForm_Main : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm_Main(TDataModule_Data &data,
        const QStringList &arguments = QCoreApplication::arguments(), QWidget *parent = nullptr);
    ~TForm_Main() override;

    // The creation steps. False when the program must end: no configuration database is
    // configured (the setup tool has been started).
    bool FormCreate();
    // True once "Open" has been logged; only then did the rest of the start-up run.
    bool opened() const { return m_opened; }

    // Starts a program of the program folder; tests replace it.
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;

    bool HasSwitch(const QString &sw) const;
    bool WriteOperateLog(const QString &operate);
    static QString GetLocalIPAddress();
    void SetLocaleFormats();
    void SaveWindowState();
    void RestoreWindowState();
    // Report data and over-limit ledger of every group the user may see, then the system
    // report. Under "/a" it writes one line per group to the standard error stream.
    void AutoGenerate();
    // The "/a /q" run without showing any window: the generation, then the shutdown; the
    // run's exit status.
    int RunUnattended();
    // 0 unless the "/a" run of this process failed in some group or could not run at all.
    int autoGenerateStatus() const { return m_autoStatus; }
    // Rebuilds the system report panel for the listed groups.
    void RefreshSystemReport();
    // The warning's action: the group's report, state-alarm or ledger window.
    void DBGrid_HintDblClick(const QModelIndex &index);
    // Enables (and for some, shows) the guarded menu items by the session's rights value.
    void ApplyUserRights();

    // Logs the current user out, then in with the dialog (mode 0 program account, 1 Windows
    // identity); a refused or cancelled login leaves nobody logged in.
    void DoLogin(int mode, bool interactive);
    // Closes the group windows, reloads the group list and runs the group change.
    void RefreshAll();
    void LoadGroupList();
    // The selected group becomes current: its id into the session, the rights value with the
    // group's bits, the menus, the shift team on duty.
    void ComboBox_GroupChange();

    // Shows a modal dialog of the menus and returns its result; tests replace it.
    std::function<int(QDialog &)> showDialog;
    // The connection editor of a server login (empty: the editor window); tests replace it.
    std::function<QString(const QString &)> editConnection;

    // Group windows.
    using GroupWindowFactory = std::function<GroupWindow *(const QString &group)>;
    GroupWindow *FindGroupWindow(const QMetaObject &formClass, const QString &group) const;
    GroupWindow *OpenGroupWindow(
        const QString &group, const QMetaObject &formClass, const GroupWindowFactory &make);
    template <class T> T *OpenGroupWindow(const QString &group)
    {
        return static_cast<T *>(
            OpenGroupWindow(group, T::staticMetaObject, [](const QString &g) { return new T(g); }));
    }
    void CloseGroupWindows(const QString &group);
    void ChildWindowClosed(const QString &caption);
    void FitChildToClient(QWidget *child);
    void StackTwoChildren(QWidget *upper, QWidget *lower);
    QList<GroupWindow *> groupWindows() const;

    // Menus built from configuration. The configured-function and shortcut menus follow the
    // group list and the session's user; the external-program menu the two Config.ini files.
    void BuildConfiguredFunctionMenu();
    void BuildShortcutMenu();
    void AddGroupShortcutItems(const QString &group, QMenu *parent);
    void RebuildExternalProgramMenu();
    // Every configured-function entry, shortcut (code 20 with the menu item as `detail`) and
    // custom query (code 51 with its position as `detail`) opens its window here.
    void ConfiguredFunctionClick(int code, const QString &group, const QString &detail = {});
    // Whether the window behind a code exists in this build.
    static bool ConfiguredFunctionAvailable(int code);
    void ShortcutItemClick(QAction *sender);
    void N_exeClick(QAction *sender);
    void N_SetClientClick();
    void N_SetShortcutClick();
    void N_SetProgramClick();

    // Window menu.
    void N_CloseClick();
    void N_CloseAllClick();
    void N_CasadeClick();
    void N_TileClick(QAction *sender);
    void N_MDIClick(QAction *item);

    QMdiArea *MdiArea = nullptr;
    QToolBar *ToolBar_Menu = nullptr;
    QComboBox *ComboBox_Group = nullptr;
    QDockWidget *Panel_Hint = nullptr;
    QTableView *DBGrid_Hint = nullptr;
    QStandardItemModel *ADOQuery_Hint = nullptr;
    QLabel *Label_Refresh = nullptr;
    QList<QLabel *> StatusBar_Main; // user, shift team on duty, group description
    QMenu *PopupMenu_MDI = nullptr;
    QMenu *PopupMenu_OldFunction = nullptr;
    QToolButton *ToolButton_OldSetFunction = nullptr;
    QToolButton *ToolButton_Windows = nullptr;

    QMenu *N_Sys = nullptr, *N_Function = nullptr, *N_UseFunction = nullptr, *N_exe = nullptr,
          *N_WindowsMenu = nullptr, *N_H = nullptr, *N_ShortCutMenu = nullptr;
    QAction *N_Hint = nullptr, *N_SetClient = nullptr, *N_ChangePassWord = nullptr,
            *N_UserIn = nullptr, *N_Quit = nullptr, *N_HisClear = nullptr, *N_User = nullptr,
            *N_UseHint = nullptr, *N_Source = nullptr, *N_Pack = nullptr;
    QAction *N_DataGroup = nullptr, *N_SetShortcut = nullptr, *N_SetStat = nullptr,
            *N_SetShiftList = nullptr, *N_DataBase = nullptr;
    QAction *N_OldFunction = nullptr, *N_Auto = nullptr, *N_Target = nullptr, *N_Query = nullptr,
            *N_ShowChart = nullptr, *N_StateRecord = nullptr, *N_ShortCut = nullptr,
            *N_Contest = nullptr, *N_Score = nullptr, *N_AlarmRecord = nullptr,
            *N_RunRecord = nullptr, *N_MyQuery = nullptr;
    QAction *N_SetProgram = nullptr;
    QAction *N_Close = nullptr, *N_CloseAll = nullptr, *N_Tile = nullptr, *N_XTile = nullptr,
            *N_Casade = nullptr;
    QAction *N_Help = nullptr, *N_SetExample = nullptr, *N_About = nullptr;

signals:
    // The "/a" run has ended (before the placement is restored).
    void unattendedRunFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void sizeChildToArea(QMdiSubWindow *sub);
    void buildMenus();
    void connectConfigurationMenus();
    void buildToolBar();
    void buildHintPanel();
    void connectContestItems();
    void showSessionState();
    void FormShow();
    void FormClose();
    void N_SourceClick(QAction *sender);
    void N_HelpClick();
    void N_SetExampleClick();
    void N_AboutClick();
    void N_ChangePassWordClick();
    void N_UserClick();
    void N_HisClearClick();
    int execDialog(QDialog &dialog);
    void N_HintClick();
    void PopupMenu_MDIPopup();
    // The window menu lists the open windows below its own items, the active one checked.
    void N_WindowsPopup();
    QMdiSubWindow *frameOf(const QWidget *w) const;
    void bringForward(QMdiSubWindow *sub);

    TDataModule_Data &m_data;
    QStringList m_arguments;
    bool m_opened = false;
    QString m_logError; // why the last run-log row could not be written
    bool m_shown = false;
    int m_tileTag[2] = { 0, 0 };
    QList<QAction *> m_windowEntries;
    bool m_unattendedRun = false; // the "/a" run of FormShow is going on
    int m_autoStatus = 0;
    bool m_runLostServer = false; // the "/a" run lost a session: nothing more is sent there
    bool m_generatingAll = false; // AutoGenerate walks the group list
};

} // namespace zendrik
