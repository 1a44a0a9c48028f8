/*
 * Checks the state-alarm record window for group G1 on every database engine, against shift and
 * alarm rows written straight into the group's main database. SetUp seeds three back-to-back
 * eight-hour shifts while the fixture holds the clock at 2024-01-03 12:10. Each test then adds
 * alarms, opens a fresh window and drives its slots and actions directly. Results are read from
 * the grid's model, the status-bar panels and counts taken from the database itself. Dialogs are
 * answered by replacing the window's execDialog with a lambda, so nothing modal is shown.
 */
#include "../report/ReportWindowFixture.h"

#include "analysis/ui/widgets/RecordRowsModel.h"
#include "analysis/ui/alarms/AlarmQueryDialog.h"
#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"
#include "support/SaveAsAnswer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using namespace zendrik;

namespace
{

class StateRecordTest : public zendrik::testing::OnEachEngine<ReportWindowTest>
{
protected:
    void SetUp() override
    {
        ReportWindowTest::SetUp();
        if (IsSkipped())
            return;
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','一班','2024-01-01 00:00:00','2024-01-01 08:00:00'),"
            "(2,'乙','二班','2024-01-01 08:00:00','2024-01-01 16:00:00'),"
            "(3,'丙','三班','2024-01-01 16:00:00','2024-01-02 00:00:00')");
        // 12:10 of a day: team 乙 on duty.
    }
    // The values go into the SQL text as they are: start, team and name inside quotes, confirmed
    // without, so "NULL", "0" and "1" become SQL literals. Every alarm gets an 8-hour span, value
    // 1.5, level 1 and description 高.
    void addAlarm(const QString &start, const QString &team, const QString &name,
        const QString &confirmed = "NULL")
    {
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_StateRecord] "
            "([开始时间],[时段(h)],[班组],[指标名称],[统计值],[报警等级],"
            "[报警描述],[已确认]) Values ('"
                + start + "',8,'" + team + "','" + name + "',1.5,1,'高'," + confirmed + ")");
    }
    // COALESCE makes NULL count as unconfirmed, just like 0.
    int confirmedCount()
    {
        return count("G1", GroupColumnMainDatabase,
            "Select * From [G1_StateRecord] Where COALESCE([已确认],0)<>0");
    }
    std::unique_ptr<TForm_StateRecord> open() { return std::make_unique<TForm_StateRecord>("G1"); }
    // Counts model rows, so rows hidden by the filter row still count.
    static int rows(TForm_StateRecord &w) { return w.DBGrid_State->model()->rowCount(); }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, StateRecordTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

// With the flags 1, NULL and 0, the opening unconfirmed view holds two rows, so NULL is listed as
// unconfirmed. Status-bar panels 0 to 2 hold the group name, the view and the kind of listing.
TEST_P(StateRecordTest, OpensOnUnconfirmedWithNullCountingAsUnconfirmed)
{
    addAlarm("2024-01-02 00:00:00", "甲", "A", "1");
    addAlarm("2024-01-02 08:00:00", "乙", "B");
    addAlarm("2024-01-02 16:00:00", "丙", "C", "0");
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "状态报警记录{一组}");
    EXPECT_EQ(rows(*w), 2);
    EXPECT_EQ(w->StatusBar_State[0]->text(), "一组");
    EXPECT_EQ(w->StatusBar_State[1]->text(), "未确认的报警");
    EXPECT_EQ(w->StatusBar_State[2]->text(), "明细台账");
    saveScreen(w.get(), "b5-state-record");
}

TEST_P(StateRecordTest, ConfirmAllHonoursTheOwnShiftRuleBelowRights20)
{
    struct Case {
        int rights;
        int confirmed;
        bool refused;
    };
    // With 乙 on duty, rights 10 confirms 2 of the 3 alarms, 乙's and the one with an empty team,
    // leaving 甲's and showing the refusal; rights 20 confirms all 3.
    for (const Case &c : { Case { 10, 2, true }, Case { 20, 3, false } }) {
        SCOPED_TRACE(c.rights);
        exec("G1", GroupColumnMainDatabase, "Delete From [G1_StateRecord]");
        addAlarm("2024-01-02 00:00:00", "甲", "A");
        addAlarm("2024-01-02 08:00:00", "乙", "B");
        addAlarm("2024-01-02 09:00:00", "", "C");
        session.setRights(c.rights);
        auto w = open();
        w->N_AnswerAllClick();
        EXPECT_EQ(confirmedCount(), c.confirmed);
        EXPECT_EQ(w->StatusBar_State[2]->text() == "不能确认非本班报警记录！", c.refused);
        // Confirmed rows stay until the view is reloaded.
        EXPECT_EQ(rows(*w), 3);
        // Reloading the unconfirmed view leaves 3 − confirmed rows: 1 at rights 10, 0 at rights
        // 20.
        w->ComboBox_FastChange();
        EXPECT_EQ(rows(*w), 3 - c.confirmed);
    }
}

