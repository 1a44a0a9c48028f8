/*
 * Tests the user-account grid window and the password change dialog against every database engine,
 * with one test instance per engine. Each test starts with two accounts, Bob at class 1 with a
 * system login and Ann at class 4 without one, and reads ProjectUser back to see what was stored.
 * Edits go through the grid model's setData; Post, leaving a row, or accept stores them. A refused
 * row reports one error through ws.notes and stays in the grid. CheckProgramAccount is used to
 * confirm that stored classes and passwords take effect.
 */
#include "../login/LoginFixture.h"
#include "support/QtPrinters.h"
#include "support/Screens.h"

#include "core/Unit_Data.h"
#include "core/accounts/Login.h"
#include "core/accounts/Session.h"
#include "core/ui/accounts/ChangePasswordDialog.h"
#include "core/ui/accounts/UserAccountsWindow.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/TitledGridModel.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTableView>

using namespace zendrik;

namespace
{

class UserAdminTest : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override
    {
        // An engine this workstation cannot reach is skipped, not failed.
        if (!ws.skipReason.isEmpty())
            GTEST_SKIP() << ws.skipReason.toStdString();
        data.ResetConfigConnection();
        // Bob has a system login and class 1; Ann has none and class 4.
        ws.addUser("Bob", "HOST\\bob", "bob-pw", 1);
        ws.addUser("Ann", QString(), "ann-pw", 4);
    }

    // The grid row showing `name`; -1 when none.
    int rowOf(TForm_User &form, const QString &name)
    {
        // The column is looked up by field name, so the checks do not depend on column order.
        const int column = form.GridModel_User->columnOfField("Name");
        for (int r = 0; r < form.GridModel_User->rowCount(); ++r)
            if (form.GridModel_User->index(r, column).data().toString() == name)
                return r;
        return -1;
    }
    void type(TForm_User &form, int row, const QString &field, const QVariant &value)
    {
        const int column = form.GridModel_User->columnOfField(field);
        // A refused setData would leave the edit out silently, so it is asserted.
        ASSERT_TRUE(form.GridModel_User->setData(form.GridModel_User->index(row, column), value));
    }
    QStringList users()
    {
        // Sorted "name:class" pairs, for example "Ann:4".
        return ws.column("select [Name] || ':' || [UserClass] from [ProjectUser] order by [Name]");
    }

    // The workstation takes the engine this instance was made for. The fixture uses its own
    // Session, not the shared instance.
    zendrik::testing::LoginWorkstation ws { GetParam() };
    Session session;
    TDataModule_Data data { session };
};

INSTANTIATE_TEST_SUITE_P(
    Engines, UserAdminTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

} // namespace

TEST_P(UserAdminTest, GridShowsTheAccountsWithoutPasswords)
{
    TForm_User form(nullptr, data);
    EXPECT_EQ(form.windowTitle(), "用户管理");
    EXPECT_EQ(form.GridModel_User->rowCount(), 2);
    EXPECT_TRUE(form.DBGrid_User->isColumnHidden(form.GridModel_User->columnOfField("PassWord")));
    EXPECT_FALSE(form.DBGrid_User->isColumnHidden(form.GridModel_User->columnOfField("Name")));
    // The remark column is fixed at 120 pixels wide.
    EXPECT_EQ(form.DBGrid_User->columnWidth(form.GridModel_User->columnOfField("备注")), 120);
    for (const auto &[field, title] :
        { std::pair { "Name", "用户名" }, { "UserClass", "用户等级" } })
        EXPECT_EQ(form.GridModel_User->headerData(
                      form.GridModel_User->columnOfField(field), Qt::Horizontal),
            QString::fromUtf8(title));
    EXPECT_EQ(form.Label_Hint->toolTip(), "用户等级：1—普通用户，2—管理用户，4—系统管理员");

    form.show();
    // Saves a picture of the shown window under the name "l1-user".
    zendrik::testing::SaveScreen(&form, "l1-user");
}

