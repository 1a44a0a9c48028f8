/*
 * Tests group administration on every configured database engine. The code under test includes the
 * checks that give a database or table a status word (TestDatabase, TestTable), the braced
 * user-name helpers, DeleteGroup and GetGroupInfo. It also includes the group editor
 * TForm_AddGroup, the permitted-users picker, the group list, the delete confirmation and the main
 * window's group menus. Tests click buttons and read labels, list items and the messages that
 * `notes` records. `notes->answers` supplies replies to questions, and `showDialog` hooks fill and
 * close modal dialogs in place of running them. Another workstation is simulated by writing
 * through a separate connection between the steps of a save.
 */
#include "../../../analysis/statistics/StatisticsFixture.h"
#include "support/Screens.h"

#include "common/db/Dialect.h"
#include "common/ini/Config.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/groups/GroupAdmin.h"
#include "core/ui/groups/DataGroupEditor.h"
#include "core/ui/groups/DataGroupsWindow.h"
#include "core/ui/groups/DeleteGroupDialog.h"
#include "core/ui/groups/PermittedUsersDialog.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/widgets/GridRoutines.h"
#include "support/FileModes.h"
#include "support/StrayJournals.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <cmath>
#include <grp.h>
#include <unistd.h>

using namespace zendrik;

namespace
{

// QLineEdit::setText does not emit textEdited, so the signal is emitted by hand and handlers that
// react only to user edits run as they would for typing.
void type(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

// Every screenshot from this file gets the "b1-" prefix.
void screen(QWidget *w, const QString &name)
{
    zendrik::testing::SaveScreen(w, "b1-" + name);
}

} // namespace

// A configuration database with the group G1 ("一组", created by "owner") and the program
// accounts "owner" and "tester"; the session's user is "tester".
class GroupAdminTest : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    // Without a Where clause the update reaches every row of SetZendrikBase, which at this point
    // holds only G1. owner gets UserClass 2 and tester gets 1. notes is cleared so each test sees
    // only its own messages.
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped())
            return;
        makeGroup("G1", "一组");
        configExec("Update [SetZendrikBase] Set [创建者]='{owner}',[权限]='{owner}'");
        configExec("Insert Into [ProjectUser] ([Name],[UserClass]) Values ('owner',2)");
        configExec("Insert Into [ProjectUser] ([Name],[UserClass]) Values ('tester',1)");
        session.setUserName("tester");
        session.setRights(40);
        notes->clear();
    }
    // A failed ASSERT here returns only from this helper, not from the calling test, which then
    // goes on.
    void configExec(const QString &sql)
    {
        QString error;
        ASSERT_TRUE(ExecuteSQL(data->ADOConnection_Config(), sql, {}, &error))
            << error.toStdString();
    }
    // Group ids in ascending order, so tests can compare against fixed lists such as { "G1", "G2"
    // }.
    QStringList groups()
    {
        QStringList ids;
        QSqlQuery q = data->NewQuery();
        ExecQuery(q, "Select [数据组] From [SetZendrikBase] Order By [数据组]");
        while (q.next())
            ids << q.value(0).toString();
        return ids;
    }
    // Any status other than missing counts as existing, including one that holds rows.
    bool tableExists(const QString &database, const QString &table)
    {
        return TestTable(*data, database, table) != kStateMissing;
    }
    // A new group typed into the editor as a user would.
    std::unique_ptr<TForm_AddGroup> typedGroup(
        const QString &id, const QString &hint, const QString &main, const QString &assist)
    {
        // A fresh editor with an empty group id for the session user "tester". Line edits go
        // through type(), while the database combo boxes take setEditText directly.
        auto editor = std::make_unique<TForm_AddGroup>(nullptr, *data, "", "tester", true, false);
        type(editor->DBEdit_Group, id);
        type(editor->DBEdit_Hint, hint);
        editor->DBComboBox_MainBase->setEditText(main);
        editor->DBComboBox_AssistBase->setEditText(assist);
        return editor;
    }
    // One status word per main table, in list order; a fully built group has ten of them.
    QStringList mainStates(TForm_AddGroup &e)
    {
        QStringList words;
        for (int i = 0; i < e.ListBox_MainState->count(); ++i)
            words << e.ListBox_MainState->item(i)->text();
        return words;
    }
};

