#include "ChartFixture.h"

#include "analysis/ui/Unit_SetChart.h"
#include "common/text/TextRoutines.h"
#include "core/ui/GridRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

using namespace zendrik;

namespace
{

class TrendChartLines : public ChartTest
{
protected:
    TChartLineSet timeRecord(const char *start, const char *end)
    {
        TChartLineSet t;
        t.LineKind = 24;
        t.LineIndicator = "开始时间";
        t.LowBound = ChartTimeValue(at(start));
        t.HighBound = ChartTimeValue(at(end));
        return t;
    }
    static TChartLineSet column(const QString &indicator)
    {
        TChartLineSet l;
        l.LineKind = LineKindColumn;
        l.LineIndicator = indicator;
        return l;
    }
    // The report window showing span-24 rows of [start, end], its current cell in `field`.
    std::unique_ptr<TForm_Target> reportAt(
        const char *start, const char *end, const QString &field, int row, TForm_Chart *chart)
    {
        auto w = std::make_unique<TForm_Target>("G1");
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->openChart = [chart] { return chart; };
        EXPECT_TRUE(w->ShowReportData(24, at(start), at(end), false));
        auto *grid = static_cast<GridModel *>(w->DBGridEh_Main->model());
        w->DBGridEh_Main->setCurrentIndex(grid->index(row, grid->columnOfField(field)));
        return w;
    }
};

class TrendChartTest : public zendrik::testing::OnEachEngine<TrendChartLines>
{
};

INSTANTIATE_TEST_SUITE_P(
    Engines, TrendChartTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(TrendChartTest, ColumnTrendFromTheReportWindowHoldsTheRowsOfItsWindow)
{
    addDays(1, 4);
    addDays(6, 7);
    addTargetRow("2024-01-05 00:00:00", -90, ",[H]", ",55"); // the running row
    addTargetRow("2024-01-01 00:00:00", 744, ",[H]", ",999"); // another span
    auto chart = chartWindow();
    EXPECT_EQ(chart->windowTitle(), "趋势图{一组}");
    chart->N_StairsClick(); // plain lines: one point per row
    auto report = reportAt("2024-01-01 00:00:00", "2024-01-05 12:00:00", "H", 0, chart.get());
    report->N_AddToChartClick();

    ASSERT_EQ(chart->lineCount(), 1);
    EXPECT_EQ(seriesDays(*chart, 0), (QStringList { "01:1", "02:2", "03:3", "04:4", "05:55" }));
    EXPECT_EQ(chart->ReadSeriesAttribute("0Y", "ED"), "H");
    EXPECT_EQ(chart->ReadSeriesAttribute("0Y", "EU"), "MW");
    EXPECT_EQ(chart->ReadSeriesAttribute("DT", "LowLimit"), "2024-01-01 00:00:00");
    EXPECT_EQ(chart->ReadSeriesAttribute("DT", "HighLimit"), "2024-01-05 00:00:00");
    EXPECT_EQ(chart->ReadSeriesAttribute("DT", "Ty"), "24");

    // A second column takes the chart's window; a NULL leaves a gap.
    auto *grid = static_cast<GridModel *>(report->DBGridEh_Main->model());
    report->DBGridEh_Main->setCurrentIndex(grid->index(0, grid->columnOfField("M")));
    report->N_AddToChartClick();
    ASSERT_EQ(chart->lineCount(), 2);
    EXPECT_EQ(seriesDays(*chart, 1), (QStringList { "01:1", "02:2", "03:-", "04:4", "05:-" }));

    // Stairs (ticked in the menu) draw a step before each point; the rows stay what they were.
    chart->N_Stairs->trigger();
    EXPECT_TRUE(chart->stairs());
    EXPECT_EQ(chart->line(0).series->count(), 9);
    EXPECT_EQ(chart->line(0).data.points.size(), 5);

    chart->setCursorAt(ChartTimeValue(at("2024-01-03 06:00:00")));
    EXPECT_EQ(chart->Label_Time->text(), "2024-01-03 00:00");
    EXPECT_EQ(chart->LabelList_Value->text(0), "3");
    EXPECT_EQ(chart->LabelList_Value->text(1), "");
    savePicture(chart.get(), "column-trend");
}

TEST_P(TrendChartTest, TheTimeBarReloadsMovingHalfAWindowLoadsOnlyTheNewHalf)
{
    addDays(1, 7);
    auto chart = chartWindow();
    chart->N_StairsClick();
    ASSERT_EQ(chart->AddColumnTrend(
                  timeRecord("2024-01-01 00:00:00", "2024-01-04 00:00:00"), column("H")),
        0);
    EXPECT_EQ(seriesDays(*chart, 0), (QStringList { "01:1", "02:2", "03:3", "04:4" }));

    exec("G1", GroupColumnMainDatabase,
        "Update [G1_Target] Set [H] = 333 Where [开始时间] = '2024-01-03 00:00:00'");
    chart->ToolButton_MoveClick(1);
    EXPECT_EQ(chart->windowStart(), at("2024-01-02 12:00:00"));
    EXPECT_EQ(seriesDays(*chart, 0), (QStringList { "03:3", "04:4", "05:5" }));

    // A start after the end is refused; a proper window reloads.
    chart->DateTimePicker_StartTime->setTime(QTime(0, 0));
    chart->DateTimePicker_StartDate->setDate(QDate(2024, 1, 6));
    notes->clear();
    chart->ToolButton_TimeQuery->click();
    EXPECT_EQ(notes->texts(), QStringList { "结束时间必须大于开始时间！" });
    chart->DateTimePicker_EndDate->setDate(QDate(2024, 1, 8));
    chart->ToolButton_TimeQuery->click();
    EXPECT_EQ(seriesDays(*chart, 0), (QStringList { "06:6", "07:7" }));

    // Back over rows loaded before: kept as loaded while the table holds no more rows there
    // than were loaded; read again once it does.
    chart->setWindow(at("2024-01-01 00:00:00"), at("2024-01-04 00:00:00"));
    chart->ToolButton_TimeQueryClick();
    EXPECT_EQ(seriesDays(*chart, 0), (QStringList { "01:1", "02:2", "03:3", "04:4" }));
    addTargetRow("2024-01-02 12:00:00", 24, ",[H]", ",25");
    addTargetRow("2024-01-03 12:00:00", 24, ",[H]", ",35");
    chart->ToolButton_TimeQueryClick();
    EXPECT_EQ(seriesDays(*chart, 0),
        (QStringList { "01:1", "02:2", "02:25", "03:333", "03:35", "04:4" }));

    // "最新" moves by whole windows until the end is the last step not after the clock.
    chart->ToolButton_TodayClick();
    EXPECT_EQ(chart->windowEnd(), at("2024-01-01 00:00:00"));
    now = at("2024-01-11 12:00:00");
    chart->ToolButton_TodayClick();
    EXPECT_EQ(chart->windowEnd(), at("2024-01-10 00:00:00"));
}

TEST_P(TrendChartTest, LinesOfAnotherKindAndRepeatedLinesAreRefused)
{
    addDays(1, 3);
    auto chart = chartWindow();
    const TChartLineSet time = timeRecord("2024-01-01 00:00:00", "2024-01-03 00:00:00");
    ASSERT_EQ(chart->AddColumnTrend(time, column("H")), 0);
    notes->clear();
    EXPECT_EQ(chart->AddColumnTrend(time, column("H")), -1);
    TChartLineSet x = column("H"), y = column("L");
    x.LineKind = LineKindCorrelationX;
    y.LineKind = LineKindCorrelationY;
    EXPECT_EQ(chart->AddCorrelation(x, y, time), -1);
    EXPECT_EQ(notes->texts(),
        (QStringList { "趋势点重复！", "趋势图模式不一致，需删除原有曲线再行添加！" }));

    chart->N_DelAllClick();
    EXPECT_EQ(chart->lineCount(), 0);
    EXPECT_FALSE(chart->ReadSeriesAttribute("DT", "Ty").size());
    EXPECT_EQ(chart->AddCorrelation(x, y, time), 0);
}

TEST_P(TrendChartTest, CorrelationPairsAreTheRowsWhereBothValuesExist)
{
    addDays(1, 7);
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_Target] Set [L] = NULL Where [开始时间] = '2024-01-06 00:00:00'");
    auto chart = chartWindow();
    TChartLineSet x = column("H"), y = column("L");
    x.LineKind = LineKindCorrelationX;
    y.LineKind = LineKindCorrelationY;
    ASSERT_EQ(
        chart->AddCorrelation(x, y, timeRecord("2024-01-02 00:00:00", "2024-01-07 00:00:00")), 0);
    QStringList pairs;
    for (const QPointF &p : chart->line(0).series->points())
        pairs << QString("%1,%2").arg(p.x()).arg(p.y());
    EXPECT_EQ(pairs, (QStringList { "2,20", "3,30", "4,40", "5,50", "7,70" }));
    EXPECT_EQ(chart->line(0).data.labels.first(), "2024-01-02 00:00");
    savePicture(chart.get(), "correlation");
}

TEST_P(TrendChartTest, RowTrendsShowTheListedColumnsOfTheCurrentReportRow)
{
    addDays(1, 5);
    auto chart = chartWindow();
    auto report = reportAt("2024-01-01 00:00:00", "2024-01-05 00:00:00", "H", 2, chart.get());

    // Without a saved row-trend setting the settings editor opens instead.
    QString opened;
    chart->execDialog = [&](QDialog &d) {
        opened = d.objectName();
        return int(QDialog::Rejected);
    };
    report->N_AddRecordToChartClick();
    EXPECT_EQ(opened, "Form_SetChart");
    EXPECT_EQ(chart->lineCount(), 0);

    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([序号],[类型],[标识],[Y指标],[公用]) Values "
        "(1,'行趋势','日报','[3][x][1][9]',1)");
    chart->N_StairsClick();
    report->N_AddRecordToChartClick();
    ASSERT_EQ(chart->lineCount(), 1);
    EXPECT_EQ(chart->line(0).title, "日报 2024-01-03 00:00:00");
    EXPECT_EQ(chart->line(0).data.labels, (QStringList { "M", "H" }));
    const QList<QPointF> p = chart->line(0).series->points();
    ASSERT_EQ(p.size(), 2);
    EXPECT_TRUE(std::isnan(p[0].y()));
    EXPECT_EQ(p[1], QPointF(1, 3));
    EXPECT_EQ(chart->ReadSeriesAttribute("0DT", "LowLimit"), "2024-01-03 00:00:00");

