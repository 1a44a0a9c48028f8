/*
 * Tests the over-limit ledger window once per database engine, along with its query dialog,
 * start-date dialog and share-settings dialog. The fixture seeds two targets and a marker row
 * named 上次检索时间 in G1_OverLimit. Each test adds periods with addPeriod, opens the window and drives
 * edits and posts through ADOQuery_CX. It then reads what reached the table with stored() or
 * QueryScalar. Dialogs the window opens are answered by the per-test dialogs hook, which SetUp
 * installs and TearDown removes.
 */
#include "../report/ReportWindowFixture.h"

#include "analysis/ui/alarms/AlarmQueryDialog.h"
#include "analysis/ui/ledger/LedgerDepartmentsDialog.h"
#include "analysis/ui/ledger/LedgerStartDateDialog.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "analysis/ui/widgets/RecordRowsModel.h"
#include "common/db/Dialect.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QToolBar>
#include <QUuid>

using namespace zendrik;

namespace
{

// Fixture shared by every ledger test, parameterised over the engines that ReportWindowTest can
// run on.
class LedgerTest : public zendrik::testing::OnEachEngine<ReportWindowTest>
{
protected:
    // Seeds the group G1 main database after the base fixture has prepared it; the ledger tests
    // depend on exactly these two targets and one marker.
    void SetUp() override
    {
        ReportWindowTest::SetUp();
        // A skipped engine has no database to seed, so nothing after the base setup may run.
        if (IsSkipped())
            return;
        // Routes every dialog the window runs through the test's dialogs handler; with no handler
        // the result is 0, which equals QDialog::Rejected.
        TForm_Alarm::defaultExecDialog = [this](QDialog &d) { return dialogs ? dialogs(d) : 0; };
        // Only 负荷 has 主要参数 0; 主汽温 has 1, which the confirm-all test uses to tell main parameters
        // apart.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[主要参数],[用途],[统计过程],[指标计算],[指标名称],"
            "[高超标值]) Values (1,0,'超标台账',202,'[A.B.C]','负荷',100),"
            "(2,1,'超标台账',202,'[A.B.D]','主汽温',500)");
        // The marker row's start is the last retrieval time; with it present, opening the window
        // does not ask for a first start date.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_OverLimit] ([指标名称],[开始时间]) Values ('上次检索时间',"
            "'2024-01-02 00:00:00')");
    }
    void TearDown() override
    {
        // The hook is static and its lambda captures this fixture, so it must be cleared before
        // the fixture is destroyed.
        TForm_Alarm::defaultExecDialog = nullptr;
        ReportWindowTest::TearDown();
    }
    // Inserts one period of a target for a team; hours default to 1.
    void addPeriod(const QString &name, const QString &start, const QString &team, double hours = 1,
        const QString &recorder = {})
    {
        // An empty recorder is bound as a null string-typed value, so the column holds NULL rather
        // than empty text.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_OverLimit] ([指标名称],[班组],[开始时间],[时长(h)],[录入人员]) "
            "Values (?,?,?,?,?)",
            { name, team, start, hours,
                recorder.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : recorder });
    }
    // Constructing the window loads the ledger at once, so tests read rows right after open()
    // returns.
    std::unique_ptr<TForm_Alarm> open()
    {
        auto w = std::make_unique<TForm_Alarm>("G1");
        return w;
    }
    // Per-test dialog handler; left empty, every dialog is rejected.
    std::function<int(QDialog &)> dialogs;
    // Returns the first source row whose name matches and whose start text begins with start, or
    // -1. Both sides go through SqlDateTimeValue/Text, so each engine's own date-time form
    // compares alike; e.g. "2024-01-02 08" matches a stored 2024-01-02 08:00:00.
    int rowOf(TForm_Alarm &w, const QString &name, const QString &start)
    {
        for (int r = 0; r < w.ADOQuery_CX->rowCount(); ++r)
            if (w.ADOQuery_CX->value(r, "指标名称").toString() == name
                && SqlDateTimeText(SqlDateTimeValue(w.ADOQuery_CX->value(r, "开始时间")))
                       .startsWith(start))
                return r;
        return -1;
    }
    // Writes the new names into column 1 of the first names.size() rows of the settings grid, then
    // confirms. A refusal fails the test and prints the collected notes.
    void renameShares(const QStringList &names)
    {
        TForm_AlarmSet set(nullptr, "G1");
        for (int r = 0; r < names.size(); ++r)
            set.StringGrid_Field->item(r, 1)->setText(names[r]);
        ASSERT_TRUE(set.Button_EnterClick()) << notes->texts().join("\n").toStdString();
    }
    // A date-time comes back in its stored text form, whatever the engine hands over.
    QVariant stored(const QString &column, const QString &start)
    {
        // Reads one column of the row with that exact start. The ordering puts the marker row
        // after any period sharing the same start.
        QVariant v;
        QueryScalar(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0),
            "Select [" + column + "] From [G1_OverLimit] Where [开始时间]='" + start
                + "' Order By [指标名称]='上次检索时间'",
            v);
        // Only a non-null date-time is turned into text; null and other types pass through
        // unchanged, so isNull() checks still work.
        return v.typeId() == QMetaType::QDateTime && !v.isNull()
            ? QVariant(SqlDateTimeText(v.toDateTime()))
            : v;
    }
};

