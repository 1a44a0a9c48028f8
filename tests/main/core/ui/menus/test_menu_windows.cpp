/*
 * Tests the main window's menus built at login, the workstation choice dialog, the external
 * programs editor and the shortcut definitions window. `MenuWindowsTest` points `XDG_CONFIG_HOME`
 * at the temporary folder and makes both groups public and in use. It registers "u1" under the
 * identity of the account running the tests, seeds indicator and shortcut rows, and builds the
 * main window with `showDialog` forwarding to `onDialog`. `ShortcutDefinitionTest` runs that
 * fixture on each engine, adds the indicator group "g", and opens the definitions window after
 * setting group, user and rights. Menu and grid helpers mark entries that are disabled or not
 * editable with "#".
 */
#include "../../../analysis/statistics/StatisticsFixture.h"

#include "common/platform/Platform.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/groups/GroupTables.h"
#include "core/menus/ShortcutDefinitions.h"
#include "core/ui/groups/WorkstationChoiceDialog.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/menus/ExternalProgramsEditor.h"
#include "core/ui/menus/ShortcutDefinitionsWindow.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

using namespace zendrik;

namespace
{

// Two public groups; 一组 has report, competition, over-limit and custom-query indicators and
// three shortcuts (public, the user's own, another's private), 二组 run records. The account
// running the tests is a system administrator.
class MenuWindowsTest : public StatisticsTest
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped())
            return;
        // Where Qt's settings follow `XDG_CONFIG_HOME`, user settings written by the tests land
        // inside the temporary folder instead of the real configuration.
        qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath("config").toUtf8());
        makeGroup("G1", "一组");
        makeGroup("G2", "二组");
        // Every group is set in use and public. "u1" gets the identity of the account running the
        // tests, which is how login later finds "u1" as the session user.
        ASSERT_TRUE(data->ExecuteSQLScript("Update [SetZendrikBase] Set [应用]=1, [公用]=1;"
                                           "Insert Into [ProjectUser] ([Name],[WindowsLogin],"
                                           "[UserClass]) Values ('u1','"
            + platform::windowsIdentity() + "',4)"));
        // Each indicator row's use adds one entry under 一组 in the configured menu. The competition
        // row also gets a scoring method.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[计分方法]) Values "
            "(1,'数据报表',2,'a',null),(2,'指标竞赛',102,'b','1'),(3,'超标台账',202,'c',null),"
            "(4,'定制查询',227,'查一',null)");
        exec("G2", GroupColumnMainDatabase,
            "Insert Into [G2_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values "
            "(1,'运行记录',212,'a')");
        // A is public and created by {x}, B is private to {u1}, and C is private to {x}. The
        // shortcut menu should therefore show A and B but not C.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段],[应用],[公用],[创建者]) Values "
            "('A','g','月',1,1,'{x}'),('B','g','周',1,0,'{u1}'),('C','g','24',1,0,'{x}')");
        form = std::make_unique<TForm_Main>(*data, QStringList { "Zendrik" });
        // While `onDialog` is empty, every dialog the main window would show returns 0 without
        // being shown.
        form->showDialog = [this](QDialog &d) { return onDialog ? onDialog(d) : 0; };
    }
    void TearDown() override
    {
        form.reset();
        StatisticsTest::TearDown();
    }

    static QStringList texts(const QMenu *menu, bool markDisabled = false)
    {
        QStringList out;
        for (const QAction *a : menu->actions())
            out << (a->isSeparator() ? "-"
                                     : a->text() + (markDisabled && !a->isEnabled() ? "#" : ""));
        return out;
    }
    QAction *find(const QMenu *menu, const QString &text)
    {
        // Matching is on the exact text, leading blanks included, so callers pass the indented
        // menu captions unchanged.
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Saved for a look when ZENDRIK_SCREENS names a folder.
    static void shot(QWidget *w, const QString &name)
    {
        // Without the variable no file is written, so ordinary runs leave nothing behind.
        const QString folder = qEnvironmentVariable("ZENDRIK_SCREENS");
        if (folder.isEmpty())
            return;
        // `adjustSize` gives a widget that was never shown its size hint before `grab` renders it.
        w->adjustSize();
        w->grab().save(folder + "/" + name + ".png");
    }

    std::unique_ptr<TForm_Main> form;
    std::function<int(QDialog &)> onDialog;
};

} // namespace

