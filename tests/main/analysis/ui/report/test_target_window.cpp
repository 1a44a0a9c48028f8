#include "ReportWindowFixture.h"

#include "analysis/ui/report/ReportQueryDialog.h"
#include "analysis/ui/report/ReportTitlesDialog.h"
#include "analysis/ui/report/ReportWindow.h"
#include "common/db/Dialect.h"
#include "common/ini/Config.h"
#include "common/ui/MessageBoxNotifier.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

using namespace zendrik;

namespace
{

class TargetWindowTest : public zendrik::testing::OnEachEngine<ReportWindowTest>
{
protected:
    void SetUp() override
    {
        ReportWindowTest::SetUp();
        if (IsSkipped())
            return;
        addIndicator(1, "P", 0, "[W3.U1.A]");
        addIndicator(2, "H", 2, "[W3.U1.A]", "MW", "Select 2, 'high'");
        addIndicator(3, "M", 1);
        addColumns("G1", KindTarget, { "H", "M" });
    }
    std::unique_ptr<TForm_Target> window()
    {
        auto w = std::make_unique<TForm_Target>("G1");
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        return w;
    }
    // Answers the dialog as a user would: the period, the span, month rows, then OK.
    void answerDialog(
        TForm_Target &w, const char *start, const char *end, int span, bool monthRows = false)
    {
        w.execDialog = [=](QDialog &shown) {
            auto &d = static_cast<TForm_TargetQuery &>(shown);
            d.show();
            for (QDateTimeEdit *e : { d.DateTimePicker_StartD, d.DateTimePicker_EndD }) {
                const QDateTime t = at(e == d.DateTimePicker_StartD ? start : end);
                e->setDateTime(t);
                (e == d.DateTimePicker_StartD ? d.DateTimePicker_StartT : d.DateTimePicker_EndT)
                    ->setTime(t.time());
            }
            const int i = d.ComboBox_SubTime->findText(QString::number(span));
            if (i >= 0)
                d.ComboBox_SubTime->setCurrentIndex(i);
            else
                d.ComboBox_SubTime->setEditText(QString::number(span));
            d.CheckBox_Month->setChecked(monthRows);
            d.Button_OK->click();
            saveScreen(&d, "g2-query-dialog");
            d.hide();
            return d.result();
        };
    }
    // A point that is 5 all the time, and a shift roster for the sampling.
    void startSis()
    {
        server = StartSisServer("point W3.U1.A type=4 step=60 signal=constant value=5\n");
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
            "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
    }
    // "start,时段(h),value..." per row, "-" for NULL, rows joined by "|".
    std::string tableRows(const QString &columns)
    {
        QStringList out;
        DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
        QSqlQuery q = NewQuery(c);
        EXPECT_TRUE(ExecQuery(q,
            "Select [开始时间],[时段(h)]," + columns
                + " From [G1_Target] Order By [开始时间],[时段(h)]"));
        while (q.next()) {
            QStringList fields { SqlDateTimeText(SqlDateTimeValue(q.value(0))) };
            for (int i = 1; i < q.record().count(); ++i)
                fields << (q.isNull(i) ? "-" : q.value(i).toString());
            out << fields.join(',');
        }
        return out.join('|').toStdString();
    }
    std::unique_ptr<rtdbsim::Server> server;
    static QStringList keys(TForm_Target &w)
    {
        QStringList out;
        QAbstractItemModel *m = w.DBGridEh_Main->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data(Qt::EditRole).toDateTime().toString("dd hh:mm") + "|"
                    + m->index(r, 1).data(Qt::EditRole).toString();
        return out;
    }
    int columnOf(TForm_Target &w, const QString &field)
    {
        return static_cast<GridModel *>(w.DBGridEh_Main->model())->columnOfField(field);
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, TargetWindowTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(TargetWindowTest, QueryShowsCompleteRowsTheNewestRunningRowAndTheirMarks)
{
    addTargetRow("2024-01-01 00:00:00", 24, ",[H],[M]", ",1.234,3");
    addTargetRow("2024-01-02 00:00:00", 24, ",[H]", ",2");
    addTargetRow("2024-01-02 08:00:00", -90); // covered by the complete 01-02 period now
    addTargetRow("2024-01-03 08:00:00", -90);
    addTargetRow("2024-01-01 00:00:00", 744, ",[H]", ",9");
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_StateRecord] ([开始时间],[时段(h)],[指标名称]) "
        "Values ('2024-01-02 00:00:00',24,'h')");