// Instantiates each TEST_P once per engine that AllEngines() yields, with the engine name in the
// test name.
INSTANTIATE_TEST_SUITE_P(
    Engines, GroupAdminTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

// A path with a trailing slash is accepted. Only engines whose dialect keeps databases as files in
// the folder care where the folder points. An empty name, or one containing ']', '/' or a quote,
// is unusable. An empty table is ok, a table with rows has data, and a table in an unknown
// database reads as missing.
TEST_P(GroupAdminTest, DatabaseAndTableWords)
{
    EXPECT_EQ(TestDatabase(*data, dir.path(), "G1Main"), kStateOk);
    EXPECT_EQ(TestDatabase(*data, dir.path() + "/", "G9Main"), kStateMissing);
    // Online, but its file is not where the data folder says, where databases are files.
    EXPECT_EQ(TestDatabase(*data, dir.path() + "/elsewhere", "G1Main"),
        zendrik::DialectForEngine(engine())->keepsDatabasesInFolder() ? kStateUnusable : kStateOk);
    for (const char *bad : { "", "a]b", "x/y", "it's" })
        EXPECT_EQ(TestDatabase(*data, dir.path(), bad), kStateUnusable) << bad;

    EXPECT_EQ(TestTable(*data, "G1Main", "G1_Target"), kStateOk);
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ShiftList] ([班组],[班次],[开始时间],[结束时间]) "
        "Values ('甲','白','2024-01-01 08:00:00','2024-01-01 16:00:00')");
    EXPECT_EQ(TestTable(*data, "G1Main", "G1_ShiftList"), kStateHasData);
    EXPECT_EQ(TestTable(*data, "G1Main", "G2_Target"), kStateMissing);
    EXPECT_EQ(TestTable(*data, "NoSuchBase", "G1_Target"), kStateMissing);
}

// Matching ignores letter case ({Tester} holds tester) and compares whole braced entries: {owner2}
// does not hold owner, and "a}{b" cannot match across two entries.
TEST_P(GroupAdminTest, BracedNames)
{
    EXPECT_TRUE(HasBracedName("{owner}{Tester}", "tester"));
    EXPECT_FALSE(HasBracedName("{owner2}{ab}", "owner"));
    EXPECT_FALSE(HasBracedName("{a}{b}", "a}{b"));
    EXPECT_EQ(UnbracedName("{owner}"), "owner");
}

// Test fills owner and permitted users with the session user. Posting is refused until the
// databases and tables exist and test ok. Each create button reports one message, and the post
// saves the group and leaves the editor in Browse.
TEST_P(GroupAdminTest, NewGroupFromNothingToSaved)
{
    auto editor = typedGroup("G2", "二组", "G2Main", "G2Assist");
    EXPECT_EQ(editor->windowTitle(), "创建数据组");
    EXPECT_EQ(editor->Button_Post->text(), "完成数据组创建");
    EXPECT_FALSE(editor->Button_CreateMainBase->isEnabled());

    editor->Button_Test->click();
    EXPECT_EQ(editor->Label_Group->text(), kStateOk);
    EXPECT_EQ(editor->Label_MainBase->text(), kStateMissing);
    EXPECT_EQ(editor->Button_CreateMainBase->text(), "创建数据库");
    EXPECT_TRUE(editor->Button_CreateMainBase->isEnabled());
    EXPECT_EQ(editor->DBEdit_Owner->text(), "{tester}");
    EXPECT_EQ(editor->DBEdit_Droit->text(), "{tester}");

    // Nothing is saved before everything tests right.
    editor->Button_Post->click();
    EXPECT_EQ(notes->texts().last(), "请先建立数据库、数据表并测试正确！");
    EXPECT_EQ(groups(), QStringList({ "G1" }));

    editor->Button_CreateMainBase->click();
    editor->Button_CreateAssietBase->click();
    EXPECT_EQ(editor->Label_MainBase->text(), kStateOk);
    EXPECT_EQ(editor->Label_AssietBase->text(), kStateOk);
    // The ten main tables are listed separately; Label_Table4 carries the status of the assist
    // database's table.
    EXPECT_EQ(mainStates(*editor), QStringList(10, kStateMissing));
    EXPECT_EQ(editor->Label_Table4->text(), kStateMissing);
    ASSERT_TRUE(editor->Button_CreateMainTable->isEnabled());
    editor->Button_CreateMainTable->click();
    EXPECT_EQ(mainStates(*editor), QStringList(10, kStateOk));
    EXPECT_EQ(editor->Label_Table4->text(), kStateOk);
    EXPECT_FALSE(editor->Button_CreateMainTable->isEnabled());
    screen(editor.get(), "editor");
    // Each action said in one message what it made, in the program's words.
    const QStringList said = notes->texts().mid(1);
    ASSERT_EQ(said.size(), 3) << said.join('|').toStdString();
    EXPECT_EQ(said[0], "已创建：数据库G2Main");
    EXPECT_EQ(said[1], "已创建：数据库G2Assist");
    EXPECT_TRUE(said[2].startsWith("已创建：G2_Assist、G2_ShiftList")) << said[2].toStdString();
    EXPECT_EQ(notes->entries.back().icon, MsgIcon::Information);

    notes->clear();
    editor->Button_Post->click();
    EXPECT_EQ(notes->texts(), QStringList({ "已保存！" }));
    EXPECT_EQ(groups(), QStringList({ "G1", "G2" }));
    EXPECT_EQ(GetGroupInfo(*data, "G2", GroupColumnCreator), "{tester}");
    EXPECT_EQ(GetGroupInfo(*data, "G2", GroupColumnAssistDatabase), "G2Assist");
    // Saved: closing now asks nothing.
    EXPECT_EQ(editor->editState(), TForm_AddGroup::Browse);
    EXPECT_TRUE(editor->close());
    EXPECT_EQ(notes->texts(), QStringList({ "已保存！" }));
}