TEST_F(MenuWindowsTest, LoginBuildsTheConfiguredAndShortcutMenus)
{
    // `FormCreate` performs the login, matching the platform identity to "u1".
    ASSERT_TRUE(form->FormCreate());
    EXPECT_EQ(session.userName(), "u1");
    // Entries are built per group from its indicator uses, with the group name only on the first
    // line of each group. `true` marks disabled entries with "#", and none appear.
    EXPECT_EQ(texts(form->PopupMenu_OldFunction, true),
        QStringList({ "-", "一组  数据报表", "      竞赛指标", "      历史计分", "      超标台账",
            "      定制查询", "-", "二组  运行记录" }));
    shot(form->PopupMenu_OldFunction, "configured");
    shot(form->N_ShortCutMenu, "shortcuts");
    EXPECT_EQ(texts(find(form->PopupMenu_OldFunction, "      定制查询")->menu()),
        QStringList({ "查一" }));
    // A and B show with the group name in braces; C, another user's private row, is left out.
    EXPECT_EQ(texts(form->N_ShortCutMenu, true), QStringList({ "{一组}.A", "{一组}.B" }));
    EXPECT_TRUE(form->N_ShortCut->isEnabled());
    EXPECT_TRUE(form->N_SetShortcut->isEnabled());

    // Triggering the run-record entry opens one group window for G2, of class `TForm_RunRecord`.
    find(form->PopupMenu_OldFunction, "二组  运行记录")->trigger();
    ASSERT_EQ(form->groupWindows().size(), 1);
    EXPECT_EQ(form->groupWindows().first()->group(), "G2");
    EXPECT_STREQ(
        form->groupWindows().first()->metaObject()->className(), "zendrik::TForm_RunRecord");
}

