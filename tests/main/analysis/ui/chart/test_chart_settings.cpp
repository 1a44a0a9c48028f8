/*
 * Tests for the column chooser (TForm_SetColVisible) and the chart settings editor
 * (TForm_SetChart), run against the ChartTest fixture's group G1 database. The chooser tests add
 * indicators and a boolean group column to G1_TargetSet. They then drive the chooser once
 * standalone, reading resultText, and once through a report's execDialog hook, reading which grid
 * columns are hidden. The editor tests seed G1_ChartSet rows and cover several behaviours:
 * refusals on post, the save prompt on reject, navigator actions, the colour combo box, the group
 * pick list, stored axis bounds and creator matching. Dialog answers are queued in notes->answers
 * before the action that asks, and the shown message texts are read back from notes->texts().
 */
#include "ChartFixture.h"

#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/ui/report/ColumnChooser.h"
#include "common/text/TextRoutines.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTableView>
#include <QTimer>
#include <functional>

using namespace zendrik;

namespace
{

// Collects the texts of checked items in list order, so comparisons with it are order sensitive;
// an empty list or no checked item gives an empty list.
QStringList Checked(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

// A double click as the window system delivers it: press, release, double click, release.
void doubleClick(QWidget *w, const QPoint &at)
{
    // The global point is computed once so all four events carry the same position; at is in w's
    // own coordinates.
    const QPointF global = w->mapToGlobal(QPointF(at));
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease }) {
        // Press and double click report the left button as held; the releases report no held
        // button, as after a real release.
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent e(type, QPointF(at), global, Qt::LeftButton,
            down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers synchronously, so the grid's reaction is visible as soon as the loop
        // ends.
        QApplication::sendEvent(w, &e);
    }
}

// Sets every item whose text matches; a name that matches nothing is silently ignored, so a typo
// shows up only as a later failed expectation.
void Check(QListWidget *list, const QString &text, bool on)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

class ColumnChooserTest : public ChartTest
{
protected:
    void SetUp() override
    {
        ChartTest::SetUp();
        addIndicator(11, "K", 2, "[W3.U1.A]");
        addIndicator(12, "N", 2, "[W3.U1.A]");
        addIndicator(20, "P", 0, "[W3.U1.A]", {}, {}, true); // a main parameter, not a column
        addColumns("G1", KindTarget, { "K", "N" });
        // The new boolean column is what the chooser lists as a group (one entry expected below);
        // the Update flags L and P as its members.
        exec("G1", GroupColumnMainDatabase, "Alter Table [G1_TargetSet] Add [锅炉组] BOOLEAN NULL");
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_TargetSet] Set [锅炉组] = 1 Where [指标名称] In ('L','P')");
    }
};

TEST_F(ColumnChooserTest, IndicatorModeGivesTheCheckedIndicatorsAsARowTrendList)
{
    // Preselection "[1][12]" comes back checked as H and N, and the result below maps H, L, K to
    // [1][2][11]; so the bracketed numbers are indicator ids, as in addIndicator(12, "N", ...).
    TForm_SetColVisible chooser(nullptr, nullptr, "[1][12]", "G1");
    EXPECT_EQ(chooser.windowTitle(), "配置列{一组}");
    EXPECT_EQ(Checked(chooser.CheckListBox_Col), (QStringList { "H", "N" }));
    saveScreen(&chooser, "column-chooser");
    EXPECT_EQ(Checked(chooser.CheckListBox_Group), QStringList {});
    EXPECT_EQ(chooser.CheckListBox_Group->count(), 1);

    // Quick selection: clear, common names (none here), main parameters, the group, the name.
    chooser.CheckBox_Mian->setChecked(true);
    Check(chooser.CheckListBox_Group, "锅炉组", true);
    chooser.CheckBox_Name->setChecked(true);
    // The padded filter text tests trimming: after the quick selection the edit holds "K".
    chooser.Edit_Filter->setText("  K ");
    chooser.Button_SelectDo->click();
    EXPECT_EQ(chooser.Edit_Filter->text(), "K");
    // N is gone because quick selection starts by clearing. L is the only group member with a
    // column, since P is a main parameter. K matches the name filter. The order follows the list,
    // not the order of selection.
    EXPECT_EQ(Checked(chooser.CheckListBox_Col), (QStringList { "H", "L", "K" }));
    chooser.Button_OK->click();
    // Ids are written in list order, with no separators between the brackets.
    EXPECT_EQ(chooser.resultText(), "[1][2][11]");

    TForm_SetColVisible none(nullptr, nullptr, "[1]", "G1");
    none.Button_All->click();
    // Checking all and then inverting leaves nothing checked, and the result text is then empty.
    none.Button_UnAll->click(); // "反选" of all: none
    none.Button_OK->click();
    EXPECT_EQ(none.resultText(), "");
}

