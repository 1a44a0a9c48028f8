#include "../../detect/DetectFixture.h"

#include "analysis/ui/alarms/RunRecordsWindow.h"
#include "analysis/ui/widgets/RecordRowsModel.h"
#include "common/seams/Notifier.h"
#include "common/text/TextRoutines.h"
#include "common/ui/FieldFormat.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"
#include "support/SaveAsAnswer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using namespace zendrik;

namespace
{

class RunRecordTest : public zendrik::testing::OnEachEngine<DetectTest>
{
protected:
    void SetUp() override
    {
        DetectTest::SetUp();
        if (IsSkipped())
            return;
        addIndicator(1, 212, "磨煤机", "[W3.U1.R]", 0.5, {});
        addIndicator(2, 212, "常开", "[W3.U1.ON]", 1, 1);
        addIndicator(3, 211, "仅显示", "[W3.U1.R]", 0.5, {});
        w = std::make_unique<TForm_RunRecord>("G1");
        w->DateTimePicker_Start->setDate(QDate(2024, 1, 1));
        w->DateTimePicker_End->setDate(QDate(2024, 1, 1));
    }
    void check(const QString &name)
    {
        const auto items = w->CheckListBox_SB->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        items[0]->setCheckState(Qt::Checked);
    }
    // The text the grid draws.
    QString cell(int row, const QString &field)
    {
        QStyleOptionViewItem option;
        auto *formats = qobject_cast<FieldFormatDelegate *>(w->DBGrid_CX->itemDelegate());
        EXPECT_TRUE(formats);
        if (formats)
            formats->initStyleOption(
                &option, w->DBGrid_CX->model()->index(row, w->DataSource_CX->columnOfField(field)));
        return option.text;
    }
    int shownRows() { return w->DBGrid_CX->model()->rowCount(); }
    // Each shown run is shown as stored exactly when the table holds it.
    void expectStoredAsInTheTable()
    {
        for (int r = 0; r < shownRows(); ++r) {
            const int source = w->DataSource_CX->mapToSource(w->DataSource_CX->index(r, 0)).row();
            const QDateTime start = SqlDateTimeValue(w->ADOQuery_CX->value(source, "开始时间"));
            const bool inTable = start.isValid()
                && count("G1", 2,
                       QString("Select * From [G1_RunRecord] Where [时长(h)] > 0 And "
                               "[指标名称]='%1' And [开始时间]='%2'")
                           .arg(w->ADOQuery_CX->value(source, "指标名称").toString(),
                               SqlDateTimeText(start)))
                    == 1;
            EXPECT_EQ(w->ADOQuery_CX->isStored(source), inTable)
                << r << " " << SqlDateTimeText(start).toStdString();
        }
    }
    // A picture for a person to look at, only when a folder is named for them.
    void saveScreen()
    {
        const QString folder = qEnvironmentVariable("ZENDRIK_SCREENS");
        if (!folder.isEmpty()) {
            w->resize(900, 400);
            w->grab().save(folder + "/b5-run-record.png");
        }
    }
    std::unique_ptr<TForm_RunRecord> w;
};

INSTANTIATE_TEST_SUITE_P(
    Engines, RunRecordTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(RunRecordTest, ListsTheRunIndicatorsAndStartsUnchecked)
{
    EXPECT_EQ(w->windowTitle(), "运行记录{一组}");
    ASSERT_EQ(w->CheckListBox_SB->count(), 2);
    EXPECT_EQ(w->CheckListBox_SB->item(0)->text(), "磨煤机");
    EXPECT_TRUE(w->checkedNames().isEmpty());
    EXPECT_EQ(w->ADOQuery_BZ->rowCount(), 3);
    w->Button_AllClick();
    EXPECT_EQ(w->checkedNames(), QStringList({ "磨煤机", "常开" }));
    w->CheckListBox_SB->item(0)->setCheckState(Qt::Unchecked);
    w->Button_UnAllClick();
    EXPECT_EQ(w->checkedNames(), QStringList({ "磨煤机" }));
    EXPECT_EQ(w->DateTimePicker_Start->dateTime(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
}

// The parameter panel opens tall enough for two whole rows whatever the font, as the ledger's
// limits panel does.
TEST_P(RunRecordTest, TheParameterPanelShowsTwoRowsWhole)
{
    w->resize(900, 500);
    w->show();
    w->ToolButton_BZ->setChecked(true);
    QCoreApplication::processEvents();
    ASSERT_GE(w->DBGrid_BZ->model()->rowCount(), 2);
    const QRect view = w->DBGrid_BZ->viewport()->rect();
    int shown = 0;
    while (w->DBGrid_BZ->isColumnHidden(shown))
        ++shown;
    for (int r = 0; r < 2; ++r) {
        const QRect cell = w->DBGrid_BZ->visualRect(w->DBGrid_BZ->model()->index(r, shown));
        EXPECT_TRUE(view.contains(QRect(view.left(), cell.top(), 1, cell.height())))
            << r << ": rows " << cell.top() << "-" << cell.bottom() << " in " << view.height();
    }
}

TEST_P(RunRecordTest, RefusedQueriesChangeNothing)
{
    w->StatusBar_Alarm[2]->setText("before");
    w->ToolButton_CXClick(); // nothing checked
    EXPECT_EQ(w->StatusBar_Alarm[2]->text(), "before");
    EXPECT_TRUE(notes->texts().isEmpty());

    check("磨煤机");
    w->DateTimePicker_Start->setDate(QDate(2024, 1, 2));
    w->ToolButton_CXClick();
    EXPECT_EQ(notes->texts(), QStringList({ "结束时间必须大于开始时间！" }));
    EXPECT_EQ(w->StatusBar_Alarm[2]->text(), "before");
    EXPECT_EQ(count("G1", 2, "Select * From [G1_RunRecord]"), 0);
}

TEST_P(RunRecordTest, QueryShowsStoredAndFoundRunsButNoMarkers)
{
    check("磨煤机");
    w->ToolButton_CXClick();
    EXPECT_EQ(shownRows(), 3);
    EXPECT_EQ(w->StatusBar_Alarm[1]->text(), "2024-01-01 ～ 2024-01-01");
    EXPECT_EQ(w->StatusBar_Alarm[2]->text(), "运行记录(磨煤机)");

    // The second time the same runs come from the table; the searched stretches stay hidden.
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 3);
    EXPECT_EQ(cell(0, "开始时间"), "2024-01-01 08:00:00");
    EXPECT_EQ(cell(2, "结束时间"), "01-01 16:00:00");
    EXPECT_EQ(cell(0, "时长(h)"), "2:00:00");
    saveScreen();
}

TEST_P(RunRecordTest, ARunAcrossTheWholeRangeIsListed)
{
    exec("G1", 2,
        "Insert Into [G1_RunRecord] Values "
        "('磨煤机','2023-12-31 20:00:00','乙','2024-01-02 02:00:00','甲',30,1,NULL),"
        "('磨煤机','2023-12-20 20:00:00','乙','2023-12-21 02:00:00','甲',6,1,NULL)");
    check("磨煤机");
    w->ToolButton_CXClick();
    EXPECT_EQ(cell(0, "开始时间"), "2023-12-31 20:00:00");
    for (int r = 0; r < shownRows(); ++r)
        EXPECT_NE(cell(r, "开始时间"), "2023-12-20 20:00:00");
}

TEST_P(RunRecordTest, FoundRunsTakeTheirPlaceAmongTheStoredOnes)
{
    check("磨煤机");
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 3);
    const QString middle = cell(1, "开始时间");
    // The middle run is forgotten, so the next query finds it again beside two stored runs.
    exec("G1", 2, QString("Delete From [G1_RunRecord] Where [开始时间] = '%1'").arg(middle));
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 3);
    EXPECT_EQ(cell(1, "开始时间"), middle);
    EXPECT_LT(cell(0, "开始时间"), cell(1, "开始时间"));
    EXPECT_LT(cell(1, "开始时间"), cell(2, "开始时间"));
}

TEST_P(RunRecordTest, FoundRunsBeforeStoredOnesAreNumberedAsShownFromTheFirstRow)
{
    check("磨煤机");
    w->DateTimePicker_Start->setDate(QDate(2024, 1, 2));
    w->DateTimePicker_End->setDate(QDate(2024, 1, 2));
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 3);
    // The two days before are found now and stand before the three runs stored before.
    w->DateTimePicker_Start->setDate(QDate(2023, 12, 31));
    w->resize(900, 200);
    w->show();
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 9);
    QAbstractItemModel *m = w->DBGrid_CX->model();
    for (int r = 0; r < shownRows(); ++r) {
        EXPECT_EQ(m->headerData(r, Qt::Vertical).toInt(), r + 1) << r;
        if (r > 0) {
            EXPECT_LT(cell(r - 1, "开始时间"), cell(r, "开始时间")) << r;
        }
    }
    EXPECT_EQ(cell(0, "开始时间"), "2023-12-31 08:00:00");
    EXPECT_EQ(w->DBGrid_CX->currentIndex().row(), 0);
    EXPECT_EQ(w->DBGrid_CX->rowAt(0), 0) << "the view opens at its top";
}

