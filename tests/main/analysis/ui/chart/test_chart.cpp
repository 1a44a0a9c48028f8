/*
 * Exercises the trend chart window TForm_Chart against report rows of group G1. The areas covered
 * are column trends added from the report window, moving and reloading through the time bar,
 * refusing lines of another kind, correlation lines, row trends of one report row, lines saved to
 * and reopened from G1_ChartSet, zooming, and the cursor read-out. TrendChartLines builds line
 * settings and a report window whose openChart hook hands back the test's chart, so menu clicks in
 * the report land on that chart. Painting is checked by grabbing the window from the screen and
 * counting pixels of one colour in the plot area. ChartPixelColumns, which thins a line to a few
 * points per pixel column, is also tested on its own.
 */
#include "ChartFixture.h"

#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"
#include "common/text/TextRoutines.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QValueAxis>

using namespace zendrik;

namespace
{

class TrendChartLines : public ChartTest
{
protected:
    // The time record of a chart: LineKind holds the span of the rows in hours, here 24, and the
    // bounds hold the window as chart time values.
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
        // The report opens no chart of its own; its add-to-chart menu items go to the chart passed
        // in.
        w->openChart = [chart] { return chart; };
        EXPECT_TRUE(w->ShowReportData(24, at(start), at(end), false));
        // The column is found by field name, so `row` and `field` choose the cell the menu items
        // act on.
        auto *grid = static_cast<GridModel *>(w->DBGridEh_Main->model());
        w->DBGridEh_Main->setCurrentIndex(grid->index(row, grid->columnOfField(field)));
        return w;
    }
    // A chart of its first size on the screen over a week of days, its line the column trend of
    // H from `start` to the fourth day.
    std::unique_ptr<TForm_Chart> trendOfH(const char *start)
    {
        addDays(1, 7);
        auto chart = chartWindow();
        chart->resize(900, 520);
        chart->show();
        EXPECT_EQ(chart->AddColumnTrend(timeRecord(start, "2024-01-04 00:00:00"), column("H")), 0);
        // Events are processed so that the chart is painted at its size before the test goes on.
        onScreen(*chart);
        return chart;
    }
};

// The TrendChartLines tests, repeated once on each engine.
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
    // The report shows 01-01 to 01-05 12:00 with H current. Days 6 and 7 and the 744-hour row are
    // therefore left out, while the running row of 01-05 joins as day 5.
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
    // Day 3's NULL becomes a gap, and so does day 5, where the running row has no M.
    EXPECT_EQ(seriesDays(*chart, 1), (QStringList { "01:1", "02:2", "03:-", "04:4", "05:-" }));

    // Stairs (ticked in the menu) draw a step before each point; the rows stay what they were.
    chart->N_Stairs->trigger();
    EXPECT_TRUE(chart->stairs());
    // Five rows plus a step before each of the four later points give 9 series points, while the
    // line's data keeps the 5 rows.
    EXPECT_EQ(chart->line(0).series->count(), 9);
    EXPECT_EQ(chart->line(0).data.points.size(), 5);

    chart->setCursorAt(ChartTimeValue(at("2024-01-03 06:00:00")));
    // A cursor at 06:00 reads the row that started at 00:00 that day. M has no value there, so its
    // label is empty.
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
    // One step shifts the three-day window by half its length, 36 hours, to start at 01-02 12:00.
    // Day 3 keeps the 3 loaded before, not the 333 now in the table, because only the stretch past
    // the old end is read.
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
    // The first query finds no more rows in 01-01 to 01-04 than were loaded, so it keeps 3. After
    // two rows at 12:00 are added it reads the stretch again, and day 3 now shows 333.
    EXPECT_EQ(seriesDays(*chart, 0),
        (QStringList { "01:1", "02:2", "02:25", "03:333", "03:35", "04:4" }));

    // "最新" moves by whole windows until the end is the last step not after the clock.
    chart->ToolButton_TodayClick();
    // With the fixture's clock, the end steps back whole three-day windows, from 01-04 to 01-01.
    EXPECT_EQ(chart->windowEnd(), at("2024-01-01 00:00:00"));
    now = at("2024-01-11 12:00:00");
    chart->ToolButton_TodayClick();
    // From 01-01 the ends 01-04, 01-07 and 01-10 are passed. The next end, 01-13, would lie after
    // 01-11 12:00, so the end stops at 01-10.
    EXPECT_EQ(chart->windowEnd(), at("2024-01-10 00:00:00"));
}