TEST_F(ColumnChooserTest, GridModeShowsTheCheckedColumnsOfTheReportGrid)
{
    addDays(1, 2);
    auto report = std::make_unique<TForm_Target>("G1");
    ASSERT_TRUE(
        report->ShowReportData(24, at("2024-01-01 00:00:00"), at("2024-01-02 00:00:00"), false));
    // The cast relies on the report grid's model being a GridModel; fieldName below reads column
    // names from it.
    auto *grid = static_cast<GridModel *>(report->DBGridEh_Main->model());
    QStringList listed;
    // execDialog stands in for the modal run. The lambda records the offered columns, makes the
    // selection, and returns the dialog's result to N_ColVisbleClick, so no user is needed.
    report->execDialog = [&](QDialog &d) {
        auto &chooser = static_cast<TForm_SetColVisible &>(d);
        for (int i = 0; i < chooser.CheckListBox_Col->count(); ++i)
            listed << chooser.CheckListBox_Col->item(i)->text();
        // Common columns and the group's members; the main parameter P has no column.
        chooser.CheckBox_Mian->setChecked(true);
        Check(chooser.CheckListBox_Group, "锅炉组", true);
        chooser.Button_SelectDo->click();
        chooser.Button_OK->click();
        return chooser.result();
    };
    report->N_ColVisbleClick();
    // Offered columns follow grid order, with the fixed columns first; P is missing because it has
    // no grid column.
    EXPECT_EQ(
        listed, (QStringList { "开始时间", "时段(h)", "班组", "H", "L", "M", "K", "N", "备注" }));
    QStringList shown;
    for (int c = 0; c < grid->columnCount(); ++c)
        if (!report->DBGridEh_Main->isColumnHidden(c))
            shown << grid->fieldName(c);
    // Only the common columns and the group member L stay visible besides H; K and N are hidden.
    EXPECT_EQ(shown, (QStringList { "开始时间", "时段(h)", "班组", "H", "L", "备注" }));

    // A second pass with every item checked must unhide the columns the first pass hid.
    report->execDialog = [](QDialog &d) {
        auto &chooser = static_cast<TForm_SetColVisible &>(d);
        chooser.Button_All->click();
        chooser.Button_OK->click();
        return chooser.result();
    };
    report->N_ColVisbleClick();
    for (int c = 0; c < grid->columnCount(); ++c)
        EXPECT_FALSE(report->DBGridEh_Main->isColumnHidden(c)) << c;
}