    // Another row of the report adds its own line.
    auto *grid = static_cast<GridModel *>(report->DBGridEh_Main->model());
    report->DBGridEh_Main->setCurrentIndex(grid->index(4, 0));
    report->N_AddRecordToChartClick();
    ASSERT_EQ(chart->lineCount(), 2);
    EXPECT_EQ(chart->line(1).series->points().value(1), QPointF(1, 5));
    savePicture(chart.get(), "row-trend");
}

TEST_P(TrendChartTest, ASavedLineReopensEqual)
{
    addDays(1, 4);
    auto chart = chartWindow();
    TChartLineSet line = column("H");
    line.LineName = "负荷";
    line.LineUnit = "MW";
    line.LowBound = 0;
    line.HighBound = 100;
    line.LineColor = 0x0000FF;
    ASSERT_EQ(
        chart->AddColumnTrend(timeRecord("2024-01-01 00:00:00", "2024-01-04 00:00:00"), line), 0);
    {
        TForm_SetChart editor(chart.get(), "G1");
        ASSERT_EQ(editor.rowCount(), 1);
        EXPECT_TRUE(VariantToBool(editor.value(0, "选择")));
        editor.BitBtn_SaveClick();
        EXPECT_FALSE(editor.unsaved());
    }
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase,
            "Select * From [G1_ChartSet] Where [标识] = '负荷' And [Y上限] = 100 And [颜色] = 255"
            " And [创建者] = '{tester}'"),
        1);

    auto again = chartWindow();
    again->addStored(LineKindColumn, {}, "负荷");
    ASSERT_EQ(again->lineCount(), 1);
    EXPECT_EQ(again->seriesRecord("0Y"), chart->seriesRecord("0Y"));
    EXPECT_EQ(again->line(0).series->color(), QColor(Qt::red));
    EXPECT_EQ(again->N_OldLine->actions().value(0)->text(), "负荷");
}