TEST_P(StateRecordTest, DoubleClickTogglesConfirmedAndRefusalSkipsToNextRow)
{
    session.setRights(10);
    addAlarm("2024-01-02 00:00:00", "甲", "A");
    addAlarm("2024-01-02 08:00:00", "乙", "B");
    auto w = open();
    const int column = w->DataSource_Alarm->columnOfField("已确认");
    w->DBGrid_State->setCurrentIndex(w->DBGrid_State->model()->index(0, column));
    // Row 0 is 甲's alarm, not on duty at rights 10, so the answer is refused, nothing is written
    // and the cursor moves on to row 1.
    w->N_AnswerClick();
    EXPECT_EQ(confirmedCount(), 0);
    EXPECT_EQ(w->DBGrid_State->currentIndex().row(), 1);
    // Each double click on 乙's confirmed cell flips the stored flag: 0 to 1, then back to 0.
    w->DBGrid_State->doubleClicked(w->DBGrid_State->model()->index(1, column));
    EXPECT_EQ(confirmedCount(), 1);
    w->DBGrid_State->doubleClicked(w->DBGrid_State->model()->index(1, column));
    EXPECT_EQ(confirmedCount(), 0);
}

TEST_P(StateRecordTest, ARemarkWaitsForPostAndCancelDropsIt)
{
    addAlarm("2024-01-02 08:00:00", "乙", "B");
    addAlarm("2024-01-02 09:00:00", "乙", "C");
    auto w = open();
    QAbstractItemModel *m = w->DBGrid_State->model();
    const int remark = w->DataSource_Alarm->columnOfField("备注");
    const int confirmed = w->DataSource_Alarm->columnOfField("已确认");
    const int name = w->DataSource_Alarm->columnOfField("指标名称");
    // The indicator name is read-only, while the remark and confirmed cells take edits.
    EXPECT_FALSE(m->flags(m->index(0, name)) & Qt::ItemIsEditable);
    const auto stored = [&](const QString &where) {
        return count("G1", GroupColumnMainDatabase,
            "Select * From [G1_StateRecord] Where [指标名称]='B' and " + where);
    };
    // How a change leaves the row: post, cancel, a move to the next row, closing the window.
    struct Case {
        const char *how;
        bool written;
    };
    // One window serves all four cases; only the last closes it.
    for (const Case &c : { Case { "cancel", false }, Case { "post", true }, Case { "move", true },
             Case { "close", true } }) {
        SCOPED_TRACE(c.how);
        // Clearing the database and refreshing starts each case from an unchanged, unconfirmed row
        // 0.
        exec(
            "G1", GroupColumnMainDatabase, "Update [G1_StateRecord] Set [备注]=NULL,[已确认]=NULL");
        if (!w)
            w = open();
        w->Nav_Refresh->trigger();
        m = w->DBGrid_State->model();
        const QString text = QString("复查") + c.how;
        w->DBGrid_State->setCurrentIndex(m->index(0, remark));
        // The edit action puts a QLineEdit over the current cell through indexWidget; the text
        // typed there and the confirmed flag stay in the window until the row is posted.
        w->Nav_Edit->trigger();
        auto *editor = qobject_cast<QLineEdit *>(w->DBGrid_State->indexWidget(m->index(0, remark)));
        ASSERT_TRUE(editor) << "the edit button opens the cell";
        editor->setText(text);
        EXPECT_TRUE(m->setData(m->index(0, confirmed), true));
        EXPECT_EQ(stored("[备注] Is Not Null"), 0) << "nothing is written before the post";
        EXPECT_EQ(confirmedCount(), 0);
        if (c.how == std::string("cancel")) {
            w->Nav_Cancel->trigger();
        } else if (c.how == std::string("post")) {
            w->Nav_Post->trigger();
        } else if (c.how == std::string("move")) {
            w->Nav_Next->trigger();
            EXPECT_EQ(w->DBGrid_State->currentIndex().row(), 1)
                << notes->texts().join("|").toStdString();
        } else {
            EXPECT_TRUE(w->close());
            // Closing deletes the window itself, so the unique_ptr lets go of it rather than
            // deleting it a second time.
            w.release(); // freed on close
        }
        // Cancel drops both the remark and the flag; post, moving away and closing each write
        // both.
        EXPECT_EQ(stored("[备注]='" + text + "'"), c.written ? 1 : 0);
        EXPECT_EQ(confirmedCount(), c.written ? 1 : 0);
        if (w) {
            // An editingRow of -1 means no row is left waiting to be posted.
            EXPECT_EQ(w->ADOQuery_State->editingRow(), -1);
            EXPECT_EQ(m->index(0, remark).data().toString(), c.written ? text : QString());
            EXPECT_EQ(w->DBGrid_State->indexWidget(m->index(0, remark)), nullptr);
        }
    }
}