// OnEachEngine makes each TEST_P below run once for every entry of AllEngines.
class SettingsEditorTest : public zendrik::testing::OnEachEngine<ChartTest>
{
protected:
    // Inserts a setting already marked 选择 = 1, private (公用 = 0) and owned by '{tester}'; the
    // values bind to the ? placeholders in list order.
    void addSetting(int order, const QString &kind, const QString &name, const QString &y,
        const QString &x = {})
    {
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ChartSet] "
            "([序号],[选择],[类型],[标识],[Y指标],[X指标],[公用],[创建者]) "
            "Values (?,1,?,?,?,?,0,'{tester}')",
            { order, kind, name, y, x });
    }
    // The grid's current cell, as a click would make it.
    static void goTo(TForm_SetChart &editor, int sourceRow, const QString &field)
    {
        // The source row is mapped through the grid model, so the grid's sort or filter order does
        // not matter, and the column is found by field name rather than position.
        auto *grid = static_cast<GridModel *>(editor.DBGrid_SetChart->model());
        const QModelIndex source = editor.ADOQuery_SetChart->index(sourceRow, 0);
        editor.DBGrid_SetChart->setCurrentIndex(
            grid->index(grid->mapFromSource(source).row(), grid->columnOfField(field)));
    }
    static std::unique_ptr<TForm_SetChart> shownEditor(TForm_Chart &chart)
    {
        auto editor = std::make_unique<TForm_SetChart>(&chart, "G1");
        // The editor is shown and events processed so cells have geometry for clicks and editors
        // can become visible.
        editor->show();
        QApplication::processEvents();
        return editor;
    }
    // The box that entering the first row's 颜色 opens; null when none shows.
    static QComboBox *colourBox(TForm_SetChart &editor)
    {
        goTo(editor, 0, "颜色");
        QApplication::processEvents();
        // The box is looked up by object name; one that exists but is hidden counts as none.
        auto *box = editor.DBGrid_SetChart->findChild<QComboBox *>("ColorBox_Color");
        return box && box->isVisible() ? box : nullptr;
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, SettingsEditorTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(SettingsEditorTest, RowsAreCheckedBeforeTheyAreKept)
{
    addSetting(1, "列趋势", "负荷", "H");
    // A private row of another creator, used to check that it is not listed.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([序号],[类型],[标识],[Y指标],[公用],[创建者]) "
        "Values (2,'列趋势','别人的','L',0,'{other}')");
    auto chart = chartWindow();
    TForm_SetChart editor(chart.get(), "G1");
    EXPECT_EQ(editor.windowTitle(), "趋势设置{一组}");
    // Columns are titled as the program names them, whichever engine keeps them.
    const auto *titles = static_cast<GridModel *>(editor.DBGrid_SetChart->model());
    // The header text must equal the field name on each engine.
    for (const QString field : { "X指标", "Y单位", "Y上限" })
        EXPECT_EQ(
            titles->headerData(titles->columnOfField(field), Qt::Horizontal).toString(), field);
    saveScreen(&editor, "chart-settings");
    ASSERT_EQ(editor.rowCount(), 1); // below rights 40: public rows and the user's own
    // The stored 选择 = 1 loads as unticked, and the count below shows that opening the editor also
    // cleared it in the table.
    EXPECT_FALSE(VariantToBool(editor.value(0, "选择")));
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase, "Select * From [G1_ChartSet] Where [选择] = 1"), 0);
    EXPECT_EQ(editor.indicatorNames, (QStringList { "H", "L", "M" }));

    // The space key opens the list of a pick-list cell.
    goTo(editor, 0, "类型");
    // The event carries the text " " as well as the key code.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(editor.DBGrid_SetChart, &space);
    auto *list = editor.DBGrid_SetChart->findChild<QComboBox *>();
    ASSERT_TRUE(list);
    // The pick list offers three kinds and starts at the row's current kind.
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentText(), "列趋势");
    // Closes the open list before the next step.
    FinishGridEdit(editor.DBGrid_SetChart);

    // Leaving the indicator names an unnamed row and fills its unit.
    int row = editor.insertRow();
    // A new row starts with the current user as creator.
    EXPECT_EQ(editor.value(row, "创建者").toString(), "{tester}");
    editor.setValue(row, "类型", "列趋势");
    goTo(editor, row, "Y指标");
    // Posting trims " H " to "H", takes "H" as the name of the unnamed row, and fills H's unit,
    // MW.
    editor.setValue(row, "Y指标", " H ");
    EXPECT_TRUE(editor.postAll());
    EXPECT_EQ(editor.value(row, "Y指标").toString(), "H");
    EXPECT_EQ(editor.value(row, "标识").toString(), "H");
    EXPECT_EQ(editor.value(row, "Y单位").toString(), "MW");

    // Each case needs exactly one message: the first duplicates the stored (列趋势, 负荷) key, the
    // second has an empty kind, the third has a name that is blank once trimmed.
    const struct {
        QString kind, name, message;
    } refused[] = {
        { "列趋势", "负荷", "关键字段“类型”、“标识”重复！请修改“标识”字段！" },
        { "", "新的", "设置错误，请检查：\r1、类型必须从下拉列表选择；\r2、标识不得为空。" },
        { "行趋势", " ", "设置错误，请检查：\r1、类型必须从下拉列表选择；\r2、标识不得为空。" },
    };
    for (const auto &c : refused) {
        row = editor.insertRow();
        goTo(editor, row, "备注");
        editor.setValue(row, "类型", c.kind);
        editor.setValue(row, "标识", c.name);
        editor.setValue(row, "Y指标", "L");
        notes->clear();
        EXPECT_FALSE(editor.postAll()) << c.message.toStdString();
        EXPECT_EQ(notes->texts(), QStringList { c.message });
        // Blanking the indicator turns the refused row into one that is dropped, so the count
        // stays at 2 (the stored 负荷 row plus the H row) on every pass.
        editor.setValue(row, "Y指标", " ");
        EXPECT_TRUE(editor.postAll()); // a blank indicator drops the new row silently
        EXPECT_EQ(editor.rowCount(), 2);
    }

    // Mixed kinds are not drawn together.
    row = editor.insertRow();
    editor.setValue(row, "类型", "相关图");
    editor.setValue(row, "标识", "HL");
    editor.setValue(row, "Y指标", "L");
    editor.setValue(row, "X指标", "H");
    editor.setValue(0, "选择", true);
    editor.setValue(row, "选择", true);
    // Ticking 选择 also sets 显示.
    EXPECT_TRUE(VariantToBool(editor.value(row, "显示")));
    notes->clear();
    editor.Button_OK->click();
    EXPECT_EQ(notes->texts(), QStringList { "只能选择相同类型的趋势！" });
    // A result of 0 means the dialog was not accepted, and no line was drawn.
    EXPECT_EQ(editor.result(), 0);
    EXPECT_EQ(chart->lineCount(), 0);

    // Closing with unsaved changes asks; "否" leaves the table as it was.
    notes->answers = { MsgAnswer::No };
    editor.reject();
    EXPECT_EQ(notes->texts().last(), "趋势设置未保存，要保存吗？");
    // Two rows remain: the stored 负荷 row and the other user's row; the posted H and 相关图 rows were
    // never saved.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_ChartSet]"), 2);
}

