/*
 * Exports the fixture grid to xlsx files with TForm_SaveAs::ExportToExcel, or with
 * ExportToWorkbook on stub rows, and checks the files through Workbook::read. Covered cases: raw
 * and display modes, filtering, a refused sheet name, stopping part way, non-finite numbers, a
 * failed save, and an empty grid. File naming is checked through WorkbookFilePath and
 * ExportFilePath. The save-as dialog tests replace openWorkbook with a recorder, so the files that
 * would be opened can be inspected.
 */
#include "GridFixture.h"
#include "common/seams/ProgressSink.h"
#include "core/ui/export/ExportDialog.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/workbooks/WorkbookExport.h"
#include "support/FileModes.h"
#include "support/Screens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using namespace zendrik;
using namespace zendrik::test;

namespace
{

// Each test gets a fresh window, notifier and temporary folder.
struct WorkbookExportTest : ::testing::Test {
    GridWindow w;
    QTemporaryDir folder;
    QString path(const char *name) const { return folder.filePath(QString::fromUtf8(name)); }
};

} // namespace

TEST_F(WorkbookExportTest, RawValuesKeepHiddenColumnsNumbersAndNulls)
{
    const QString file = path("raw.xlsx");
    // Row 1 holds the title, row 2 the headers, and records start at row 3, so record n sits in
    // row n + 2: ID 5 is A7, record 4's name is B6, and record 5's value is C7.
    TForm_SaveAs::ExportToExcel(&w.window, w.grid, QStringLiteral("进料"), file, false);
    const Workbook book = Workbook::read(file);

    EXPECT_EQ(book.sheets, QStringList { QStringLiteral("进料") });
    EXPECT_EQ(book.cells.value("A1"), QStringLiteral("进料"));
    const QStringList headers { book.cells.value("A2"), book.cells.value("B2"),
        book.cells.value("C2"), book.cells.value("D2"), book.cells.value("E2") };
    EXPECT_EQ(headers, (QStringList { "ID", "Name", "Value", "Flag", "At" }));
    EXPECT_EQ(book.cells.value("A3"), "1");
    EXPECT_EQ(book.cells.value("C3"), "12.345");
    EXPECT_EQ(book.cells.value("C4"), "150");
    EXPECT_FALSE(book.cells.contains("B6")) << "a null stays empty";
    EXPECT_FALSE(book.cells.contains("C7"));
    // A true flag is written as 1.
    EXPECT_EQ(book.cells.value("D3"), "1");
    EXPECT_EQ(book.cells.value("A7"), "5");
    EXPECT_FALSE(book.cells.contains("A8"));
    // Shown rounded on screen: the sheet rounds it too; shown whole but negative: red.
    EXPECT_EQ(book.formats.value("C3"), "0.0#_ ;[Red]-0.0# ");
    EXPECT_EQ(book.formats.value("C5"), "[Red]General");
    EXPECT_EQ(book.formats.value("C4"), "");
    // A top-left of C3 means rows 1–2 and columns A–B stay fixed.
    EXPECT_EQ(book.frozen, "C3");
    EXPECT_TRUE(w.messages->entries.empty());
}

TEST_F(WorkbookExportTest, DisplayFormatWritesVisibleColumnsAsShownAndOnlyFilteredRows)
{
    TFilterPanel filter(w.grid);
    // Combo 2 filters the Value column: ">=100" keeps record 2 (150) and record 4 (100).
    filter.comboBoxes()[2]->setEditText(QStringLiteral(">=100"));
    ASSERT_EQ(w.shownIds(), (QList<int> { 2, 4 }));

    const QString file = path("shown.xlsx");
    TForm_SaveAs::ExportToExcel(&w.window, w.grid, QStringLiteral("进料"), file, true);
    const Workbook book = Workbook::read(file);

    // In display mode the hidden ID column is left out, so Name starts in column A. Flag is now
    // column C and At column D.
    EXPECT_EQ(book.cells.value("A2"), "Name");
    EXPECT_EQ(book.cells.value("B2"), QStringLiteral("★Value"));
    EXPECT_EQ(book.cells.value("A3"), "xABCy");
    EXPECT_EQ(book.cells.value("C3"), "");
    // C3 is record 2's false flag, shown empty; C4 is record 4's true flag.
    EXPECT_EQ(book.cells.value("C4"), QStringLiteral("√"));
    EXPECT_EQ(book.cells.value("D3"), "2024-01-03 08:00");
    EXPECT_FALSE(book.cells.contains("A5"));
}