TEST_P(RunRecordTest, AStoppedRetrievalLeavesTheGridUnsorted)
{
    check("磨煤机");
    check("常开");
    struct Case {
        bool stop;
        QString sort;
    };
    for (const Case &c : { Case { true, "" }, Case { false, "指标名称 ASC,开始时间 ASC" } }) {
        SCOPED_TRACE(c.stop);
        exec("G1", 2, "Delete From [G1_RunRecord]");
        // The stop button is pressed as soon as the retrieval lets the window's events run.
        if (c.stop)
            QTimer::singleShot(0, [] {
                if (Form_DataQueryPlan)
                    Form_DataQueryPlan->BitBtn_AbortCX->click();
            });
        w->ToolButton_CXClick();
        EXPECT_EQ(w->DataSource_CX->sortText(), c.sort);
        EXPECT_GT(shownRows(), 0);
        EXPECT_EQ(w->DBGrid_CX->currentIndex().row(), 0);
    }
}

TEST_P(RunRecordTest, OnlyTheRemarkOfAStoredRunCanBeEdited)
{
    now = day("09:00:00"); // 磨煤机 still runs at the end: shown, not stored
    check("磨煤机");
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 1);
    QAbstractItemModel *m = w->DBGrid_CX->model();
    const int remark = w->DataSource_CX->columnOfField("备注");
    EXPECT_FALSE(
        m->flags(m->index(0, w->DataSource_CX->columnOfField("开始时间"))) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->setData(m->index(0, remark), "x"));
    EXPECT_EQ(notes->texts(), QStringList({ "不完整的记录，编辑无效！" }));

    now = QDateTime(QDate(2024, 1, 3), QTime(0, 0));
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 3);
    EXPECT_TRUE(m->setData(m->index(1, remark), "检修后"));
    EXPECT_EQ(count("G1", 2,
                  "Select * From [G1_RunRecord] Where [备注]='检修后' and [开始时间]='2024-01-01 "
                  "14:00:00'"),
        1);

    // Another workstation changes the remark first: this one's stale edit is not written.
    exec("G1", 2, "Update [G1_RunRecord] Set [备注]='复核' Where [备注]='检修后'");
    notes->clear();
    EXPECT_FALSE(m->setData(m->index(1, remark), "停机"));
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts().at(0).contains(
        "已被其他工作站修改，本工作站对它的修改未保存。该行现为：备注 “复核”。"))
        << notes->texts().at(0).toStdString();
    EXPECT_EQ(m->index(1, remark).data().toString(), "复核");
    EXPECT_EQ(count("G1", 2, "Select * From [G1_RunRecord] Where [备注]='复核'"), 1);
}