TEST_F(MenuWindowsTest, TheWorkstationChoiceHidesGroupsAndShortcutsOnConfirmation)
{
    // A setting is stored for a group name that is not among the groups, so the test can see it
    // dropped when the choice is confirmed.
    userconfig::setUseGroup("旧组", false);
    ASSERT_TRUE(form->FormCreate());
    bool shown = false;
    onDialog = [&](QDialog &d) {
        auto *dialog = qobject_cast<TForm_ClientSet *>(&d);
        // Any other dialog returns 0 at once.
        if (!dialog)
            return 0;
        shown = true;
        QListWidget *groups = dialog->CheckListBox_Group, *menus = dialog->CheckListBox_Menu;
        EXPECT_EQ(groups->count(), 2);
        EXPECT_EQ(groups->item(0)->text(), "一组");
        EXPECT_EQ(groups->item(1)->text(), "二组");
        // Only public shortcuts in use are offered.
        EXPECT_EQ(menus->count(), 1);
        EXPECT_EQ(menus->item(0)->text(), "{一组}.A");
        EXPECT_EQ(menus->item(0)->checkState(), Qt::Checked);

        // Page 1 holds the shortcuts. `Button_UnAll` there unticks only the shortcut list, and the
        // group ticks stay as they were.
        dialog->PageControl_Client->setCurrentIndex(1);
        shot(dialog, "clientset");
        dialog->Button_UnAll->click();
        EXPECT_EQ(menus->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(groups->item(1)->checkState(), Qt::Checked);
        dialog->PageControl_Client->setCurrentIndex(0);
        // 二组 is unticked before OK, so it must vanish from the group list and the configured menu.
        groups->item(1)->setCheckState(Qt::Unchecked);
        dialog->Button_OK->click();
        return dialog->result();
    };
    form->N_SetClient->trigger();
    ASSERT_TRUE(shown);

    // Only 一组 is left. A was unticked and goes, while B, the user's own private shortcut, was
    // never offered and stays.
    EXPECT_EQ(form->ComboBox_Group->count(), 1);
    EXPECT_EQ(texts(form->N_ShortCutMenu), QStringList({ "{一组}.B" }));
    EXPECT_FALSE(texts(form->PopupMenu_OldFunction).contains("二组  运行记录"));
    // Keys of groups no longer listed are dropped.
    EXPECT_TRUE(userconfig::useGroup("旧组"));
    // The unticked group is stored as not used, while the stale key reads back as used because it
    // was removed.
    EXPECT_FALSE(userconfig::useGroup("二组"));
}

TEST_F(MenuWindowsTest, ExternalProgramsListSharedThenOwnEntriesAndFollowTheEditor)
{
    programconfig::setOutPrograms({ { "共享", "/bin/a||-x" } });
    userconfig::setOutPrograms({ { "自用", "/bin/b" } });
    ASSERT_TRUE(form->FormCreate());
    // Shared entries come first, then the user's own, then a separator and the entry that opens
    // the editor.
    EXPECT_EQ(texts(form->N_exe), QStringList({ "共享", "自用", "-", "外部程序配置" }));

    onDialog = [&](QDialog &d) {
        auto *dialog = qobject_cast<TForm_SetProgram *>(&d);
        if (!dialog)
            return 0;
        // At this user's rights the shared page is visible. A later test checks it is hidden for a
        // lower value.
        EXPECT_TRUE(dialog->PageControl_Program->isTabVisible(1));
        QTableWidget *own = dialog->StringGrid_Client;
        EXPECT_EQ(own->item(0, 1)->text(), "/bin/b");
        EXPECT_EQ(own->item(0, 2)->text(), "");
        // The appended row gets a name but no program, so OK is refused with `kProgramRowsError`
        // and the menu stays as it was.
        dialog->Button_Apped->click();
        own->item(1, 0)->setText("新");
        dialog->Button_OKClick();
        return dialog->result();
    };
    form->N_SetProgram->trigger();
    EXPECT_EQ(texts(form->N_exe), QStringList({ "共享", "自用", "-", "外部程序配置" }));
    EXPECT_EQ(notes->texts(), QStringList({ kProgramRowsError }));

    notes->clear();
    // The name typed with blanks is stored trimmed, and `Button_Up` moves it above 自用. The stored
    // entries come back with the "||" ending that both entries now carry.
    onDialog = [&](QDialog &d) {
        auto *dialog = qobject_cast<TForm_SetProgram *>(&d);
        dialog->Button_Apped->click();
        dialog->StringGrid_Client->item(1, 0)->setText(" 新 ");
        dialog->StringGrid_Client->item(1, 1)->setText("/bin/new");
        dialog->Button_Up->click();
        shot(dialog, "setprogram");
        dialog->Button_OKClick();
        return dialog->result();
    };
    form->N_SetProgram->trigger();
    EXPECT_TRUE(notes->texts().isEmpty());
    EXPECT_EQ(texts(form->N_exe), QStringList({ "共享", "新", "自用", "-", "外部程序配置" }));
    EXPECT_EQ(
        userconfig::outPrograms(), IniEntries({ { "新", "/bin/new||" }, { "自用", "/bin/b||" } }));
}

namespace
{

// The shortcut definitions of 一组 opened at a given rights value.
class ShortcutDefinitionTest : public zendrik::testing::OnEachEngine<MenuWindowsTest>
{
protected:
    void SetUp() override
    {
        // The parent fixture's `SetUp` runs first, so the main window and seeded rows exist before
        // the indicator group is added.
        OnEachEngine<MenuWindowsTest>::SetUp();
        if (IsSkipped())
            return;
        // The indicator group the fixture's shortcuts name.
        ASSERT_TRUE(AddIndicatorGroupColumn(*data, "G1", "g"));
    }
    std::unique_ptr<TForm_MenuDY> open(int rights, const QString &user = "u1")
    {
        // Group, user and rights are set before the window is built, because each case opens a
        // fresh window.
        session.setGroup("G1", "一组");
        session.setUserName(user);
        session.setRights(rights);
        return std::make_unique<TForm_MenuDY>(nullptr, *data);
    }
    static QStringList items(TForm_MenuDY &d)
    {
        QStringList out;
        QAbstractItemModel *m = d.DBGrid_MenuDY->model();
        // Column 0 holds the shortcut name. A "#" is added when that cell is not editable, which
        // is how read-only rows show in the expected lists.
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString()
                    + (m->flags(m->index(r, 0)) & Qt::ItemIsEditable ? "" : "#");
        return out;
    }
    void type(TForm_MenuDY &d, int row, const QString &field, const QVariant &value)
    {
        QAbstractItemModel *m = d.DBGrid_MenuDY->model();
        // The column is taken from the query's record by field name. The assertion fails when the
        // model refuses the value.
        const int column = d.ADOQuery_MenuDY->record().indexOf(field);
        ASSERT_TRUE(m->setData(m->index(row, column), value)) << field.toStdString();
    }
    QStringList stored(const QString &item)
    {
        // The row is read with a separate connection to G1's main database, so only what was
        // really written is seen. The list is empty when the row is missing, and nulls read as
        // "null".
        zendrik::DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
        QSqlQuery q = NewQuery(c);
        if (!PrepareQuery(q,
                "Select [开始时间],[结束时间],[创建者] From [G1_MenuSet] Where [菜单项]=?",
                { item })
            || !q.exec() || !q.next())
            return {};
        return { q.value(0).isNull() ? "null" : q.value(0).toString(),
            q.value(1).isNull() ? "null" : q.value(1).toString(), q.value(2).toString() };
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, ShortcutDefinitionTest, zendrik::testing::AllEngines(),
    zendrik::testing::EngineName());

} // namespace

TEST_P(ShortcutDefinitionTest, RowsShownAndChangeableFollowTheRights)
{
    // Rights 20 give a read-only window. At 21 only the user's own row B is editable, at 24 every
    // shown row is, and at 40 the private row C of another user appears too.
    struct Case {
        int rights;
        QStringList items;
        bool readOnly;
        QString user = "u1";
    } cases[] = {
        { 20, { "A#", "B#" }, true },
        { 21, { "A#", "B" }, false },
        { 24, { "A", "B" }, false },
        { 40, { "A", "B", "C" }, false },
        // B's creator is "{u1}": the account is one name whatever the case of its letters.
        { 21, { "A#", "B" }, false, "U1" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString() + " " + std::to_string(c.rights));
        auto d = open(c.rights, c.user);
        EXPECT_EQ(d->readOnly(), c.readOnly);
        EXPECT_EQ(items(*d), c.items);
        EXPECT_EQ(d->Nav_Insert->isEnabled(), !c.readOnly);
    }
    // At rights 21, row A is another user's row.
    auto d = open(21);
    EXPECT_EQ(d->windowTitle(), "快捷查询定义(一组)");
    d->DBGrid_MenuDY->setCurrentIndex(d->DBGrid_MenuDY->model()->index(0, 0));
    notes->answers = { MsgAnswer::Ok };
    // Even with Ok queued, deleting A changes nothing and shows no message.
    d->Nav_Delete->trigger();
    EXPECT_EQ(items(*d), QStringList({ "A#", "B" }));
    EXPECT_TRUE(notes->texts().isEmpty());
}

TEST_P(ShortcutDefinitionTest, DeleteIsGreyOnRowsTheUserMayNotChange)
{
    // A is another user's public row, B the user's own (created as "{u1}").
    struct Case {
        int rights;
        QString user;
        // Only the cases with user "u1" or "U1" see B. At rights 23 "u2" sees just the public row
        // A.
        QStringList deletable; // per row shown, "A" when "−" is enabled on it, "A#" when grey
    } cases[] = {
        { 20, "u1", { "A#", "B#" } },
        { 21, "u1", { "A#", "B" } },
        { 21, "U1", { "A#", "B" } },
        { 23, "u2", { "A#" } },
        { 24, "u1", { "A", "B" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString() + " " + std::to_string(c.rights));
        auto d = open(c.rights, c.user);
        // The window is shown so the delete action's enabled state follows each change of the
        // current row.
        d->show();
        QStringList deletable;
        QAbstractItemModel *m = d->DBGrid_MenuDY->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            d->DBGrid_MenuDY->setCurrentIndex(m->index(r, 0));
            deletable << m->index(r, 0).data().toString() + (d->Nav_Delete->isEnabled() ? "" : "#");
        }
        EXPECT_EQ(deletable, c.deletable);
    }
    // Back from a grey row to the user's own, and a new row is the user's too.
    auto d = open(21);
    d->show();
    QAbstractItemModel *m = d->DBGrid_MenuDY->model();
    d->DBGrid_MenuDY->setCurrentIndex(m->index(0, 0));
    ASSERT_FALSE(d->Nav_Delete->isEnabled());
    d->DBGrid_MenuDY->setCurrentIndex(m->index(1, 0));
    EXPECT_TRUE(d->Nav_Delete->isEnabled());
    d->DBGrid_MenuDY->setCurrentIndex(m->index(0, 0));
    // A new row inserted while standing on A belongs to the user, so delete becomes enabled again.
    d->Nav_Insert->trigger();
    EXPECT_TRUE(d->Nav_Delete->isEnabled());
}

TEST_P(ShortcutDefinitionTest, NewRowsAreTheUsersAndMonthlyStartsOnDayZeroAreRefused)
{
    auto d = open(21);
    d->Nav_Insert->trigger();
    const int row = d->DBGrid_MenuDY->currentIndex().row();
    // The inserted row has an empty name.
    ASSERT_EQ(items(*d).value(row), "");
    type(*d, row, "菜单项", "N");
    type(*d, row, "指标组", "g");
    type(*d, row, "时段", "月");
    // A monthly start on day 0 is refused with `kShortcutStartError`, and nothing reaches the
    // table.
    type(*d, row, "开始时间", "00日 06:00");
    EXPECT_FALSE(d->Post());
    EXPECT_EQ(notes->texts(), QStringList({ kShortcutStartError }));
    EXPECT_TRUE(stored("N").isEmpty());

    // Closing tries the same post and stays open.
    d->show();
    // Closing tries the post. It fails again, so the window stays visible.
    d->BitBtn_Close->click();
    EXPECT_TRUE(d->isVisible());

    // "2日8:30" is accepted and stored as "02日 08:30". With no end time given, the end is null and
    // the creator is the user in braces.
    type(*d, row, "开始时间", "2日8:30");
    EXPECT_TRUE(d->Post());
    EXPECT_EQ(stored("N"), QStringList({ "02日 08:30", "null", "{u1}" }));
    shot(d.get(), "menudy");
    // After a successful post, closing hides the window.
    d->BitBtn_Close->click();
    EXPECT_FALSE(d->isVisible());
}

// A row the table would refuse is refused before anything is written, in words that name the
// field and what to do; the cursor goes to that field and the typed row stays for correcting.
TEST_P(ShortcutDefinitionTest, ARowMissingARequiredFieldIsRefusedInWordsBeforeItIsWritten)
{
    struct Case {
        const char *item, *group, *span, *start;
        const char *field; // where the cursor goes
        QString said;
    } cases[] = {
        { "", "g", "月", "", "菜单项", "“菜单项”不能为空，请输入快捷查询菜单的名称！" },
        { "N", "", "月", "", "指标组", "“指标组”不能为空，请从下拉列表中选择指标设置中的分组！" },
        { "N", "x", "月", "", "指标组", "指标组“x”不是指标设置中的分组，请从下拉列表中选择！" },
        { "N", "g", "", "", "时段", "“时段”不能为空，请选择“月”、“周”或填写1～744之间的小时数！" },
        { "N", "g", "1.5", "", "时段",
            "时段“1.5”无效，请选择“月”、“周”或填写1～744之间的小时数！" },
        { "N", "g", "745", "", "时段",
            "时段“745”无效，请选择“月”、“周”或填写1～744之间的小时数！" },
        // C is another user's private row: not shown at rights 21, but its name is taken.
        { "c", "g", "月", "", "菜单项", "菜单项“c”已存在，请换一个名称！" },
        { "N", "g", "月", "00日 06:00", "开始时间", kShortcutStartError },
    };
    auto d = open(21);
    d->Nav_Insert->trigger();
    // The same new row is reused for every case. Each failed post leaves it in the grid, still
    // holding what was typed.
    const int row = d->DBGrid_MenuDY->currentIndex().row();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.item) + "|" + c.group + "|" + c.span);
        type(*d, row, "菜单项", c.item);
        type(*d, row, "指标组", c.group);
        type(*d, row, "时段", c.span);
        // All four fields are typed in every case, so values left from the previous case cannot
        // decide the outcome.
        type(*d, row, "开始时间", c.start);
        notes->clear();
        EXPECT_FALSE(d->Post());
        EXPECT_EQ(notes->texts(), QStringList({ c.said }));
        const QModelIndex current = d->DBGrid_MenuDY->currentIndex();
        EXPECT_EQ(current.row(), row);
        // The cursor must sit on the field named in the case, on the same row.
        EXPECT_EQ(d->GridModel_MenuDY->fieldName(current.column()), c.field);
    }
    // The unsaved row still shows as N after all the refusals.
    EXPECT_EQ(items(*d), QStringList({ "A#", "B", "N" }));

    // Blanks around the names are dropped, and a whole row is stored.
    type(*d, row, "菜单项", " N ");
    // "G " passes as the group although it differs from "g" by a blank and the case of its letter.
    // The empty start is stored as null.
    type(*d, row, "指标组", "G ");
    type(*d, row, "时段", "24");
    type(*d, row, "开始时间", "");
    notes->clear();
    EXPECT_TRUE(d->Post()) << notes->texts().join("\n").toStdString();
    EXPECT_EQ(stored("N"), QStringList({ "null", "null", "{u1}" }));

    // A name another workstation took after the window read its rows: said, nothing lost.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段]) Values ('Z','g','周')");
    d->Nav_Insert->trigger();
    const int second = d->DBGrid_MenuDY->currentIndex().row();
    // "z" clashes with the stored Z, so matching names ignores case. The refusal keeps the typed
    // "z" in the grid.
    type(*d, second, "菜单项", "z");
    type(*d, second, "指标组", "g");
    type(*d, second, "时段", "月");
    notes->clear();
    EXPECT_FALSE(d->Post());
    EXPECT_EQ(notes->texts(),
        QStringList({ "菜单项已被其他快捷查询使用（可能刚在其他工作站上添加），没有保存，"
                      "请换一个名称！" }));
    EXPECT_EQ(d->GridModel_MenuDY->index(second, 0).data().toString(), "z");
}

