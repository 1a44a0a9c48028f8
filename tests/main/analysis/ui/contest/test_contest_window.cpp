/*
 * Tests the competition window TForm_Contest against each database engine. SetUp starts a
 * simulated point server for W3.U1.P and seeds the G1 tables with three shifts, three indicators,
 * a rank score table for 比值 and one shortcut menu item. Each test builds a window through window()
 * and drives its dialogs by replacing execDialog with a lambda that fills and accepts whatever
 * dialog is shown. Results are read back through shown(), the status bar and the G1 tables.
 * selectedInTargetSet() checks after each flow that ticking indicators in a dialog never writes
 * 主要参数 back to G1_TargetSet.
 */
#include "../report/ReportWindowFixture.h"

#include "analysis/contest/ContestRowStore.h"
#include "analysis/ui/competition/CompetitionWindow.h"
#include "analysis/ui/competition/CompetitionQueryDialog.h"
#include "analysis/ui/competition/CompetitionRowEditor.h"
#include "analysis/ui/competition/ScoreReportsDialog.h"
#include "analysis/ui/competition/QuickIndicatorSelection.h"
#include "common/ui/FieldFormat.h"
#include "core/groups/GroupTables.h"
#include "core/Lookups.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

using namespace zendrik;

namespace
{

// P is 1, 2, 3 and 4 in the four quarters of every UTC day; the teams 甲, 乙, 丙 hold eight
// hours each from midnight, so their averages are 1.25, 2.5 and 3.75.
const char *kPoints = "user sis pw\n"
                      "point W3.U1.P type=4 step=60 signal=steps values=1,2,3,4 period=21600\n";

// Each TEST_P below runs once per engine listed by AllEngines, through the
// INSTANTIATE_TEST_SUITE_P call further down.
class ContestWindowTest : public zendrik::testing::OnEachEngine<ReportWindowTest>
{
protected:
    void SetUp() override
    {
        ReportWindowTest::SetUp();
        // A test skipped by the base fixture gets no server and no seeded tables, so nothing below
        // may run for it.
        if (IsSkipped())
            return;
        // The clock is fixed at midday on 2 January, so the 昨日 shortcut resolves to 1 January, the
        // day these shifts cover.
        now = at("2024-01-02 12:10:00");
        server = StartSisServer(kPoints);
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
        // Traced against kPoints: 甲 covers six hours at P=1 and two at P=2, giving (6+4)/8 = 1.25.
        // 乙 has four hours each at 2 and 3, giving 2.5. 丙 has two hours at 3 and six at 4, giving
        // 30/8 = 3.75.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','一班','2024-01-01 00:00:00','2024-01-01 08:00:00'),"
            "(2,'乙','二班','2024-01-01 08:00:00','2024-01-01 16:00:00'),"
            "(3,'丙','三班','2024-01-01 16:00:00','2024-01-02 00:00:00')");
        // This has to come before the inserts below, which write 1 into the 考核 column it adds.
        ASSERT_TRUE(AddIndicatorGroupColumn(*data, "G1", "考核"));
        // Inserts one unselected (主要参数 0) competition indicator in group 考核 with a default score
        // of 10. The bound values follow the placeholder order: seq, cls, formula, name, method,
        // scoring.
        const auto add = [this](int seq, const char *name, int cls, const char *formula,
                             const char *scoring, const char *method = "平均值") {
            exec("G1", GroupColumnMainDatabase,
                "Insert Into [G1_TargetSet] ([序号],[主要参数],[用途],[统计过程],[指标计算],"
                "[指标名称],[统计方法],[计分方法],[默认分数],[状态分析],[考核]) Values "
                "(?,0,'指标竞赛',?,?,?,?,?,10,'1',1)",
                { seq, cls, formula, name, method, scoring });
        };
        // 均值 has no scoring method of its own: it comes in as named by 比值.
        add(11, "均值", 102, "[W3.U1.P]", "");
        // 比值 doubles 均值, so 乙's 2.5 shows as 5.0. Its 排序 scoring uses the G1_ScoreSet rows below.
        add(12, "比值", 107, "[均值]*2", "排序");
        add(13, "手工", 101, "", "人工");
        // Rank 1 earns 9, rank 2 earns 6 and rank 3 earns 3.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ScoreSet] ([指标名称],[排序],[分值]) Values "
            "('比值',1,9),('比值',2,6),('比值',3,3)");
        // This becomes the fourth shortcut, after the two step actions and a separator. It spans
        // 24 hours of group 考核.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_MenuSet] ([菜单项],[指标组],[时段],[开始时间],[结束时间],[应用],"
            "[公用]) Values ('昨日','考核','24','00日 00:00','00日 00:00',1,1)");
        // Notes raised while seeding are dropped, so every test sees only its own messages.
        notes->clear();
    }
    std::unique_ptr<TForm_Contest> window()
    {
        auto w = std::make_unique<TForm_Contest>("G1");
        // With delete-on-close left on, closing the window would free it while the unique_ptr
        // still owns it.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        return w;
    }
    // Runs the query dialog for the first day of January as a user would.
    void query(TForm_Contest &w)
    {
        // The lambda stands in for the modal exec. It shows the dialog so it can be captured, sets
        // the period, presses OK and returns the result just as exec would.
        w.execDialog = [this](QDialog &shown) {
            auto &d = static_cast<TForm_ContestQuery &>(shown);
            d.show();
            d.setPeriod(at("2024-01-01 00:00:00"), at("2024-01-02 00:00:00"));
            saveScreen(&d, "contest-query");
            d.Button_OK->click();
            d.hide();
            return d.result();
        };
        w.ToolButton_ContestClick();
    }
    // A missing row and a null cell both give nullopt, so comparing the result with a number fails
    // in either case.
    std::optional<double> shown(TForm_Contest &w, const QString &name, const QString &field)
    {
        const int r = w.rows().indexOf(name);
        const QVariant v = w.rowsModel()->value(r, field);
        return r < 0 || v.isNull() ? std::nullopt : std::optional(v.toDouble());
    }
    // SetUp inserts every indicator with 主要参数 0, so any nonzero count means a dialog selection was
    // written to the table.
    int selectedInTargetSet()
    {
        return count(
            "G1", GroupColumnMainDatabase, "Select * From [G1_TargetSet] Where [主要参数] = 1");
    }

    std::unique_ptr<rtdbsim::Server> server;
};