// Instantiates every TEST_P below once per engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(
    Engines, LedgerTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(LedgerTest, UnfinishedViewShowsMarkerAndHidesDefaultShares)
{
    // The 06:00 period gets a reason and a recorder below and so counts as filled in; the 08:00
    // one stays unfinished.
    addPeriod("负荷", "2024-01-02 08:00:00", "甲");
    addPeriod("负荷", "2024-01-02 06:00:00", "乙", 1, "tester");
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_OverLimit] Set [超标原因]='done' Where [开始时间]='2024-01-02 06:00:00'");
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "超标台账{一组}");
    // The marker and the unfinished 08:00 period; the filled-in 06:00 period is left out of this
    // view.
    EXPECT_EQ(w->ADOQuery_CX->rowCount(), 2);
    EXPECT_EQ(w->StatusBar_Alarm[2]->text(), "最新记录（未填写完成的）");
    // Columns 9 to 12 are the default share columns, hidden in this view.
    for (int c = 9; c <= 12; ++c)
        EXPECT_TRUE(w->DBGrid_CX->isColumnHidden(c));
    // The marker row is never edited.
    EXPECT_FALSE(w->ADOQuery_CX->edit(rowOf(*w, "上次检索时间", "2024")));
    // The filter row is shown only for the screenshot and is turned off again afterwards.
    w->CheckBox_Filter->setChecked(true);
    saveScreen(w.get(), "b4-ledger");
    w->CheckBox_Filter->setChecked(false);
}

// Checks which navigator buttons are enabled on the marker, the middle and the last row, while
// editing, and at low rights.
TEST_P(LedgerTest, NavigatorButtonsAreEnabledOnlyWhereTheyAct)
{
    addPeriod("负荷", "2024-01-02 08:00:00", "甲");
    addPeriod("主汽温", "2024-01-02 09:00:00", "甲");
    // Rights 22 allow editing every row, including rows of other recorders (see the recorder test
    // below).
    session.setRights(22);
    auto w = open();
    w->resize(900, 400);
    w->show();
    // Lets the shown window lay out and update the enabled state of its buttons before they are
    // read.
    QCoreApplication::processEvents();
    // The buttons a user can press, as drawn.
    const auto pressable = [&w] {
        QStringList on;
        for (QAction *a : w->DBNavigator_CX->actions())
            if (QWidget *b = w->DBNavigator_CX->widgetForAction(a); b && b->isEnabled())
                on << a->objectName().mid(4);
        return on.join(' ');
    };
    const auto at = [&w](NavButton b) { w->DBNavigator_CX->action(b)->trigger(); };
    // Rows sort by start: the marker at 00:00, then the 08:00 and 09:00 periods.
    ASSERT_EQ(w->GridModel_CX->rowCount(), 3); // the marker first, by its start
    MoveToGridRow(w->DBGrid_CX, 0);
    EXPECT_EQ(pressable(), "Next Last Refresh") << "the marker row is never edited";
    at(NavButton::Next);
    EXPECT_EQ(pressable(), "First Prior Next Last Edit Refresh");
    at(NavButton::Last);
    EXPECT_EQ(w->DBGrid_CX->currentIndex().row(), 2);
    EXPECT_EQ(pressable(), "First Prior Edit Refresh");

    // Typing a reason starts an edit: only post and cancel end it.
    QAbstractItemModel *m = w->DBGrid_CX->model();
    // Setting data through the view's model goes through the same path as typing, so it opens an
    // edit on row 2.
    ASSERT_TRUE(m->setData(m->index(2, w->GridModel_CX->columnOfField("超标原因")), "检修"));
    EXPECT_EQ(pressable(), "First Prior Post Cancel Refresh");
    at(NavButton::Cancel);
    EXPECT_EQ(pressable(), "First Prior Edit Refresh");
    // Cancel discarded the typed reason, so no row in the table has one.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_OverLimit] Where [超标原因] Is Not Null"),
        0);

    // Below rights value 10 no row is edited.
    session.setRights(5);
    // Moving to another row makes the enabled state be worked out again under the lowered rights.
    at(NavButton::Prior);
    EXPECT_EQ(pressable(), "First Prior Next Last Refresh");
    saveScreen(w.get(), "ledger-navigator");
}

