/*
 * Checks that the report window's Save As menu writes the rows the window shows into a workbook.
 * The query dialog is answered through execDialog to choose two days in 24-hour periods, which
 * loads two rows. The export dialog is answered the same way, and WorkbookReader reads the written
 * file back cell by cell.
 */
#include "../../../core/ui/export/WorkbookReader.h"
#include "../report/ReportWindowFixture.h"

#include "analysis/ui/report/ReportWindow.h"
#include "analysis/ui/report/ReportQueryDialog.h"
#include "core/ui/export/ExportDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace zendrik;

namespace
{

class ReportExportTest : public zendrik::testing::OnEachEngine<ReportWindowTest>
{
};

INSTANTIATE_TEST_SUITE_P(
    Engines, ReportExportTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

} // namespace

TEST_P(ReportExportTest, ExportMenuWritesTheShownReportRows)
{
    addIndicator(1, "H", 2, "[W3.U1.A]", "MW");
    // H is defined as an indicator and added as a column of the target table. Each of the two rows
    // holds one 24-hour period with a value for H.
    addColumns("G1", KindTarget, { "H" });
    addTargetRow("2024-01-01 00:00:00", 24, ",[H]", ",1.234");
    addTargetRow("2024-01-02 00:00:00", 24, ",[H]", ",2");

    TForm_Target w("G1");
    // The window lives on the stack, so closing it must not delete it.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.execDialog = [this](QDialog &shown) {
        auto &d = static_cast<TForm_TargetQuery &>(shown);
        d.DateTimePicker_StartD->setDateTime(at("2024-01-01 00:00:00"));
        d.DateTimePicker_StartT->setTime(QTime(0, 0));
        // An end of 2024-01-03 00:00 takes in both stored days.
        d.DateTimePicker_EndD->setDateTime(at("2024-01-03 00:00:00"));
        d.DateTimePicker_EndT->setTime(QTime(0, 0));
        d.ComboBox_SubTime->setCurrentIndex(d.ComboBox_SubTime->findText("24"));
        d.Button_OK->click();
        return d.result();
    };
    w.N_QueryClick();
    // Each stored day is one row.
    ASSERT_EQ(w.DBGridEh_Main->model()->rowCount(), 2);

    const QString file = dir.path() + "/report.xlsx";
    ASSERT_TRUE(w.N_SaveAs->isEnabled());
    w.execDialog = [&](QDialog &shown) {
        auto &d = static_cast<TForm_SaveAs &>(shown);
        d.ComboBox_XX->setCurrentIndex(1);
        d.Edit_FileName->setText(file);
        d.Button_Enter->click();
        return d.result();
    };
    w.N_SaveAs->trigger();

    const test::Workbook book = test::Workbook::read(file);
    // The workbook has one sheet, named after the window's title.
    EXPECT_EQ(book.sheets, QStringList { w.windowTitle() });
    EXPECT_EQ(book.cells.value("A2"), "开始时间");
    EXPECT_EQ(book.cells.value("D2"), "H");
    // Row 2 is the header, with 开始时间 in A and H in D. Rows 3 and 4 hold the two periods, with
    // 1.234 written as stored and B showing the period length 24. Nothing in row 5 shows that only
    // the shown rows are written.
    EXPECT_EQ(book.cells.value("D3"), "1.234");
    EXPECT_EQ(book.cells.value("D4"), "2");
    EXPECT_EQ(book.cells.value("B4"), "24");
    EXPECT_FALSE(book.cells.contains("A5"));
}