TEST_P(TrendChartTest, LinesOfAnotherKindAndRepeatedLinesAreRefused)
{
    addDays(1, 3);
    auto chart = chartWindow();
    const TChartLineSet time = timeRecord("2024-01-01 00:00:00", "2024-01-03 00:00:00");
    ASSERT_EQ(chart->AddColumnTrend(time, column("H")), 0);
    notes->clear();
    // Adding H again returns -1 with the note about a repeated point. A correlation on a chart of
    // column trends returns -1 with the note about a different mode.
    EXPECT_EQ(chart->AddColumnTrend(time, column("H")), -1);
    TChartLineSet x = column("H"), y = column("L");
    x.LineKind = LineKindCorrelationX;
    y.LineKind = LineKindCorrelationY;
    EXPECT_EQ(chart->AddCorrelation(x, y, time), -1);
    EXPECT_EQ(notes->texts(),
        (QStringList { "趋势点重复！", "趋势图模式不一致，需删除原有曲线再行添加！" }));

    // Removing all lines also clears the time attribute Ty, after which a correlation is accepted.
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
    // The window 01-02 to 01-07 covers days 2 to 7. Day 6 has no L, so five (H, L) pairs remain,
    // each with x the day number and y ten times it.
    ASSERT_EQ(
        chart->AddCorrelation(x, y, timeRecord("2024-01-02 00:00:00", "2024-01-07 00:00:00")), 0);
    QStringList pairs;
    for (const QPointF &p : chart->line(0).series->points())
        pairs << QString("%1,%2").arg(p.x()).arg(p.y());
    EXPECT_EQ(pairs, (QStringList { "2,20", "3,30", "4,40", "5,50", "7,70" }));
    // The labels hold the row time of each pair.
    EXPECT_EQ(chart->line(0).data.labels.first(), "2024-01-02 00:00");
    savePicture(chart.get(), "correlation");
}