TEST_P(StateRecordTest, AChangeAnotherWorkstationMadeFirstIsNotOverwrittenAtThePost)
{
    addAlarm("2024-01-02 08:00:00", "乙", "B");
    addAlarm("2024-01-02 09:00:00", "乙", "C");
    auto w = open();
    QAbstractItemModel *m = w->DBGrid_State->model();
    const int remark = w->DataSource_Alarm->columnOfField("备注");
    w->DBGrid_State->setCurrentIndex(m->index(0, remark));
    // The remark changes only in the model; the Update that follows writes the same row first, as
    // another workstation would.
    EXPECT_TRUE(m->setData(m->index(0, remark), "停机"));
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_StateRecord] Set [备注]='复核' Where [指标名称]='B'");
    // Leaving the row posts it; the refusal says what the row holds now and keeps it current.
    w->Nav_Next->trigger();
    // Exactly one note is raised; the window stays on row 0 and reloads it, so model and database
    // both hold 复核 and 停机 is stored nowhere.
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts().at(0).contains(
        "已被其他工作站修改，本工作站对它的修改未保存。该行现为：备注 “复核”。"))
        << notes->texts().at(0).toStdString();
    EXPECT_EQ(w->DBGrid_State->currentIndex().row(), 0);
    EXPECT_EQ(m->index(0, remark).data().toString(), "复核");
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase, "Select * From [G1_StateRecord] Where [备注]='复核'"),
        1);
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase, "Select * From [G1_StateRecord] Where [备注]='停机'"),
        0);
    // Nothing waits any more: the next move is free.
    w->Nav_Next->trigger();
    EXPECT_EQ(w->DBGrid_State->currentIndex().row(), 1);
    EXPECT_EQ(notes->texts().size(), 1);
}

TEST_P(StateRecordTest, RecentViewsStartAtMidnightOfTheBoundDay)
{
    // At 2024-01-03 00:30, view 1 shows both alarms of 2024-01-02, including 00:10, which lies
    // more than 24 hours back, and leaves out 2024-01-01 23:00; view 2 adds that one and view 3
    // adds 2023-12-20.
    now = at("2024-01-03 00:30:00");
    addAlarm("2024-01-01 23:00:00", "丙", "A");
    addAlarm("2024-01-02 00:10:00", "甲", "B");
    addAlarm("2024-01-02 23:00:00", "丙", "C");
    addAlarm("2023-12-20 10:00:00", "乙", "D");
    auto w = open();
    struct Case {
        int view;
        int rows;
    };
    for (const Case &c : { Case { 1, 2 }, Case { 2, 3 }, Case { 3, 4 } }) {
        w->ComboBox_Fast->setCurrentIndex(c.view);
        w->ComboBox_FastChange();
        EXPECT_EQ(rows(*w), c.rows) << c.view;
        EXPECT_EQ(w->StatusBar_State[1]->text(), w->ComboBox_Fast->currentText());
    }
}

TEST_P(StateRecordTest, WeeklySummaryFillsTheGridWithoutADialog)
{
    addAlarm("2024-01-02 00:00:00", "甲", "A");
    addAlarm("2024-01-02 08:00:00", "乙", "A");
    addAlarm("2024-01-02 09:00:00", "乙", "B");
    addAlarm("2023-12-01 09:00:00", "乙", "B");
    auto w = open();
    int shown = 0;
    // The stub counts any dialog shown and answers 0 through the comma operator; the count staying
    // 0 shows the summary opens none.
    w->execDialog = [&](QDialog &) { return ++shown, 0; };
    w->ComboBox_Fast->setCurrentIndex(4);
    w->ComboBox_FastChange();
    EXPECT_EQ(shown, 0);
    // The summary runs from 2023-12-27, seven days before the clock's date, to 2024-01-04, so the
    // 2023-12-01 alarm drops out; per indicator, A counts 2 across both teams and B 1.
    ASSERT_EQ(rows(*w), 2);
    const int times = w->DataSource_Alarm->columnOfField("次数");
    ASSERT_GE(times, 0);
    EXPECT_EQ(w->DBGrid_State->model()->index(0, times).data().toInt(), 2);
    EXPECT_EQ(w->StatusBar_State[1]->text(), "2023-12-27 ～ 2024-01-04");
    EXPECT_EQ(w->StatusBar_State[2]->text(), "分类汇总");
}