TEST_P(UserAdminTest, NewAccountIsTrimmedAndGetsTheHashedEmptyPassword)
{
    TForm_User form(nullptr, data);
    form.Nav_Insert->trigger();
    const int row = form.DBGrid_User->currentIndex().row();
    // Spaces before and after the name and the login are dropped when the row is stored.
    type(form, row, "Name", " Carl ");
    type(form, row, "WindowsLogin", " HOST\\carl ");
    type(form, row, "UserClass", 2);
    ASSERT_TRUE(form.Post());
    EXPECT_EQ(users(), QStringList({ "Ann:4", "Bob:1", "Carl:2" }));
    EXPECT_EQ(ws.column("select [WindowsLogin] from [ProjectUser] where [Name]='Carl'"),
        QStringList("HOST\\carl"));
    // The new account's password is stored as a hash of the empty string, and an empty password is
    // accepted for it.
    EXPECT_TRUE(IsPasswordHash(ws.storedPassword("Carl")));
    EXPECT_TRUE(CheckProgramAccount(data, "carl", "").accepted);

    form.Nav_Insert->trigger();
    type(form, form.DBGrid_User->currentIndex().row(), "Name", "Dora");
    ASSERT_TRUE(form.Post());
    EXPECT_EQ(users().last(), "Dora:1"); // the table's default class
}

TEST_P(UserAdminTest, EditingTheClassKeepsThePassword)
{
    TForm_User form(nullptr, data);
    // Bob's row is made current before editing, so moving to Ann's row afterwards counts as
    // leaving it.
    form.DBGrid_User->setCurrentIndex(form.GridModel_User->index(rowOf(form, "Bob"), 0));
    type(form, rowOf(form, "Bob"), "UserClass", 2);
    form.DBGrid_User->setCurrentIndex(form.GridModel_User->index(rowOf(form, "Ann"), 0));
    EXPECT_EQ(users(), QStringList({ "Ann:4", "Bob:2" })); // leaving the row stored it
    type(form, rowOf(form, "Ann"), "UserClass", 8);
    form.accept(); // so does closing
    EXPECT_EQ(users(), QStringList({ "Ann:8", "Bob:2" }));
    // Class 2 gives user level 20 and class 8 gives 80, and both passwords still work.
    EXPECT_EQ(CheckProgramAccount(data, "bob", "bob-pw").userLevel, 20);
    EXPECT_EQ(CheckProgramAccount(data, "ann", "ann-pw").userLevel, 80);
}

TEST_P(UserAdminTest, AnAccountChangedAtAnotherWorkstationIsNotOverwritten)
{
    TForm_User form(nullptr, data);
    // Meanwhile another workstation makes Bob a manager and gives Ann a remark.
    ws.exec("update [ProjectUser] set [UserClass]=2 where [Name]='Bob'", {});
    ws.exec("update [ProjectUser] set [备注]='值长' where [Name]='Ann'", {});
    type(form, rowOf(form, "Bob"), "UserClass", 4);
    type(form, rowOf(form, "Ann"), "UserClass", 2);
    ws.notes->clear();
    // Bob's class changed underneath, so the save fails with one message giving the row's stored
    // values.
    EXPECT_FALSE(form.Post());
    ASSERT_EQ(ws.notes->entries.size(), 1u) << ws.notes->texts().join("|").toStdString();
    EXPECT_EQ(ws.notes->entries.at(0).text,
        "用户信息保存失败：用户名为“Bob”的一行已被其他工作站修改，本工作站对它的修改未保存。"
        "该行现为：用户名 “Bob”，系统账户 “HOST\\bob”，用户等级 “2”，备注 （空）。"
        "请核对后重新修改。");
    // Ann's class went in beside the other workstation's remark; Bob's row shows what is stored.
    EXPECT_EQ(users(), QStringList({ "Ann:2", "Bob:2" }));
    // Ann's class change went in without overwriting the remark set by the other workstation.
    EXPECT_EQ(
        ws.column("select [备注] from [ProjectUser] where [Name]='Ann'"), QStringList("值长"));
    const int column = form.GridModel_User->columnOfField("UserClass");
    // The grid now shows Bob's stored class, 2, instead of the 4 that was typed.
    EXPECT_EQ(form.GridModel_User->index(rowOf(form, "Bob"), column).data().toInt(), 2);
    EXPECT_EQ(CheckProgramAccount(data, "bob", "bob-pw").userLevel, 20);
}