// Checks that the limits panel is tall enough to show both target rows in full, and that it keeps
// that height when hidden and shown again.
TEST_P(LedgerTest, TheLimitsPanelShowsItsTwoRowsWhole)
{
    auto w = open();
    w->resize(900, 500);
    w->show();
    w->ToolButton_BZ->setChecked(true);
    QCoreApplication::processEvents();
    ASSERT_EQ(w->DBGrid_BZ->model()->rowCount(), 2);
    const QRect view = w->DBGrid_BZ->viewport()->rect();
    const int name = qobject_cast<GridModel *>(w->DBGrid_BZ->model())->columnOfField("指标名称");
    for (int r = 0; r < 2; ++r) {
        const QRect cell = w->DBGrid_BZ->visualRect(w->DBGrid_BZ->model()->index(r, name));
        // A one-pixel-wide strip at the viewport's left edge tests only vertical fit, so a wide
        // name column cannot fail the check.
        EXPECT_TRUE(view.contains(QRect(view.left(), cell.top(), 1, cell.height())))
            << r << ": rows " << cell.top() << "-" << cell.bottom() << " in " << view.height();
    }
    // Hidden and shown again, the panel keeps what it had.
    w->ToolButton_BZ->setChecked(false);
    w->ToolButton_BZ->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_GE(w->Panel_BZ->height(), w->limitsPanelHeight());
    saveScreen(w.get(), "ledger-limit-rows");
}

// Each case adds its own period and opens a fresh window. Values 0.3 and 0.7 sum to 1 and post.
// 0.3 and 0.6 sum to 0.9 and are refused. -0.4 and 0.6 post even though their plain sum is 0.2, so
// the check does not just add the values as given.
TEST_P(LedgerTest, PostNeedsReasonAndSharesSummingToOne)
{
    struct Case {
        QVariant a, b;
        bool passes;
    };
    const Case cases[] = { { 0.3, 0.7, true }, { 0.3, 0.6, false }, { -0.4, 0.6, true } };
    // Renames the first two shares so the rows have the columns 运行部 and 检修部.
    renameShares({ "运行部", "检修部" });
    int i = 0;
    for (const Case &c : cases) {
        // Case i gets start 2024-01-02 0i:00:00, e.g. 01:00 for the first; left(16) then gives
        // "2024-01-02 01:00".
        const QString start = QString("2024-01-02 0%1:00:00").arg(++i);
        addPeriod("负荷", start, "甲");
        auto w = open();
        const int row = rowOf(*w, "负荷", start.left(16));
        ASSERT_GE(row, 0);
        notes->clear();
        // The surrounding spaces are trimmed on save: the stored reason is 泵跳闸.
        ASSERT_TRUE(w->ADOQuery_CX->setValue(row, "超标原因", "  泵跳闸 "));
        ASSERT_TRUE(w->ADOQuery_CX->setValue(row, "运行部", c.a));
        ASSERT_TRUE(w->ADOQuery_CX->setValue(row, "检修部", c.b));
        notes->clear();
        const QModelIndex share = w->ADOQuery_CX->index(row, w->ADOQuery_CX->columnOf("运行部"));
        // Text that is not a number is refused with a note and leaves the share as set above.
        EXPECT_FALSE(w->ADOQuery_CX->setData(share, "三成"));
        EXPECT_EQ(notes->texts(), QStringList { "'三成' 不是有效的数值！" });
        notes->clear();
        EXPECT_EQ(w->ADOQuery_CX->post(), c.passes) << i;
        if (c.passes) {
            EXPECT_EQ(stored("超标原因", start).toString(), "泵跳闸");
            EXPECT_EQ(stored("录入人员", start).toString(), "tester");
        } else {
            EXPECT_EQ(notes->texts(),
                QStringList { "错误：请正确填写超标原因，并保证所有责任项之和应为1！" });
            // A refused post keeps the row in edit and writes nothing.
            EXPECT_EQ(w->ADOQuery_CX->editingRow(), row);
            EXPECT_TRUE(stored("超标原因", start).isNull());
        }
    }
}