TEST_P(SettingsEditorTest, OkDrawsTheSelectedSettingsAndMarksOnlyAskWhenSomethingElseChanged)
{
    addDays(1, 4);
    addSetting(1, "列趋势", "负荷", "H");
    addSetting(2, "列趋势", "流量", "L");
    auto chart = chartWindow();
    chart->setWindow(at("2024-01-01 00:00:00"), at("2024-01-03 00:00:00"));
    {
        TForm_SetChart editor(chart.get(), "G1");
        // Ticking 选择 on row 1 (流量) must set its 显示, and ticking 显示 on row 0 must set its 选择.
        editor.setValue(1, "选择", true);
        EXPECT_TRUE(VariantToBool(editor.value(1, "显示")));
        editor.setValue(0, "显示", true); // showing selects
        EXPECT_TRUE(VariantToBool(editor.value(0, "选择")));
        editor.CheckBox_Stairs->setChecked(false);
        notes->clear();
        editor.Button_OK->click();
        EXPECT_EQ(notes->texts(), QStringList {}); // marks alone are no unsaved change
        EXPECT_EQ(editor.result(), int(QDialog::Accepted));
    }
    ASSERT_EQ(chart->lineCount(), 2);
    EXPECT_EQ(chart->line(0).title, "负荷");
    EXPECT_EQ(seriesDays(*chart, 1), (QStringList { "01:10", "02:20", "03:30" }));
    EXPECT_FALSE(chart->stairs());

    // A user who may not save is not asked; his change is lost.
    session.setRights(5);
    {
        TForm_SetChart editor(chart.get(), "G1");
        EXPECT_FALSE(editor.BitBtn_Save->isEnabled());
        // A fresh editor marks the rows that match lines already drawn on the chart.
        EXPECT_TRUE(VariantToBool(editor.value(0, "选择"))); // the chart's lines are marked
        editor.setValue(0, "Y上限", 50);
        notes->clear();
        editor.reject();
        EXPECT_EQ(notes->texts(), QStringList {});
    }
    // The edited upper bound never reached the table.
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase, "Select * From [G1_ChartSet] Where [Y上限] = 50"), 0);
}

