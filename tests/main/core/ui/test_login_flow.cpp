/*
 * Runs the login paths of the main form and the login dialog once for each database engine: silent
 * login by the Windows identity at start, login from the menu, server login that replaces the
 * config connection, remembered logins, and error messages. SetUp fixes the server clock, resets
 * the config connection and adds three groups and a shift list. start() routes every modal dialog
 * of the form to onDialog before FormCreate, so each test sets onDialog before it triggers
 * N_UserIn. Messages are checked through ws.notes, and each account's groups, rights and status
 * bar through the session and the form.
 */
#include "../login/LoginFixture.h"
#include "support/QtPrinters.h"
#include "support/Screens.h"

#include "common/db/ConnectionString.h"
#include "common/scrambler/PasswordHash.h"
#include "common/scrambler/Scrambler.h"
#include "core/Unit_Data.h"
#include "core/accounts/Login.h"
#include "core/accounts/Session.h"
#include "core/ui/accounts/LoginDialog.h"
#include "core/ui/accounts/ServerLoginDialog.h"
#include "core/ui/mainwindow/MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace zendrik;

namespace
{

// One fixed server time, so the clock the data module reads is the same on every run and engine.
const QDateTime kDay(QDate(2026, 12, 14), QTime(10, 0, 0));

class LoginFlowTest : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override
    {
        // A workstation that cannot be set up for this engine gives a reason, and the test is
        // skipped with it.
        if (!ws.skipReason.isEmpty())
            GTEST_SKIP() << ws.skipReason.toStdString();
        data.SetServerClock([] { return kDay; });
        data.ResetConfigConnection();
        // G1 is public and created by Boss; G2 is not public, is created by Boss and names op in
        // its extra braces string; G3 is not public and is created by Mgr. The tests below list
        // groups to users according to these settings.
        ws.addGroup("G1", "一期公用", true, "{Boss}");
        ws.addGroup("G2", "二期授权", false, "{Boss}", "{x}{op}{y}");
        ws.addGroup("G3", "三期私有", false, "{Mgr}");
        // Only G1 gets shifts, so the shift panel is empty once G2 is chosen.
        ws.addShiftList("G1", "甲", "乙");
    }

    // The program's start; the Windows identity logs in silently when an account has it.
    void start()
    {
        // With no onDialog set, every dialog counts as rejected, so a start with nobody to answer
        // never waits for input.
        form.showDialog = [this](QDialog &dialog) {
            return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
        };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(form.opened());
    }
    QStringList groups() const
    {
        QStringList out;
        for (int i = 0; i < form.ComboBox_Group->count(); ++i)
            out << form.ComboBox_Group->itemText(i);
        return out;
    }
    void select(const QString &description)
    {
        form.ComboBox_Group->setCurrentIndex(form.ComboBox_Group->findText(description));
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
        // emitted by hand to run the form's group-change handling.
        emit form.ComboBox_Group->activated(form.ComboBox_Group->currentIndex());
    }
    ConnectionInfo configConnection()
    {
        ConnectionInfo info;
        // Parses the live config connection so tests can see which login it currently uses.
        ParseConnectionString(data.ADOConnection_Config().connectionString(), info);
        return info;
    }

    // The workstation is built first so its database exists before the data module and form use
    // it; the session is this fixture's own rather than the shared instance.
    zendrik::testing::LoginWorkstation ws { GetParam() };
    Session session;
    TDataModule_Data data { session };
    TForm_Main form { data, { "Zendrik" } };
    std::function<int(QDialog &)> onDialog;
};

// Types into the login dialog of the menu and presses "确定" once.
std::function<int(QDialog &)> typeLogin(const QString &name, const QString &password)
{
    // Returns the dialog's result after one click, so wrong input leaves the dialog not accepted.
    return [=](QDialog &dialog) {
        auto &login = dynamic_cast<TForm_UserIn &>(dialog);
        login.ComboBox_User->setEditText(name);
        login.Edit_PassWord->setText(password);
        login.Button_Enter->click();
        return login.result();
    };
}

} // namespace