TEST_P(TrendChartTest, AStoredLineOfTheUserGoesBeforeASharedOneOfTheSameName)
{
    addDays(1, 2);
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([选择],[序号],[类型],[标识],[Y指标],[Y下限],[Y上限],[颜色],"
        "[公用],[创建者]) Values (1,1,'列趋势','Load','H',0,50,16711680,1,'{other}'),"
        "(1,2,'列趋势','Load','H',0,100,255,NULL,'{TESTER}')");
    auto chart = chartWindow();
    chart->addStored(LineKindColumn, {}, "LOAD");
    ASSERT_EQ(chart->lineCount(), 1);
    EXPECT_EQ(chart->line(0).series->color(), QColor(Qt::red));
    EXPECT_EQ(chart->seriesRecord("0Y").HighBound, 100);
}

TEST_P(TrendChartTest, AStoredLineOnAnEmptyChartIsDrawnOnceInsideThePlot)
{
    // Shifts of twelve hours over the last week, the last one still running.
    for (int i = 0; i < 16; ++i)
        addTargetRow(at("2023-12-25 08:00:00").addSecs(i * 43200).toString("yyyy-MM-dd hh:mm:ss"),
            i == 15 ? -10 : 12, ",[H]", QString(",%1").arg(i % 2 ? 500 : 300));
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([序号],[类型],[分组],[标识],[Y指标],[Y单位],[Y下限],[Y上限],"
        "[颜色],[公用]) Values (1,'列趋势','负荷','1号负荷','H','MW',0,700,255,1)");
    auto chart = chartWindow();
    chart->resize(900, 520);
    chart->show();
    onScreen(*chart);
    chart->N_OldLine->actions().value(0)->trigger();
    ASSERT_EQ(chart->lineCount(), 1);
    const QImage painted = onScreen(*chart);
    const QRect plot = plotOnScreen(*chart);
    const QColor red(Qt::red);
    EXPECT_GT(pixelsOf(painted, plot, red), 100);
    // Right of the plot only the range labels are red: none between them.
    const int labelsLeft
        = chart->Chart_Main->mapTo(chart.get(), QPoint(chart->Chart_Main->width() - 54, 0)).x();
    EXPECT_EQ(pixelsOf(painted,
                  QRect(QPoint(plot.right() + 2, plot.top() + 30),
                      QPoint(labelsLeft - 2, plot.bottom() - 30)),
                  red),
        0);
}

} // namespace