TEST_P(LedgerTest, OnlyManagersChangeRowsOfOtherRecorders)
{
    // The recorder field is a |-separated list of names.
    addPeriod("负荷", "2024-01-02 08:00:00", "甲", 1, "testerX|李");
    // Rights 21 may change only the user's own rows; 22 may change anyone's.
    for (int rights : { 21, 22 }) {
        session.setRights(rights);
        notes->clear();
        auto w = open();
        const int row = rowOf(*w, "负荷", "2024-01-02 08");
        // "tester" inside "testerX" is not the same user.
        EXPECT_EQ(w->ADOQuery_CX->setValue(row, "超标原因", "x"), rights >= 22);
        if (rights < 22) {
            EXPECT_EQ(notes->texts(), QStringList { "只能修改本人录入的记录！" });
            continue;
        }
        ASSERT_TRUE(w->ADOQuery_CX->post());
        // On save, the current login is put in front of the existing recorders.
        EXPECT_EQ(stored("录入人员", "2024-01-02 08:00:00").toString(), "tester|testerX|李");
        // Posting again does not add the user twice.
        ASSERT_TRUE(w->ADOQuery_CX->setValue(row, "备注", "y"));
        ASSERT_TRUE(w->ADOQuery_CX->post());
        EXPECT_EQ(stored("录入人员", "2024-01-02 08:00:00").toString(), "tester|testerX|李");
    }
}

// Shows that recorder names match without regard to letter case, both when checking ownership and
// when adding the login on save.
TEST_P(LedgerTest, ARecorderOfOtherLetterCaseIsTheSameUser)
{
    // The login is "tester": the row is his, and saving does not name him twice.
    addPeriod("负荷", "2024-01-02 08:00:00", "甲", 1, "李|TESTER");
    session.setRights(21);
    auto w = open();
    const int row = rowOf(*w, "负荷", "2024-01-02 08");
    notes->clear();
    ASSERT_TRUE(w->ADOQuery_CX->setValue(row, "超标原因", "x"));
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();
    ASSERT_TRUE(w->ADOQuery_CX->post()) << notes->texts().join("\n").toStdString();
    EXPECT_EQ(stored("超标原因", "2024-01-02 08:00:00").toString(), "x");
    // The login already matches TESTER, so the stored list keeps its case and order unchanged.
    EXPECT_EQ(stored("录入人员", "2024-01-02 08:00:00").toString(), "李|TESTER");
}

TEST_P(LedgerTest, ConfirmAllSkipsMainParametersAndOtherTeamsBelowTwenty)
{
    // The 甲 day shift and the 乙 night shift that ends at 08:00 on 2024-01-02.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ShiftList] Values "
        "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
        "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
    addPeriod("负荷", "2024-01-02 08:00:00", "甲");
    addPeriod("负荷", "2024-01-02 09:00:00", "乙");
    addPeriod("主汽温", "2024-01-02 10:00:00", "甲");
    // Rights 11 is below 20, so periods of other teams are skipped.
    session.setRights(11);
    auto w = open();
    w->N_AnswerAllClick();
    // Only the 负荷 period of 甲 is confirmed, with reason Auto and the login as recorder. The 乙
    // period is another team's, and 主汽温 is a main parameter.
    EXPECT_EQ(stored("超标原因", "2024-01-02 08:00:00").toString(), "Auto");
    EXPECT_EQ(stored("录入人员", "2024-01-02 08:00:00").toString(), "tester");
    EXPECT_TRUE(stored("超标原因", "2024-01-02 09:00:00").isNull());
    EXPECT_TRUE(stored("超标原因", "2024-01-02 10:00:00").isNull());
}

TEST_P(LedgerTest, MissingMarkerAsksForTheFirstStartDate)
{
    // Removing every row, marker included, makes opening the window ask for a first start date.
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_OverLimit]");
    QDate proposed;
    dialogs = [&](QDialog &d) {
        auto *s = qobject_cast<TForm_AlSTime *>(&d);
        EXPECT_TRUE(s);
        // Any other dialog is rejected, so the test fails instead of running it.
        if (!s)
            return int(QDialog::Rejected);
        proposed = s->DateTimePicker_STime->date();
        s->DateTimePicker_STime->setDate(QDate(2023, 12, 1));
        return int(QDialog::Accepted);
    };
    auto w = open();
    EXPECT_EQ(proposed, QDate(2023, 12, 1)); // month of (2024-01-03 - 5 days)
    // Accepting writes a new marker at midnight of the chosen date.
    EXPECT_EQ(stored("指标名称", "2023-12-01 00:00:00").toString(), "上次检索时间");
}