TEST_P(RunRecordTest, ARunGoingOnAfterASearchedStretchShowsItsStart)
{
    now = day("14:40:00"); // the run from 14:00 is still going at the range's end (14:35)
    check("磨煤机");
    w->DateTimePicker_Start->setDate(QDate(2023, 12, 31));
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 5);
    EXPECT_EQ(cell(4, "开始时间"), "2024-01-01 14:00:00");

    // The stretches stored the first time reach from before this day's start to 14:00: the
    // one window left begins where a stored row ends, so the run's start is known.
    w->DateTimePicker_Start->setDate(QDate(2024, 1, 1));
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 2);
    EXPECT_EQ(cell(1, "开始时间"), "2024-01-01 14:00:00");
    EXPECT_EQ(cell(1, "结束时间"), "");
    EXPECT_EQ(cell(1, "备注"), "");
    EXPECT_FALSE(w->ADOQuery_CX->isStored(
        w->DataSource_CX->mapToSource(w->DataSource_CX->index(1, 0)).row()));
}

TEST_P(RunRecordTest, AMarkerThatCannotBeWrittenKeepsTheRunsOfItsStretch)
{
    // A row typed in by hand holds the start of the searched stretch 10:00-14:00.
    exec("G1", 2,
        "Insert Into [G1_RunRecord] ([指标名称],[开始时间],[备注]) Values "
        "('磨煤机','2024-01-01 10:00:00','手工')");
    const auto storedRuns
        = [this] { return count("G1", 2, "Select * From [G1_RunRecord] Where [时长(h)] > 0"); };
    check("磨煤机");
    for (int query = 1; query <= 2; ++query) {
        SCOPED_TRACE(query);
        notes->clear();
        w->ToolButton_CXClick();
        ASSERT_EQ(shownRows(), 3);
        EXPECT_EQ(storedRuns(), 3);
        expectStoredAsInTheTable();
        // The stretch is searched again each time and its marker reported again.
        ASSERT_EQ(notes->texts().size(), 1);
        EXPECT_TRUE(notes->texts()[0].contains("2024-01-01 10:00:00 至 2024-01-01 14:00:00"))
            << notes->texts()[0].toStdString();
    }
    EXPECT_EQ(count("G1", 2, "Select * From [G1_RunRecord] Where [时长(h)] = -1"), 1);
}