TEST_P(ShortcutDefinitionTest, ADoubleClickFlipsAFlagAndOpensNoEditor)
{
    // At rights 21 row A is another user's (shown, not the user's to change), B the user's own.
    auto d = open(21);
    d->show();
    QTableView *grid = d->DBGrid_MenuDY;
    QAbstractItemModel *m = grid->model();
    // The row is found by the name in column 0 and the column by the query's field index. When
    // either is missing the result is an invalid index.
    auto cellOf = [&](const QString &item, const QString &field) {
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == item)
                return m->index(r, d->ADOQuery_MenuDY->record().indexOf(field));
        return QModelIndex();
    };
    // A double click as the window system delivers it: press, release, double click, release.
    auto doubleClick = [&](const QModelIndex &cell) {
        grid->scrollTo(cell);
        const QPoint at = grid->visualRect(cell).center();
        for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                 QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease }) {
            // Press and double-click events carry the left button as held, and releases carry no
            // button.
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent e(type, QPointF(at), grid->viewport()->mapToGlobal(QPointF(at)),
                Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid->viewport(), &e);
        }
        // `processEvents` lets any work the clicks queued run before the cell is checked.
        QApplication::processEvents();
    };
    struct Case {
        const char *item, *field;
        QVariant after; // the cell's value after the double click
        bool editor; // whether an editor is open on the cell
    } cases[] = {
        { "B", "应用", false, false }, { "B", "应用", true, false }, { "B", "公用", true, false },
        { "A", "应用", true, false }, // another's row stays as it is
        { "B", "菜单项", "B", true }, // any other cell opens its editor
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.field);
        const QModelIndex cell = cellOf(c.item, c.field);
        ASSERT_TRUE(cell.isValid());
        doubleClick(cell);
        const QVariant now = cell.data(Qt::EditRole);
        // Flags are compared through `VariantToBool`, so a stored 1 and a true compare equal
        // whatever type the engine returns.
        if (c.after.typeId() == QMetaType::Bool)
            EXPECT_EQ(VariantToBool(now), c.after.toBool()) << now.toString().toStdString();
        else
            EXPECT_EQ(now, c.after);
        EXPECT_EQ(grid->indexWidget(cell) != nullptr, c.editor);
        // Any editor is closed before the next case, so it cannot take the next double click.
        FinishGridEdit(grid);
    }
    EXPECT_TRUE(notes->texts().isEmpty());
    // After posting, A and B are both in use and public. C was not touched.
    EXPECT_TRUE(d->Post());
    zendrik::DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
    QSqlQuery q = NewQuery(c);
    ASSERT_TRUE(ExecQuery(q, "Select [菜单项],[应用],[公用] From [G1_MenuSet] Order By [菜单项]"));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + ":" + QString::number(VariantToBool(q.value(1)))
                + QString::number(VariantToBool(q.value(2)));
    EXPECT_EQ(rows, QStringList({ "A:11", "B:11", "C:10" }));
}