TEST_P(TrendChartTest, RowTrendsShowTheListedColumnsOfTheCurrentReportRow)
{
    addDays(1, 5);
    // Report indicators that are never computed: K kept a column of its own, Z has none.
    addIndicator(4, "K", 4);
    addIndicator(5, "Z", 5);
    addColumns("G1", KindTarget, { "K" });
    exec("G1", GroupColumnMainDatabase, "Update [G1_Target] Set [K] = 7");
    auto chart = chartWindow();
    auto report = reportAt("2024-01-01 00:00:00", "2024-01-05 00:00:00", "H", 2, chart.get());

    // Without a saved row-trend setting the settings editor opens instead.
    QString opened;
    // Dialogs are reported by object name instead of being run.
    chart->execDialog = [&](QDialog &d) {
        opened = d.objectName();
        return int(QDialog::Rejected);
    };
    report->N_AddRecordToChartClick();
    EXPECT_EQ(opened, "Form_SetChart");
    EXPECT_EQ(chart->lineCount(), 0);

    // The saved row trend lists order numbers in brackets: 3 is M, 1 is H and 4 is K. The x, the 9
    // with no indicator and the 5 (Z, which has no column) leave no point, so three labels remain
    // in the listed order.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([序号],[类型],[标识],[Y指标],[公用]) Values "
        "(1,'行趋势','日报','[3][x][1][9][5][4]',1)");
    chart->N_StairsClick();
    report->N_AddRecordToChartClick();
    ASSERT_EQ(chart->lineCount(), 1);
    EXPECT_EQ(chart->line(0).title, "日报 2024-01-03 00:00:00");
    EXPECT_EQ(chart->line(0).data.labels, (QStringList { "M", "H", "K" }));
    const QList<QPointF> p = chart->line(0).series->points();
    ASSERT_EQ(p.size(), 3);
    // Row 2 of the report is 01-03, where M is NULL, so the first point's y is NaN. H is 3 at x 1
    // and K is 7 at x 2.
    EXPECT_TRUE(std::isnan(p[0].y()));
    EXPECT_EQ(p[1], QPointF(1, 3));
    EXPECT_EQ(p[2], QPointF(2, 7));
    EXPECT_EQ(chart->ReadSeriesAttribute("0DT", "LowLimit"), "2024-01-03 00:00:00");

    // Another row of the report adds its own line.
    auto *grid = static_cast<GridModel *>(report->DBGridEh_Main->model());
    report->DBGridEh_Main->setCurrentIndex(grid->index(4, 0));
    report->N_AddRecordToChartClick();
    ASSERT_EQ(chart->lineCount(), 2);
    // Row 4 is 01-05, so its H point is (1, 5).
    EXPECT_EQ(chart->line(1).series->points().value(1), QPointF(1, 5));
    // The columns stand at 0, 1, ... on an axis from 0 to the point count rounded up to 4.
    const auto *axis = static_cast<const QValueAxis *>(chart->line(0).axisX);
    EXPECT_EQ(axis->min(), 0);
    EXPECT_EQ(axis->max(), 4);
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
    // 0x0000FF is stored as 255 below and reopens as red, so the low byte holds red.
    line.LineColor = 0x0000FF;
    ASSERT_EQ(
        chart->AddColumnTrend(timeRecord("2024-01-01 00:00:00", "2024-01-04 00:00:00"), line), 0);
    {
        // The editor lives in a block so that it is gone before the line is reopened. Its one row
        // is ticked, and saving leaves nothing unsaved.
        TForm_SetChart editor(chart.get(), "G1");
        ASSERT_EQ(editor.rowCount(), 1);
        EXPECT_TRUE(VariantToBool(editor.value(0, "选择")));
        editor.BitBtn_SaveClick();
        EXPECT_FALSE(editor.unsaved());
    }
    // The saved row carries the line's name, upper bound and colour, with the user as 创建者.
    EXPECT_EQ(
        count("G1", GroupColumnMainDatabase,
            "Select * From [G1_ChartSet] Where [标识] = '负荷' And [Y上限] = 100 And [颜色] = 255"
            " And [创建者] = '{tester}'"),
        1);

    auto again = chartWindow();
    // Reopening by name gives a line whose stored record equals the first chart's, and the name
    // appears in the N_OldLine menu.
    again->addStored(LineKindColumn, {}, "负荷");
    ASSERT_EQ(again->lineCount(), 1);
    EXPECT_EQ(again->seriesRecord("0Y"), chart->seriesRecord("0Y"));
    EXPECT_EQ(again->line(0).series->color(), QColor(Qt::red));
    EXPECT_EQ(again->N_OldLine->actions().value(0)->text(), "负荷");
}

TEST_P(TrendChartTest, AStoredLineOfTheUserGoesBeforeASharedOneOfTheSameName)
{
    addDays(1, 2);
    // There are two rows named Load. One is shared, made by another user, with another colour and
    // an upper bound of 50. The other is the user's own and not shared, with 255 and 100; its
    // creator is written in upper case, and the name is asked for as LOAD.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([选择],[序号],[类型],[标识],[Y指标],[Y下限],[Y上限],[颜色],"
        "[公用],[创建者]) Values (1,1,'列趋势','Load','H',0,50,16711680,1,'{other}'),"
        "(1,2,'列趋势','Load','H',0,100,255,NULL,'{TESTER}')");
    auto chart = chartWindow();
    chart->addStored(LineKindColumn, {}, "LOAD");
    ASSERT_EQ(chart->lineCount(), 1);
    // The user's row wins, giving red and an upper bound of 100, and it is found despite the
    // different letter case of the name and the creator.
    EXPECT_EQ(chart->line(0).series->color(), QColor(Qt::red));
    EXPECT_EQ(chart->seriesRecord("0Y").HighBound, 100);
}