// Periods at 01-01, 01-15 and 02-01 00:00:00 fall inside the query range; the one at 02-01
// 00:00:01 does not. The marker is left out of both detail and summary.
TEST_P(LedgerTest, QueryDialogDetailAndSummaryLeaveTheMarkerOut)
{
    addPeriod("负荷", "2024-01-01 00:00:00", "甲", 2);
    addPeriod("负荷", "2024-02-01 00:00:00", "乙", 3);
    addPeriod("主汽温", "2024-01-15 00:00:00", "甲", 4);
    addPeriod("主汽温", "2024-02-01 00:00:01", "甲", 5);
    auto w = open();
    int pass = 0;
    w->execDialog = [&](QDialog &d) {
        auto *q = qobject_cast<TForm_AlarmQuery *>(&d);
        EXPECT_TRUE(q);
        q->DateTimePicker_Start->setDate(QDate(2024, 1, 1));
        q->DateTimePicker_End->setDate(QDate(2024, 1, 31));
        // The first pass asks for the detail ledger; the second (pass 1) asks for the summary.
        q->CheckBox_Type->setChecked(pass == 1);
        q->Button_EnterClick();
        return q->result();
    };
    w->ToolButton_CXClick();
    ASSERT_EQ(w->ADOQuery_CX->rowCount(), 3);
    // The range shown runs to the day after the end date, which is why 02-01 00:00:00 is still
    // included.
    EXPECT_EQ(w->StatusBar_Alarm[1]->text(), "2024-01-01 ～ 2024-02-01");
    EXPECT_EQ(w->StatusBar_Alarm[2]->text(), "明细台帐");
    ++pass;
    w->ToolButton_CXClick();
    EXPECT_EQ(w->ADOQuery_CX->fields(), QStringList({ "指标名称", "汇总时长(h)", "次数" }));
    ASSERT_EQ(w->ADOQuery_CX->rowCount(), 3);
    EXPECT_EQ(w->ADOQuery_CX->value(0, "指标名称").toString(), "主汽温");
    EXPECT_EQ(w->ADOQuery_CX->value(1, "汇总时长(h)").toDouble(), 5);
    EXPECT_EQ(w->ADOQuery_CX->value(2, "指标名称").toString(), "总计");
    // 主汽温 4 plus 负荷 2 and 3 gives a total of 9 hours over 3 periods.
    EXPECT_EQ(w->ADOQuery_CX->value(2, "汇总时长(h)").toDouble(), 9);
    EXPECT_EQ(w->ADOQuery_CX->value(2, "次数").toInt(), 3);
    saveScreen(w->queryDialog(), "b4-query");
}

// Shows that the query value is bound as a parameter, while its status text shows the value after
// normalising.
TEST_P(LedgerTest, QueryItemValueIsBoundAndShownNormalised)
{
    addPeriod("负荷", "2024-01-10 00:00:00", "甲'乙", 2);
    addPeriod("负荷", "2024-01-11 00:00:00", "5", 3);
    // A number loses its spaces and leading zero; text is quoted with inner quotes removed; nan
    // and inf count as text.
    EXPECT_EQ(NormalizeAlarmQueryValue(" 05 "), "5");
    EXPECT_EQ(NormalizeAlarmQueryValue("甲'乙"), "'甲乙'");
    EXPECT_EQ(NormalizeAlarmQueryValue("nan"), "'nan'");
    EXPECT_EQ(NormalizeAlarmQueryValue("inf"), "'inf'");
    auto w = open();
    w->execDialog = [&](QDialog &d) {
        auto *q = static_cast<TForm_AlarmQuery *>(&d);
        q->DateTimePicker_Start->setDate(QDate(2024, 1, 1));
        q->ComboBox_XM->setCurrentText("[班组]");
        // The text is bound as a value, so only a team literally named so would match, and none
        // is.
        q->Edit_TJ->setText("' or 1=1 --");
        q->Button_EnterClick();
        return q->result();
    };
    w->ToolButton_CXClick();
    EXPECT_EQ(w->ADOQuery_CX->rowCount(), 0) << notes->texts().join("\n").toStdString();
    EXPECT_EQ(w->StatusBar_Alarm[2]->text(), "明细台帐([班组] = ' or 1=1 --')");
}

// A share name with a space is refused; a valid rename adds a summary item for the share times
// hours.
TEST_P(LedgerTest, RenamedSharesRefuseBadNamesAndAddSummaryItems)
{
    {
        TForm_AlarmSet set(nullptr, "G1");
        set.StringGrid_Field->item(0, 1)->setText("运行 部");
        EXPECT_FALSE(set.Button_EnterClick());
        EXPECT_EQ(notes->texts(), QStringList { "字段名称不得含有“[](){}”等字符及空格！" });
    }
    renameShares({ "运行部" });
    TForm_AlarmQuery q(nullptr, "G1", "G1_OverLimit", {});
    // Three built-in items plus one for the renamed share.
    ASSERT_EQ(q.CheckListBox_Sum->count(), 4);
    EXPECT_EQ(q.CheckListBox_Sum->item(3)->text(), "[运行部]*[时长(h)]{求和}");
    EXPECT_EQ(q.CheckListBox_Sum->item(3)->checkState(), Qt::Checked);
    q.CheckListBox_Sum->setCurrentRow(1);
    // Switches the current item's method to 2 and then to 3, calling the change handler each time
    // as the combo's signal would.
    for (int method : { 2, 3 }) {
        q.ComboBox_Type->setCurrentIndex(method);
        q.ComboBox_TypeChange();
    }
    EXPECT_EQ(q.CheckListBox_Sum->item(1)->text(), "[极值]{最小}");
}

} // namespace