// One run of each test per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(
    Engines, LoginFlowTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(LoginFlowTest, SilentLoginWithTheWindowsIdentityAtStart)
{
    // The account's identity equals this machine's Windows identity, which lets start() log it in
    // without a dialog.
    ws.addUser("Boss", platform::windowsIdentity(), "pw", 2);
    start();
    EXPECT_EQ(session.userName(), "Boss");
    // Boss sees the public G1 and G2 that it created, but not G3, and the first listed group is
    // selected.
    EXPECT_EQ(groups(), QStringList({ "一期公用", "二期授权" }));
    EXPECT_EQ(form.ComboBox_Group->currentText(), "一期公用");
    EXPECT_EQ(session.groupId(), "G1");
    EXPECT_EQ(session.rights(), 25);
    EXPECT_EQ(form.StatusBar_Main.at(0)->text(), "Boss");
    EXPECT_EQ(form.StatusBar_Main.at(1)->text(), "当班：甲");
    EXPECT_EQ(form.StatusBar_Main.at(2)->text(), "一期公用");
    // Each status panel must be wide enough to show its whole text.
    for (QLabel *panel : form.StatusBar_Main)
        EXPECT_GE(
            panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
            << panel->text().toStdString();
    EXPECT_FALSE(form.N_User->isEnabled());
    EXPECT_EQ(
        ws.column("select [Operate] || ':' || [UserName] from [OperateLog] order by [ID]").mid(1),
        QStringList("Login:Boss"));
    // Silent login leaves the config connection on the program's own login.
    EXPECT_EQ(configConnection().userId, kAdminLogin);
    EXPECT_TRUE(ws.notes->entries.empty());
}

TEST_P(LoginFlowTest, WithoutAnAccountNobodyIsLoggedInAndOnlyPublicGroupsShow)
{
    // The identity matches no account on this machine, so nobody is logged in.
    ws.addUser("Other", "nohost\\nobody", "pw", 4);
    start();
    EXPECT_EQ(session.userName(), "");
    EXPECT_EQ(groups(), QStringList("一期公用"));
    EXPECT_EQ(session.rights(), 1);
    // Without a login, only the Open row is logged.
    EXPECT_EQ(ws.column("select [Operate] from [OperateLog]"), QStringList("Open"));
    EXPECT_TRUE(ws.notes->entries.empty());
}

TEST_P(LoginFlowTest, GroupChangeRecomputesTheRightsFromTheLevel)
{
    ws.addUser("op", "nohost\\op", "pw", 1);
    // G4 is public but has 应用 set to 0, so it is never listed.
    ws.addGroup("G4", "四期停用", true);
    ws.exec("update [SetZendrikBase] set [应用]=0 where [数据组]='G4'", {});
    userconfig::saveMainForm(0, 0, 0, 800, 600, "二期授权");
    start();
    EXPECT_EQ(session.groupId(), "G1"); // the stored group is not listed to nobody
    // The name is typed as OP but matches the account op, which the session then shows in its
    // stored spelling.
    onDialog = typeLogin("OP", "pw");
    form.N_UserIn->trigger();
    EXPECT_EQ(session.userName(), "op");
    EXPECT_EQ(groups(), QStringList({ "一期公用", "二期授权" }));
    EXPECT_EQ(session.groupId(), "G1"); // still listed, so still selected
    EXPECT_EQ(session.rights(), 11);
    EXPECT_EQ(form.StatusBar_Main.at(1)->text(), "当班：甲");

    select("二期授权");
    EXPECT_EQ(session.groupId(), "G2");
    EXPECT_EQ(session.rights(), 12);
    EXPECT_EQ(form.StatusBar_Main.at(2)->text(), "二期授权");
    // G2 has no shifts, so the shift panel keeps its label with nothing after it.
    EXPECT_EQ(form.StatusBar_Main.at(1)->text(), "当班：");

    userconfig::setUseGroup("一期公用", false);
    // Clears the selection before RefreshAll, which then selects the first listed group, G2, and
    // computes the same rights as before.
    form.ComboBox_Group->setCurrentIndex(-1);
    form.RefreshAll();
    EXPECT_EQ(groups(), QStringList("二期授权"));
    EXPECT_EQ(session.groupId(), "G2");
    EXPECT_EQ(session.rights(), 12);
}

// A group made under the account's earlier spelling is still its own: listed to it, and with
// the creator's rights once chosen.
TEST_P(LoginFlowTest, TheCreatorIsFoundWhateverTheCaseOfItsName)
{
    // The account is spelled mgr, while G3 names its creator as Mgr.
    ws.addUser("mgr", "nohost\\mgr", "pw", 2);
    start();
    onDialog = typeLogin("mgr", "pw");
    form.N_UserIn->trigger();
    ASSERT_EQ(session.userName(), "mgr");
    EXPECT_TRUE(groups().contains("三期私有"));
    select("三期私有");
    EXPECT_EQ(session.groupId(), "G3");
    EXPECT_EQ(session.rights(), 24);
    // Shift-list editing is enabled in the group the account created.
    EXPECT_TRUE(form.N_SetShiftList->isEnabled());
    select("一期公用");
    EXPECT_EQ(session.rights(), 21);
}

TEST_P(LoginFlowTest, MenuLoginRefusedThenCancelledLogsTheUserOut)
{
    ws.addUser("Boss", platform::windowsIdentity(), "pw", 4);
    start();
    ASSERT_EQ(session.rights(), 45);
    int tries = 0;
    // Answers one wrong password and then cancels, standing for a user who gives up.
    onDialog = [&](QDialog &dialog) {
        ++tries;
        typeLogin("Boss", "wrong")(dialog);
        EXPECT_NE(dialog.result(), QDialog::Accepted); // the dialog stays for another try
        return int(QDialog::Rejected);
    };
    form.N_UserIn->trigger();
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(ws.notes->texts(), QStringList("用户名或口令错误！"));
    // A refused menu login logs the current user out rather than keeping them: only the public
    // group shows, with rights 1.
    EXPECT_EQ(session.userName(), "");
    EXPECT_EQ(session.rights(), 1);
    EXPECT_EQ(groups(), QStringList("一期公用"));
    EXPECT_EQ(configConnection().userId, kAdminLogin);
    EXPECT_EQ(
        ws.column("select count(*) from [OperateLog] where [Operate]='Login'"), QStringList("1"));
}

TEST_P(LoginFlowTest, ServerLoginKeepsItsOwnConnection)
{
    start();
    QString offered;
    // Records the connection offered for editing and returns one with a different user and
    // password, as if someone had entered a server login.
    form.editConnection = [&](const QString &text) {
        offered = text;
        ConnectionInfo info;
        ParseConnectionString(text, info);
        info.userId = "zendrikadmin";
        info.password = "admin-pw";
        return ComposeConnectionString(info);
    };
    onDialog = [](QDialog &dialog) {
        auto &login = dynamic_cast<TForm_UserIn &>(dialog);
        // Mode 2 is server login, where the password box is disabled.
        login.ComboBox_Mode->setCurrentIndex(2);
        EXPECT_FALSE(login.Edit_PassWord->isEnabled());
        login.Button_Enter->click();
        return login.result();
    };
    form.N_UserIn->trigger();
    ConnectionInfo given;
    ParseConnectionString(offered, given);
    // The offered connection has the program's own user but no password.
    EXPECT_EQ(given.userId, kAdminLogin);
    EXPECT_EQ(given.password, "");
    // The user from the edited connection becomes the session's user name.
    EXPECT_EQ(session.userName(), "zendrikadmin");
    EXPECT_EQ(session.rights(), 81);
    EXPECT_EQ(configConnection().userId, "zendrikadmin"); // not reset to the program's own
    EXPECT_EQ(groups(), QStringList("一期公用"));
    EXPECT_TRUE(form.N_Source->isEnabled());

    // The second server login returns sa without a password and is refused.
    form.editConnection = [](const QString &text) {
        ConnectionInfo info;
        ParseConnectionString(text, info);
        info.userId = "sa";
        return ComposeConnectionString(info);
    };
    onDialog = [](QDialog &dialog) {
        auto &login = dynamic_cast<TForm_UserIn &>(dialog);
        login.ComboBox_Mode->setCurrentIndex(2);
        login.Button_Enter->click();
        EXPECT_NE(login.result(), QDialog::Accepted);
        return int(QDialog::Rejected);
    };
    form.N_UserIn->trigger();
    EXPECT_EQ(ws.notes->texts(), QStringList("用户名或口令错误！"));
    EXPECT_EQ(session.rights(), 1);
    // After the refusal the config connection goes back to the program's own login.
    EXPECT_EQ(configConnection().userId, kAdminLogin);
    EXPECT_EQ(configConnection().password, "admin-pw"); // the program's own, from Config.ini
}

TEST_P(LoginFlowTest, LoginDialogOffersTheRememberedLogins)
{
    // Bob has no Windows identity, so only name and password can log him in.
    ws.addUser("Bob", QString(), "pw", 1);
    // Files of earlier versions kept the password scrambled: it still serves.
    for (const char *name : { "u1", "u2", "u3", "u4", "u5" })
        userconfig::rememberLogin(name, EncodeText("x"));
    userconfig::rememberLogin("u6", "");
    TForm_UserIn dialog(nullptr, data, 0, true);
    EXPECT_EQ(dialog.ComboBox_User->count(), 5);
    // The last remembered name is preselected, and since it has no password the save box stays
    // clear.
    EXPECT_EQ(dialog.ComboBox_User->currentText(), "u6");
    EXPECT_EQ(dialog.Edit_PassWord->text(), "");
    EXPECT_FALSE(dialog.CheckBox_SavePW->isChecked());
    dialog.ComboBox_User->setCurrentIndex(1);
    // Choosing a remembered user with a scrambled password fills in the plain text and ticks the
    // save box.
    EXPECT_EQ(dialog.Edit_PassWord->text(), "x");
    EXPECT_TRUE(dialog.CheckBox_SavePW->isChecked());
    EXPECT_EQ(userconfig::rememberedLogins(), QStringList({ "u2", "u3", "u4", "u5", "u6" }));

    dialog.ComboBox_User->setEditText("bob");
    // A name that is not remembered clears the password.
    EXPECT_EQ(dialog.Edit_PassWord->text(), "");
    dialog.Edit_PassWord->setText("pw");
    dialog.CheckBox_SavePW->setChecked(true);
    dialog.Button_Enter->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The name typed as bob resolves to the account Bob, and UserLevel is 10 for the level 1 given
    // to addUser.
    EXPECT_EQ(dialog.UserName, "Bob");
    EXPECT_EQ(dialog.UserLevel, 10);
    // The name is remembered as typed, and what is stored for it is a login token, not the
    // password.
    EXPECT_EQ(userconfig::rememberedLogins().last(), "bob");
    EXPECT_TRUE(IsLoginToken(userconfig::rememberedLogin("bob")));

    // Mode 1 disables the name, password and save fields; mode 0 enables them again.
    dialog.ComboBox_Mode->setCurrentIndex(1);
    for (QWidget *w : std::initializer_list<QWidget *> { dialog.ComboBox_User, dialog.Edit_PassWord,
             dialog.CheckBox_SavePW, dialog.Label_UserName })
        EXPECT_FALSE(w->isEnabled());
    dialog.ComboBox_Mode->setCurrentIndex(0);
    EXPECT_TRUE(dialog.ComboBox_User->isEnabled());

    dialog.adjustSize();
    // Saves a picture of the dialog under the name l1-login.
    zendrik::testing::SaveScreen(&dialog, "l1-login");
}

TEST_P(LoginFlowTest, ANameThatBeginsARememberedOneIsOfferedItNotCompletedToIt)
{
    ws.addUser("adm", QString(), "pa", 1);
    ws.addUser("admin", QString(), "pb", 4);
    // admin is remembered, and adm is a prefix of it that is also a real account.
    userconfig::rememberLogin("admin", "");
    // Keys go where the window system sends them: to an open pop-up, else to the focus.
    auto key = [](QWidget *focus, int code, const QString &text = {}) {
        QWidget *to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : focus;
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(to, &release);
    };
    auto type = [&](QWidget *focus, const QString &text) {
        for (const QChar c : text)
            key(focus, c.toUpper().unicode(), QString(c)); // Qt's key codes of ASCII letters
    };
    {
        TForm_UserIn dialog(nullptr, data, 0, true);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QLineEdit *name = dialog.ComboBox_User->lineEdit();
        ASSERT_EQ(name->text(), "admin");
        name->setFocus();
        name->selectAll();
        // Typing over the selected name must not complete it inline: the field shows exactly adm
        // with nothing selected, and admin appears only in the pop-up list.
        type(name, "adm");
        EXPECT_EQ(name->text(), "adm");
        EXPECT_FALSE(name->hasSelectedText());
        auto *offered = qobject_cast<QAbstractItemView *>(QApplication::activePopupWidget());
        ASSERT_TRUE(offered);
        ASSERT_EQ(offered->model()->rowCount(), 1);
        EXPECT_EQ(offered->model()->index(0, 0).data().toString(), "admin");
        // Enter closes the offer and keeps the name as typed.
        key(name, Qt::Key_Return);
        EXPECT_FALSE(QApplication::activePopupWidget());
        EXPECT_EQ(name->text(), "adm");
        type(dialog.Edit_PassWord, "pa");
        dialog.Button_Enter->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.UserName, "adm");
        EXPECT_EQ(dialog.UserLevel, 10);
    }
    // The login by adm is remembered after admin, so the next dialog starts with adm.
    EXPECT_EQ(userconfig::rememberedLogins(), QStringList({ "admin", "adm" }));

    // The offer is taken only when picked.
    TForm_UserIn dialog(nullptr, data, 0, true);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QLineEdit *name = dialog.ComboBox_User->lineEdit();
    ASSERT_EQ(name->text(), "adm");
    name->setFocus();
    // Moves the cursor to the end without selecting, so the typed letter is appended.
    name->end(false);
    type(name, "i");
    EXPECT_EQ(name->text(), "admi");
    // Down selects the offered admin, and Return takes it.
    key(name, Qt::Key_Down);
    key(name, Qt::Key_Return);
    EXPECT_EQ(name->text(), "admin");
    dialog.Edit_PassWord->setText("pb");
    dialog.Button_Enter->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.UserName, "admin");
    // admin was added at level 4, so its UserLevel is 40.
    EXPECT_EQ(dialog.UserLevel, 40);
}