INSTANTIATE_TEST_SUITE_P(
    Engines, ContestWindowTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(ContestWindowTest, QueryGeneratesAndShowsThePeriod)
{
    auto w = window();
    query(*w);
    // Ticked at first: the scored 比值 and 手工, and 均值 because 比值 names it.
    TForm_ContestQuery *d = w->queryDialog();
    EXPECT_EQ(d->indicators().selectedSeqs(), QList<int>({ 11, 12, 13 }));
    const auto title = [d](const char *field) {
        return d->DBGrid_ContestQuery->model()
            ->headerData(d->indicators().fieldIndex(field), Qt::Horizontal)
            .toString();
    };
    EXPECT_EQ(title("主要参数"), QStringLiteral("选择"));
    // The surrounding spaces are meant to be ignored: only 均值 stays in the grid, and the name
    // header gains its ★ marker while a filter is active.
    d->Edit_Filter->setText(QStringLiteral(" 均 "));
    d->Edit_FilterChange();
    EXPECT_EQ(d->DBGrid_ContestQuery->model()->rowCount(), 1);
    EXPECT_EQ(title("指标名称"), QStringLiteral("★指标名称"));
    ASSERT_EQ(w->rows().rows().size(), 3);
    EXPECT_EQ(shown(*w, "均值", "甲"), 1.25);
    EXPECT_EQ(shown(*w, "均值", "丙"), 3.75);
    // 乙's 比值 is 2 × 2.5 = 5.0.
    EXPECT_EQ(shown(*w, "比值", "乙"), 5.0);
    EXPECT_EQ(
        w->StatusBar_Contest[1]->text(), QStringLiteral("2024-01-01 00:00 ～ 2024-01-02 00:00"));
    EXPECT_EQ(w->StatusBar_Contest[2]->text(), QStringLiteral("竞赛指标查询"));
    EXPECT_TRUE(w->ToolButton_MakeScore->isEnabled());
    // Indicator columns shown, score columns hidden.
    const int value = w->rowsModel()->columnOf("甲");
    const int score = w->rowsModel()->columnOf("甲分数");
    EXPECT_FALSE(w->DBGrid_Contest->isColumnHidden(value));
    EXPECT_TRUE(w->DBGrid_Contest->isColumnHidden(score));
    // The selection never reaches the table.
    EXPECT_EQ(selectedInTargetSet(), 0);
    saveScreen(w.get(), "contest-window");
}

TEST_P(ContestWindowTest, BeforeTheFirstQueryTheGridIsSetUpAsAfterIt)
{
    auto w = window();
    const auto hidden = [&w] {
        QList<int> columns;
        for (int c = 0; c < w->rowsModel()->columnCount(); ++c)
            if (w->DBGrid_Contest->isColumnHidden(c))
                columns << c;
        return columns;
    };
    // The column layout is captured before any query, so the comparison after query() shows that
    // the first query leaves the hidden columns as they were.
    const QList<int> before = hidden();
    ASSERT_GT(w->rowsModel()->columnCount(), 0);
    EXPECT_TRUE(before.contains(w->rowsModel()->columnOf("ID")));
    EXPECT_TRUE(before.contains(w->rowsModel()->columnOf("甲分数")));
    EXPECT_FALSE(before.contains(w->rowsModel()->columnOf("甲")));
    EXPECT_EQ(w->DBGrid_Contest->columnWidth(w->rowsModel()->columnOf("序号")), 50);
    EXPECT_EQ(w->DBGrid_Contest->columnWidth(w->rowsModel()->columnOf("指标名称")), 180);
    EXPECT_TRUE(qobject_cast<FieldFormatDelegate *>(w->DBGrid_Contest->itemDelegate()));
    query(*w);
    EXPECT_EQ(hidden(), before);
}

TEST_P(ContestWindowTest, ShortcutRunsItsIndicatorGroupOverItsPeriod)
{
    auto w = window();
    QStringList items;
    for (QAction *a : w->N_ShortCut->actions())
        items << a->text();
    // The empty text is the separator between the step actions and the menu items read from
    // G1_MenuSet.
    EXPECT_EQ(items, QStringList({ "前一时段", "后一时段", "", "昨日" }));
    w->ShortCutQuery("昨日", 0);
    EXPECT_EQ(w->StatusBar_Contest[2]->text(), QStringLiteral("昨日"));
    EXPECT_EQ(
        w->StatusBar_Contest[1]->text(), QStringLiteral("2024-01-01 00:00 ～ 2024-01-02 00:00"));
    ASSERT_EQ(w->rows().rows().size(), 3);
    // This equals (1.25 + 2.5 + 3.75) / 3 × 2 = 5.0.
    EXPECT_EQ(shown(*w, "比值", "汇总"), 5.0);
    // Stepping back one period from 1 January gives 31 December. P repeats every UTC day, so 乙
    // again averages 2.5.
    w->ShortCutQuery({}, -1);
    EXPECT_EQ(
        w->StatusBar_Contest[1]->text(), QStringLiteral("2023-12-31 00:00 ～ 2024-01-01 00:00"));
    EXPECT_EQ(shown(*w, "均值", "乙"), 2.5);
    EXPECT_EQ(selectedInTargetSet(), 0);
}

TEST_P(ContestWindowTest, ScoreReportSavedAndReopenedEqual)
{
    auto w = window();
    // Nothing shown yet: no period to score.
    w->execDialog = [](QDialog &shown) {
        auto &d = static_cast<TForm_NewZBRecord &>(shown);
        d.Edit_ScoreName->setText(QStringLiteral("报表"));
        d.Button_OK->click();
        return d.result();
    };
    // Before any query, scoring only posts the note checked below.
    w->ToolButton_ScoreClick(true);
    EXPECT_EQ(notes->texts(),
        QStringList { QStringLiteral("没有可计分的竞赛指标数据，请先查询竞赛指标！") });
    query(*w);
    // The expected default name for the score dialog, offered once a period has been queried.
    const QString name = QStringLiteral("2024年01月01日00:00至01月02日00:00一组指标计分报表");
    w->execDialog = [&](QDialog &shown) {
        auto &d = static_cast<TForm_NewZBRecord &>(shown);
        EXPECT_EQ(d.Edit_ScoreName->text(), name);
        EXPECT_TRUE(d.CheckBox_Save->isEnabled());
        d.CheckBox_Save->setChecked(true);
        saveScreen(&d, "contest-score-report");
        d.Button_OK->click();
        return d.result();
    };
    w->ToolButton_ScoreClick(true);
    // 比值 ranks 丙, 乙, 甲: 9, 6, 3 at weight 1; 手工 is scored by hand and has no weight.
    EXPECT_EQ(shown(*w, "比值", "丙分数"), 9.0);
    // 甲 ranks last on 比值 and 手工 adds nothing, so its total is 3.
    EXPECT_EQ(shown(*w, "分数汇总", "甲分数"), 3.0);
    // The three rank scores sum to 9 + 6 + 3 = 18.
    EXPECT_EQ(shown(*w, "分数汇总", "计分系数"), 18.0);
    EXPECT_FALSE(w->ToolButton_MakeScore->isEnabled());
    ASSERT_TRUE(w->filterRow());
    EXPECT_TRUE(w->DBGrid_Contest->isRowHidden(w->rows().indexOf("手工")));
    const auto percent = shown(*w, "百分制换算", "乙分数");
    ASSERT_TRUE(percent);
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase, "Select * From [G1_Contest] Where [序号] = 9995"), 1);

    // A fresh window reopens the saved report. Passing false to ScoreClick puts the dialog in its
    // filter form, where the text narrows the list to the one report, at index 0.
    auto again = window();
    again->execDialog = [&](QDialog &shown) {
        auto &d = static_cast<TForm_NewZBRecord &>(shown);
        EXPECT_EQ(d.Label_Name->text(), QStringLiteral("报表过滤："));
        d.Edit_ScoreName->setText(QStringLiteral("2024年 01月"));
        EXPECT_EQ(d.selectedReport(), 0);
        d.Button_OK->click();
        return d.result();
    };
    again->ToolButton_ScoreClick(false);
    EXPECT_EQ(again->StatusBar_Contest[2]->text(), "竞赛指标计分(" + name + ")");
    EXPECT_EQ(again->rows().rows().size(), 5);
    // The reopened percentage must equal the one computed before the save.
    EXPECT_EQ(shown(*again, "百分制换算", "乙分数"), percent);
    EXPECT_EQ(shown(*again, "分数汇总", "计分系数"), 18.0);
    EXPECT_TRUE(again->CheckBox_FS->isChecked());
    EXPECT_FALSE(again->CheckBox_ZB->isChecked());
    saveScreen(again.get(), "contest-window-report");
}