namespace
{

// Runs a retrieval against a stub point server whose value 5 always exceeds the high limit of 4.
// Retrieval starts at the marker's time.
TEST_P(LedgerTest, RetrievalWritesPeriodsCutAtShiftChangesAndMovesTheMarker)
{
    // One point with constant value 5, one sample every 60 seconds.
    auto server = StartSisServer("point W3.U1.A type=4 step=60 signal=constant value=5\n");
    ASSERT_TRUE(server);
    PointDataSourceAt(server->port());
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ShiftList] Values "
        "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
        "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_TargetSet] Set [指标计算]='[W3.U1.A]',[高超标值]=4 Where [指标名称]='负荷'");
    // Leaves 负荷 as the only target retrieved.
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_TargetSet] Where [指标名称]='主汽温'");
    // Moves the marker so retrieval begins at 2024-01-03 00:00:00.
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_OverLimit] Set [开始时间]='2024-01-03 00:00:00'");
    auto w = open();
    w->ToolButton_JSClick();
    EXPECT_EQ(notes->texts(), QStringList {});
    // 00:00 to 08:00 with 乙, then 甲 from 08:00, still open at the end of the run.
    EXPECT_EQ(stored("班组", "2024-01-03 00:00:00").toString(), "乙");
    EXPECT_EQ(stored("结束时间", "2024-01-03 00:00:00").toString(), "2024-01-03 08:00:00");
    EXPECT_EQ(stored("班组", "2024-01-03 08:00:00").toString(), "甲");
    EXPECT_TRUE(stored("结束时间", "2024-01-03 08:00:00").isNull());
    EXPECT_GE(rowOf(*w, "负荷", "2024-01-03 08:00"), 0);

    // Retrieval also reloads the grid, so the new periods are shown without reopening the window.
    EXPECT_EQ(w->ADOQuery_CX->rowCount(), 3); // the marker and both periods
    QVariant marker;
    QueryScalar(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0),
        "Select [开始时间] From [G1_OverLimit] Where [指标名称]='上次检索时间'", marker);
    // The marker moves to the start of the period still open, so the next run continues it.
    EXPECT_EQ(SqlDateTimeValue(marker), at("2024-01-03 08:00:00"));
}

// The state records hold 2 and 4 for 负荷 in the chosen range, and the default selection gives one
// row whose value is 3.
TEST_P(LedgerTest, StateAlarmSummaryOfTheDefaultSelection)
{
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_StateRecord] ([开始时间],[时段(h)],[指标名称],[统计值]) Values "
        "('2024-01-02 08:00:00',8,'负荷',2),('2024-01-02 16:00:00',8,'负荷',4)");
    QStringList fields;
    QList<QVariantList> rows;
    // The callback runs the dialog's SQL on the group database and collects the field names and
    // the first three columns of each row; a prepare or exec failure is passed back as error.
    TForm_AlarmQuery q(nullptr, "G1", "G1_StateRecord",
        [&](const QString &sql, const SqlParams &params, QString &error) {
            DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
            QSqlQuery query = NewQuery(c);
            if (!PrepareQuery(query, sql, params) || !query.exec()) {
                error = query.lastError().text();
                return false;
            }
            for (int i = 0; i < query.record().count(); ++i)
                fields << query.record().fieldName(i);
            while (query.next())
                rows << QVariantList { query.value(0), query.value(1), query.value(2) };
            return true;
        });
    q.SetDefaultSelection();
    q.DateTimePicker_Start->setDate(QDate(2023, 12, 27));
    q.CheckBox_Type->setChecked(true);
    q.Button_EnterClick();
    EXPECT_EQ(notes->texts(), QStringList {});
    EXPECT_EQ(fields, QStringList({ "指标名称", "汇总统计值", "次数" }));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][1].toDouble(), 3);
    EXPECT_EQ(q.KindText(), "分类汇总");
    EXPECT_EQ(q.PeriodText(), "2023-12-27 ～ 2024-01-04");
}

} // namespace

// Shows that a post matching no row fails with kRecordNotSaved and leaves the edit open.
TEST_P(LedgerTest, PostOfARowDeletedMeanwhileFailsAndKeepsTheEdit)
{
    addPeriod("负荷", "2024-01-02 08:00:00", "甲");
    auto w = open();
    const int row = rowOf(*w, "负荷", "2024-01-02 08");
    ASSERT_TRUE(w->ADOQuery_CX->setValue(row, "超标原因", "泵跳闸"));
    exec("G1", GroupColumnMainDatabase,
        "Delete From [G1_OverLimit] Where [开始时间]='2024-01-02 08:00:00'");
    EXPECT_FALSE(w->ADOQuery_CX->post());
    EXPECT_EQ(w->ADOQuery_CX->lastError(), kRecordNotSaved);
    EXPECT_EQ(w->ADOQuery_CX->editingRow(), row);
}