    auto w = window();
    EXPECT_EQ(w->windowTitle(), "数据报表{一组}");
    EXPECT_EQ(w->StatusBar_Target[0]->text(), "一组");
    EXPECT_EQ(w->DBGridEh_Main->model()->rowCount(), 0); // nothing before the first query

    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-03 12:00:00", 24);
    w->N_QueryClick();
    EXPECT_EQ(keys(*w), (QStringList { "01 00:00|24", "02 00:00|24", "03 08:00|-90" }));
    saveScreen(w.get(), "g2-report-query");
    EXPECT_EQ(count("G1", GroupColumnMainDatabase,
                  "Select * From [G1_Target] Where [开始时间] = '2024-01-02 08:00:00'"),
        0);
    EXPECT_EQ(w->StatusBar_Target[1]->text(), "2024-01-01 00:00 ～ 2024-01-03 12:00");
    EXPECT_EQ(w->StatusBar_Target[2]->text(), "数据报表(时段：24h)");
    EXPECT_EQ(w->DBGridEh_Main->currentIndex().row(), 2);

    QTableView *grid = w->DBGridEh_Main;
    const int h = columnOf(*w, "H"), m = columnOf(*w, "M");
    EXPECT_EQ(shown(grid, 0, 0), "2024-01-01 00:00");
    EXPECT_EQ(shown(grid, 0, h), "1.23");
    EXPECT_EQ(shown(grid, 0, m), "3");
    EXPECT_EQ(shown(grid, 0, 1), "24");
    EXPECT_EQ(shown(grid, 2, 1), "09:30"); // the time the running row reaches
    EXPECT_EQ(drawn(grid, 2, 0).backgroundBrush.color(), QColor(Qt::cyan));
    EXPECT_EQ(drawn(grid, 0, 0).backgroundBrush.style(), Qt::NoBrush);
    EXPECT_EQ(drawn(grid, 1, h).palette.color(QPalette::Text), QColor(Qt::red));
    EXPECT_NE(drawn(grid, 0, h).palette.color(QPalette::Text), QColor(Qt::red));