// The engine ends the writing transaction by itself in the middle of a stretch: SQLite on a full
// disk, an I/O error or lack of memory (a RAISE(ROLLBACK) trigger here), PostgreSQL when the
// server ends the session (the trigger terminates its own backend, or the server ends the
// program's sessions while the retrieval reads the history). The retrieval ends there; the
// repeated query fills the rest.
TEST_P(RunRecordTest, ATransactionTheEngineEndsEndsTheRetrievalAndTheRepeatFillsTheRest)
{
    addIndicator(4, 212, "给煤机", "[W3.U1.R]", 0.5, {});
    struct Case {
        const char *at; // where the engine ends the transaction
        const char *when; // a trigger's condition on the row; none: the sessions end
    };
    const Case cases[] = {
        { "a run", "NEW.[开始时间] = '2024-01-02 14:00:00' AND NEW.[时长(h)] > 0" },
        { "a marker", "NEW.[开始时间] = '2024-01-02 10:00:00' AND NEW.[时长(h)] = -1" },
        { "the next stretch's start", nullptr },
    };
    const bool sqlite = GetParam() == zendrik::testing::kSQLite;
    const zendrik::Dialect *pg = zendrik::DialectForEngine(zendrik::testing::kPostgreSQL);
    // Runs as the server's administrator, since the program's login may not end sessions.
    const auto asServerAdmin = [&](const QStringList &statements, bool *answered = nullptr) {
        return sandbox.direct("zendrik_test", {}, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            for (const QString &sql : statements) {
                if (!q.exec(pg->nativeSql(sql))) {
                    ADD_FAILURE() << sql.toStdString() << q.lastError().text().toStdString();
                    return false;
                }
            }
            if (answered)
                *answered = q.next();
            return true;
        });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        if (sqlite && !c.when)
            continue; // a file has no session to lose
        exec("G1", 2, "Delete From [G1_RunRecord]");
        w = std::make_unique<TForm_RunRecord>("G1");
        w->DateTimePicker_Start->setDate(QDate(2024, 1, 1));
        w->DateTimePicker_End->setDate(QDate(2024, 1, 1));
        check("磨煤机");
        check("给煤机");
        w->ToolButton_CXClick();
        ASSERT_EQ(count("G1", 2, "Select * From [G1_RunRecord]"), 10);

        const QString when
            = c.when ? QString("NEW.[指标名称] = '磨煤机' AND ") + c.when : QString();
        QTimer serverEndsSessions;
        if (!c.when) {
            // Once Dec 31 is stored, while Jan 2's history is read, the server ends every
            // session of the program's login (and waits until they are gone).
            bool ended = false;
            QObject::connect(&serverEndsSessions, &QTimer::timeout, [&] {
                if (!ended)
                    asServerAdmin({ "Select pg_terminate_backend(pid, 60000) From pg_stat_activity "
                                    "Where datname = current_database() And usename = '"
                                      + zendrik::AsciiLower(kAdminLogin)
                                      + "' And Exists (Select 1 From [G1Main].[G1_RunRecord] "
                                        "Where [开始时间] < '2024-01-01')" },
                        &ended);
            });
            serverEndsSessions.start(0);
        } else if (sqlite) {
            exec("G1", 2,
                "Create Trigger [ended_here] Before Insert On [G1_RunRecord] When " + when
                    + " Begin Select RAISE(ROLLBACK, 'database or disk is full'); End");
        } else {
            ASSERT_TRUE(asServerAdmin({ "Set search_path To [G1Main]",
                "Create Or Replace Function [ended_here]() Returns trigger Language plpgsql "
                "Security Definer As $$ Begin Perform pg_terminate_backend(pg_backend_pid()); "
                "Perform pg_sleep(5); Return NEW; End $$",
                "Create Trigger [ended_here] Before Insert On [G1_RunRecord] For Each Row When ("
                    + when + ") Execute Function [ended_here]()" }));
        }
        // Dec 31 is searched and stored first; Jan 2's stretch is ended by the engine.
        w->DateTimePicker_Start->setDate(QDate(2023, 12, 31));
        w->DateTimePicker_End->setDate(QDate(2024, 1, 2));
        notes->clear();
        w->ToolButton_CXClick();
        expectStoredAsInTheTable();
        EXPECT_EQ(count("G1", 2, "Select * From [G1_RunRecord] Where [开始时间] < '2024-01-01'"), 6)
            << "Dec 31 was stored before the stretch that failed";
        EXPECT_EQ(count("G1", 2,
                      "Select * From [G1_RunRecord] Where [开始时间] >= '2024-01-01 16:00:00' Or "
                      "([指标名称] = '给煤机' And [开始时间] < '2024-01-01')"),
            0)
            << "nothing is written after the engine ended the transaction";
        ASSERT_EQ(notes->texts().size(), 1) << notes->texts().join("\n").toStdString();
        const QString said = notes->texts()[0];
        EXPECT_FALSE(said.contains("已保存")) << said.toStdString();
        EXPECT_TRUE(said.contains("2024-01-01 16:00:00 至 2024-01-02 23:55:00"))
            << said.toStdString();
        EXPECT_TRUE(said.contains("重新查询将补全其余时段")) << said.toStdString();

        serverEndsSessions.stop();
        if (c.when)
            exec("G1", 2,
                sqlite ? QString("Drop Trigger [ended_here]")
                       : QString("Drop Trigger [ended_here] On [G1_RunRecord]"));
        notes->clear();
        w->ToolButton_CXClick();
        EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();
        expectStoredAsInTheTable();
        // As an undisturbed retrieval leaves it: three runs a day of each indicator and the
        // searched stretches between them marked.
        EXPECT_EQ(count("G1", 2, "Select * From [G1_RunRecord] Where [时长(h)] > 0"), 18);
        EXPECT_EQ(count("G1", 2, "Select * From [G1_RunRecord] Where [时长(h)] = -1"), 16);
        w->ToolButton_CXClick();
        EXPECT_EQ(shownRows(), 18) << "nothing new is found";
    }
}

} // namespace

TEST_P(RunRecordTest, FoundRunsAreFilteredAndExported)
{
    check("磨煤机");
    w->ToolButton_CXClick();
    ASSERT_EQ(shownRows(), 3);
    w->CheckBox_Filter->setChecked(true);
    TFilterPanel *row = GridFilterRow(w->DBGrid_CX);
    ASSERT_TRUE(row);
    auto *grid = qobject_cast<GridModel *>(w->DBGrid_CX->model());
    row->comboBoxes()[grid->columnOfField("开始时间")]->setEditText(">2024-01-01 08:00");
    const auto visible = [this] {
        int n = 0;
        for (int r = 0; r < shownRows(); ++r)
            n += !w->DBGrid_CX->isRowHidden(r);
        return n;
    };
    EXPECT_EQ(visible(), 2);

    QTemporaryDir folder;
    const QString file = folder.filePath("runs.xlsx");
    w->execDialog = SaveGridToFile(file);
    w->ToolButton_SaveAs->click();
    EXPECT_TRUE(QFileInfo(file).size() > 0);
    w->CheckBox_Filter->setChecked(false);
    EXPECT_EQ(visible(), 3);
}