TEST_P(StateRecordTest, QueryDialogFillsTheGridAndTheStatusBarAfterOk)
{
    // All three alarms are confirmed, so only the query, which ignores the flag, can list them.
    addAlarm("2023-12-31 23:00:00", "丙", "A", "1");
    addAlarm("2024-01-01 08:00:00", "乙", "B", "1");
    addAlarm("2024-01-02 08:00:00", "乙", "C", "1");
    auto w = open();
    // The stub fills the dialog as a user would, start and end both 2024-01-01, then OK, and its
    // result answers execDialog.
    w->execDialog = [](QDialog &d) {
        auto &query = static_cast<TForm_AlarmQuery &>(d);
        query.DateTimePicker_Start->setDate(QDate(2024, 1, 1));
        query.DateTimePicker_End->setDate(QDate(2024, 1, 1));
        query.Button_EnterClick();
        return query.result();
    };
    w->ToolButton_QureyClick();
    // The one-day query runs to the next midnight, so only the 08:00 alarm falls inside;
    // 2023-12-31 23:00 and 2024-01-02 08:00 lie outside.
    EXPECT_EQ(rows(*w), 1);
    EXPECT_EQ(w->StatusBar_State[1]->text(), "2024-01-01 ～ 2024-01-02");
    // The query's label reads 明细台帐, while the fast views use 明细台账, so the last check tells which
    // one wrote the panel.
    EXPECT_EQ(w->StatusBar_State[2]->text(), "明细台帐");
    // Refreshing runs the dialog's statement again.
    addAlarm("2024-01-01 16:00:00", "丙", "D", "1");
    for (QToolButton *b : w->findChildren<QToolButton *>())
        if (b->text() == "↻")
            b->click();
    // Alarm D at 16:00 falls inside the same range, so the rerun of the dialog's statement shows 2
    // rows.
    EXPECT_EQ(rows(*w), 2);
    // A cancelled dialog leaves rows and texts.
    w->execDialog = [](QDialog &) { return int(QDialog::Rejected); };
    w->ComboBox_FastChange();
    w->ToolButton_QureyClick();
    EXPECT_EQ(w->StatusBar_State[2]->text(), "明细台账");
}

} // namespace

namespace
{

TEST_P(StateRecordTest, ChangeOfARowDeletedMeanwhileIsRefusedNotShown)
{
    addAlarm("2024-01-02 08:00:00", "乙", "B");
    auto w = open();
    // The row is deleted after the window loaded it, so the model still holds it when the
    // confirmation is tried.
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_StateRecord]");
    const int column = w->DataSource_Alarm->columnOfField("已确认");
    w->DBGrid_State->setCurrentIndex(w->DBGrid_State->model()->index(0, column));
    w->N_AnswerClick();
    // The refused write leaves the model's flag unset and records kRecordNotSaved as the query's
    // last error.
    EXPECT_FALSE(w->ADOQuery_State->value(0, "已确认").toBool());
    EXPECT_EQ(w->ADOQuery_State->lastError(), kRecordNotSaved);
}

} // namespace

TEST_P(StateRecordTest, FilterRowNarrowsAndExportWritesTheShownAlarms)
{
    addAlarm("2024-01-02 00:00:00", "甲", "A");
    addAlarm("2024-01-02 08:00:00", "乙", "B");
    auto w = open();
    w->show();
    ASSERT_EQ(rows(*w), 2);
    w->CheckBox_Filter->setChecked(true);
    TFilterPanel *row = GridFilterRow(w->DBGrid_State);
    ASSERT_TRUE(row);
    auto *grid = qobject_cast<GridModel *>(w->DBGrid_State->model());
    // Typing B into the name column's combo hides the other row without removing it, so the
    // visible rows are counted one by one.
    row->comboBoxes()[grid->columnOfField("指标名称")]->setEditText("B");
    int shown = 0;
    for (int r = 0; r < rows(*w); ++r)
        shown += !w->DBGrid_State->isRowHidden(r);
    EXPECT_EQ(shown, 1);

    QTemporaryDir folder;
    const QString file = folder.filePath("alarms.xlsx");
    // SaveGridToFile answers the save dialog with the temporary path, and the folder is removed
    // when QTemporaryDir goes out of scope.
    w->execDialog = SaveGridToFile(file);
    w->ToolButton_SaveAs->click();
    EXPECT_GT(QFileInfo(file).size(), 0);
    EXPECT_TRUE(notes->texts().join("").contains(file)) << "the user is told where it went";
}