namespace
{

// The contrast ratio of two colours as WCAG defines it (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each sRGB channel is linearised and the three are weighted 0.2126,
    // 0.7152 and 0.0722.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            // Values up to 0.04045 are scaled linearly; above that the gamma curve applies, e.g.
            // 0.5 gives ((0.555)/1.055)^2.4 ≈ 0.214.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
            + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // Lighter plus 0.05 over darker plus 0.05: white on black gives 1.05 / 0.05 = 21, and equal
    // colours give 1.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

// With one row in G1_ShiftList, the statuses include both has-data and ok. Each table line and its
// status line must share a row position and height and lie within the viewport. Every status
// colour and status label must reach the 4.5:1 contrast that WCAG sets for normal text.
TEST_P(GroupAdminTest, TestedTablesAndTheirStatusesStandInLinesAndReadWell)
{
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ShiftList] ([班组],[班次],[开始时间],[结束时间]) "
        "Values ('甲','白','2024-01-01 08:00:00','2024-01-01 16:00:00')");
    TForm_AddGroup editor(nullptr, *data, "G1", "owner", true, false);
    editor.show();
    editor.Button_Test->click();
    QApplication::processEvents();
    QStringList words = mainStates(editor);
    ASSERT_EQ(words.size(), 10);
    EXPECT_TRUE(words.contains(kStateHasData) && words.contains(kStateOk))
        << words.join(' ').toStdString();
    QListWidget *tables = editor.ListBox_MainTable;
    QListWidget *states = editor.ListBox_MainState;
    ASSERT_EQ(tables->count(), 10);
    for (int i = 0; i < 10; ++i) {
        // Where each line stands in the editor, and that it is in sight.
        const QRect table = tables->visualItemRect(tables->item(i));
        const QRect state = states->visualItemRect(states->item(i));
        EXPECT_EQ(tables->viewport()->mapTo(&editor, table.topLeft()).y(),
            states->viewport()->mapTo(&editor, state.topLeft()).y())
            << tables->item(i)->text().toStdString();
        EXPECT_EQ(table.height(), state.height()) << i;
        EXPECT_LE(table.bottom(), tables->viewport()->height()) << i;
        EXPECT_LE(state.bottom(), states->viewport()->height()) << i;
        const QColor text = states->item(i)->foreground().color();
        EXPECT_GE(contrast(text, states->palette().color(QPalette::Base)), 4.5)
            << states->item(i)->text().toStdString() << " in " << text.name().toStdString();
    }
    for (QLabel *label : { editor.Label_Group, editor.Label_Hint, editor.Label_MainBase,
             editor.Label_AssietBase, editor.Label_Table4 }) {
        const QColor text = label->palette().color(label->foregroundRole());
        EXPECT_GE(contrast(text, label->palette().color(label->backgroundRole())), 4.5)
            << label->objectName().toStdString() << " " << label->text().toStdString() << " in "
            << text.name().toStdString();
    }
}

// Under a umask that lets everyone read, the files that making a group's databases leaves in
// the data folder are the owner's alone, or the shared group's where one is configured.
TEST_P(GroupAdminTest, NewDatabasesAreTheOwnersOrTheSharedGroupsAlone)
{
    using namespace zendrik::testing;
    // Only SQLite writes the database files into the test folder itself.
    if (engine() != kSQLite)
        GTEST_SKIP() << "the server keeps its own files";
    // Under umask 022 a plain file is created 0644, so the expected 600 or 660 modes must come
    // from the code under test.
    const ScopedUmask everyoneReads(022);
    // The effective group's name is a group the process surely belongs to, so it can be configured
    // as the shared group.
    const QString own = QString::fromLocal8Bit(getgrgid(getegid())->gr_name);
    // The first round has no shared group and the second sets one; distinct group numbers keep the
    // two rounds' files apart.
    for (const bool shared : { false, true }) {
        if (shared) {
            ASSERT_TRUE(programconfig::setSharedGroup(own));
        }
        const QString n = shared ? "3" : "2";
        auto editor = typedGroup("G" + n, "组" + n, "G" + n + "Main", "G" + n + "Assist");
        editor->Button_Test->click();
        editor->Button_CreateMainBase->click();
        editor->Button_CreateAssietBase->click();
        editor->Button_CreateMainTable->click();
        ASSERT_EQ(mainStates(*editor), QStringList(10, kStateOk)) << n.toStdString();
        // A connection to the group's database is open: its journal files are there too.
        DbConnection group(connectionTo("G" + n + "Main"));
        ASSERT_EQ(QueryRecordCount(group, "Select * From [G" + n + "_ShiftList]"), 0);
        QStringList made;
        // FileModes gives entries of the form "name mode"; only files that start with this round's
        // group name are kept.
        for (const QString &file : FileModes(dir.path()))
            if (file.startsWith("G" + n))
                made << file;
        EXPECT_TRUE(made.contains("G" + n + "Main.sqlite-wal " + (shared ? "660" : "600")))
            << made.join(' ').toStdString();
        for (const QString &file : made)
            EXPECT_TRUE(file.endsWith(shared ? " 660" : " 600")) << file.toStdString();
        // Config.ini itself follows the same rule: 0600 without a shared group, 0660 with one.
        EXPECT_EQ(FileMode(dir.path() + "/Config.ini"), shared ? 0660u : 0600u);
        // Nothing made before the group was configured is readable by others either.
        for (const QString &file : FileModes(dir.path()))
            EXPECT_TRUE(file.endsWith(" 600") || file.endsWith(" 660")) << file.toStdString();
    }
}

