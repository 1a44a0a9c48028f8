/*
 * Checks that date cells and long indicator titles stay readable in three grids, the shift
 * schedule editor, the state-alarm records and the target report, on every engine. The fixture
 * seeds two twelve-hour shifts, and its helpers measure with the grid's own fonts: cell text as
 * the field-format delegate draws it, and header titles wrapped at their section width.
 */
#include "ReportWindowFixture.h"

#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "analysis/ui/report/ReportWindow.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/groups/ShiftScheduleEditor.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>

using namespace zendrik;

namespace
{

class ReadableGrids : public ReportWindowTest
{
protected:
    void addShifts()
    {
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
            "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
    }
    // Every shown cell of the column fits its width, titles and cells alike.
    static void expectColumnFits(QTableView *grid, const QString &field, const char *window)
    {
        auto *model = qobject_cast<GridModel *>(grid->model());
        ASSERT_TRUE(model) << window;
        const int column = model->columnOfField(field);
        ASSERT_GE(column, 0) << window << " " << field.toStdString();
        ASSERT_GT(model->rowCount(), 0) << window;
        for (int r = 0; r < model->rowCount(); ++r) {
            // The text is taken through the delegate, so the formatted date is measured, not the
            // raw value.
            const QString text = shown(grid, r, column);
            // The text's width plus 6 pixels must not exceed the column width.
            EXPECT_LE(grid->fontMetrics().horizontalAdvance(text) + 6, grid->columnWidth(column))
                << window << " " << field.toStdString() << " " << text.toStdString();
        }
    }
    // The title, wrapped at its column's width, fits the header's height.
    static void expectTitleFits(QTableView *grid, int column, const char *window)
    {
        QHeaderView *header = grid->horizontalHeader();
        const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
        // The wrap box is 8 pixels narrower than the section and 1000 high, so only the width
        // limits wrapping, and the resulting height is compared with the header's.
        const QRect wrapped = QFontMetrics(header->font())
                                  .boundingRect(QRect(0, 0, header->sectionSize(column) - 8, 1000),
                                      Qt::TextWordWrap, title);
        // Word wrap must be in the header's alignment, or the header would not draw the wrapped
        // lines measured here.
        EXPECT_TRUE(header->defaultAlignment().toInt() & Qt::TextWordWrap) << window;
        EXPECT_LE(wrapped.height(), header->height()) << window << " " << title.toStdString();
        EXPECT_LE(wrapped.width(), header->sectionSize(column)) << window;
    }
};

class ReadableGridTest : public zendrik::testing::OnEachEngine<ReadableGrids>
{
};

INSTANTIATE_TEST_SUITE_P(
    Engines, ReadableGridTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(ReadableGridTest, ScheduleDateColumnsFitTheirText)
{
    addShifts();
    TForm_SetShiftList schedule(nullptr, *data);
    schedule.show();
    for (const char *field : { "开始时间", "结束时间" })
        expectColumnFits(schedule.DBGrid_ZBB, field, "shift schedule");
}

TEST_P(ReadableGridTest, DateColumnsAndTitlesFitTheirText)
{
    addShifts();
    // At the fixture clock 2024-01-03 12:10, this alarm of 2024-01-02 20:00 falls in the
    // last-month view, giving the alarm grid a row to measure.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_StateRecord] ([开始时间],[时段(h)],[班组],[指标名称],[统计值],[报警等级],"
        "[报警描述]) Values ('2024-01-02 20:00:00',12,'乙','1号机组负荷',1.5,1,'高')");
    // Three long indicator names become report columns whose titles must wrap; the target row at
    // 2024-01-02 08:00 lies inside the requested range from 2024-01-01 08:00 to 2024-01-03 08:00.
    const QStringList names = { "1号机组负荷", "1号机主汽温度合格率", "2号机给水泵最低转速" };
    for (int i = 0; i < names.size(); ++i)
        addIndicator(10 + i, names[i], 2, "[A.B.C]", "MW");
    addColumns("G1", KindTarget, names);
    addTargetRow("2024-01-02 08:00:00", 12);

    TForm_StateRecord alarms("G1");
    alarms.show();
    alarms.ComboBox_Fast->setCurrentIndex(3); // the last month
    alarms.ComboBox_FastChange();
    expectColumnFits(alarms.DBGrid_State, "开始时间", "state alarms");

    TForm_Target report("G1");
    // The report lives on the stack, so closing it must not delete it.
    report.setAttribute(Qt::WA_DeleteOnClose, false);
    report.show();
    ASSERT_TRUE(
        report.ShowReportData(12, at("2024-01-01 08:00:00"), at("2024-01-03 08:00:00"), false));
    auto *model = qobject_cast<GridModel *>(report.DBGridEh_Main->model());
    expectColumnFits(report.DBGridEh_Main, "开始时间", "report");
    for (const QString &name : names)
        expectTitleFits(report.DBGridEh_Main, model->columnOfField(name), "report");
    saveScreen(&report, "i9-report-titles");
}

} // namespace