    // Titles carry the unit; only the manual-entry column is green and takes typing.
    QAbstractItemModel *model = grid->model();
    EXPECT_EQ(model->headerData(h, Qt::Horizontal).toString(), "H\n(MW)");
    EXPECT_EQ(model->headerData(m, Qt::Horizontal).toString(), "M");
    EXPECT_EQ(model->headerData(m, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(),
        QColor(0xC0, 0xDC, 0xC0));
    for (int c = 0; c < model->columnCount(); ++c)
        EXPECT_EQ(bool(model->flags(model->index(0, c)) & Qt::ItemIsEditable), c == m) << c;

    // With month rows: the month row joins on aqua, the running row leaves.
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-03 12:00:00", 24, true);
    w->N_QueryClick();
    EXPECT_EQ(keys(*w), (QStringList { "01 00:00|24", "02 00:00|24", "01 00:00|744" }));
    EXPECT_EQ(drawn(grid, 2, 0).backgroundBrush.color(), QColor(Qt::cyan));
    saveScreen(w.get(), "g2-report-month-rows");
}

TEST_P(TargetWindowTest, TypedManualValuesGoToTheTable)
{
    addTargetRow("2024-01-01 00:00:00", 24);
    auto w = window();
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-02 00:00:00", 24);
    w->N_QueryClick();
    QAbstractItemModel *model = w->DBGridEh_Main->model();
    const QModelIndex cell = model->index(0, columnOf(*w, "M"));
    const auto stored = [&] {
        QVariant v;
        DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
        QueryScalar(c, "Select [M] From [G1_Target]", v);
        return v;
    };

    EXPECT_TRUE(model->setData(cell, "7.5"));
    EXPECT_EQ(stored().toDouble(), 7.5);
    EXPECT_FALSE(model->setData(cell, "7,5x"));
    EXPECT_EQ(notes->texts().size(), 1);
    EXPECT_EQ(stored().toDouble(), 7.5);
    EXPECT_TRUE(model->setData(cell, ""));
    EXPECT_TRUE(stored().isNull());
    EXPECT_FALSE(model->setData(model->index(0, columnOf(*w, "H")), "1"));

    // Another workstation types its value first: this one's is not written over it.
    exec("G1", GroupColumnMainDatabase, "Update [G1_Target] Set [M]=8.25");
    notes->clear();
    EXPECT_FALSE(model->setData(cell, "9"));
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts().at(0).endsWith("的一行已被其他工作站修改，本工作站对它的修改未保存。"
                                              "该行现为：M “8.25”。请核对后重新修改。"))
        << notes->texts().at(0).toStdString();
    EXPECT_EQ(stored().toDouble(), 8.25);
    EXPECT_EQ(cell.data().toDouble(), 8.25);
}

// Another workstation holds the rows (generating, or gone without a word): a typed value is
// given up after the window's wait with a word on the row and stays in the grid, a query stops
// as soon, and the value is saved once the rows are free.
TEST_P(
    TargetWindowTest, RowsAnotherWorkstationHoldsStopASaveOrQueryWithinSecondsAndTheTypedValueStays)
{
    if (engine() != zendrik::testing::kPostgreSQL)
        GTEST_SKIP() << "SQLite locks a whole file, for one workstation";
    addTargetRow("2024-01-01 00:00:00", 24);
    auto w = window();
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-02 00:00:00", 24);
    w->N_QueryClick();
    QAbstractItemModel *model = w->DBGridEh_Main->model();
    const QModelIndex cell = model->index(0, columnOf(*w, "M"));
    // A running row of the day before, which the next query replaces.
    addTargetRow("2023-12-31 12:00:00", -60);

    DbConnection other(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
    ASSERT_TRUE(other.open());
    other.endSessionOnClose();
    ASSERT_TRUE(other.database().transaction());
    QString error;
    ASSERT_TRUE(ExecuteSQL(other, "Update [G1_Target] Set [H]=3", {}, &error))
        << error.toStdString();

    notes->clear();
    EXPECT_FALSE(model->setData(cell, "9"));
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_EQ(notes->texts().at(0).toStdString(),
        "数据表[G1_Target]中开始时间为“2024-01-01 00:00:00”、时段(h)为“24”的一行正被另一工作站"
        "占用（它在生成数据或修改这一行），等待5秒后仍未能写入：本工作站的修改未保存，仍留在"
        "表格中。请稍后再保存；一直如此时，请确认另一工作站已完成数据生成或已退出。");
    EXPECT_EQ(cell.data().toString(), "9");
    EXPECT_EQ(cell.data(Qt::EditRole).toString(), "9");

    // A query clears the running rows it replaces: one that the other holds stops it the same way.
    notes->clear();
    w->N_QueryClick();
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_EQ(notes->texts().at(0).toStdString(),
        "数据表[G1_Target]正被另一工作站占用（它在生成数据或修改其中的行），等待5秒后仍未能读取。"
        "请稍后再查询；一直如此时，请确认另一工作站已完成数据生成或已退出。");
    other.database().rollback();

    w->N_QueryClick();
    ASSERT_EQ(model->rowCount(), 1);
    // The queries rebuilt the rows: an index taken before them points at nothing.
    EXPECT_TRUE(model->setData(model->index(0, columnOf(*w, "M")), "9"));
    QVariant v;
    DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
    ASSERT_TRUE(QueryScalar(c, "Select [M] From [G1_Target]", v));
    EXPECT_EQ(v.toDouble(), 9.0);
}

TEST_P(TargetWindowTest, RemarkShowsLastAndTakesNoTyping)
{
    addTargetRow("2024-01-01 00:00:00", 24, ",[备注],[H]", ",'停炉检修',4");
    addTargetRow("2024-01-02 00:00:00", 24);
    auto w = window();
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-02 00:00:00", 24);
    w->N_QueryClick();
    QTableView *grid = w->DBGridEh_Main;
    QAbstractItemModel *model = grid->model();
    const int remark = model->columnCount() - 1;
    EXPECT_EQ(model->headerData(remark, Qt::Horizontal).toString(), "备注");
    EXPECT_EQ(shown(grid, 0, remark), "停炉检修");
    EXPECT_EQ(shown(grid, 0, columnOf(*w, "H")), "4");
    EXPECT_EQ(shown(grid, 1, remark), "");
    EXPECT_FALSE(grid->isColumnHidden(remark));
    EXPECT_EQ(grid->columnWidth(remark), 180);
    EXPECT_FALSE(model->flags(model->index(0, remark)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->setData(model->index(0, remark), "x"));
}

TEST_P(TargetWindowTest, TitleLinesAboveTenOpenAsFive)
{
    userconfig::setGroupValue("一组", ini::TargetTableTitleHigh, "11");
    EXPECT_EQ(window()->titleLines(), 5);
    userconfig::setGroupValue("一组", ini::TargetTableTitleHigh, "3");
    EXPECT_EQ(window()->titleLines(), 3);
}

TEST_P(TargetWindowTest, GridSettingsSetTitleLinesAndIndicatorWidths)
{
    addTargetRow("2024-01-01 00:00:00", 24);
    auto w = window();
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-02 00:00:00", 24);
    w->N_QueryClick();
    w->execDialog = [](QDialog &shown) {
        auto &d = static_cast<TForm_SetMainShow &>(shown);
        EXPECT_EQ(d.SpinEdit_AllColWidth->value(), 60);
        d.SpinEdit_TitleHigh->setValue(2);
        d.SpinEdit_AllColWidth->setValue(90);
        d.Button_OK->click();
        return d.result();
    };
    w->N_SetGrid->trigger();
    EXPECT_EQ(w->titleLines(), 2);
    EXPECT_EQ(w->DBGridEh_Main->columnWidth(columnOf(*w, "H")), 90);
    EXPECT_EQ(w->DBGridEh_Main->columnWidth(0), 130); // fixed columns keep their layout
    EXPECT_EQ(w->DBGridEh_Main->columnWidth(columnOf(*w, "备注")), 180);
    EXPECT_EQ(userconfig::groupValue("一组", ini::TargetTableColWidth, ""), "90");
    EXPECT_EQ(userconfig::groupValue("一组", ini::TargetTableTitleHigh, ""), "2");
}

TEST_P(TargetWindowTest, MainParametersShowOnlyTheirColumns)
{
    addIndicator(4, "K", 7, "Select 1", {}, {}, true);
    addColumns("G1", KindTarget, { "K" });
    addTargetRow("2024-01-01 00:00:00", 24);
    auto w = window();
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-02 00:00:00", 24);
    w->N_QueryClick();
    w->N_MainCSClick();
    EXPECT_TRUE(w->DBGridEh_Main->isColumnHidden(columnOf(*w, "H")));
    EXPECT_FALSE(w->DBGridEh_Main->isColumnHidden(columnOf(*w, "K")));
    EXPECT_FALSE(w->DBGridEh_Main->isColumnHidden(0));
}

TEST_P(TargetWindowTest, GenerationThroughTheDialogFillsTheGridAndOffersTheAlarms)
{
    startSis();
    auto w = window();
    QStringList opened;
    w->openStateRecord = [&](const QString &group) { opened << group; };
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-03 00:00:00", 24);
    notes->answers = { MsgAnswer::Yes };
    w->N_TargetClick();

    EXPECT_EQ(notes->texts(), QStringList { "有 2 条新的运行状态报警，打开窗口吗？" });
    EXPECT_EQ(opened, QStringList { "G1" });
    EXPECT_EQ(keys(*w), (QStringList { "01 00:00|24", "02 00:00|24" }));
    QTableView *grid = w->DBGridEh_Main;
    const int h = columnOf(*w, "H");
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(shown(grid, r, h), "5");
        EXPECT_EQ(drawn(grid, r, h).palette.color(QPalette::Text), QColor(Qt::red));
        EXPECT_EQ(shown(grid, r, columnOf(*w, "M")), "");
    }
    // After the run the rows shown reach back the dialog's days.
    EXPECT_EQ(w->StatusBar_Target[1]->text(), "2023-12-03 00:00 ～ 2024-01-03 00:00");
    saveScreen(w.get(), "g2-report-generated");

    // A second run keeps the records: nothing new to offer.
    notes->clear();
    w->N_TargetClick();
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();
}

} // namespace

namespace
{

TEST_P(TargetWindowTest, RecalculationRedoesOnePeriodAndKeepsTypedValues)
{
    startSis();
    addTargetRow("2024-01-01 00:00:00", 24, ",[H],[M]", ",1,3");
    addTargetRow("2024-01-02 00:00:00", 24, ",[H]", ",2");
    addTargetRow("2024-01-03 08:00:00", -90);
    auto w = window();
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-03 12:00:00", 24);
    w->N_QueryClick();
    QTableView *grid = w->DBGridEh_Main;
    const int h = columnOf(*w, "H"), m = columnOf(*w, "M");

    grid->setCurrentIndex(grid->model()->index(1, h));
    w->ReCalc(2);
    EXPECT_EQ(tableRows("[H],[M]"),
        "2024-01-01 00:00:00,24,1,3|2024-01-02 00:00:00,24,5,-|2024-01-03 08:00:00,-90,-,-");
    EXPECT_EQ(notes->texts(), QStringList { "有 1 条新的运行状态报警，打开窗口吗？" });
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(shown(grid, 1, h), "5");
    EXPECT_EQ(drawn(grid, 1, h).palette.color(QPalette::Text), QColor(Qt::red));

    grid->setCurrentIndex(grid->model()->index(0, m));
    w->ReCalc(0);
    EXPECT_EQ(tableRows("[H],[M]").substr(0, 27), "2024-01-01 00:00:00,24,5,3|");

    // The last period reaches past now: it runs to the rounded server time, 12:05.
    w->ToolButton_EndRowClick();
    const std::string all = tableRows("[H]");
    EXPECT_EQ(all.substr(all.rfind('|') + 1), "2024-01-03 08:00:00,-245,5");
    EXPECT_EQ(keys(*w).last(), "03 08:00|-245");
}

} // namespace

namespace
{

// A generation that the sampling ends says, in one message, that it stopped and why: a roster
// the database cannot give is said with its cause, a wrong one is called wrong. No row is made.
TEST_P(TargetWindowTest, AGenerationTheSamplingEndsSaysThatItStoppedAndWhy)
{
    const std::pair<const char *, const char *> cases[] = {
        { "Delete From [G1_ShiftList]", "值班表错误！必须按要求设置值班表！" },
        { "Drop Table [G1_ShiftList]", "无法读取数据表[G1_ShiftList]：" },
    };
    startSis();
    for (const auto &[change, why] : cases) {
        SCOPED_TRACE(change);
        exec("G1", GroupColumnMainDatabase, change);
        auto w = window();
        answerDialog(*w, "2024-01-01 00:00:00", "2024-01-03 00:00:00", 24);
        notes->clear();
        w->N_TargetClick();
        const QStringList said = notes->texts();
        ASSERT_EQ(said.size(), 1) << said.join("\n").toStdString();
        EXPECT_TRUE(said.at(0).startsWith("报表数据生成已中止")) << said.at(0).toStdString();
        EXPECT_TRUE(said.at(0).contains("基础数据采样未完成")) << said.at(0).toStdString();
        EXPECT_TRUE(said.at(0).contains(QString::fromUtf8(why))) << said.at(0).toStdString();
        EXPECT_EQ(tableRows("[H]"), "");
    }
}

// A generation that fails says why in a box that neither the progress window covers nor rows
// without content stand behind, and the run leaves no progress window behind.
TEST_P(TargetWindowTest, AFailedGenerationIsSaidInABoxNothingCovers)
{
    {
        // A real-time server that has gone away.
        auto gone = StartSisServer("point W3.U1.A type=4 step=60 signal=constant value=5\n");
        ASSERT_TRUE(gone);
        PointDataSourceAt(gone->port());
    }
    addTargetRow("2023-12-20 00:00:00", 24, ",[H]", ",1");
    addTargetRow("2023-12-21 00:00:00", 24, ",[H]", ",2");
    auto w = window();
    w->show();
    answerDialog(*w, "2023-12-19 00:00:00", "2023-12-23 00:00:00", 24);
    w->N_QueryClick();
    ASSERT_EQ(keys(*w), (QStringList { "20 00:00|24", "21 00:00|24" }));
    // The run reads another period, where the table holds no rows.
    answerDialog(*w, "2024-01-01 00:00:00", "2024-01-03 00:00:00", 24);
    setNotifier(std::make_shared<MessageBoxNotifier>());
    QStringList seen;
    QTimer hand;
    hand.setInterval(20);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Kept above every other window, a visible progress window may lie over the text.
        const bool covered = Form_DataQueryPlan && Form_DataQueryPlan->isVisible();
        // Every row the grid draws behind the box has its 开始时间.
        QTableView *grid = w->DBGridEh_Main;
        int empty = 0;
        for (int r = 0; r < grid->verticalHeader()->count(); ++r)
            empty += !grid->model()->index(r, 0).data().isValid();
        seen << box->text() + (covered ? " (covered)" : "")
                + (empty ? QStringLiteral(" (%1 empty rows)").arg(empty) : QString());
        box->button(QMessageBox::Ok)->click();
    });
    hand.start();
    w->N_TargetClick();
    hand.stop();
    setNotifier(notes);
    EXPECT_EQ(seen, QStringList({ "数据源连接错误，无法获取数据！" }));
    EXPECT_FALSE(Form_DataQueryPlan && Form_DataQueryPlan->isVisible());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(tableRows("[H]"), "2023-12-20 00:00:00,24,1|2023-12-21 00:00:00,24,2");
}