TEST_P(LoginFlowTest, ARememberedLoginStandsBehindAPlaceholderUntilThePasswordChanges)
{
    ws.addUser("Bob", QString(), "pw", 1);
    {
        TForm_UserIn first(nullptr, data, 0, true);
        first.ComboBox_User->setEditText("bob");
        first.Edit_PassWord->setText("pw");
        first.CheckBox_SavePW->setChecked(true);
        first.Button_Enter->click();
        ASSERT_EQ(first.result(), QDialog::Accepted);
    }
    const QString kept = userconfig::rememberedLogin("bob");
    // Saving a login stores a token rather than the password.
    EXPECT_TRUE(IsLoginToken(kept));

    TForm_UserIn dialog(nullptr, data, 0, true);
    EXPECT_EQ(dialog.ComboBox_User->currentText(), "bob");
    // The password box shows a placeholder that is neither empty nor the real password.
    EXPECT_FALSE(dialog.Edit_PassWord->text().isEmpty());
    EXPECT_NE(dialog.Edit_PassWord->text(), "pw");
    EXPECT_TRUE(dialog.CheckBox_SavePW->isChecked());
    // What the user types replaces the remembered login.
    dialog.Edit_PassWord->setText("wrong");
    // setText does not emit textEdited, so the signal is emitted by hand to mark the password as
    // typed by the user.
    emit dialog.Edit_PassWord->textEdited("wrong");
    dialog.Button_Enter->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Choosing the user again brings back the remembered token, so the next Enter succeeds and the
    // token stays the same.
    dialog.ComboBox_UserChange();
    dialog.Button_Enter->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.UserName, "Bob");
    EXPECT_EQ(userconfig::rememberedLogin("bob"), kept);

    // After the password changes, the old token is refused, the box is cleared, and a login with
    // the new password replaces the token.
    ASSERT_EQ(ChangePassword(data, "bob", "pw", "pw2", "pw2"), PasswordChange::Changed);
    TForm_UserIn again(nullptr, data, 0, true);
    again.Button_Enter->click();
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_EQ(ws.notes->texts().last(), "用户名或口令错误！");
    EXPECT_EQ(again.Edit_PassWord->text(), "");
    again.Edit_PassWord->setText("pw2");
    again.Button_Enter->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_NE(userconfig::rememberedLogin("bob"), kept);
}

