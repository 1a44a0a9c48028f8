/*
 * Tests, on each engine, the maintenance dialogs: the database browser and its delete guard, the
 * TableHint summary rows, the row-deletion dialog and the unused-column dialog. The fixture makes
 * group G1, then adds G1_Old and Scratch through `exec` target 2 and a second G1_Target through
 * target 3. The free helpers read a list widget's texts, save screenshots with an "i14-" prefix,
 * and select one list item by its exact text. A test steers confirmation dialogs by replacing
 * `showDialog`, and message boxes by queueing answers in `notes`.
 */
#include "../../../analysis/statistics/StatisticsFixture.h"
#include "support/Screens.h"

#include "common/db/Dialect.h"
#include "core/TableHint.h"
#include "core/ui/groups/DataGroupsWindow.h"
#include "core/ui/groups/DeleteGroupDialog.h"
#include "core/ui/maintenance/DatabaseBrowser.h"
#include "core/ui/maintenance/DeleteRowsDialog.h"
#include "core/ui/maintenance/UnusedColumnsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace zendrik;

namespace
{

QStringList texts(const QListWidget *list)
{
    QStringList items;
    // Texts are collected in row order, so comparisons also check the order of the list.
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

void screen(QWidget *w, const char *name)
{
    zendrik::testing::SaveScreen(w, QStringLiteral("i14-") + QString::fromLatin1(name));
}

void select(QListWidget *list, const QString &text)
{
    // Exactly one item must match. When none or several do, the assertion returns from this helper
    // only and the current item stays as it was.
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    list->setCurrentItem(found[0]);
}

} // namespace

class BaseBrowseTest : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        if (IsSkipped())
            return;
        makeGroup("G1", "一组");
        exec("G1", 2, "Create Table [G1_Old] (a int)");
        exec("G1", 2, "Create Table [Scratch] (a int)");
        exec("G1", 3, "Create Table [G1_Target] (a int)");
        notes->clear();
    }
    // A table name as the engine lists it.
    QString stored(const QString &table) const
    {
        // `StoredNames` gives the spelling the engine lists a name in; the list holds one name, so
        // its first entry is the answer.
        return zendrik::testing::StoredNames(engine(), { table }).constFirst();
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, BaseBrowseTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(BaseBrowseTest, ListsDatabasesAndRefusesTablesInUse)
{
    TForm_BaseBrowse browser(nullptr, *data);
    // Opening the browser lists G1's two databases and loads the tables of the first. G1_Assist is
    // missing there because it lives in G1Assist, as the later reload shows.
    EXPECT_EQ(texts(browser.ListBox_DataBase), (QStringList { "G1Main", "G1Assist" }));
    const QStringList tables = texts(browser.ListBox_TableS);
    EXPECT_TRUE(tables.contains(stored("G1_Target")));
    EXPECT_TRUE(tables.contains(stored("Scratch")));
    EXPECT_FALSE(tables.contains(stored("G1_Assist")));

    int asked = 0;
    // The hook counts each confirmation and types the selected table name into it: upper-cased on
    // the first ask, exactly as listed afterwards. It returns 1 as if the user accepted.
    browser.showDialog = [&](QDialog &d) {
        ++asked;
        auto &confirm = static_cast<TForm_DelGroup &>(d);
        EXPECT_FALSE(confirm.CheckBox_DelTable->isVisible());
        const QString listed = browser.ListBox_TableS->currentItem()->text();
        confirm.Edit_DelGroup->setText(asked == 1 ? listed.toUpper() : listed);
        return 1;
    };
    // Both tables are refused before any confirmation is shown, which is why `asked` is still 0
    // after the loop.
    for (const char *inUse : { "G1_Old", "G1_Target" }) {
        select(browser.ListBox_TableS, stored(inUse));
        browser.Button_DelTable->click();
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(
        notes->texts(), (QStringList { "禁止删除使用中的数据表！", "禁止删除使用中的数据表！" }));

    notes->clear();
    select(browser.ListBox_TableS, stored("Scratch"));
    // The upper-cased name does not match, so nothing is deleted. The second click types the name
    // as listed and the table is dropped, bringing `asked` to 2.
    browser.Button_DelTable->click();
    EXPECT_EQ(notes->texts(), QStringList { "数据表名称输入错误！删除失败。" });
    browser.Button_DelTable->click();
    EXPECT_EQ(asked, 2);
    // `Button_Update` reloads the list: Scratch is gone and G1_Old is still there.
    browser.Button_Update->click();
    EXPECT_FALSE(texts(browser.ListBox_TableS).contains(stored("Scratch")));
    EXPECT_TRUE(texts(browser.ListBox_TableS).contains(stored("G1_Old")));

    select(browser.ListBox_DataBase, "G1Assist");
    // Clicking the database list reloads the tables of the selected database.
    browser.ListBox_DataBaseClick();
    EXPECT_EQ(texts(browser.ListBox_TableS),
        zendrik::testing::StoredNames(engine(), { "G1_Assist", "G1_Target" }));
    notes->clear();
    select(browser.ListBox_TableS, stored("G1_Target"));
    // This G1_Target lives in G1Assist, so it is not refused: no message appears and the reload
    // below no longer lists it.
    browser.Button_DelTable->click();
    EXPECT_TRUE(notes->texts().isEmpty()) << "the group keeps its Target in the main database";
    browser.ListBox_DataBaseClick();
    EXPECT_EQ(texts(browser.ListBox_TableS), QStringList { stored("G1_Assist") });
    screen(&browser, "base-browse");
}

TEST_P(BaseBrowseTest, GroupListButtonOpensTheBrowser)
{
    session.setRights(40);
    TForm_SetDataBase list(nullptr, *data);
    QString shown;
    list.showDialog = [&](QDialog &d) {
        shown = d.objectName();
        return 0;
    };
    list.Button_Manage->click();
    EXPECT_EQ(shown, "Form_BaseBrowse");
}

TEST_P(BaseBrowseTest, TableHintRowsCountRowsAndLeaveOutOldTimes)
{
    // The Assist row carries a 1899-12-30 time. It is counted, but left out of the earliest and
    // latest times.
    exec("G1", 3, "Insert Into [G1_Assist] ([tm_tag],[Team]) Values ('1899-12-30 00:00:00',0)");
    exec("G1", 2,
        "Insert Into [G1_OverLimit] ([开始时间],[结束时间],[指标名称]) Values "
        "('2024-01-02 00:00:00','2024-01-02 01:00:00','a'),"
        "('2024-03-04 00:00:00','2024-03-04 01:00:00','b')");
    session.setRights(40);
    const QStringList groups = TableHintGroups(*data);
    ASSERT_EQ(groups, QStringList { "G1" });
    QString error;
    // Sync creates a TableHint row for each of the group's six tables. The second call must leave
    // that number unchanged.
    ASSERT_TRUE(SyncTableHintRows(*data, groups, &error)) << error.toStdString();
    ASSERT_TRUE(SyncTableHintRows(*data, groups, &error)) << "rows are kept, not doubled";
    // Only these three tables are updated, so the other three rows keep empty count, time and
    // check columns, as the expected list shows.
    for (const char *table : { "G1_Assist", "G1_OverLimit", "G1_Target" })
        EXPECT_TRUE(UpdateTableHintRow(
            *data, table, [](const QString &, int kind) { return kind == 6; }, &error))
            << table << error.toStdString();
    QSqlQuery q = data->NewQuery();
    ASSERT_TRUE(ExecQuery(q,
        "Select [数据表],[类型],[数据总量],[最早时间],[最晚时间],[字段检查] From [TableHint] "
        "Order By [ID]"));
    QStringList rows;
    while (q.next()) {
        QStringList row;
        // Nulls become empty text. Columns 3 and 4 are passed through `SqlDateTimeValue` and
        // `SqlDateTimeText`, so each engine's date format compares as the same text.
        for (int i = 0; i < 6; ++i)
            row << (q.value(i).isNull() ? QString()
                    : i == 3 || i == 4  ? SqlDateTimeText(SqlDateTimeValue(q.value(i)))
                                        : q.value(i).toString());
        rows << row.join('|');
    }
    // G1_Assist shows a count of 1 but no times, because its only row has the old 1899 time.
    // G1_OverLimit spans its two 2024 rows.
    EXPECT_EQ(rows,
        (QStringList { "G1_Assist|辅助数据|1|||OK", "G1_Target|数据报表|0|||无效字段...",
            "G1_StateRecord|状态报警||||", "G1_Contest|指标竞赛||||",
            "G1_OverLimit|超标台账|2|2024-01-02 00:00:00|2024-03-04 00:00:00|OK",
            "G1_RunRecord|运行记录||||" }))
        << rows.join("\n").toStdString();
}

TEST_P(BaseBrowseTest, RowDeletionRefusesUnquotedTextAndAsksFirst)
{
    exec("G1", 2,
        "Insert Into [G1_OverLimit] ([开始时间],[结束时间],[指标名称]) Values "
        "('2020-01-02 00:00:00','2020-01-02 01:00:00','abc'),"
        "('2020-01-03 00:00:00','2020-01-03 01:00:00','xyz')");
    TForm_DelData window(nullptr, *data, 9, "G1");
    // The hold check box stays hidden for this dialog.
    EXPECT_FALSE(window.CheckBox_Hold->isVisibleTo(&window));
    EXPECT_EQ(window.ComboBox_Time->count(), 2);
    // The date range covers both 2020 rows, so only the condition decides which row goes.
    window.DateTimePicker_ST->setDate(QDate(2020, 1, 1));
    window.DateTimePicker_ET->setDate(QDate(2020, 1, 31));
    window.ComboBox_Field->setCurrentText("指标名称");
    window.ComboBox_CZ->setCurrentText(" = ");
    // An unquoted text value is refused as an illegal condition. `deleted()` stays -1, meaning no
    // deletion ran.
    window.Edit_Where->setText("abc");
    window.Button_Del->click();
    EXPECT_EQ(notes->texts(), QStringList { "非法查询条件！\r注意：字符型查询应在头尾加单引号。" });
    EXPECT_EQ(window.deleted(), -1);
    screen(&window, "del-data");

    notes->clear();
    window.Edit_Where->setText("'abc'");
    // With the quotes added, the dialog first counts the matching rows (1) and asks. Cancel leaves
    // both rows in place.
    notes->answers = { MsgAnswer::Cancel };
    window.Button_Del->click();
    EXPECT_EQ(notes->texts(), QStringList { "将删除 1 条数据，继续吗？" });
    EXPECT_EQ(count("G1", 2, "Select * From [G1_OverLimit]"), 2);

    notes->clear();
    notes->answers = { MsgAnswer::Ok };
    // Ok deletes the single 'abc' row, reports the count, and leaves 'xyz'.
    window.Button_Del->click();
    EXPECT_EQ(window.deleted(), 1);
    EXPECT_EQ(notes->texts().last(), "1 条数据被删除。");
    EXPECT_EQ(count("G1", 2, "Select * From [G1_OverLimit] Where [指标名称]='xyz'"), 1);
}

TEST_P(BaseBrowseTest, UnusedColumnsAreListedInvertedTwiceAndDropped)
{
    // Two columns no setting uses are added, so the dialog lists exactly two.
    exec("G1", 3, "Alter Table [G1_Assist] Add Column [旧值] real");
    exec("G1", 3, "Alter Table [G1_Assist] Add Column [旧值2] real");
    TForm_DelField window(nullptr, *data, 0, "G1");
    ASSERT_EQ(window.CheckListBox_Field->count(), 2);
    window.CheckListBox_Field->item(0)->setCheckState(Qt::Checked);
    const auto ticks = [&] {
        QList<bool> t;
        for (int i = 0; i < window.CheckListBox_Field->count(); ++i)
            t << (window.CheckListBox_Field->item(i)->checkState() == Qt::Checked);
        return t;
    };
    // `Button_UnAll` inverts every tick instead of clearing them. Pressed twice it restores the
    // first column as the only one ticked.
    window.Button_UnAll->click();
    EXPECT_EQ(ticks(), (QList<bool> { false, true }));
    screen(&window, "del-field");
    window.Button_UnAll->click();
    EXPECT_EQ(ticks(), (QList<bool> { true, false }));

    notes->answers = { MsgAnswer::Ok };
    // With Ok queued, only the ticked column is dropped and the list keeps the other one. The
    // table's own `tm_tag` column is left alone.
    window.Button_Del->click();
    ASSERT_EQ(window.CheckListBox_Field->count(), 1);
    EXPECT_EQ(window.CheckListBox_Field->item(0)->text(), "旧值2");
    QStringList columns;
    ASSERT_TRUE(GetTableFieldNames(*data, "G1", 0, columns));
    EXPECT_FALSE(columns.contains("旧值"));
    EXPECT_TRUE(columns.contains("tm_tag"));
}
