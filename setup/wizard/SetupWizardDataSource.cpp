// The data-source page of the setup wizard: the real-time database server and the database
// engine, their tests, and the repairs the tests offer.
#include "setup/wizard/SetupWizard.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "common/sqltemplates/TemplateFile.h"
#include "setup/database/ServerLogins.h"
#include "setup/database/ConfigDatabasePicker.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace zendrik
{

namespace
{

// Suffix of a configuration database file; Button_GotoBaseClick strips it from a chosen file's
// name, and it is added back after the folder and database name when building the file's path.
const QString kDatabaseSuffix = QStringLiteral(".sqlite");

// Status labels start out reading setup::kUnknown and hidden. setStatus shows them only once a
// test has written some other text.
QLabel *statusLabel(QWidget *parent)
{
    auto *label = new QLabel(setup::kUnknown, parent);
    label->setMinimumWidth(48);
    label->hide();
    return label;
}

// A label is visible for any text other than setup::kUnknown. Only setup::kOk is shown in green;
// every other text, kTesting included, is red. Re-applying a label's own text, as the refresh
// methods do, just brings its visibility and colour back in line.
void setStatus(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(text != setup::kUnknown);
    label->setStyleSheet(
        text == setup::kOk ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
}

QLineEdit *passwordEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Ends `form` with OK and Cancel and runs `dialog`; true on OK.
bool execWithOkCancel(QDialog &dialog, QFormLayout *form)
{
    // The buttons go in the layout's last row. Callers add all their rows first, so OK and Cancel
    // end up under the fields.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return dialog.exec() == QDialog::Accepted;
}

// Lets the user edit what the page links with; the engine's own connection dialog of old.
bool askLink(QWidget *parent, QString *server, QString *login, QString *password)
{
    // The dialog lives on the stack and its edits are its children, so they are read before it
    // goes out of scope. On Cancel the three out-parameters stay as the caller passed them.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("链接数据库服务器"));
    auto *serverEdit = new QLineEdit(*server, &dialog);
    auto *loginEdit = new QLineEdit(*login, &dialog);
    auto *passwordField = passwordEdit(&dialog);
    passwordField->setText(*password);
    auto *form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("数据文件夹："), serverEdit);
    form->addRow(QStringLiteral("用户名："), loginEdit);
    form->addRow(QStringLiteral("密  码："), passwordField);
    if (!execWithOkCancel(dialog, form))
        return false;
    *server = serverEdit->text();
    *login = loginEdit->text();
    *password = passwordField->text();
    return true;
}

// The server's own administrator, asked for once to install what makes the restricted logins;
// what is typed here is kept nowhere.
bool askServerAdmin(QWidget *parent, QString *login, QString *password)
{
    // Nothing entered here is written to the widgets or the settings. The caller only copies it
    // into a local ConnectionInfo.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("服务器管理员"));
    auto *note
        = new QLabel(QStringLiteral("服务器上尚未安装建立受限登录的函数。请输入服务器超级用户"
                                    "的用户名和密码以安装（密码不会保存）。"),
            &dialog);
    note->setWordWrap(true);
    // The login edit starts with what the caller passed in. The password field always starts
    // empty.
    auto *loginEdit = new QLineEdit(*login, &dialog);
    auto *passwordField = passwordEdit(&dialog);
    auto *form = new QFormLayout(&dialog);
    form->addRow(note);
    form->addRow(QStringLiteral("用户名："), loginEdit);
    form->addRow(QStringLiteral("密  码："), passwordField);
    if (!execWithOkCancel(dialog, form))
        return false;
    *login = loginEdit->text();
    *password = passwordField->text();
    return true;
}

} // namespace

QWidget *TForm_ZendrikSetup::buildSisTab()
{
    // The tab has no parent yet; the widget it is added to is expected to take ownership.
    auto *tab = new QWidget;
    Edit_Server = new QLineEdit(tab);
    SpinEdit_Port = new QSpinBox(tab);
    SpinEdit_Port->setRange(0, 99999999);
    SpinEdit_Timeout = new QSpinBox(tab);
    // Timeouts are clamped by the spin box to 20..60 seconds. A loaded value outside that range is
    // moved to the nearest bound.
    SpinEdit_Timeout->setRange(20, 60);
    Edit_SISUserName = new QLineEdit(tab);
    Edit_SISPassWord = passwordEdit(tab);
    Label_SIS1 = statusLabel(tab);
    Label_SIS2 = statusLabel(tab);
    Button_TestSIS = new QPushButton(QStringLiteral("测试"), tab);
    Button_UpdateSISPW = new QPushButton(QStringLiteral("更改SIS密码"), tab);
    Button_UpdateSISPW->setEnabled(false);

    // Grid columns are: caption, field, status label. Label_SIS1 sits beside the server row and
    // Label_SIS2 beside the login row. The buttons take the row below the last field, and the row
    // after that stretches.
    auto *grid = new QGridLayout(tab);
    const QList<std::pair<const char *, QWidget *>> rows {
        { "服务器：", Edit_Server },
        { "端  口：", SpinEdit_Port },
        { "超时(秒)：", SpinEdit_Timeout },
        { "用户名：", Edit_SISUserName },
        { "密  码：", Edit_SISPassWord },
    };
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(new QLabel(QString::fromUtf8(rows[r].first), tab), r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    grid->addWidget(Label_SIS1, 0, 2);
    grid->addWidget(Label_SIS2, 3, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_UpdateSISPW);
    buttons->addWidget(Button_TestSIS);
    grid->addLayout(buttons, int(rows.size()), 0, 1, 3);
    grid->setRowStretch(int(rows.size()) + 1, 1);

    connect(Button_TestSIS, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_TestSISClick);
    // Any edit to a SIS field hides the last results. This happens only once a test has finished;
    // see resetSisLabels.
    for (QLineEdit *edit : { Edit_Server, Edit_SISUserName, Edit_SISPassWord })
        connect(edit, &QLineEdit::textChanged, this, &TForm_ZendrikSetup::resetSisLabels);
    for (QSpinBox *spin : { SpinEdit_Port, SpinEdit_Timeout })
        connect(spin, &QSpinBox::valueChanged, this, &TForm_ZendrikSetup::resetSisLabels);
    return tab;
}

QWidget *TForm_ZendrikSetup::buildSqlTab()
{
    // Grid row 0 holds the engine choice. Field rows[r] goes to grid row r+1, with Label_SQL[r] in
    // column 2 and repairs[r] in column 3, so the three lists must stay index-aligned.
    auto *tab = new QWidget;
    ComboBox_Engine = new QComboBox(tab);
    ComboBox_Engine->addItems({ QStringLiteral("SQLite"), QStringLiteral("PostgreSQL") });
    Label_ServerName = new QLabel(tab);
    Edit_ServerName = new QLineEdit(tab);
    // The two login names are fixed. Only their passwords can be edited, and refreshSqlTab decides
    // even that.
    Edit_SQLAdmin = new QLineEdit(kAdminLogin, tab);
    Edit_SQLAdmin->setReadOnly(true);
    Edit_SQLAdminPW = passwordEdit(tab);
    Edit_Dir = new QLineEdit(tab);
    Edit_SetDataBase = new QLineEdit(tab);
    Edit_SQLUserName = new QLineEdit(kRestrictedLogin, tab);
    Edit_SQLUserName->setReadOnly(true);
    Edit_SQLUserPW = passwordEdit(tab);
    // The seven status labels match the seven field rows. runSqlTest reads status.labels[i] for
    // each of them, so a test result must carry at least seven entries.
    for (int i = 0; i < 7; ++i)
        Label_SQL << statusLabel(tab);
    Button_LinkSQL = new QPushButton(QStringLiteral("链接数据库服务器"), tab);
    Button_TestSQL = new QPushButton(QStringLiteral("测试"), tab);
    Button_CreateAdmin = new QPushButton(QStringLiteral("创建登录名"), tab);
    Button_UpdateSQLPW = new QPushButton(QStringLiteral("更改密码"), tab);
    Button_GotoBase = new QPushButton(QStringLiteral("浏览..."), tab);
    Button_LinkBase = new QPushButton(QStringLiteral("创建数据库"), tab);
    Button_CreateUser = new QPushButton(QStringLiteral("创建登录名"), tab);
    Button_UpdateUserPW = new QPushButton(QStringLiteral("更改密码"), tab);

    auto *grid = new QGridLayout(tab);
    grid->setVerticalSpacing(4);
    grid->addWidget(new QLabel(QStringLiteral("数据库类型："), tab), 0, 0);
    grid->addWidget(ComboBox_Engine, 0, 1);
    const QList<std::pair<const char *, QWidget *>> rows {
        { "", Edit_ServerName },
        { "管理账户：", Edit_SQLAdmin },
        { "密  码：", Edit_SQLAdminPW },
        { "数据库文件夹：", Edit_Dir },
        { "配置数据库：", Edit_SetDataBase },
        { "用户账户：", Edit_SQLUserName },
        { "密  码：", Edit_SQLUserPW },
    };
    // The server row has no repair button. Every repair starts disabled; refreshSqlTab enables
    // them after a test on a linked server.
    const QList<QPushButton *> repairs { nullptr, Button_CreateAdmin, Button_UpdateSQLPW,
        Button_GotoBase, Button_LinkBase, Button_CreateUser, Button_UpdateUserPW };
    for (int r = 0; r < rows.size(); ++r) {
        // Row 0 uses Label_ServerName rather than a fixed caption, because showEngine renames it
        // for each engine.
        grid->addWidget(
            r == 0 ? Label_ServerName : new QLabel(QString::fromUtf8(rows[r].first), tab), r + 1,
            0);
        grid->addWidget(rows[r].second, r + 1, 1);
        grid->addWidget(Label_SQL[r], r + 1, 2);
        if (repairs[r]) {
            grid->addWidget(repairs[r], r + 1, 3);
            repairs[r]->setEnabled(false);
        }
    }
    Edit_SharedGroup = new QLineEdit(tab);
    Edit_SharedGroup->setObjectName(QStringLiteral("Edit_SharedGroup"));
    Edit_SharedGroup->setPlaceholderText(QStringLiteral("空：仅所有者可读写"));
    Edit_SharedGroup->setToolTip(
        QStringLiteral("几个账户共用数据文件夹时填写系统组名：配置文件和数据库文件将由该组读写。"));
    grid->addWidget(new QLabel(QStringLiteral("共享组："), tab), int(rows.size()) + 1, 0);
    grid->addWidget(Edit_SharedGroup, int(rows.size()) + 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_LinkSQL);
    buttons->addWidget(Button_TestSQL);
    grid->addLayout(buttons, int(rows.size()) + 2, 0, 1, 4);
    grid->setRowStretch(int(rows.size()) + 3, 1);
    // Called once here so the server row and the folder field match the first engine before any
    // index change is signalled.
    showEngine();

    connect(Button_LinkSQL, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_LinkSQLClick);
    connect(Button_TestSQL, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_TestSQLClick);
    // The lambda passes the pressed button on. Button_UpdateSQLPWClick treats any button other
    // than Button_UpdateUserPW as the admin login, so Create Admin and Change Admin Password share
    // one path.
    for (QPushButton *b : { Button_CreateAdmin, Button_UpdateSQLPW, Button_UpdateUserPW })
        connect(b, &QPushButton::clicked, this, [this, b] { Button_UpdateSQLPWClick(b); });
    connect(Button_CreateUser, &QPushButton::clicked, this,
        &TForm_ZendrikSetup::Button_CreateUserClick);
    connect(
        Button_GotoBase, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_GotoBaseClick);
    connect(
        Button_LinkBase, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_LinkBaseClick);
    for (QLineEdit *edit : { Edit_ServerName, Edit_SQLAdmin, Edit_SQLAdminPW, Edit_SQLUserName,
             Edit_SQLUserPW, Edit_Dir, Edit_SetDataBase })
        connect(edit, &QLineEdit::textChanged, this, &TForm_ZendrikSetup::resetSqlLabels);
    // Changing engine renames the server row and hides stale results. The tests are not rerun.
    connect(ComboBox_Engine, &QComboBox::currentIndexChanged, this, [this] {
        showEngine();
        resetSqlLabels();
    });
    return tab;
}

void TForm_ZendrikSetup::showEngine()
{
    // An engine name with no dialect counts as a server engine: the row reads as a server and the
    // folder field is disabled.
    const Dialect *dialect = DialectForEngine(ComboBox_Engine->currentText());
    const bool files = dialect && dialect->keepsDatabasesInFolder();
    Label_ServerName->setText(files ? QStringLiteral("数据文件夹：") : QStringLiteral("服务器："));
    Edit_ServerName->setPlaceholderText(files ? QString() : QStringLiteral("主机:端口/数据库"));
    Edit_Dir->setEnabled(files);
}

void TForm_ZendrikSetup::installDefaultDialogs()
{
    // Every default dialog captures this form. Tests may overwrite these members after
    // construction, and callers check each one for emptiness before calling it.
    loginDialog = [this](const QString &login, const QString &database, const QString &server,
                      QString *newPassword) {
        // Logins are looked up through the admin connection built from what is currently typed,
        // within the typed configuration database.
        EngineLogins logins(masterConnection(), Edit_SetDataBase->text().trimmed());
        TForm_DataSourcePW dialog(this, login, database, server, logins);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *newPassword = dialog.newPassword();
        return true;
    };
    folderBrowser = [this](const QString &initialPath, QString *chosen) {
        TForm_GotoBase dialog(this, initialPath);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *chosen = dialog.fileName();
        return true;
    };
    linkDialog = [this](QString *server, QString *login, QString *password) {
        return askLink(this, server, login, password);
    };
    serverAdminDialog = [this](QString *login, QString *password) {
        return askServerAdmin(this, login, password);
    };
    // Returns an empty string both on Cancel and when nothing was selected.
    askProblemListFile = [this] {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("*.txt"));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
            ? dialog.selectedFiles().first()
            : QString();
    };
}

// Runs the stored settings through the edits. While m_sisState and m_sqlState are Idle, the
// textChanged resets this causes do nothing.
void TForm_ZendrikSetup::loadSettings()
{
    const setup::SisSettings sis = setup::LoadSisSettings();
    const setup::SqlSettings sql = setup::LoadSqlSettings();
    Edit_Server->setText(sis.server);
    SpinEdit_Port->setValue(sis.port);
    SpinEdit_Timeout->setValue(sis.timeout);
    Edit_SISUserName->setText(sis.user);
    Edit_SISPassWord->setText(sis.password);
    // The engine name is matched case-insensitively. An unknown name falls back to the first
    // entry, and any index change also runs showEngine through the signal.
    const int engine = ComboBox_Engine->findText(sql.engine, Qt::MatchFixedString);
    ComboBox_Engine->setCurrentIndex(engine < 0 ? 0 : engine);
    Edit_ServerName->setText(sql.serverName);
    Edit_SQLAdminPW->setText(sql.adminPassword);
    Edit_Dir->setText(sql.dataBaseDir);
    Edit_SetDataBase->setText(sql.setDataBase);
    Edit_SQLUserPW->setText(sql.userPassword);
    Edit_SharedGroup->setText(sql.sharedGroup);
}

setup::SisSettings TForm_ZendrikSetup::sisSettings() const
{
    // Brace initialisation is positional, so this order must match the field order of
    // setup::SisSettings. The same holds for sqlSettings and setup::SqlSettings.
    return { Edit_Server->text(), SpinEdit_Port->value(), SpinEdit_Timeout->value(),
        Edit_SISUserName->text(), Edit_SISPassWord->text() };
}

setup::SqlSettings TForm_ZendrikSetup::sqlSettings() const
{
    return { Edit_ServerName->text(), Edit_SQLAdminPW->text(), Edit_Dir->text(),
        Edit_SetDataBase->text(), Edit_SQLUserPW->text(), ComboBox_Engine->currentText(),
        Edit_SharedGroup->text() };
}

// kind 1 tests SIS, 2 tests SQL, 3 tests both, and any other value tests nothing and returns true.
// Success means every status label reads setup::kOk. For example, with kind 3 and a failing SIS
// login, ok is already false, but the SQL test still runs and updates its labels.
bool TForm_ZendrikSetup::testSettings(int kind)
{
    bool ok = true;
    if (kind == 1 || kind == 3) {
        runSisTest();
        ok = Label_SIS1->text() == setup::kOk && Label_SIS2->text() == setup::kOk;
    }
    if (kind == 2 || kind == 3) {
        // The completion's second round would only repeat what its first showed.
        runSqlTest(kind == 2);
        for (QLabel *label : Label_SQL)
            ok = ok && label->text() == setup::kOk;
    }
    return ok;
}

void TForm_ZendrikSetup::Button_TestSISClick()
{
    runSisTest();
}

void TForm_ZendrikSetup::runSisTest()
{
    // Testing keeps resetSisLabels from clearing labels in the middle of a test; only Tested
    // allows a reset.
    m_sisState = TestState::Testing;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The call blocks the GUI thread, so only the wait cursor marks progress.
    const setup::SisStatus status = setup::TestSis(sisSettings());
    QApplication::restoreOverrideCursor();
    setStatus(Label_SIS1, status.server);
    setStatus(Label_SIS2, status.login);
    refreshSisTab();
    m_sisState = TestState::Tested;
}

void TForm_ZendrikSetup::refreshSisTab()
{
    for (QLabel *label : { Label_SIS1, Label_SIS2 })
        setStatus(label, label->text());
}

// Labels are cleared only after a finished test. A reset in Idle state has nothing to clear, and
// one in Testing state would wipe results being written.
void TForm_ZendrikSetup::resetSisLabels()
{
    if (m_sisState != TestState::Tested)
        return;
    setStatus(Label_SIS1, setup::kUnknown);
    setStatus(Label_SIS2, setup::kUnknown);
}

void TForm_ZendrikSetup::Button_TestSQLClick()
{
    runSqlTest();
}

void TForm_ZendrikSetup::runSqlTest(bool explain)
{
    m_sqlState = TestState::Testing;
    // Every label is hidden, then only the first shows kTesting. processEvents lets that paint
    // before the blocking test starts.
    for (QLabel *label : Label_SQL)
        setStatus(label, setup::kUnknown);
    setStatus(Label_SQL[0], setup::kTesting);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
    setup::SqlSettings settings = sqlSettings();
    // settings is a non-const local. Its server, folder and database fields are copied back into
    // the edits afterwards, so any change the test made to them shows on the page. Those setText
    // calls happen while m_sqlState is still Testing, so resetSqlLabels ignores them.
    const setup::SqlStatus status = setup::TestSql(settings, m_linked);
    QApplication::restoreOverrideCursor();
    Edit_ServerName->setText(settings.serverName);
    Edit_Dir->setText(settings.dataBaseDir);
    Edit_SetDataBase->setText(settings.setDataBase);
    // setup's problem text is preferred over why for the tooltip, and only labels reading
    // setup::kError get a tooltip.
    const QString reason = status.problem.isEmpty() ? status.why : status.problem;
    for (int i = 0; i < Label_SQL.size(); ++i) {
        setStatus(Label_SQL[i], status.labels[i]);
        Label_SQL[i]->setToolTip(status.labels[i] == setup::kError ? reason : QString());
    }
    refreshSqlTab();
    m_sqlState = TestState::Tested;
    // A message box appears only when explain is set and the test reported a problem.
    // testSettings(3) turns this off.
    if (explain && !status.problem.isEmpty())
        notifier().error(status.problem);
}

void TForm_ZendrikSetup::refreshSqlTab()
{
    for (QLabel *label : Label_SQL)
        setStatus(label, label->text());
    // Every repair button is disabled first and enabled again only when linked. Without a link,
    // the read-only state of the password and database edits is left as it was.
    for (QPushButton *b : { Button_CreateAdmin, Button_UpdateSQLPW, Button_GotoBase,
             Button_LinkBase, Button_CreateUser, Button_UpdateUserPW })
        b->setEnabled(false);
    // reads(n) checks the nth label, counting from 1. So 2 is the admin account, 3 the admin
    // password, 4 the database folder, 5 the configuration database, and 6 the user account.
    const auto reads
        = [this](int n, const QString &text) { return Label_SQL[n - 1]->text() == text; };
    if (m_linked) {
        Button_CreateAdmin->setEnabled(reads(2, setup::kNoAccount));
        Button_UpdateSQLPW->setEnabled(reads(2, setup::kOk));
        const Dialect *dialect = DialectForEngine(ComboBox_Engine->currentText());
        // Browsing needs the admin password row to read kOk, and only folder-based engines offer
        // it.
        Button_GotoBase->setEnabled(
            reads(3, setup::kOk) && dialect && dialect->keepsDatabasesInFolder());
        Button_LinkBase->setEnabled(reads(5, setup::kNotLinked) || reads(5, setup::kNoFile));
        // Button_LinkBaseClick compares against this button text, and Button_CreateUserClick
        // compares against Button_CreateUser's text. The strings set here must stay identical to
        // the ones compared there.
        Button_LinkBase->setText(reads(5, setup::kNotLinked) ? QStringLiteral("链接数据库")
                                                             : QStringLiteral("创建数据库"));
        Button_CreateUser->setEnabled(reads(6, setup::kNoAccount) || reads(6, setup::kNoRight));
        Button_CreateUser->setText(
            reads(6, setup::kNoRight) ? QStringLiteral("配置权限") : QStringLiteral("创建登录名"));
        Button_UpdateUserPW->setEnabled(reads(6, setup::kOk));
        // Each password edit becomes editable only while its change button is enabled. The
        // database name is editable only when the folder row tested kOk.
        Edit_SQLAdminPW->setReadOnly(!Button_UpdateSQLPW->isEnabled());
        Edit_SetDataBase->setReadOnly(!reads(4, setup::kOk));
        Edit_SQLUserPW->setReadOnly(!Button_UpdateUserPW->isEnabled());
    }
}

void TForm_ZendrikSetup::resetSqlLabels()
{
    if (m_sqlState != TestState::Tested)
        return;
    for (QLabel *label : Label_SQL)
        setStatus(label, setup::kUnknown);
    for (QPushButton *b : { Button_CreateAdmin, Button_UpdateSQLPW, Button_GotoBase,
             Button_LinkBase, Button_CreateUser, Button_UpdateUserPW })
        b->setEnabled(false);
}

QString TForm_ZendrikSetup::masterConnection() const
{
    // The connection always uses the admin login and the server-level database, with the server
    // text trimmed and the password taken as typed.
    return setup::SetupConnectionString(Edit_ServerName->text().trimmed(), kServerDatabase,
        kAdminLogin, Edit_SQLAdminPW->text(), ComboBox_Engine->currentText());
}

void TForm_ZendrikSetup::Button_LinkSQLClick()
{
    QString server = Edit_ServerName->text().trimmed();
    // The dialog offers "sa" when no admin password is stored yet, and the admin login otherwise.
    // The password field always starts empty.
    QString login = Edit_SQLAdminPW->text().isEmpty() ? QStringLiteral("sa") : kAdminLogin;
    QString password;
    // Cancelling returns without touching m_linked or rerunning the test.
    if (!linkDialog || !linkDialog(&server, &login, &password))
        return;
    // The link is cleared before the attempt, so a failed open or a wrong login leaves the page
    // unlinked.
    m_linked = false;
    DbConnection connection(setup::SetupConnectionString(server.trimmed(), kServerDatabase,
        login.trimmed(), password, ComboBox_Engine->currentText()));
    if (!connection.open()) {
        notifier().error(connection.lastError());
    } else {
        login = login.trimmed();
        Edit_ServerName->setText(server.trimmed());
        // Only the admin login's password is copied into the page; a password typed for "sa" is
        // used just for this connection.
        if (login == kAdminLogin)
            Edit_SQLAdminPW->setText(password);
        if (login != kAdminLogin && login != QLatin1String("sa"))
            notifier().error(QStringLiteral("请使用sa或ZendrikAdmin用户进行链接！"));
        else
            m_linked = true;
    }
    // The test reruns after every attempt that was not cancelled, so refreshSqlTab enables or
    // disables the repairs for the new link state.
    runSqlTest();
}

void TForm_ZendrikSetup::Button_UpdateSQLPWClick(QPushButton *pressed)
{
    // Admin passwords are checked against the server database, and the restricted login's against
    // the typed configuration database.
    const bool admin = pressed != Button_UpdateUserPW;
    QString password;
    if (loginDialog
        && loginDialog(admin ? kAdminLogin : kRestrictedLogin,
            admin ? kServerDatabase : Edit_SetDataBase->text().trimmed(),
            Edit_ServerName->text().trimmed(), &password)) {
        (admin ? Edit_SQLAdminPW : Edit_SQLUserPW)->setText(password);
        // The new password stays in the edit even when saving fails. The message names the program
        // ini file so the user can fix it and change the password again.
        if (!setup::SaveLoginPassword(admin, password))
            notifier().error(QStringLiteral("新密码无法写入 %1（只能由所有者读写的文件才保存"
                                            "密码），请检查该文件的所有者和权限后再次更改密码。")
                                 .arg(GetIniFileName(IniWhere::Program)));
    }
    // The test reruns even after a cancelled dialog.
    runSqlTest();
}

bool TForm_ZendrikSetup::ensureLoginMaker()
{
    const Dialect *dialect = DialectForEngine(ComboBox_Engine->currentText());
    ConnectionInfo info;
    // Returns true without asking when there is no dialect, when the admin connection string
    // cannot be parsed, or when the server already has the login maker. Only a parsed connection
    // lacking it reaches the dialog.
    if (!dialect || !ParseConnectionString(masterConnection(), info)
        || dialect->loginMakerInstalled(info))
        return true;
    QString login = QStringLiteral("postgres");
    QString password;
    if (!serverAdminDialog || !serverAdminDialog(&login, &password))
        return false;
    // The copy of the parsed admin connection keeps its server and database but swaps in the
    // superuser's login and password for the install.
    info.userId = login.trimmed();
    info.password = password;
    QString why;
    if (dialect->installLoginMaker(info, &why))
        return true;
    notifier().error(QStringLiteral("无法在服务器上安装建立受限登录的函数：%1\r请输入服务器超级用户"
                                    "（如 postgres）的用户名和密码。")
                         .arg(why));
    return false;
}

void TForm_ZendrikSetup::Button_CreateUserClick()
{
    // Any text other than the grant-rights text means the restricted login is missing. Creating it
    // goes through the same password dialog as changing the restricted login's password.
    if (Button_CreateUser->text() != QStringLiteral("配置权限")) {
        Button_UpdateSQLPWClick(Button_UpdateUserPW);
        return;
    }
    // When the login maker cannot be installed or the dialog is cancelled, the test still reruns
    // so the labels reflect the server as it is.
    if (!ensureLoginMaker()) {
        runSqlTest();
        return;
    }
    // Engines without logins grant nothing; a server makes the restricted login's role.
    GrantDatabaseReading(
        masterConnection(), Edit_SetDataBase->text().trimmed(), {}, Edit_SQLUserPW->text());
    runSqlTest();
}

void TForm_ZendrikSetup::Button_GotoBaseClick()
{
    const QString initial
        = Edit_Dir->text().trimmed() + Edit_SetDataBase->text().trimmed() + kDatabaseSuffix;
    QString chosen;
    if (folderBrowser && folderBrowser(initial, &chosen)) {
        // For a chosen "/data/cfg.sqlite", slash is 5, so the folder becomes "/data/" and the name
        // "cfg". Without any '/', slash is -1, leaving the folder empty and the whole name minus
        // its suffix. Any other choice is taken as the folder itself.
        if (chosen.endsWith(kDatabaseSuffix)) {
            const int slash = chosen.lastIndexOf(u'/');
            Edit_Dir->setText(chosen.left(slash + 1));
            Edit_SetDataBase->setText(chosen.mid(slash + 1).chopped(int(kDatabaseSuffix.size())));
        } else {
            Edit_Dir->setText(chosen);
        }
    }
    runSqlTest();
}

void TForm_ZendrikSetup::Button_LinkBaseClick()
{
    // A database file in the data folder is already where the engine finds it: linking one
    // that it cannot open can only say why, and one that is gone by now is made.
    const Dialect *dialect = DialectForEngine(ComboBox_Engine->currentText());
    // A reported file problem is only shown; nothing is created, and the test still reruns below.
    const QString problem = setup::DatabaseFileProblem(sqlSettings());
    if (!problem.isEmpty())
        notifier().error(problem);
    else if (dialect && ensureLoginMaker()
        && (Button_LinkBase->text() == QStringLiteral("创建数据库")
            || !QFileInfo::exists(
                Edit_Dir->text().trimmed() + Edit_SetDataBase->text().trimmed() + kDatabaseSuffix)))
        CreateConfigDatabase(masterConnection(), platform::programFile(dialect->templateFile()),
            Edit_Dir->text().trimmed(), Edit_SetDataBase->text().trimmed(), Edit_SQLUserPW->text());
    runSqlTest();
}

} // namespace zendrik