TEST_P(TargetWindowTest, MainMenuOpensTheGroupsWindowForQueryAndGeneration)
{
    TForm_Main main(*data, { "Zendrik" });
    auto *w = main.OpenGroupWindow<TForm_Target>("G1");
    ASSERT_TRUE(w);
    std::vector<bool> generating;
    w->execDialog = [&](QDialog &d) {
        generating.push_back(static_cast<TForm_TargetQuery &>(d).generating());
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(main.N_Query->isEnabled());
    EXPECT_TRUE(main.N_Target->isEnabled());
    main.N_Query->trigger();
    main.N_Target->trigger();
    EXPECT_EQ(generating, (std::vector<bool> { false, true }));
    EXPECT_EQ(main.groupWindows().size(), 1);
}

} // namespace

namespace
{

// A killed month run's pending row shows the end of its month, as a day's shows its day's end.
TEST_P(TargetWindowTest, PendingMonthRowShowsThePeriodsEnd)
{
    addTargetRow("2023-12-01 00:00:00", 744);
    addTargetRow("2024-01-01 00:00:00", -1);
    auto w = window();
    answerDialog(*w, "2024-01-01 00:00:00", "2024-02-01 00:00:00", 744);
    w->N_QueryClick();
    ASSERT_EQ(keys(*w), (QStringList { "01 00:00|-1" }));
    EXPECT_EQ(shown(w->DBGridEh_Main, 0, 1), "00:00");
}

// A month generated from the window where a killed run left a day's and a week's pending rows
// at the month's start: the month is written beside them and they stay for their own spans.
TEST_P(TargetWindowTest, MonthGenerationLeavesShorterSpansPendingRowsAtItsStart)
{
    startSis();
    now = at("2024-02-05 00:00:00");
    addTargetRow("2023-12-01 00:00:00", 744);
    addTargetRow("2023-12-31 00:00:00", 24);
    addTargetRow("2024-01-01 00:00:00", -1440);
    addTargetRow("2024-01-01 00:00:00", -10080);
    auto w = window();
    // Whatever start is chosen, the month follows the last complete one.
    answerDialog(*w, "2023-12-20 00:00:00", "2024-02-01 00:00:00", 744);
    notes->answers = { MsgAnswer::Ok };
    w->N_TargetClick();
    EXPECT_EQ(tableRows("[备注]"),
        "2023-12-01 00:00:00,744,-|2023-12-31 00:00:00,24,-|2024-01-01 00:00:00,-10080,-|"
        "2024-01-01 00:00:00,-1440,-|2024-01-01 00:00:00,744,-");
}

TEST_P(TargetWindowTest, UnattendedGenerationContinuesFromTheLastPeriodSilently)
{
    startSis();
    addTargetRow("2024-01-02 00:00:00", 24, ",[H]", ",5");
    auto w = window();
    w->execDialog = [](QDialog &) -> int {
        ADD_FAILURE() << "no dialog in a run without a user";
        return QDialog::Rejected;
    };
    w->GenerateOrQuery(true, false, "G1");
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();
    // From the end of the newest period to the rounded server time: one running period.
    EXPECT_EQ(tableRows("[H]"), "2024-01-02 00:00:00,24,5|2024-01-03 00:00:00,-725,5");
}

} // namespace