// Journals left in the data folder without their database (its file deleted by hand) are set
// aside when the group's databases are made from the group administration, and said: nothing of
// them is lost, and the new databases do not take them for their own.
TEST_P(GroupAdminTest, StrayJournalsAreSetAsideWhenAGroupsDatabasesAreMade)
{
    // Only where databases are files in the data folder can journals be left there by hand.
    if (!zendrik::DialectForEngine(engine())->keepsDatabasesInFolder())
        GTEST_SKIP() << "the server keeps its databases' files itself";
    const QStringList strays { "G2Main.sqlite-wal", "G2Main.sqlite-journal",
        "G2Assist.sqlite-shm" };
    zendrik::testing::LeaveStrayJournals(dir.path(), strays);
    auto editor = typedGroup("G2", "二组", "G2Main", "G2Assist");
    editor->Button_Test->click();
    // Clearing after Test leaves only the messages from creating the two databases.
    notes->clear();
    editor->Button_CreateMainBase->click();
    editor->Button_CreateAssietBase->click();
    EXPECT_EQ(editor->Label_MainBase->text(), kStateOk);
    EXPECT_EQ(editor->Label_AssietBase->text(), kStateOk);

    const QString said = notes->texts().join('\n');
    EXPECT_TRUE(said.contains("已创建：数据库G2Main")) << said.toStdString();
    zendrik::testing::ExpectStrayJournalsSetAside(dir.path(), strays, said);
}

// Each case types an id and a description, tests, posts and checks the first message. A Chinese id
// breaks the letters-and-digits rule. The description "G1" equals an existing id, and "g1" clashes
// with G1 ignoring case. An empty description only stops the post with the build-first message.
TEST_P(GroupAdminTest, TakenOrBadNamesAreRefused)
{
    const QString taken
        = "已被其他数据组使用（可能刚在其他工作站上创建），没有保存，请改用其他名称！";
    const QString build = "请先建立数据库、数据表并测试正确！";
    struct Case {
        const char *id, *hint, *groupWord, *hintWord;
        QString says;
    } cases[] = {
        { "一组", "新组", "不可用", "ok", "数据组：只能使用数字及大、小写字母！" },
        // A description equal to a group id, an id taken in another letter case: the name
        // is said.
        { "G2", "G1", "ok", "不可用", "描述“G1”" + taken },
        { "g1", "新组", "不可用", "ok", "数据组“g1”" + taken },
        { "G2", "", "ok", "不可用", build },
    };
    for (const Case &c : cases) {
        auto editor = typedGroup(c.id, c.hint, "G1Main", "G1Assist");
        editor->Button_Test->click();
        EXPECT_EQ(editor->Label_Group->text(), c.groupWord) << c.id;
        EXPECT_EQ(editor->Label_Hint->text(), c.hintWord) << c.hint;
        notes->clear();
        editor->Button_Post->click();
        EXPECT_EQ(notes->texts().value(0), c.says);
        // An Ok answer is queued for the question close() may ask about the unsaved editor.
        notes->answers = { MsgAnswer::Ok };
        editor->close();
    }
    // A new id equal to a description of another group.
    auto editor = typedGroup("Desc", "新组", "G1Main", "G1Assist");
    configExec("Update [SetZendrikBase] Set [描述]='Desc'");
    editor->Button_Test->click();
    EXPECT_EQ(editor->Label_Group->text(), kStateUnusable);
    EXPECT_EQ(groups(), QStringList({ "G1" }));
}

// DeleteGroup with false leaves the group's tables, one of them with a row. Remaking G1 over them
// shows has-data. Cancel on the question saves nothing, and Ok saves.
TEST_P(GroupAdminTest, LeftOverTablesWithRowsAskBeforeTheyAreUsed)
{
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ShiftList] ([班组],[班次],[开始时间],[结束时间]) "
        "Values ('甲','白','2024-01-01 08:00:00','2024-01-01 16:00:00')");
    ASSERT_TRUE(DeleteGroup(*data, "G1", false));
    ASSERT_TRUE(tableExists("G1Main", "G1_ShiftList"));

    auto editor = typedGroup("G1", "一组", "G1Main", "G1Assist");
    editor->Button_Test->click();
    EXPECT_EQ(mainStates(*editor).value(0), kStateHasData);
    notes->answers = { MsgAnswer::Cancel };
    editor->Button_Post->click();
    EXPECT_TRUE(notes->texts().last().startsWith("部分或全部数据表有数据"));
    EXPECT_TRUE(groups().isEmpty());

    notes->answers = { MsgAnswer::Ok };
    editor->Button_Post->click();
    EXPECT_EQ(groups(), QStringList({ "G1" }));
    EXPECT_EQ(notes->texts().last(), "已保存！");
}