TEST_P(ContestWindowTest, ManualEditIsLoggedAndKeptByTheNextRun)
{
    auto w = window();
    query(*w);
    w->setCurrentRow(w->rows().indexOf("均值"));
    // Confirms the prompt the edit raises before it writes.
    notes->answers = { MsgAnswer::Ok };
    w->execDialog = [](QDialog &shown) {
        auto &d = static_cast<TForm_EditRecord &>(shown);
        // The summary checkbox is off and the name is read-only, so only the team values and the
        // note can change.
        EXPECT_FALSE(d.CheckBox_HZ->isEnabled());
        EXPECT_TRUE(d.editorOf("指标名称")->isReadOnly());
        d.editorOf("甲")->setText("13");
        d.Memo_SM->setPlainText(QStringLiteral(" 复核 "));
        saveScreen(&d, "contest-edit");
        d.Button_OK->click();
        return d.result();
    };
    w->ToolButton_EditClick();
    QVariant remark;
    QueryScalar(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0),
        "Select [备注] From [G1_Contest] Where [指标名称] = '均值'", remark);
    // The remark keeps the team's value from before the edit, the trimmed note and the user.
    EXPECT_EQ(remark.toString(), QStringLiteral("更改前：甲/1.25；说明：复核；更改人：tester"));

    // Recomputing class 102 asks first; the safe answer keeps the row changed by hand, and
    // the statements over it take the hand's value.
    notes->clear();
    // With both boxes cleared, the second query reaches the recomputation that posts the 已存在并修改过
    // note. The hand value of 13 then flows into 比值 as 13 × 2 = 26.
    w->queryDialog()->CheckBox_Old102->setChecked(false);
    w->queryDialog()->CheckBox_Old1067->setChecked(false);
    query(*w);
    EXPECT_EQ(shown(*w, "均值", "甲"), 13.0);
    EXPECT_EQ(shown(*w, "比值", "甲"), 26.0);
    EXPECT_TRUE(notes->texts().join('\n').contains(QStringLiteral("已存在并修改过")));
    EXPECT_EQ(selectedInTargetSet(), 0);
}