TEST_P(LoginFlowTest, FailedWindowsLoginSpeaksOnlyWhenInteractive)
{
    // Mode 1 with interactive false tries the Windows login in the constructor and rejects without
    // any message.
    TForm_UserIn silent(nullptr, data, 1, false);
    EXPECT_EQ(silent.result(), QDialog::Rejected);
    EXPECT_TRUE(ws.notes->entries.empty());
    TForm_UserIn asked(nullptr, data, 1, true);
    asked.Button_Enter->click();
    // The interactive form of the same failure shows one error message.
    EXPECT_EQ(ws.notes->texts(), QStringList("系统账户验证失败！请联系管理员。"));
    EXPECT_EQ(ws.notes->entries.at(0).icon, MsgIcon::Error);
}

TEST(LoginConnectionEditor, NeverShowsThePasswordAndKeepsTheKeysItDoesNotEdit)
{
    // The connection string includes keys the editor has no fields for, so the test can check they
    // are kept.
    TForm_LoginConnection editor("Engine=SQLite;Data Source=/data;User ID=ZendrikAdmin;"
                                 "Password=kept;Initial Catalog=Cfg;Attach=Other");
    // The stored password is never put into the editor's field.
    EXPECT_EQ(editor.Edit_PassWord->text(), "");
    EXPECT_EQ(editor.Edit_DataSource->text(), "/data");
    EXPECT_EQ(editor.Edit_UserID->text(), "ZendrikAdmin");
    editor.Edit_UserID->setText(" sa ");
    editor.Edit_PassWord->setText("a;b=c");
    ConnectionInfo info;
    ASSERT_TRUE(ParseConnectionString(editor.connectionString(), info));
    // Spaces around the user are trimmed, and a password holding ; and = reads back unchanged.
    EXPECT_EQ(info.userId, "sa");
    EXPECT_EQ(info.password, "a;b=c");
    EXPECT_EQ(info.database, "Cfg");
    EXPECT_EQ(info.attach, "Other");
    EXPECT_EQ(info.engine, "SQLite");
}