// The picker lists owner then tester and ticks those in the braced string. The editor's own user,
// owner, stays first in the result even though the hook unticks it.
TEST_P(GroupAdminTest, PermittedUsersKeepTheEditorsUserInFront)
{
    TForm_UserDroit picker(nullptr, *data, "{tester}");
    ASSERT_EQ(picker.CheckListBox_User->count(), 2);
    EXPECT_EQ(picker.CheckListBox_User->item(0)->checkState(), Qt::Unchecked); // owner
    EXPECT_EQ(picker.CheckListBox_User->item(1)->checkState(), Qt::Checked); // tester
    screen(&picker, "userdroit");

    TForm_AddGroup editor(nullptr, *data, "G1", "owner", true, false);
    // The hook replaces showing the picker modally: it ticks, presses Ok and returns the picker's
    // result code.
    editor.showDialog = [](QDialog &d) {
        auto &p = dynamic_cast<TForm_UserDroit &>(d);
        p.CheckListBox_User->item(0)->setCheckState(Qt::Unchecked);
        p.CheckListBox_User->item(1)->setCheckState(Qt::Checked);
        p.Button_Ok->click();
        return p.result();
    };
    editor.Button_EditUser->click();
    EXPECT_EQ(editor.DBEdit_Droit->text(), "{owner}{tester}");
    EXPECT_EQ(editor.editState(), TForm_AddGroup::Edit);

    // Closing with the change pending asks; Cancel keeps the window and the change.
    editor.show();
    // Cancel to the unsaved-changes question must keep the editor open with its edit, which the
    // following post then saves.
    notes->answers = { MsgAnswer::Cancel };
    editor.Button_Close->click();
    EXPECT_TRUE(editor.isVisible());
    editor.Button_Post->click();
    EXPECT_EQ(GetGroupInfo(*data, "G1", GroupColumnPermitted), "{owner}{tester}");
}

// The stored '{}{owner}' has an empty entry and the editor has no user of its own. Ticking tester
// must give exactly "{owner}{tester}", with the empty entry dropped.
TEST_P(GroupAdminTest, PermittedUsersOfAGroupWithoutCreatorHoldOnlyRealNames)
{
    // As the demo group is made: no creator; an earlier save left an empty entry.
    configExec("Update [SetZendrikBase] Set [创建者]=Null,[权限]='{}{owner}'");
    TForm_AddGroup editor(nullptr, *data, "G1", UnbracedName(QString()), true, false);
    editor.showDialog = [](QDialog &d) {
        auto &p = dynamic_cast<TForm_UserDroit &>(d);
        p.CheckListBox_User->item(1)->setCheckState(Qt::Checked);
        p.Button_Ok->click();
        return p.result();
    };
    editor.Button_EditUser->click();
    EXPECT_EQ(editor.DBEdit_Droit->text(), "{owner}{tester}");
    editor.Button_Post->click();
    EXPECT_EQ(GetGroupInfo(*data, "G1", GroupColumnPermitted), "{owner}{tester}");
}

// The row is deleted after the editor loaded it. The post must say so, write nothing and keep the
// editor in Edit.
TEST_P(GroupAdminTest, EditOfAGroupDeletedMeanwhileIsNotReportedSaved)
{
    TForm_AddGroup editor(nullptr, *data, "G1", "owner", true, false);
    type(editor.DBEdit_Remark, "新备注");
    ASSERT_TRUE(DeleteGroup(*data, "G1", false));
    editor.Button_Post->click();
    EXPECT_FALSE(notes->texts().contains("已保存！"));
    EXPECT_EQ(notes->texts().last(), "数据组G1已被删除，编辑未保存！");
    EXPECT_TRUE(groups().isEmpty());
    EXPECT_EQ(editor.editState(), TForm_AddGroup::Edit);
    notes->answers = { MsgAnswer::Ok };
}

// An edit is merged with a concurrent change to another column, and the editor then shows the
// merged row. A concurrent change to the same column keeps the other workstation's value and
// reloads the editor into Browse.
TEST_P(GroupAdminTest, AGroupEditedAtAnotherWorkstationIsNotOverwritten)
{
    TForm_AddGroup editor(nullptr, *data, "G1", "owner", true, false);
    // Another workstation changes the remark: an edit of the description merges with it.
    configExec("Update [SetZendrikBase] Set [备注]='别处'");
    type(editor.DBEdit_Hint, "一组改");
    editor.Button_Post->click();
    EXPECT_EQ(notes->texts().last(), "已保存！");
    EXPECT_EQ(GetGroupInfo(*data, "G1", GroupColumnDescription), "一组改");
    EXPECT_EQ(GetGroupInfo(*data, "G1", GroupColumnRemark), "别处");
    EXPECT_EQ(editor.DBEdit_Remark->text(), "别处");

    // Then it changes the description too: this editor's stale one is not written.
    configExec("Update [SetZendrikBase] Set [描述]='甲组'");
    type(editor.DBEdit_Hint, "乙组");
    editor.Button_Post->click();
    EXPECT_TRUE(notes->texts().last().startsWith(
        "数据组为“G1”的一行已被其他工作站修改，本工作站对它的修改未保存。该行现为：数据组 "
        "“G1”，描述 “甲组”，"))
        << notes->texts().last().toStdString();
    EXPECT_EQ(GetGroupInfo(*data, "G1", GroupColumnDescription), "甲组");
    EXPECT_EQ(editor.DBEdit_Hint->text(), "甲组");
    EXPECT_EQ(editor.editState(), TForm_AddGroup::Browse);
}