TEST_F(WorkbookExportTest, RefusedSheetNameIsReportedAndTheExportGoesOn)
{
    const QString file = path("name.xlsx");
    // A '/' is not allowed in a sheet name. One error is reported, the sheet falls back to Sheet1,
    // and the title row keeps the text.
    TForm_SaveAs::ExportToExcel(&w.window, w.grid, QStringLiteral("a/b"), file, false);
    ASSERT_EQ(w.messages->entries.size(), 1u);
    EXPECT_EQ(w.messages->entries[0].icon, MsgIcon::Error);
    const Workbook book = Workbook::read(file);
    EXPECT_EQ(book.sheets, QStringList { "Sheet1" });
    EXPECT_EQ(book.cells.value("A1"), "a/b");
    EXPECT_EQ(book.cells.value("A7"), "5");
}

TEST_F(WorkbookExportTest, StopKeepsTheRowsWrittenSoFar)
{
    struct Rows : WorkbookRows {
        int count() const override { return 50; }
        QVariant value(int row, int) const override { return row; }
        QString displayText(int row, int) const override { return QString::number(row); }
    } rows;
    SilentProgress progress;
    // Stop is set before the export starts, yet one row is still written and the file is saved.
    progress.stop = true;
    WorkbookExport request;
    request.title = QStringLiteral("t");
    request.path = path("stop.xlsx");
    request.columns << WorkbookColumn { "N", "N", xlCenter, 5, FieldKind::Integer };
    const WorkbookExportResult result = ExportToWorkbook(request, rows, progress);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.rows, 1);
    // The expected step is the integer 10000 / 52 = 192.
    EXPECT_EQ(progress.step, 10000 / 52);
    EXPECT_EQ(progress.label, QStringLiteral("正在导出数据..."));
    const Workbook book = Workbook::read(request.path);
    EXPECT_EQ(book.cells.value("A3"), "0");
    EXPECT_FALSE(book.cells.contains("A4"));
}

TEST_F(WorkbookExportTest, NumbersWithoutANumberFormGoInAsText)
{
    struct Rows : WorkbookRows {
        int count() const override { return 3; }
        QVariant value(int row, int) const override
        {
            // Infinities and NaN have no xlsx number form. They are written as the text QVariant
            // gives them.
            return QList<double> { qInf(), -qInf(), qQNaN() }.at(row);
        }
        QString displayText(int row, int column) const override
        {
            return value(row, column).toString();
        }
    } rows;
    SilentProgress progress;
    WorkbookExport request;
    request.title = QStringLiteral("t");
    request.path = path("inf.xlsx");
    request.columns << WorkbookColumn { "V", "V", xlCenter, 5, FieldKind::Float };
    ASSERT_TRUE(ExportToWorkbook(request, rows, progress).saved);
    const Workbook book = Workbook::read(request.path);
    EXPECT_EQ(book.cells.value("A3"), "inf");
    EXPECT_EQ(book.cells.value("A4"), "-inf");
    EXPECT_EQ(book.cells.value("A5"), "nan");
}

TEST_F(WorkbookExportTest, FailedSaveIsReportedAndLeavesNoFile)
{
    // The folder does not exist, so the save fails: one message names the path and no file is
    // left.
    const QString file = path("missing/folder/x.xlsx");
    TForm_SaveAs::ExportToExcel(&w.window, w.grid, QStringLiteral("进料"), file, false);
    ASSERT_EQ(w.messages->entries.size(), 1u);
    EXPECT_TRUE(w.messages->entries[0].text.contains(file));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(WorkbookExportTest, GridWithNothingOpenExportsNothingSilently)
{
    // With an empty source model, nothing is written and nothing is said.
    QStandardItemModel closed;
    w.model->setSourceModel(&closed);
    const QString file = path("closed.xlsx");
    TForm_SaveAs::ExportToExcel(&w.window, w.grid, QStringLiteral("进料"), file, false);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(w.messages->entries.empty());
}

TEST(WorkbookFilePath, TypedNamesGetTheSuffixTheyAreWrittenIn)
{
    // The typed name is trimmed. ".XLS" gets an x and keeps its case, a name without a suffix or
    // with another suffix gets ".xlsx", and an empty name stays empty.
    const struct {
        const char *typed, *path;
    } cases[] = { { " a.xlsx ", "a.xlsx" }, { "a.XLS", "a.XLSx" }, { "a", "a.xlsx" },
        { "a.txt", "a.txt.xlsx" }, { "", "" } };
    for (const auto &c : cases)
        EXPECT_EQ(WorkbookFilePath(c.typed), QString::fromUtf8(c.path)) << c.typed;
}

struct SaveAsDialogTest : WorkbookExportTest {
    SaveAsDialogTest()
    {
        // Records each path the dialog would open instead of starting a spreadsheet program.
        TForm_SaveAs::openWorkbook() = [this](const QString &p) {
            opened << p;
            return DocumentResult::Opened;
        };
    }
    ~SaveAsDialogTest() override
    {
        // Leaves a stub that opens nothing, so later tests never start a real program.
        TForm_SaveAs::openWorkbook() = [](const QString &) { return DocumentResult::Opened; };
    }
    TForm_SaveAs *dialog()
    {
        // The dialog is a child of the fixture window and goes away with it.
        auto *d = new TForm_SaveAs(&w.window, w.grid, QStringLiteral("进料"));
        d->show();
        return d;
    }
    QStringList opened;
};

TEST_F(SaveAsDialogTest, StartsWithTheTitleAsFileNameAndTheOpenChoice)
{
    TForm_SaveAs *d = dialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("导出数据"));
    EXPECT_EQ(d->Edit_FileName->text(), QStringLiteral("进料.xlsx"));
    EXPECT_EQ(d->ComboBox_XX->currentText(), QStringLiteral("在Excel中打开"));
    EXPECT_FALSE(d->CheckBox_Format->isChecked());
    zendrik::testing::SaveScreen(d, "b3-saveas");
    // Browse uses this replacement instead of a real file dialog, and the returned path fills the
    // name field. Cancel afterwards must not write that file.
    d->execSaveDialog = [this](QFileDialog &) { return path("chosen.xlsx"); };
    d->Button_Browse->click();
    EXPECT_EQ(d->Edit_FileName->text(), path("chosen.xlsx"));
    d->Button_Cancel->click();
    EXPECT_FALSE(QFile::exists(path("chosen.xlsx")));
}