TEST_P(SettingsEditorTest, TheNavigatorAddsAndDeletesSettingsAndFlagsAreStoredAsNumbers)
{
    addSetting(1, "列趋势", "负荷", "H");
    auto chart = chartWindow();
    auto editor = shownEditor(*chart);

    // "+" adds a row a user fills in; its flags are stored 0, not NULL.
    editor->Nav_Insert->trigger();
    ASSERT_EQ(editor->rowCount(), 2);
    editor->setValue(1, "类型", "相关图");
    goTo(*editor, 1, "Y指标");
    editor->setValue(1, "Y指标", "L");
    editor->setValue(1, "X指标", "H");
    editor->Nav_Post->trigger();
    // The navigator post fills the empty name from the Y indicator L.
    EXPECT_EQ(editor->value(1, "标识").toString(), "L");

    // A double click on 选择 ticks it and opens no editor; a second one clears it.
    auto *grid = editor->GridModel_SetChart;
    const QModelIndex choose
        = grid->index(grid->mapFromSource(editor->ADOQuery_SetChart->index(0, 0)).row(),
            grid->columnOfField("选择"));
    // Two passes: the first double click ticks 选择 and the second clears it, with no combo editor
    // opened either time.
    for (bool expected : { true, false }) {
        editor->DBGrid_SetChart->scrollTo(choose);
        const QPoint at = editor->DBGrid_SetChart->visualRect(choose).center();
        doubleClick(editor->DBGrid_SetChart->viewport(), at);
        QApplication::processEvents();
        EXPECT_EQ(VariantToBool(editor->value(0, "选择")), expected);
        EXPECT_FALSE(editor->DBGrid_SetChart->findChild<QComboBox *>());
        FinishGridEdit(editor->DBGrid_SetChart);
    }
    editor->BitBtn_SaveClick();
    EXPECT_FALSE(editor->unsaved());
    // Both rows are stored with 0 flags: row 0 after its two toggles, and the new row whose unset
    // flags are saved as 0, not NULL.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_ChartSet] Where [选择] = 0 And [显示] = 0 And [公用] = 0"),
        2);

    // "−" deletes the current row after asking; saving removes it from the table.
    for (int r = 0; r < editor->rowCount(); ++r)
        if (editor->value(r, "标识").toString() == "负荷")
            goTo(*editor, r, "标识");
    // The 负荷 row is found by name, since the new row may be sorted before it.
    notes->clear();
    notes->answers = { MsgAnswer::Ok };
    // The delete asks 删除记录吗？ and consumes the queued Ok.
    editor->Nav_Delete->trigger();
    EXPECT_EQ(notes->texts(), QStringList { "删除记录吗？" });
    EXPECT_TRUE(editor->unsaved());
    editor->BitBtn_SaveClick();
    // Only the 相关图 row with name L remains.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_ChartSet]"), 1);
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_ChartSet] Where [类型] = '相关图' And [标识] = 'L'"),
        1);
}