TEST_P(TrendChartTest, AStoredLineOnAnEmptyChartIsDrawnOnceInsideThePlot)
{
    // Shifts of twelve hours over the last week, the last one still running.
    for (int i = 0; i < 16; ++i)
        addTargetRow(at("2023-12-25 08:00:00").addSecs(i * 43200).toString("yyyy-MM-dd hh:mm:ss"),
            i == 15 ? -10 : 12, ",[H]", QString(",%1").arg(i % 2 ? 500 : 300));
    // A stored shared line of H in MW, from 0 to 700, in red.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ChartSet] ([序号],[类型],[分组],[标识],[Y指标],[Y单位],[Y下限],[Y上限],"
        "[颜色],[公用]) Values (1,'列趋势','负荷','1号负荷','H','MW',0,700,255,1)");
    auto chart = chartWindow();
    chart->resize(900, 520);
    chart->show();
    onScreen(*chart);
    // The stored line is added through its N_OldLine menu entry on a chart that had no line yet.
    chart->N_OldLine->actions().value(0)->trigger();
    ASSERT_EQ(chart->lineCount(), 1);
    const QImage painted = onScreen(*chart);
    const QRect plot = plotOnScreen(*chart);
    const QColor red(Qt::red);
    EXPECT_GT(pixelsOf(painted, plot, red), 100);
    // Right of the plot only the range labels are red: none between them.
    const int labelsLeft
        = chart->Chart_Main->mapTo(chart.get(), QPoint(chart->Chart_Main->width() - 54, 0)).x();
    // The strip checked runs from 2 px right of the plot to 2 px short of the labels, which are
    // taken to start 54 px left of the view's right edge. It is trimmed by 30 px at the top and at
    // the bottom.
    EXPECT_EQ(pixelsOf(painted,
                  QRect(QPoint(plot.right() + 2, plot.top() + 30),
                      QPoint(labelsLeft - 2, plot.bottom() - 30)),
                  red),
        0);
}