TEST_P(LoginFlowTest, CancelledServerLoginLeavesTheConnectionForAnotherTry)
{
    ws.addUser("Bob", QString(), "pw", 2);
    const QString before = data.ADOConnection_Config().connectionString();
    // An editor that returns an empty string counts as a cancelled server login.
    TForm_UserIn dialog(nullptr, data, 2, true, [](const QString &) { return QString(); });
    dialog.Button_Enter->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // A cancelled server login changes nothing in the connection.
    EXPECT_EQ(data.ADOConnection_Config().connectionString(), before);

    // The same dialog can then log in with an account, with no message shown.
    dialog.ComboBox_Mode->setCurrentIndex(0);
    dialog.ComboBox_User->setEditText("Bob");
    dialog.Edit_PassWord->setText("pw");
    dialog.Button_Enter->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.UserLevel, 20);
    EXPECT_TRUE(ws.notes->entries.empty());
}

TEST_P(LoginFlowTest, UnreadableAccountsShowTheDatabaseMessage)
{
    // Without the ProjectUser table no account can be read.
    ws.exec("drop table [ProjectUser]", {});
    TForm_UserIn account(nullptr, data, 0, true);
    account.ComboBox_User->setEditText("Bob");
    account.Button_Enter->click();
    TForm_UserIn silent(nullptr, data, 1, false);
    EXPECT_EQ(silent.result(), QDialog::Rejected);
    TForm_UserIn windows(nullptr, data, 1, true);
    windows.ComboBox_Mode->setCurrentIndex(1);
    windows.Button_Enter->click();
    // The account login and the interactive Windows login each show one error naming the table;
    // the silent one shows nothing, which gives two in total.
    EXPECT_EQ(windows.result(), QDialog::Rejected);
    ASSERT_EQ(ws.notes->entries.size(), 2u);
    for (const auto &entry : ws.notes->entries) {
        EXPECT_TRUE(entry.text.contains("ProjectUser")) << entry.text.toStdString();
        EXPECT_EQ(entry.icon, MsgIcon::Error);
    }
}

TEST_P(LoginFlowTest, AccountOfClassEightDoesNotInheritTheServerLoginsConnection)
{
    // Bob's level 8 account, Root, is added to show that an account login after a server login
    // restores the program's own connection.
    ws.addUser("Root", QString(), "pw", 8);
    start();
    form.editConnection = [](const QString &text) {
        ConnectionInfo info;
        ParseConnectionString(text, info);
        info.userId = "zendrikadmin";
        info.password = "admin-pw";
        return ComposeConnectionString(info);
    };
    onDialog = [](QDialog &dialog) {
        auto &login = dynamic_cast<TForm_UserIn &>(dialog);
        login.ComboBox_Mode->setCurrentIndex(2);
        login.Button_Enter->click();
        return login.result();
    };
    form.N_UserIn->trigger();
    // The server login leaves its own user on the config connection.
    ASSERT_EQ(configConnection().userId, "zendrikadmin");

    onDialog = typeLogin("root", "pw");
    form.N_UserIn->trigger();
    EXPECT_EQ(session.userName(), "Root");
    EXPECT_EQ(session.rights(), 81);
    // Logging in as Root returns the connection to the program's own login, though its rights
    // equal the server login's.
    EXPECT_EQ(configConnection().userId, kAdminLogin);
}