TEST_P(SettingsEditorTest, OnlyAPostThatChangesASettingLeavesItToSave)
{
    addSetting(1, "列趋势", "负荷", "H");
    exec("G1", GroupColumnMainDatabase, "Update [G1_ChartSet] Set [Y单位] = 'MW'");
    auto chart = chartWindow();
    using Steps = std::function<void(TForm_SetChart &)>;
    const auto insert = [](TForm_SetChart &e) {
        e.Nav_Insert->trigger();
        // Assumes the navigator appends the new row last; the helper returns its index.
        const int row = e.rowCount() - 1;
        e.setValue(row, "类型", "列趋势");
        goTo(e, row, "Y指标");
        e.setValue(row, "Y指标", "L");
        return row;
    };
    // asks tells whether reject must show the save prompt after the steps.
    const struct {
        const char *what;
        Steps steps;
        bool asks;
    } cases[] = {
        { "a row inserted and deleted before it was posted",
            [&](TForm_SetChart &e) {
                insert(e);
                notes->answers = { MsgAnswer::Ok };
                e.Nav_Delete->trigger();
            },
            false },
        { "a row inserted and left empty", [](TForm_SetChart &e) { e.Nav_Insert->trigger(); },
            false },
        { "a new row posted",
            [&](TForm_SetChart &e) {
                insert(e);
                e.Nav_Post->trigger();
            },
            true },
        { "a new row posted, then deleted",
            [&](TForm_SetChart &e) {
                insert(e);
                e.Nav_Post->trigger();
                notes->answers = { MsgAnswer::Ok };
                e.Nav_Delete->trigger();
            },
            true },
        { "a stored row deleted",
            [&](TForm_SetChart &e) {
                goTo(e, 0, "标识");
                notes->answers = { MsgAnswer::Ok };
                e.Nav_Delete->trigger();
            },
            true },
        { "选择 ticked and posted",
            [](TForm_SetChart &e) {
                goTo(e, 0, "选择");
                e.setValue(0, "选择", true);
                e.Nav_Post->trigger();
            },
            false },
        { "Y下限 changed and posted",
            [](TForm_SetChart &e) {
                goTo(e, 0, "Y下限");
                e.setValue(0, "Y下限", 5);
                e.Nav_Post->trigger();
            },
            true },
    };
    for (const auto &c : cases) {
        // Each case opens a fresh editor and answers No on reject, so the table keeps its single
        // row and cases stay independent.
        TForm_SetChart editor(chart.get(), "G1");
        editor.show();
        QApplication::processEvents();
        notes->clear();
        c.steps(editor);
        // Queued after the steps, since the steps may consume an Ok for a delete.
        notes->answers = { MsgAnswer::No };
        QStringList asked;
        editor.reject();
        // Delete confirmations are skipped, so only the save prompt is compared.
        for (const QString &t : notes->texts())
            if (t != "删除记录吗？")
                asked << t;
        EXPECT_EQ(asked, c.asks ? QStringList { "趋势设置未保存，要保存吗？" } : QStringList {})
            << c.what;
        EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_ChartSet]"), 1) << c.what;
    }
}

TEST_P(SettingsEditorTest, TheColourEditorGoesBackToTheGridAndOnToTheNextColumn)
{
    addSetting(1, "列趋势", "负荷", "H");
    auto chart = chartWindow();
    const auto shown = shownEditor(*chart);
    TForm_SetChart &editor = *shown;
    auto *grid = editor.DBGrid_SetChart;
    const auto *model = editor.GridModel_SetChart;
    // Right, Left and Escape must each close the box, move the current cell on to 公用 and keep the
    // colour chosen with the down arrow.
    for (Qt::Key key : { Qt::Key_Right, Qt::Key_Left, Qt::Key_Escape }) {
        QComboBox *box = colourBox(editor);
        ASSERT_TRUE(box);
        ASSERT_EQ(box->currentText(), "自动");
        // The arrows down choose a colour, written at once.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(box, &down);
        EXPECT_NE(box->currentText(), "自动");
        // The item's data is the colour value written into the 颜色 field.
        const int chosen = box->currentData().toInt();
        EXPECT_EQ(editor.value(0, "颜色").toInt(), chosen);
        const int before = box->currentIndex();
        // The guard becomes null if the key deletes the box, so it is only read while it still
        // exists.
        QPointer<QComboBox> open(box);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        if (open) {
            EXPECT_EQ(box->currentIndex(), before) << key; // the key chose no other colour
        }
        QApplication::processEvents();
        EXPECT_TRUE(!open || !open->isVisible()) << key;
        EXPECT_EQ(model->fieldName(grid->currentIndex().column()), "公用") << key;
        EXPECT_EQ(editor.value(0, "颜色").toInt(), chosen) << key;
        EXPECT_FALSE(editor.value(0, "颜色").isNull()) << key;
        // Resetting to null makes the next pass's box start at 自动 again.
        editor.setValue(0, "颜色", QVariant());
    }
}