TEST_P(UserAdminTest, RefusedRowsShowAChineseMessageAndStayForCorrection)
{
    struct Case {
        const char *field;
        QVariant value;
        const char *message;
    } cases[] = { { "Name", "ANN", "用户名“ANN”已存在" }, { "UserClass", 3, "用户等级只能是" },
        { "UserClass", "x", "用户等级只能是" }, { "Name", "   ", "用户名不能为空" },
        { "备注", QString(256, u'注'), "“备注”最多255个字符" } };
    for (const Case &c : cases) {
        ws.notes->clear();
        TForm_User form(nullptr, data);
        form.Nav_Insert->trigger();
        const int row = form.DBGrid_User->currentIndex().row();
        // The row is given a valid name first, so only the field under test makes it invalid.
        type(form, row, "Name", "Eve");
        type(form, row, c.field, c.value);
        EXPECT_FALSE(form.Post()) << c.field;
        ASSERT_EQ(ws.notes->entries.size(), 1u)
            << c.field << ws.notes->texts().join("|").toStdString();
        EXPECT_EQ(ws.notes->entries.at(0).icon, MsgIcon::Error);
        EXPECT_TRUE(ws.notes->entries.at(0).text.contains(QString::fromUtf8(c.message)))
            << ws.notes->entries.at(0).text.toStdString();
        // accept tries to store the refused row, fails, and the window stays open.
        form.accept();
        EXPECT_EQ(form.result(), QDialog::Rejected) << "a refused row keeps the window open";
        EXPECT_EQ(users(), QStringList({ "Ann:4", "Bob:1" }));

        // Correcting every field lets the same row be stored.
        type(form, row, "Name", "Eve");
        type(form, row, "UserClass", 8);
        type(form, row, "备注", QString());
        EXPECT_TRUE(form.Post()) << c.field;
        // Eve is removed so the next case starts from the two accounts again.
        ws.exec("delete from [ProjectUser] where [Name]='Eve'", {});
    }

    // Cancelling a refused row says nothing more.
    TForm_User form(nullptr, data);
    form.Nav_Insert->trigger();
    type(form, form.DBGrid_User->currentIndex().row(), "UserClass", 3);
    ws.notes->clear();
    // Cancelling drops the refused row, so the following accept has nothing to store and shows
    // nothing.
    form.Nav_Cancel->trigger();
    form.accept();
    EXPECT_TRUE(ws.notes->entries.empty()) << ws.notes->texts().join("|").toStdString();
}

TEST_P(UserAdminTest, DeleteAsksFirst)
{
    TForm_User form(nullptr, data);
    form.DBGrid_User->setCurrentIndex(form.GridModel_User->index(rowOf(form, "Bob"), 0));
    // The recorder replies to the confirmation with the queued answer: Cancel keeps the row, Ok
    // deletes it.
    ws.notes->answers = { MsgAnswer::Cancel };
    form.Nav_Delete->trigger();
    EXPECT_EQ(ws.notes->texts(), QStringList("删除记录吗？"));
    EXPECT_EQ(users(), QStringList({ "Ann:4", "Bob:1" }));
    ws.notes->answers = { MsgAnswer::Ok };
    form.Nav_Delete->trigger();
    EXPECT_EQ(users(), QStringList("Ann:4"));
    EXPECT_EQ(form.GridModel_User->rowCount(), 1);
}

TEST_P(UserAdminTest, PasswordChangeDialog)
{
    TForm_ChangePassWord form(nullptr, data);
    EXPECT_EQ(form.windowTitle(), "更改口令");
    // Clears all four fields, types the values, clears earlier messages, presses Enter, and
    // returns the messages that press produced.
    auto fill
        = [&](const QString &name, const QString &old, const QString &pw, const QString &again) {
              for (QLineEdit *e : { form.Edit_UserName, form.Edit_OldPassWord,
                       form.Edit_NewPassWord, form.Edit_ReNewPassWord })
                  e->clear();
              form.Edit_UserName->insert(name);
              form.Edit_OldPassWord->insert(old);
              form.Edit_NewPassWord->insert(pw);
              form.Edit_ReNewPassWord->insert(again);
              ws.notes->clear();
              form.Button_Enter->click();
              return ws.notes->texts();
          };
    EXPECT_EQ(fill("bob", "bob-pw", "abc", "abd"), QStringList("新口令验证错误！"));
    EXPECT_EQ(fill("bob", "wrong", "abc", "abc"), QStringList("用户名或旧口令错误！"));
    EXPECT_EQ(fill("nobody", "", "abc", "abc"), QStringList("用户名或旧口令错误！"));
    // None of the failed attempts changed Bob's password, and the dialog has not accepted.
    EXPECT_TRUE(ws.passwordIs("Bob", "bob-pw"));
    EXPECT_NE(form.result(), QDialog::Accepted);

    // "BOB" finds Bob. The new password and its repeat differ only in case, yet they are taken as
    // matching.
    EXPECT_EQ(fill("BOB", "bob-pw", "NewPass123", "newpass123"), QStringList("口令修改成功！"));
    EXPECT_EQ(ws.notes->entries.at(0).icon, MsgIcon::Information);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(ws.passwordIs("Bob", "newpass123")); // typed in lower case
    // After the change, the mixed-case password typed first is not accepted.
    EXPECT_FALSE(CheckProgramAccount(data, "bob", "NewPass123").accepted);
}