// Another workstation changes the 08:00 reason and the 09:00 remark. A post that would overwrite a
// cell the other station changed is refused and shows the row as it now is. A post of a different
// cell succeeds alongside the other change.
TEST_P(LedgerTest, AReasonEnteredAtAnotherWorkstationIsNotOverwritten)
{
    addPeriod("负荷", "2024-01-02 08:00:00", "甲");
    addPeriod("负荷", "2024-01-02 09:00:00", "甲");
    auto w = open();
    // Meanwhile another workstation enters one period's reason and the other's remark.
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_OverLimit] Set [超标原因]='给水泵' Where [开始时间]='2024-01-02 08:00:00'");
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_OverLimit] Set [备注]='已核' Where [开始时间]='2024-01-02 09:00:00'");
    const int row = rowOf(*w, "负荷", "2024-01-02 08");
    ASSERT_TRUE(w->ADOQuery_CX->setValue(row, "超标原因", "泵跳闸"));
    EXPECT_FALSE(w->ADOQuery_CX->post());
    const QString said = w->ADOQuery_CX->lastError();
    EXPECT_TRUE(said.startsWith("指标名称为“负荷”、开始时间为“2024-01-02 08:00:00”的一行已被其他"
                                "工作站修改，本工作站对它的修改未保存。该行现为："))
        << said.toStdString();
    EXPECT_TRUE(said.contains("超标原因 “给水泵”")) << said.toStdString();
    EXPECT_EQ(stored("超标原因", "2024-01-02 08:00:00").toString(), "给水泵");
    EXPECT_EQ(w->ADOQuery_CX->value(row, "超标原因").toString(), "给水泵");
    // After the refusal the row shows the other station's value and is no longer in edit.
    EXPECT_EQ(w->ADOQuery_CX->editingRow(), -1);

    // A cell the other workstation left alone goes in beside its change.
    const int other = rowOf(*w, "负荷", "2024-01-02 09");
    ASSERT_TRUE(w->ADOQuery_CX->setValue(other, "超标原因", "泵跳闸"));
    EXPECT_TRUE(w->ADOQuery_CX->post()) << w->ADOQuery_CX->lastError().toStdString();
    EXPECT_EQ(stored("超标原因", "2024-01-02 09:00:00").toString(), "泵跳闸");
    EXPECT_EQ(stored("备注", "2024-01-02 09:00:00").toString(), "已核");
}

// The pending remark-only edit is posted first. It has no reason, so it fails its check and
// confirm-all stops before confirming any row.
TEST_P(LedgerTest, ConfirmAllStopsAtAPendingEditThatFailsItsCheck)
{
    addPeriod("负荷", "2024-01-02 08:00:00", "甲");
    addPeriod("负荷", "2024-01-02 09:00:00", "甲");
    session.setRights(22);
    auto w = open();
    const int edited = rowOf(*w, "负荷", "2024-01-02 08");
    ASSERT_TRUE(w->ADOQuery_CX->setValue(edited, "备注", "half done"));
    w->N_AnswerAllClick();
    EXPECT_EQ(
        notes->texts(), QStringList { "错误：请正确填写超标原因，并保证所有责任项之和应为1！" });
    for (const char *start : { "2024-01-02 08:00:00", "2024-01-02 09:00:00" })
        EXPECT_TRUE(stored("超标原因", start).isNull()) << start;
    EXPECT_EQ(w->ADOQuery_CX->value(edited, "备注").toString(), "half done");
}