TEST_P(SettingsEditorTest, TheCustomColourStartsFromTheCellsColour)
{
    addSetting(1, "列趋势", "负荷", "H");
    auto chart = chartWindow();
    const auto opened = shownEditor(*chart);
    TForm_SetChart &editor = *opened;
    const struct {
        QVariant stored;
        QColor start;
        const char *name;
    } cases[] = { { TColorOf(QColor(0x12, 0x34, 0x56)), QColor(0x12, 0x34, 0x56), "#123456" },
        { QVariant(), QColor(Qt::white), "自动" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editor.setValue(0, "颜色", c.stored);
        QComboBox *box = colourBox(editor);
        ASSERT_TRUE(box);
        QColor shown;
        // A zero-delay timer runs inside the modal loop that activated starts; it reads the
        // dialog's start colour and cancels it, otherwise the dialog would block.
        QTimer::singleShot(0, &editor, [&shown] {
            if (auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
                shown = dialog->currentColor();
                dialog->reject();
            }
        });
        box->setCurrentIndex(0);
        // Emitting activated stands in for the user picking item 0.
        emit box->activated(0); // "自定义..." chosen
        EXPECT_EQ(shown, c.start);
        // Cancelled, the cell keeps its colour and its box shows it.
        EXPECT_EQ(box->currentText(), c.name);
        EXPECT_EQ(editor.value(0, "颜色"), c.stored);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape closes the box so the next case opens a fresh one.
        QApplication::sendEvent(box, &escape);
        QApplication::processEvents();
    }
}

TEST_P(SettingsEditorTest, TheGroupListHoldsTheGroupsOfEveryRow)
{
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([序号],[类型],[分组],[标识],[Y指标],[公用],[创建者]) Values "
        "(1,'列趋势','机组','负荷','H',0,'{tester}'),"
        "(2,'列趋势','别人的组','流量','L',0,'{other}'),"
        "(3,'相关图','机组','负荷相关','L',0,'{other}'),"
        "(4,'列趋势',' ','空组','M',1,'{other}'),"
        "(5,'列趋势',NULL,'无组','M',1,'{other}')");
    auto chart = chartWindow();
    TForm_SetChart editor(chart.get(), "G1");
    editor.show();
    ASSERT_EQ(editor.rowCount(), 3); // the other user's rows are not shown, but their groups are
    goTo(editor, 0, "分组");
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(editor.DBGrid_SetChart, &space);
    auto *list = editor.DBGrid_SetChart->findChild<QComboBox *>();
    ASSERT_TRUE(list);
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    // Sorted because the list's order is not part of the expectation.
    items.sort();
    EXPECT_EQ(items, (QStringList { "别人的组", "机组" }));
    FinishGridEdit(editor.DBGrid_SetChart);
}

TEST_P(SettingsEditorTest, AColumnTrendKeepsTheWindowOfItsTimeAxis)
{
    addDays(1, 4);
    auto chart = chartWindow();
    TChartLineSet time, line;
    time.LineKind = 24;
    time.LineIndicator = "开始时间";
    time.LowBound = ChartTimeValue(at("2024-01-01 00:00:00"));
    time.HighBound = ChartTimeValue(at("2024-01-03 12:00:00"));
    line.LineKind = LineKindColumn;
    line.LineIndicator = "H";
    // AddColumnTrend is expected to return 0 here, and the editor then shows one row for the drawn
    // line.
    ASSERT_EQ(chart->AddColumnTrend(time, line), 0);
    TForm_SetChart editor(chart.get(), "G1");
    ASSERT_EQ(editor.rowCount(), 1);
    // Saving stores the time axis bounds: 2024-01-01 00:00 is day 45292, and 2024-01-03 12:00 is
    // two and a half days later, 45294.5.
    editor.BitBtn_SaveClick();
    // Days of the day count that starts 1899-12-30.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_ChartSet] Where [X下限] = 45292 And [X上限] = 45294.5"),
        1);
}

} // namespace

// A row whose creator is stored as "{TESTER}" is the account "tester"'s own on every engine: it
// is listed and cleared for him, and another's private row is left alone.
TEST_P(SettingsEditorTest, OwnRowsWhateverTheCaseOfTheStoredCreator)
{
    // Both rows are inserted already ticked; only the one whose creator is "{TESTER}" belongs to
    // the current account.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([序号],[选择],[类型],[标识],[Y指标],[公用],[创建者]) "
        "Values (1,1,'列趋势','自己的','H',0,'{TESTER}'),(2,1,'列趋势','别人的','L',0,'{other}')");
    auto chart = chartWindow();
    TForm_SetChart editor(chart.get(), "G1");
    ASSERT_EQ(editor.rowCount(), 1);
    EXPECT_EQ(editor.value(0, "标识").toString(), "自己的");
    // The other user's private row keeps 选择 = 1, so it is the only ticked row left once the own
    // row is cleared.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_ChartSet] Where [选择] = 1 And [标识] = '别人的'"),
        1);
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase, "Select * From [G1_ChartSet] Where [选择] = 1"), 1);
}