// At rights 20 the manage button is off. The editor opened for G1, whose creator is owner and not
// the session user, must be read-only in its description and main database.
TEST_P(GroupAdminTest, ListOpensOthersGroupsReadOnlyBelowManagerRights)
{
    session.setRights(20);
    TForm_SetDataBase list(nullptr, *data);
    EXPECT_FALSE(list.Button_Manage->isEnabled());
    ASSERT_EQ(list.currentGroup(), "G1");
    screen(&list, "setdatabase");
    bool readOnly = false;
    list.showDialog = [&](QDialog &d) {
        auto &e = dynamic_cast<TForm_AddGroup &>(d);
        EXPECT_EQ(e.windowTitle(), "编辑数据组");
        EXPECT_EQ(e.DBEdit_Hint->text(), "一组");
        readOnly = e.DBEdit_Hint->isReadOnly() && !e.DBComboBox_MainBase->isEnabled();
        return 2;
    };
    list.Button_Edit->click();
    EXPECT_TRUE(readOnly);
}

// The two flags are drawn by the grid's FieldFormatDelegate: 1 shows a check mark and 0 shows
// nothing. initStyleOption is called directly to read the text the delegate would draw.
TEST_P(GroupAdminTest, InUseAndPublicShowAsCheckMarks)
{
    configExec("Update [SetZendrikBase] Set [应用]=1,[公用]=0");
    TForm_SetDataBase list(nullptr, *data);
    auto *formats = qobject_cast<FieldFormatDelegate *>(list.DBGrid_SetBase->itemDelegate());
    ASSERT_TRUE(formats);
    const QAbstractItemModel *model = list.DBGrid_SetBase->model();
    ASSERT_GT(model->rowCount(), 0);
    for (const auto &[field, shown] : { std::pair { "应用", "√" }, std::pair { "公用", "" } }) {
        const int column = list.GridModel_SetBase->columnOfField(field);
        ASSERT_GE(column, 0) << field;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStyleOptionViewItem option;
            formats->initStyleOption(&option, model->index(r, column));
            EXPECT_EQ(option.text, QString(shown)) << field;
        }
    }
}

// At rights 20 only the creator may delete. For G1 no confirmation dialog appears at all. For G2
// the typed name must match exactly, so "g2" fails. Ticking the drop box asks a question, which is
// answered Ok here. Only G2's tables must go, while G1's tables stay.
TEST_P(GroupAdminTest, DeletionAsksAndLosesNothingElse)
{
    makeGroup("G2", "二组");
    configExec("Update [SetZendrikBase] Set [创建者]='{tester}' Where [数据组]='G2'");
    session.setRights(20);
    TForm_SetDataBase list(nullptr, *data);
    QString typed;
    bool dropTables = false;
    int dialogs = 0;
    list.showDialog = [&](QDialog &d) {
        ++dialogs;
        auto &c = dynamic_cast<TForm_DelGroup &>(d);
        c.Edit_DelGroup->setText(typed);
        if (dropTables) {
            notes->answers = { MsgAnswer::Ok };
            c.CheckBox_DelTable->click();
        }
        if (dialogs == 1)
            screen(&c, "delgroup");
        return 1;
    };

    // Not the creator, rights below 40.
    list.Requery("G1");
    list.Button_Delete->click();
    EXPECT_EQ(notes->texts().last(), "无权限!");
    EXPECT_EQ(dialogs, 0);

    list.Requery("G2");
    typed = "g2";
    list.Button_Delete->click();
    EXPECT_EQ(notes->texts().last(), "数据组名称输入错误！删除失败。");
    EXPECT_EQ(groups(), QStringList({ "G1", "G2" }));

    typed = "G2";
    dropTables = true;
    list.Button_Delete->click();
    EXPECT_EQ(groups(), QStringList({ "G1" }));
    EXPECT_FALSE(tableExists("G2Main", "G2_Target"));
    EXPECT_FALSE(tableExists("G2Assist", "G2_Assist"));
    EXPECT_TRUE(tableExists("G1Main", "G1_Target"));
    EXPECT_TRUE(tableExists("G1Assist", "G1_Assist"));
}

