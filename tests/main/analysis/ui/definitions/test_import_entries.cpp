/*
 * Checks that a workbook imported through the import wizard goes through the same checks as typed
 * rows, both in the indicator definitions editor and in the score table dialog. The import ends
 * with a message giving the number of imported and refused rows, and the window's grid is reloaded
 * afterwards. The helper below returns a handler that each window's execDialog hook calls in place
 * of showing the wizard. Each test runs once per database engine.
 */
#include "../../../core/ui/import/TinyWorkbooks.h"
#include "../report/ReportWindowFixture.h"

#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"
#include "analysis/ui/settings/ScoreTableDialog.h"
#include "core/ui/widgets/TitledGridModel.h"
#include "core/ui/import/ImportWizard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace zendrik;

namespace
{

// Runs the wizard through its pages on `file`, as a user who accepts every page would.
std::function<int(QDialog &)> importWorkbook(const QString &file, QString *hint)
{
    // The file is captured by value and the hint by pointer, so the caller's QString must live
    // until the click that opens the wizard returns. Returning 1 counts as accepting.
    return [file, hint](QDialog &d) {
        // A reference dynamic_cast throws std::bad_cast if another dialog is opened here.
        auto &w = dynamic_cast<TForm_LoadData &>(d);
        *hint = w.Label_Hint->text();
        // The hint is read before any page moves, so it holds what the wizard was told when it
        // opened.
        w.Edit_FileName->setText(file);
        w.Button_down1->click();
        w.Button_down2->click();
        w.Button_down3->click();
        w.Button_Do->click();
        return 1;
    };
}

using ImportEntriesTest = zendrik::testing::OnEachEngine<ReportWindowTest>;

INSTANTIATE_TEST_SUITE_P(
    Engines, ImportEntriesTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

} // namespace

TEST_P(ImportEntriesTest, IndicatorDefinitionsImportPassesTheEditorsChecks)
{
    const QString file = dir.filePath("definitions.xlsx");
    // Sheet row 3 is the second data row. The refusal message numbers rows as the sheet does,
    // counting the header row.
    ASSERT_TRUE(tinyworkbooks::writeXlsx(file, "指标",
        { { "序号", "用途", "统计过程", "指标名称", "统计方法" },
            { "1", "数据报表", "2", "负荷", "平均值" },
            { "2", "数据报表", "2", "a]b", "平均值" } }));
    TForm_SetTarget window(nullptr, "G1");
    ASSERT_TRUE(window.BitBtn_Open->isEnabled());
    notes->answerSafe = false;
    QString hint;
    window.execDialog = importWorkbook(file, &hint);
    window.BitBtn_Open->click();
    EXPECT_EQ(hint, "目标数据库：G1Main\n目标数据表：G1_TargetSet");
    EXPECT_EQ(notes->texts().last(),
        "数据导入完毕！\r导入成功：1  导入失败：1\r\r未导入的行：\r第3行：名称“a]b”不能包含字符 [ "
        "] ' \" ！")
        << "a name that cannot become a column is refused as the editor refuses it, and says so";
    ASSERT_EQ(window.GridModel_Setup->rowCount(), 1);
    EXPECT_EQ(window.GridModel_Setup->index(0, 5).data(Qt::EditRole).toString(), "负荷");
}

TEST_P(ImportEntriesTest, ScoringTableImportFillsTheWholeTableAndShowsTheIndicatorsRows)
{
    // K is stored before the import, so the workbook's k meets a name that differs only in letter
    // case.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_ScoreSet] ([指标名称],[排序],[分值]) Values ('K',1,100)");
    const QString file = dir.filePath("scores.xls");
    ASSERT_TRUE(tinyworkbooks::writeXls(
        file, "计分", { { "指标名称", "排序", "分值" }, { "k", "2", "80" }, { "L", "1", "50" } }));
    DbConnection connection(data->BuildConnectionString("G1", GroupColumnMainDatabase, -2));
    ASSERT_TRUE(connection.open());
    TForm_ZBFZ window(nullptr, "G1", connection, "K", "排序");
    ASSERT_TRUE(window.BitBtn_Load->isEnabled());
    notes->answerSafe = false;
    QString hint;
    window.execDialog = importWorkbook(file, &hint);
    window.BitBtn_Load->click();
    EXPECT_EQ(hint, "目标数据库：G1Main\n目标数据表：G1_ScoreSet");
    EXPECT_EQ(notes->texts().last(), "数据导入完毕！\r导入成功：2  导入失败：0");
    // One stored row plus two imported gives 3. L's row is stored even though the dialog is open
    // on K.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_ScoreSet]"), 3);
    EXPECT_EQ(window.GridModel_ZBFZ->rowCount(), 2) << "K and k: the names compare without case";
}
