// TForm_ZendrikSetup: the setup wizard.
#pragma once

#include "setup/wizard/DataSourceTests.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace zendrik
{

// The setup wizard: task, run mode, data sources, uninstall and the end page with the result.
class TForm_ZendrikSetup : public QWidget
{
    Q_OBJECT
public:
    // `arguments` without the program name; only the first counts.
    explicit TForm_ZendrikSetup(const QStringList &arguments, QWidget *parent = nullptr);

    enum Page { PageSelect = 1, PageRunMode, PageDataSource, PageUninstall, PageEnd };
    int page() const { return m_page; }
    // The end page's result: 0 uninstalled, 1 installed, 2 uninstall incomplete, 3 installed
    // without a configuration, 4 incomplete installation files, 5 installation failed,
    // 6 configured.
    int result() const { return m_result; }
    QStringList problems() const;
    bool saveProblemList(const QString &path) const;

    // Dialogs the page opens, replaceable for tests. Each returns false when cancelled.
    // The login dialog gives the new password of `login` in `database`.
    std::function<bool(
        const QString &login, const QString &database, const QString &server, QString *newPassword)>
        loginDialog;
    // The folder browser starts at `initialPath` and gives the chosen folder or database file.
    std::function<bool(const QString &initialPath, QString *chosen)> folderBrowser;
    // Lets the user edit the data folder, login and password with which to link.
    std::function<bool(QString *server, QString *login, QString *password)> linkDialog;
    // Asks for the server administrator's login and password, once, where the server lacks
    // what makes the restricted logins.
    std::function<bool(QString *login, QString *password)> serverAdminDialog;
    // Asks where to save the problem list; empty when cancelled.
    std::function<QString()> askProblemListFile;

    // Page 1
    QWidget *Panel_Select;
    QLabel *Label_Old;
    QLabel *Image_Old;
    QLabel *Image_Inset;
    QRadioButton *RadioButton_Inset;
    QRadioButton *RadioButton_UnSet;
    QPushButton *Button_Next;
    // Pages 2 and 3
    QWidget *Panel_Inset;
    QTabWidget *PageControl_DataSource;
    QWidget *TabSheet_Type;
    QWidget *TabSheet_SIS;
    QWidget *TabSheet_SQL;
    QRadioButton *RadioButton_Share;
    QLabel *Label_ShareFile;
    QLineEdit *Edit_ShareFile;
    QPushButton *Button_TestShare;
    QLabel *Label_Share;
    QRadioButton *RadioButton_Client;
    QPushButton *Button_TypeNext;
    QPushButton *Button_Setup;
    // SIS tab
    QLineEdit *Edit_Server;
    QSpinBox *SpinEdit_Port;
    QSpinBox *SpinEdit_Timeout;
    QLineEdit *Edit_SISUserName;
    QLineEdit *Edit_SISPassWord;
    QLabel *Label_SIS1;
    QLabel *Label_SIS2;
    QPushButton *Button_TestSIS;
    QPushButton *Button_UpdateSISPW;
    // SQL tab
    QComboBox *ComboBox_Engine;
    QLabel *Label_ServerName;
    QLineEdit *Edit_ServerName;
    QLineEdit *Edit_SQLAdmin;
    QLineEdit *Edit_SQLAdminPW;
    QLineEdit *Edit_Dir;
    QLineEdit *Edit_SetDataBase;
    QLineEdit *Edit_SQLUserName;
    QLineEdit *Edit_SQLUserPW;
    QLineEdit *Edit_SharedGroup;
    QList<QLabel *> Label_SQL; // Label_SQL1 .. Label_SQL7
    QPushButton *Button_LinkSQL;
    QPushButton *Button_TestSQL;
    QPushButton *Button_CreateAdmin;
    QPushButton *Button_UpdateSQLPW;
    QPushButton *Button_GotoBase;
    QPushButton *Button_LinkBase;
    QPushButton *Button_CreateUser;
    QPushButton *Button_UpdateUserPW;
    // Page 4
    QWidget *Panel_Unset;
    QCheckBox *CheckBox_DelFile;
    QCheckBox *CheckBox_DelSet;
    QPushButton *Button_UnLoad;
    // Page 5
    QWidget *Panel_End;
    QLabel *Image_OK;
    QLabel *Image_Warning;
    QLabel *Image_Error;
    QLabel *Label_End;
    QLabel *Label_Error;
    QPlainTextEdit *Memo_Unset;
    QPushButton *Button_Save;
    // Always shown
    QPushButton *Button_Help;
    QPushButton *Button_Close;

    void Button_NextClick();
    void RadioButton_ShareClick(QRadioButton *clicked);
    void Button_TestShareClick();
    void Button_TypeNextClick();
    void Button_SetupClick();
    void Button_SaveClick();
    void Button_HelpClick();
    void Button_UnLoadClick();
    // Data-source page
    void Button_TestSISClick();
    void Button_LinkSQLClick();
    void Button_TestSQLClick();
    void Button_UpdateSQLPWClick(QPushButton *pressed);
    void Button_CreateUserClick();
    void Button_GotoBaseClick();
    void Button_LinkBaseClick();

    bool linked() const { return m_linked; }

private:
    enum class TestState { Idle, Testing, Tested };

    void buildSelectPage();
    void buildInsetPage();
    QWidget *buildSisTab();
    QWidget *buildSqlTab();
    void buildUninstallPage();
    void buildEndPage();
    void installDefaultDialogs();

    void ShowPage(int n);
    void prepareSelectPage();
    void prepareRunModePage();
    void prepareDataSourcePage();
    void fillEndPage();
    void checkRunMode(QRadioButton *radio, bool checked);
    void applyRadioRule();
    void addProblems(const QStringList &lines);

    // Data-source page
    void loadSettings();
    setup::SisSettings sisSettings() const;
    setup::SqlSettings sqlSettings() const;
    bool testSettings(int kind);
    void runSisTest();
    // `explain`: show why what was typed cannot be used.
    void runSqlTest(bool explain = true);
    void refreshSisTab();
    void refreshSqlTab();
    void resetSisLabels();
    void resetSqlLabels();
    // Names the server row after the chosen engine; a folder is asked for only where the
    // engine keeps its databases in one.
    void showEngine();
    QString masterConnection() const;
    // False when the server cannot make restricted logins and its administrator did not
    // install what does.
    bool ensureLoginMaker();

    QString m_parameter;
    int m_page = 0;
    int m_result = 1;
    bool m_installed = false;
    bool m_linked = false;
    TestState m_sisState = TestState::Idle;
    TestState m_sqlState = TestState::Idle;
};

} // namespace zendrik