// A creator stored as "{TESTER}" is the account "tester": below manager-wide rights his own
// group still opens for editing and he may delete it, as his rights value already says.
TEST_P(GroupAdminTest, TheCreatorIsTheAccountWhateverTheCaseOfItsLetters)
{
    // The creator is stored in capitals while the session user is lowercase.
    makeGroup("G2", "二组");
    configExec("Update [SetZendrikBase] Set [创建者]='{TESTER}' Where [数据组]='G2'");
    session.setRights(20);
    TForm_SetDataBase list(nullptr, *data);
    list.Requery("G2");
    ASSERT_EQ(list.currentGroup(), "G2");
    bool readOnly = true;
    int confirmations = 0;
    // The same hook serves both dialogs. The editor reports whether it is read-only, and the
    // delete confirmation gets the exact group id typed in and counts its calls.
    list.showDialog = [&](QDialog &d) {
        if (auto *editor = dynamic_cast<TForm_AddGroup *>(&d)) {
            readOnly = editor->DBEdit_Hint->isReadOnly();
            return 2;
        }
        ++confirmations;
        dynamic_cast<TForm_DelGroup &>(d).Edit_DelGroup->setText("G2");
        return 1;
    };
    list.Button_Edit->click();
    EXPECT_FALSE(readOnly);
    list.Button_Delete->click();
    EXPECT_EQ(confirmations, 1);
    EXPECT_FALSE(notes->texts().contains("无权限!")) << notes->texts().join('\n').toStdString();
    EXPECT_EQ(groups(), QStringList({ "G1" }));
}

// The trigger makes every row deletion fail. DeleteGroup must then report the engine's error text,
// keep the row and leave both groups' tables in place.
TEST_P(GroupAdminTest, TablesStayWhenTheRowCannotBeDeleted)
{
    // A trigger that refuses every deletion, in the engine's own language.
    if (engine() == zendrik::testing::kSQLite) {
        configExec("Create Trigger [KeepGroups] Before Delete On [SetZendrikBase] "
                   "Begin Select Raise(Abort, 'locked'); End");
    } else {
        configExec("Create Function [KeepGroups]() Returns trigger Language plpgsql As "
                   "$$ Begin Raise Exception 'locked'; End $$");
        configExec("Create Trigger [KeepGroups] Before Delete On [SetZendrikBase] "
                   "For Each Row Execute Function [KeepGroups]()");
    }
    // With true the tables would be dropped too, yet they must remain because the row itself could
    // not be deleted.
    EXPECT_FALSE(DeleteGroup(*data, "G1", true));
    EXPECT_TRUE(notes->texts().last().contains("locked"));
    EXPECT_EQ(groups(), QStringList({ "G1" }));
    EXPECT_TRUE(tableExists("G1Main", "G1_Target"));
    EXPECT_TRUE(tableExists("G1Assist", "G1_Assist"));
}

TEST_P(GroupAdminTest, UntickedDropKeepsTheTables)
{
    // Cancel on the question the drop box asks must leave the box unticked.
    TForm_DelGroup confirm(nullptr);
    notes->answers = { MsgAnswer::Cancel };
    confirm.CheckBox_DelTable->click();
    EXPECT_FALSE(confirm.CheckBox_DelTable->isChecked());
    EXPECT_TRUE(notes->texts().last().startsWith("确定要删除数据表吗？"));
}

// While the list dialog runs, the hook records the current group and inserts G2 as if it had been
// created there. After the dialog the main window must list G2's description.
TEST_P(GroupAdminTest, MainMenuOpensTheListAndShowsTheNewGroupAfterwards)
{
    configExec("Update [SetZendrikBase] Set [应用]=1,[公用]=1");
    TForm_Main form(*data, { "Zendrik" });
    ASSERT_TRUE(form.FormCreate());
    session.setRights(40);
    form.ApplyUserRights();
    ASSERT_TRUE(form.N_DataBase->isEnabled());
    QStringList listed;
    form.showDialog = [&](QDialog &d) {
        auto *list = dynamic_cast<TForm_SetDataBase *>(&d);
        if (!list)
            return 0;
        listed << list->currentGroup();
        configExec("Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库],[应用],"
                   "[公用]) Values ('G2','二组','G1Main','G1Assist',1,1)");
        return 1;
    };
    form.N_DataBase->trigger();
    EXPECT_EQ(listed, QStringList({ "G1" }));
    EXPECT_GE(form.ComboBox_Group->findText("二组"), 0);
}