TEST_P(ShortcutDefinitionTest, ShortcutMenuIsRebuiltAfterItsEditorCloses)
{
    ASSERT_TRUE(form->FormCreate());
    // The editor clears the 应用 flag on its first row, A, and closes. The main window must rebuild
    // the shortcut menu, which then shows only B.
    onDialog = [&](QDialog &d) {
        auto *dialog = qobject_cast<TForm_MenuDY *>(&d);
        if (!dialog)
            return 0;
        QAbstractItemModel *m = dialog->DBGrid_MenuDY->model();
        const int inUse = dialog->ADOQuery_MenuDY->record().indexOf("应用");
        EXPECT_TRUE(m->setData(m->index(0, inUse), 0));
        dialog->BitBtn_Close->click();
        return dialog->result();
    };
    form->N_SetShortcut->trigger();
    EXPECT_EQ(texts(form->N_ShortCutMenu), QStringList({ "{一组}.B" }));
}

TEST_F(MenuWindowsTest, BelowAdministratorsTheSharedProgramListIsNeitherShownNorWritten)
{
    programconfig::setOutPrograms({ { "共享", "/bin/a" } });
    userconfig::setOutPrograms({ { "自用", "/bin/b" } });
    // At 39 the shared page is hidden. The shared grid is still edited below, to show that the
    // edit is never written.
    TForm_SetProgram d(nullptr, 39);
    EXPECT_FALSE(d.PageControl_Program->isTabVisible(1));
    d.StringGrid_Common->item(0, 0)->setText("");

    // After the confirmation, the grid keeps one empty row instead of none.
    d.StringGrid_Client->setCurrentCell(0, 0);
    notes->answers = { MsgAnswer::Ok };
    d.Button_Del->click();
    EXPECT_EQ(notes->texts(), QStringList({ "删除行，确认吗？" }));
    ASSERT_EQ(d.StringGrid_Client->rowCount(), 1);
    EXPECT_EQ(d.StringGrid_Client->item(0, 0)->text(), "");

    // OK is accepted. The user's list is stored empty and the shared list keeps its entry despite
    // the edit.
    d.Button_OKClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(userconfig::outPrograms().isEmpty());
    EXPECT_EQ(programconfig::outPrograms(), IniEntries({ { "共享", "/bin/a" } }));
}