// Dark pixels of a cell as the grid paints it: a blank cell has none.
static int inkIn(QTableView *grid, int row, const QString &field)
{
    auto *model = qobject_cast<GridModel *>(grid->model());
    const int column = model ? model->columnOfField(field) : -1;
    EXPECT_GE(column, 0) << field.toStdString();
    const QModelIndex cell = grid->model()->index(row, column);
    grid->scrollTo(cell);
    const QImage image = grid->viewport()->grab(grid->visualRect(cell)).toImage();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

TEST_P(LedgerTest, UnitsWithDegreeSignsAreDrawn)
{
    // Every target gets the unit ℃; the new 负荷 period keeps C.
    exec("G1", GroupColumnMainDatabase, "Update [G1_TargetSet] Set [单位] = '℃'");
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_OverLimit] ([指标名称],[单位],[开始时间]) Values "
        "('主汽温','℃','2024-01-02 08:00:00'),('负荷','C','2024-01-02 09:00:00')");
    auto w = open();
    w->resize(900, 500);
    w->show();
    w->ToolButton_BZ->setChecked(true);
    QCoreApplication::processEvents();
    for (int r = 0; r < w->DBGrid_CX->model()->rowCount(); ++r) {
        const QString unit
            = w->DBGrid_CX->model()
                  ->index(
                      r, qobject_cast<GridModel *>(w->DBGrid_CX->model())->columnOfField("单位"))
                  .data()
                  .toString();
        // Blank unit cells are skipped, since inkIn finds nothing in them.
        if (!unit.isEmpty()) {
            EXPECT_GT(inkIn(w->DBGrid_CX, r, "单位"), 0) << unit.toStdString();
        }
    }
    ASSERT_GT(w->DBGrid_BZ->model()->rowCount(), 0);
    EXPECT_GT(inkIn(w->DBGrid_BZ, 0, "单位"), 0);
    saveScreen(w.get(), "ledger-limits");
}

namespace
{

// Runs `sql` as the test server's own administrator in its "postgres" database.
bool onTestServer(const QString &sql)
{
    const QString place = qEnvironmentVariable("ZENDRIK_TEST_PG");
    // A unique connection name keeps this connection apart from the program's own.
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(place.left(place.lastIndexOf(':')));
        db.setPort(place.mid(place.lastIndexOf(':') + 1).toInt());
        db.setDatabaseName("postgres");
        db.setUserName("zendrik_test");
        QSqlQuery q(db);
        ok = db.open() && q.exec(sql);
        EXPECT_TRUE(ok) << sql.toStdString() << q.lastError().text().toStdString();
    }
    // The connection is removed only after the scope that owns db and q has ended, because Qt
    // expects no live handles when a connection is removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

// The database goes away while the ledger is open (the server refuses and ends every session of
// it; with files, the group's file is gone): saving a reason says where and why, in the program's
// words before the driver's, and writes nothing.
TEST_P(LedgerTest, SavingWhileTheDatabaseIsGoneSaysWhereAndWhy)
{
    addPeriod("负荷", "2024-01-02 08:00:00", "甲");
    auto w = open();
    const int row = rowOf(*w, "负荷", "2024-01-02 08:00");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(w->ADOQuery_CX->setValue(row, "超标原因", "泵跳闸"));

    // The test database's name is the part of the server name after the last slash.
    const QString database = sandbox.serverName().section('/', -1);
    const QString file = dir.path() + "/G1Main.sqlite";
    QString says;
    if (engine() == zendrik::testing::kSQLite) {
        // Renaming the group's file away stands for a lost SQLite database.
        ASSERT_TRUE(QFile::rename(file, file + ".away"));
        says = "数据库“G1Main”不存在（" + file + "），请先创建数据库！";
    } else {
        // Refusing new connections and ending the open ones makes the server unreachable for this
        // database.
        ASSERT_TRUE(onTestServer("ALTER DATABASE " + database + " ALLOW_CONNECTIONS false"));
        ASSERT_TRUE(onTestServer("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                 "datname = '"
            + database + "'"));
        const QString place = qEnvironmentVariable("ZENDRIK_TEST_PG");
        // The expected message names the host part and the port from ZENDRIK_TEST_PG, in the same
        // split as onTestServer.
        says = "无法连接数据库服务器（套接字目录 " + place.left(place.lastIndexOf(':')) + "，端口 "
            + place.mid(place.lastIndexOf(':') + 1)
            + "），请确认数据库服务器正在运行并且可以访问：";
    }
    EXPECT_FALSE(w->ADOQuery_CX->post());
    const QString error = w->ADOQuery_CX->lastError();
    RecordProperty("said", error.toStdString());
    EXPECT_TRUE(error.startsWith(says)) << error.toStdString();
    // The program's own message comes first, and the error does not report a missing driver.
    EXPECT_FALSE(error.contains("Driver not loaded")) << error.toStdString();

    // Restores the database so the same edit can be saved.
    if (engine() == zendrik::testing::kSQLite)
        ASSERT_TRUE(QFile::rename(file + ".away", file));
    else
        ASSERT_TRUE(onTestServer("ALTER DATABASE " + database + " ALLOW_CONNECTIONS true"));
    // Nothing was written while the database was away.
    EXPECT_TRUE(stored("超标原因", "2024-01-02 08:00:00").isNull());
    // Back: the same edit saves.
    EXPECT_TRUE(w->ADOQuery_CX->post()) << w->ADOQuery_CX->lastError().toStdString();
    EXPECT_EQ(stored("超标原因", "2024-01-02 08:00:00").toString(), "泵跳闸");
}