// Another workstation changed the row while this one edited it: this edit writes nothing,
// the user reads what the row holds now, and an edit made afterwards is saved.
TEST_P(ContestWindowTest, AHandEditOfARowChangedElsewhereWritesNothing)
{
    auto w = window();
    query(*w);
    // When changeElsewhere is set, the other write lands while the dialog is open: after the
    // window has read the row and before OK is pressed.
    const auto edit = [&](const char *team, const char *value, bool changeElsewhere) {
        w->setCurrentRow(w->rows().indexOf("均值"));
        notes->clear();
        notes->answers = { MsgAnswer::Ok };
        w->execDialog = [&](QDialog &shown) {
            auto &d = static_cast<TForm_EditRecord &>(shown);
            if (changeElsewhere)
                exec("G1", GroupColumnMainDatabase,
                    "Update [G1_Contest] Set [乙] = 7 Where [指标名称] = '均值'");
            d.editorOf(team)->setText(value);
            d.Button_OK->click();
            return d.result();
        };
        w->ToolButton_EditClick();
    };
    const auto stored = [&](const char *column) {
        QVariant v;
        QueryScalar(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0),
            QString("Select [%1] From [G1_Contest] Where [指标名称] = '均值'").arg(column), v);
        return v;
    };

    edit("甲", "13", true);
    EXPECT_TRUE(notes->texts().join('\n').contains(QStringLiteral("已被其他工作站修改")))
        << notes->texts().join('\n').toStdString();
    EXPECT_TRUE(notes->texts().join('\n').contains(QStringLiteral("乙 “7”")));
    // 甲 keeps 1.25, 乙 holds the other write's 7, and no remark is added, so the edit left the row
    // untouched.
    EXPECT_EQ(stored("甲").toDouble(), 1.25);
    EXPECT_EQ(stored("乙").toDouble(), 7.0);
    EXPECT_TRUE(stored("备注").isNull());
    EXPECT_EQ(shown(*w, "均值", "乙"), 7.0);
    EXPECT_EQ(shown(*w, "均值", "甲"), 1.25);

    // This second edit starts from the refreshed row. It is saved, and its remark records 1.25 as
    // the value before.
    edit("甲", "13", false);
    EXPECT_FALSE(notes->texts().join('\n').contains(QStringLiteral("其他工作站")));
    EXPECT_EQ(stored("甲").toDouble(), 13.0);
    EXPECT_EQ(stored("乙").toDouble(), 7.0);
    EXPECT_TRUE(stored("备注").toString().startsWith(QStringLiteral("更改前：甲/1.25")));
}