TEST_F(SaveAsDialogTest, OpenChoiceOrEmptyNameOpensAWorkbookAndSavesNothingTyped)
{
    const struct {
        int choice;
        const char *typed;
    } cases[] = { { 0, "typed.xlsx" }, { 1, "  " } };
    for (const auto &c : cases) {
        opened.clear();
        TForm_SaveAs *d = dialog();
        d->ComboBox_XX->setCurrentIndex(c.choice);
        d->Edit_FileName->setText(c.choice == 0 ? path(c.typed) : QString::fromUtf8(c.typed));
        d->Button_Enter->click();
        // Neither case writes the typed file; the workbook goes to a separate copy, which is then
        // opened.
        EXPECT_FALSE(QFile::exists(path("typed.xlsx")));
        ASSERT_EQ(opened.size(), 1) << c.choice;
        EXPECT_EQ(Workbook::read(opened[0]).cells.value("A7"), "5");
        // The copy to look at is the user's alone, in a folder of their own.
        EXPECT_EQ(zendrik::testing::FileMode(opened[0]), 0600u);
        EXPECT_EQ(zendrik::testing::FileMode(QFileInfo(opened[0]).path()) & 0777, 0700u);
    }
}

TEST_F(SaveAsDialogTest, ExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString file = path("old.xlsx");
    // Choice 1 with display format saves to the typed name. No must keep the old bytes, Yes
    // replaces them, and neither opens anything.
    for (const MsgAnswer answer : { MsgAnswer::No, MsgAnswer::Yes }) {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        w.messages->answers = { answer };
        TForm_SaveAs *d = dialog();
        d->ComboBox_XX->setCurrentIndex(1);
        d->CheckBox_Format->setChecked(true);
        d->Edit_FileName->setText(QStringLiteral(" %1 ").arg(file));
        d->Button_Enter->click();
        QFile now(file);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_EQ(now.readAll() == "old", answer == MsgAnswer::No);
        EXPECT_TRUE(opened.isEmpty());
    }
    // The replaced file was written in display format, so Name heads column A.
    EXPECT_EQ(Workbook::read(file).cells.value("A2"), "Name");
}

TEST_F(SaveAsDialogTest, NoSpreadsheetProgramIsSaidAndABareNameGoesToTheDocumentsFolder)
{
    // With no program to open the workbook, the user is told so in exactly one message.
    TForm_SaveAs::openWorkbook() = [](const QString &) { return DocumentResult::NoProgram; };
    TForm_SaveAs *d = dialog();
    d->Button_Enter->click();
    ASSERT_EQ(w.messages->entries.size(), 1u);
    EXPECT_TRUE(w.messages->entries[0].text.startsWith(QStringLiteral("没有可以打开Excel工作簿")));

    // A bare name is placed in an absolute folder and gets the suffix. A full path only gets the
    // suffix.
    const QString bare = TForm_SaveAs::ExportFilePath(QStringLiteral("进料"));
    EXPECT_TRUE(QDir::isAbsolutePath(bare)) << bare.toStdString();
    EXPECT_TRUE(bare.endsWith(QStringLiteral("/进料.xlsx")));
    EXPECT_EQ(TForm_SaveAs::ExportFilePath(path("a")), path("a.xlsx"));
}