// Another workstation deletes the group that is still chosen here: every group window asked
// for through the menus says so, and the group list no longer offers the group.
TEST_P(GroupAdminTest, AGroupDeletedElsewhereIsNamedWhenItsWindowIsAskedFor)
{
    configExec("Update [SetZendrikBase] Set [应用]=1,[公用]=1");
    TForm_Main form(*data, { "Zendrik" });
    ASSERT_TRUE(form.FormCreate());
    // Each menu item opens a window for the chosen group. Every round rebuilds G1 and selects it,
    // then deletes it through another connection before triggering the item.
    for (QAction *item : { form.N_Query, form.N_AlarmRecord, form.N_Target, form.N_StateRecord,
             form.N_RunRecord, form.N_ShowChart, form.N_MyQuery, form.N_Contest }) {
        SCOPED_TRACE(item->text().toStdString());
        configExec("Delete From [SetZendrikBase]");
        configExec("Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库],[应用],"
                   "[公用]) Values ('G1','一组','G1Main','G1Assist',1,1)");
        form.LoadGroupList();
        form.ComboBox_Group->setCurrentIndex(form.ComboBox_Group->findText("一组"));
        form.ComboBox_GroupChange();
        ASSERT_EQ(session.groupId(), "G1");
        {
            DbConnection elsewhere(data->ADOConnection_Config().connectionString());
            ASSERT_TRUE(ExecuteSQL(elsewhere, "Delete From [SetZendrikBase]"));
        }
        notes->clear();
        item->trigger();
        EXPECT_EQ(notes->texts(),
            QStringList({ "数据组“G1”已不存在（可能已在其他工作站上删除），请重新选择数据组！" }));
        EXPECT_TRUE(form.groupWindows().isEmpty());
        EXPECT_EQ(form.ComboBox_Group->findText("一组"), -1);
        // Besides the message, the main window must open no group window, drop the group from its
        // list and clear the session's group.
        EXPECT_EQ(session.groupId(), "");
    }
    // A connection to its database says the same, not that no database is set.
    DbConnection gone(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
    EXPECT_FALSE(gone.open());
    EXPECT_EQ(
        gone.lastError(), "数据组“G1”已不存在（可能已在其他工作站上删除），请重新选择数据组！");
}

namespace
{

// Says what it is told to and, at the first question, lets `meanwhile` run before answering OK.
class QuestionGap : public Notifier
{
public:
    // Records every text. With Ok-only buttons, or once meanwhile has run, it returns the caller's
    // safe answer. Otherwise it runs meanwhile exactly once (std::exchange clears it first) and
    // answers Ok.
    MsgAnswer ask(const QString &text, MsgIcon, MsgButtons buttons, MsgAnswer safe) override
    {
        said << text;
        if (buttons == MsgButtons::Ok || !meanwhile)
            return safe;
        std::exchange(meanwhile, nullptr)();
        return MsgAnswer::Ok;
    }
    QStringList said;
    std::function<void()> meanwhile;
};

} // namespace

// Two workstations make a group of the same name. Whether the other saved before this one's
// test or between its test and its write, the name is said and nothing of this one is written.
TEST_P(GroupAdminTest, AGroupNameTakenElsewhereIsSaidAndNothingIsWritten)
{
    // The other workstation's row reuses G1's databases and is created by owner; id and
    // description are bound parameters.
    const QString other = "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库],"
                          "[应用],[公用],[创建者],[权限]) Values (?,?,'G1Main','G1Assist',1,1,"
                          "'{owner}','{owner}')";
    const auto elsewhere = [&](const QString &id, const QString &hint) {
        DbConnection c(data->ADOConnection_Config().connectionString());
        QString error;
        EXPECT_TRUE(ExecuteSQL(c, other, { id, hint }, &error)) << error.toStdString();
    };
    struct Case {
        const char *what;
        QString id, hint;
        bool beforeTest;
        QString says;
    } cases[] = {
        { "the id, saved before the test", "G2", "别组", true,
            "数据组“G2”已被其他数据组使用（可能刚在其他工作站上创建），没有保存，请改用其他名称"
            "！" },
        { "the id, saved between test and write", "G2", "别组", false,
            "数据组“G2”已被其他数据组使用（可能刚在其他工作站上创建），没有保存，请改用其他名称"
            "！" },
        { "the description, saved between test and write", "G9", "二组", false,
            "描述“二组”已被其他数据组使用（可能刚在其他工作站上创建），没有保存，请改用其他名称"
            "！" },
    };
    // Each case builds a G2 editor whose main tables live in G1Main, and puts one row in
    // G2_ShiftList so the post must ask about existing data. The other workstation saves either
    // before the post or while that question is open. In every case the post must fail, name the
    // clash and leave the other row, with creator owner, untouched.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes groups left by the previous case so each starts with G1 alone.
        configExec("Delete From [SetZendrikBase] Where [数据组]<>'G1'");
        // The group's tables hold rows, so saving asks first: the other workstation saves then.
        auto editor = typedGroup("G2", "二组", "G1Main", "G1Assist");
        editor->Button_Test->click();
        editor->Button_CreateMainTable->click();
        // Emptied first so the table holds exactly one row whatever the earlier rounds left.
        exec("G1", GroupColumnMainDatabase, "Delete From [G2_ShiftList]");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G2_ShiftList] ([班组],[班次],[开始时间],[结束时间]) "
            "Values ('甲','白','2024-01-01 08:00:00','2024-01-01 16:00:00')");
        auto gap = std::make_shared<QuestionGap>();
        // The QuestionGap replaces notes only for the post; notes is restored right after it.
        setNotifier(gap);
        if (c.beforeTest)
            elsewhere(c.id, c.hint);
        else
            gap->meanwhile = [&] { elsewhere(c.id, c.hint); };
        const bool saved = editor->Button_PostClick();
        setNotifier(notes);
        EXPECT_FALSE(saved);
        EXPECT_EQ(gap->said.last(), c.says) << gap->said.join('|').toStdString();
        EXPECT_EQ(GetGroupInfo(*data, c.id, GroupColumnCreator), "{owner}");
        EXPECT_EQ(
            groups(), c.id == "G2" ? QStringList({ "G1", "G2" }) : QStringList({ "G1", "G9" }));
        // Ok answers the question close() may ask about the unsaved editor.
        notes->answers = { MsgAnswer::Ok };
        editor->close();
    }
}