TEST_P(ContestWindowTest, QuickSelectionByGroupOrCondition)
{
    auto w = window();
    TForm_ContestQuery *query = w->queryDialog();
    ContestIndicatorTable &table = query->indicators();
    const QList<int> before = table.selectedSeqs();
    const auto answer = [&](const std::function<void(TForm_ZBCX &)> &fill) {
        // The dialog is built directly rather than through execDialog. Pressing OK sets its
        // result, and it works on the query dialog's own indicator table.
        TForm_ZBCX d(query, table, *data);
        fill(d);
        d.Button_OK->click();
        return d.result();
    };
    // Nothing chosen but clearing: refused, nothing changes.
    EXPECT_EQ(answer([](TForm_ZBCX &d) { d.CheckBox_Clear->setChecked(true); }), 0);
    EXPECT_EQ(notes->texts(), QStringList { QStringLiteral("未选择任何查询！") });
    EXPECT_EQ(table.selectedSeqs(), before);

    EXPECT_EQ(answer([](TForm_ZBCX &d) {
        d.CheckBox_Clear->setChecked(true);
        d.CheckBox_FZ->setChecked(false);
        d.CheckBox_TJ->setChecked(true);
        d.ComboBox_ZD->setCurrentText(QStringLiteral("指标名称"));
        d.ComboBox_CZ->setCurrentText(QStringLiteral(" like "));
        // The quote inside the pattern must not break the condition. It still matches only 手工, so
        // after clearing only 13 is left ticked.
        d.Edit_TJ->setText(QStringLiteral("%手'%"));
    }),
        int(QDialog::Accepted));
    EXPECT_EQ(table.selectedSeqs(), QList<int>({ 13 }));

    EXPECT_EQ(answer([](TForm_ZBCX &d) {
        // The only group listed is 考核, the column SetUp added. Ticking it selects all three seeded
        // indicators.
        ASSERT_EQ(d.CheckListBox_ZBZ->count(), 1);
        d.CheckListBox_ZBZ->item(0)->setCheckState(Qt::Checked);
    }),
        int(QDialog::Accepted));
    EXPECT_EQ(table.selectedSeqs(), QList<int>({ 11, 12, 13 }));
    EXPECT_EQ(selectedInTargetSet(), 0);
}

} // namespace