// 1000 points over x from 0 to 1000 go into 10 pixel columns of 100 units each, with a NaN at 500
// as a gap.
TEST(ChartPixelColumnsTest, EachColumnKeepsItsExtremesInOrderAndGapsStay)
{
    QList<QPointF> points;
    for (int i = 0; i < 1000; ++i)
        points << QPointF(i, i == 500 ? qQNaN() : std::sin(i / 9.0) * (i % 7));
    const QList<QPointF> out = ChartPixelColumns(points, 0, 1000, 10);
    // At most four points for each of 11 columns, plus one, so 45, come back in x order, with the
    // one gap kept.
    EXPECT_LE(out.size(), 4 * 11 + 1);
    EXPECT_TRUE(std::is_sorted(
        out.begin(), out.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
    EXPECT_EQ(
        std::count_if(out.begin(), out.end(), [](const QPointF &p) { return std::isnan(p.y()); }),
        1);
    // For each column, the smallest and largest finite y of the input must survive in the output.
    for (int c = 0; c < 10; ++c) {
        double lo = qInf(), hi = -qInf(), keptLo = qInf(), keptHi = -qInf();
        for (const QPointF &p : points)
            if (int(p.x()) / 100 == c && !std::isnan(p.y())) {
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
        for (const QPointF &p : out)
            if (int(p.x()) / 100 == c && !std::isnan(p.y())) {
                keptLo = std::min(keptLo, p.y());
                keptHi = std::max(keptHi, p.y());
            }
        EXPECT_EQ(keptLo, lo) << c;
        EXPECT_EQ(keptHi, hi) << c;
    }
    // A short line is handed over as it is.
    EXPECT_EQ(ChartPixelColumns(points.mid(0, 40), 0, 1000, 10), points.mid(0, 40));
}

// A mouse event on a widget, as the window system delivers it.
void mouse(QWidget *w, QEvent::Type type, const QPoint &at, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers = {})
{
    // The buttons held are the pressed button for a press or move and none on release. sendEvent
    // delivers the event at once.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), modifiers);
    QApplication::sendEvent(w, &e);
}

double labelValue(const QString &text)
{
    // Range labels are written with a ■ in the line's colour before the value.
    return QString(text).remove("■").toDouble();
}

TEST_P(TrendChartTest, TheChartsOwnZoomShowsItsShareInTheRangeLabels)
{
    addDays(1, 7);
    auto chart = chartWindow();
    chart->resize(900, 520);
    chart->show();
    TChartLineSet line = column("H");
    line.LowBound = 0;
    line.HighBound = 100;
    line.LineColor = 0x0000FF;
    ASSERT_EQ(
        chart->AddColumnTrend(timeRecord("2024-01-01 00:00:00", "2024-01-07 00:00:00"), line), 0);
    QImage before = onScreen(*chart);
    const QRect labels(
        chart->LabelList_Bottom->mapTo(chart.get(), QPoint(0, 0)), chart->LabelList_Bottom->size());
    // The bottom label's ■ is drawn in the line's colour, which is red for 0x0000FF.
    EXPECT_GT(pixelsOf(before, labels, Qt::red), 10); // "■0" in the line's colour
    EXPECT_EQ(chart->LabelList_Top->text(0), "■100");
    EXPECT_EQ(chart->LabelList_Bottom->text(0), "■0");

    // Shift and the left button drawn right and down over the plot's upper half zoom to it.
    QWidget *view = chart->Chart_Main->viewport();
    const QRect plot = chart->plotRect();
    const QPoint from = plot.topLeft() + QPoint(plot.width() / 4, 0);
    // The drag spans the middle half of the plot's width and the upper half of its height.
    const QPoint to(plot.left() + plot.width() * 3 / 4, plot.top() + plot.height() / 2);
    mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::ShiftModifier);
    mouse(view, QEvent::MouseMove, to, Qt::LeftButton, Qt::ShiftModifier);
    mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(chart->LabelList_Top->text(0), "■100");
    // The upper half of a 0 to 100 axis gives a bottom label near 50.
    EXPECT_NEAR(labelValue(chart->LabelList_Bottom->text(0)), 50, 0.5);
    const QImage zoomed = onScreen(*chart);
    EXPECT_NE(zoomed.copy(labels), before.copy(labels));
    // The time window stays; the drawn stretch is the middle half of it.
    EXPECT_EQ(chart->windowStart(), at("2024-01-01 00:00:00"));
    const auto *axis = static_cast<const QDateTimeAxis *>(chart->line(0).axisX);
    // The middle half of the six-day window begins 1.5 days in, at 01-02 12:00.
    EXPECT_NEAR(at("2024-01-02 12:00:00").secsTo(axis->min()), 0, 3600);

    // Drawn the other way it shows everything again.
    mouse(view, QEvent::MouseButtonPress, to, Qt::MiddleButton);
    mouse(view, QEvent::MouseMove, from, Qt::MiddleButton);
    mouse(view, QEvent::MouseButtonRelease, from, Qt::MiddleButton);
    EXPECT_EQ(chart->LabelList_Bottom->text(0), "■0");
    savePicture(chart.get(), "column-trend-unzoomed");
}

TEST_P(TrendChartTest, TheReadOutShowsOnlyValuesAtACursorInsideThePlot)
{
    auto chart = trendOfH("2024-01-01 00:00:00");
    ASSERT_EQ(chart->lineCount(), 1);
    const QRect plot = chart->plotRect();
    // A click right of the plot puts no cursor there.
    mouse(chart->Chart_Main->viewport(), QEvent::MouseButtonPress,
        QPoint(plot.right() + 20, plot.center().y()), Qt::LeftButton);
    mouse(chart->Chart_Main->viewport(), QEvent::MouseButtonRelease,
        QPoint(plot.right() + 20, plot.center().y()), Qt::LeftButton);
    EXPECT_FALSE(chart->Shape_Chart->isVisible());

    // 06:00 on day 2 reads day 2's row, where H is 2.
    chart->setCursorAt(ChartTimeValue(at("2024-01-02 06:00:00")));
    EXPECT_TRUE(chart->Shape_Chart->isVisible());
    EXPECT_TRUE(plot.contains(chart->Shape_Chart->geometry()));
    EXPECT_EQ(chart->LabelList_Value->text(0), "2");

    // The window moves away from the cursor: the line and its values go.
    chart->ToolButton_MoveClick(2);
    EXPECT_FALSE(chart->Shape_Chart->isVisible());
    EXPECT_EQ(chart->Label_Time->text(), "");
    EXPECT_EQ(chart->LabelList_Value->text(0), "");

    // The time bar's panel can be dragged along its bar.
    chart->resize(1400, 520);
    QApplication::processEvents();
    QWidget *panel = chart->Panel_Query;
    const int left = panel->x();
    mouse(panel, QEvent::MouseButtonPress, QPoint(1, panel->height() / 2), Qt::LeftButton);
    mouse(panel, QEvent::MouseMove, QPoint(41, panel->height() / 2), Qt::LeftButton);
    mouse(panel, QEvent::MouseButtonRelease, QPoint(41, panel->height() / 2), Qt::LeftButton);
    EXPECT_EQ(panel->x(), left + 40);
}

TEST_P(TrendChartTest, AQueryKeepsTheCursorOnlyWhereItReadsATime)
{
    // The window starts a day before the first row.
    auto chart = trendOfH("2023-12-31 00:00:00");
    ASSERT_EQ(chart->lineCount(), 1);
    const struct {
        const char *cursor;
        bool stays;
        const char *time, *value;
    } cases[] = { { "2024-01-02 06:00:00", true, "2024-01-02 00:00", "2" },
        { "2023-12-31 12:00:00", false, "", "" } };
    // A cursor on day 2 still reads a row after the query, so it stays. A cursor on 12-31, before
    // the first row, reads no time, so it is hidden and the labels are emptied.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cursor);
        chart->setCursorAt(ChartTimeValue(at(c.cursor)));
        EXPECT_TRUE(chart->Shape_Chart->isVisible());
        EXPECT_TRUE(chart->Panel_Hint->isVisible()); // shown by the click
        chart->ToolButton_TimeQuery->click();
        // Queued updates from the click are processed before the cursor and labels are checked.
        QApplication::processEvents();
        EXPECT_EQ(chart->Shape_Chart->isVisible(), c.stays);
        EXPECT_EQ(chart->Label_Time->text(), c.time);
        EXPECT_EQ(chart->LabelList_Value->text(0), c.value);
        // The read-out shows itself again only when asked to ("显示面板").
        EXPECT_FALSE(chart->Panel_Hint->isVisible());
    }
}

TEST_P(TrendChartTest, CorrelationsOfMoreLinesWriteTheRangeOfTheTopAxisAtTheBottomEdge)
{
    addDays(1, 7);
    auto chart = chartWindow();
    chart->resize(900, 520);
    chart->show();
    const TChartLineSet time = timeRecord("2024-01-01 00:00:00", "2024-01-07 00:00:00");
    TChartLineSet x = column("H"), y = column("L");
    x.LineKind = LineKindCorrelationX;
    x.LowBound = 0;
    x.HighBound = 8.5;
    y.LineKind = LineKindCorrelationY;
    x.LineName = y.LineName = "负荷相关";
    ASSERT_EQ(chart->AddCorrelation(x, y, time), 0);
    onScreen(*chart);
    // With a single correlation line, no range texts are shown.
    EXPECT_FALSE(chart->Text_RangeMin->isVisible());

    // The read-out names the line's two indicators, whose records both carry the line's name.
    const QPointF point = chart->chart->mapToPosition(QPointF(4, 40), chart->line(0).series);
    mouse(chart->Chart_Main->viewport(), QEvent::MouseMove,
        chart->Chart_Main->mapFromScene(chart->chart->mapToScene(point)), Qt::NoButton);
    EXPECT_EQ(chart->Label_Time->text(), "2024-01-04 00:00");
    // The y indicator L is listed before the x indicator H.
    EXPECT_EQ(chart->LabelList_Name->text(0), "L");
    EXPECT_EQ(chart->LabelList_Name->text(1), "H");
    EXPECT_EQ(chart->LabelList_Value->text(0), "40");
    EXPECT_EQ(chart->LabelList_Value->text(1), "4");

    TChartLineSet y2 = column("M");
    y2.LineKind = LineKindCorrelationY;
    // The second line gets index 1 and shares x, and only now is the 0 to 8.5 range written.
    ASSERT_EQ(chart->AddCorrelation(x, y2, time), 1);
    const QImage painted = onScreen(*chart);
    ASSERT_TRUE(chart->Text_RangeMin->isVisible());
    EXPECT_EQ(chart->Text_RangeMin->text(), "0");
    EXPECT_EQ(chart->Text_RangeMax->text(), "8.5");
    // Both are drawn, in the axes' colour, at the ends of the bottom edge.
    const QRect plot = plotOnScreen(*chart);
    // The band runs from 30 px below the plot to the bottom of the view. Each half must hold white
    // pixels, one range text at each end.
    const QRect edge(QPoint(plot.left(), plot.bottom() + 30),
        QPoint(plot.right(),
            chart->Chart_Main->mapTo(chart.get(), QPoint(0, chart->Chart_Main->height())).y() - 1));
    const int half = edge.width() / 2;
    EXPECT_GT(pixelsOf(painted, edge.adjusted(0, 0, -half, 0), Qt::white), 5);
    EXPECT_GT(pixelsOf(painted, edge.adjusted(half, 0, 0, 0), Qt::white), 5);
    savePicture(chart.get(), "correlation-two-lines");
}

TEST_P(TrendChartTest, ALongLineDrawnAFewPointsPerPixelLooksAsDrawnInFull)
{
    QStringList rows;
    // 5000 hourly rows from 12-01 follow a slow sine wave with a small repeating jitter, and all
    // are written in one Insert.
    for (int i = 0; i < 5000; ++i)
        rows << QString("('%1',1,%2)")
                    .arg(
                        at("2023-12-01 00:00:00").addSecs(i * 3600).toString("yyyy-MM-dd hh:mm:ss"))
                    .arg(50 + 40 * std::sin(i / 150.0) + (i * 7919 % 13) / 2.0);
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Target] ([开始时间],[时段(h)],[H]) Values " + rows.join(','));
    auto chart = chartWindow();
    chart->resize(900, 520);
    chart->show();
    TChartLineSet time = timeRecord("2023-12-01 00:00:00", "2024-06-27 00:00:00");
    // LineKind 1 makes the time record one of rows spanning 1 hour.
    time.LineKind = 1;
    ASSERT_EQ(chart->AddColumnTrend(time, column("H")), 0);
    for (bool stairs : { true, false }) {
        if (chart->stairs() != stairs)
            chart->N_StairsClick();
        const QImage drawn = onScreen(*chart);
        // The series is thinned to fewer than four points per pixel column of the plot, counting
        // two extra columns.
        EXPECT_LT(chart->line(0).series->count(), 4 * (chart->plotRect().width() + 2));
        QList<QPointF> all;
        const QList<QPointF> &p = chart->line(0).data.points;
        // The full line is rebuilt from the rows, with a step point before each later row when
        // stairs are on. It then replaces the thinned series for a second picture.
        for (qsizetype i = 0; i < p.size(); ++i) {
            if (stairs && i > 0)
                all << QPointF(p[i].x(), p[i - 1].y());
            all << p[i];
        }
        chart->line(0).series->replace(all);
        const QImage full = onScreen(*chart);
        // Each pixel column holds the line's ink over the same rows, give or take the pixel a
        // segment's end rounds to.
        const QRect plot = plotOnScreen(*chart);
        const QColor color = chart->line(0).color;
        // Finds the top and bottom rows of the line's colour in one pixel column of the plot, or
        // -1 when the column holds none.
        const auto extent = [&](const QImage &image, int x) {
            int top = -1, bottom = -1;
            for (int y = plot.top(); y <= plot.bottom(); ++y)
                if (image.pixelColor(x, y) == color) {
                    bottom = y;
                    if (top < 0)
                        top = y;
                }
            return QPair<int, int>(top, bottom);
        };
        int inked = 0, differ = 0;
        for (int x = plot.left(); x <= plot.right(); ++x) {
            const auto a = extent(drawn, x), b = extent(full, x);
            inked += b.first >= 0;
            differ += std::abs(a.first - b.first) > 1 || std::abs(a.second - b.second) > 1;
        }
        EXPECT_GT(inked, plot.width() / 2);
        // More than half the columns must be inked, and at most one in a hundred inked columns may
        // differ by more than a pixel at either end.
        EXPECT_LE(differ, inked / 100) << "stairs " << stairs;
    }
}

} // namespace
