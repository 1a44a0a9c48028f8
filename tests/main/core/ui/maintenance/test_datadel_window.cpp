/*
 * Exercises the database check and clean-up window on each engine. The fixture makes groups G1 and
 * G2 with two shifts each, grants G1 to "tester" and G2 to another name, puts two rows in G1's
 * over-limit table and adds an extra column to G1's Assist table. It then builds the window with
 * `execDialog` replaced, so a dialog the window would run is only recorded by object name. Each
 * test clicks the retrieval button before anything else. Until then the grid is empty, and every
 * helper reads the model of the last retrieval, looking cells up by field name.
 */
#include "../../../analysis/statistics/StatisticsFixture.h"
#include "support/Screens.h"

#include "core/ui/maintenance/DatabaseCheckWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>

using namespace zendrik;

namespace
{

// G1 open to "tester", G2 to someone else; rows in G1's over-limit ledger and a column in
// G1's Assist table that no setting uses.
class DataDelTest : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        // When the base fixture has marked the test skipped, no group or window is built and the
        // test body is not expected to use them.
        if (IsSkipped())
            return;
        makeGroup("G1", "一组");
        makeGroup("G2", "二组");
        addTwoShifts("G1");
        addTwoShifts("G2");
        QString error;
        // Access is a user name in braces. G1 names "tester", which matches the session user set
        // below, and G2 does not, so only G1 is shown at the starting rights.
        ASSERT_TRUE(ExecuteSQL(data->ADOConnection_Config(),
            "Update [SetZendrikBase] Set [权限]=? Where [数据组]=?", { "{tester}", "G1" }, &error))
            << error.toStdString();
        ASSERT_TRUE(ExecuteSQL(data->ADOConnection_Config(),
            "Update [SetZendrikBase] Set [权限]=? Where [数据组]=?", { "{other}", "G2" }, &error));
        // Two rows, in January and March 2024, give the over-limit table a count of 2 that the
        // first test reads back.
        exec("G1", 2,
            "Insert Into [G1_OverLimit] ([开始时间],[结束时间],[指标名称]) Values "
            "('2024-01-02 00:00:00','2024-01-02 01:00:00','a'),"
            "('2024-03-04 00:00:00','2024-03-04 01:00:00','b')");
        exec("G1", 3, "Alter Table [G1_Assist] Add Column [旧值] real");
        session.setUserName("tester");
        session.setRights(24);
        window = std::make_unique<TForm_DataDel>(nullptr, *data);
        // Every dialog the window would open returns 0 at once and leaves its object name in
        // `opened`, so a test can check which dialog a double click chose without blocking.
        window->execDialog = [this](QDialog &d) {
            opened << d.objectName();
            return 0;
        };
        // Messages raised while building are cleared, so each test sees only its own.
        notes->clear();
    }
    void TearDown() override
    {
        window.reset();
        StatisticsTest::TearDown();
    }

    QString field(int row, const QString &name) const
    {
        const GridModel *m = window->GridModel_DataDel;
        // The column is found through `columnOfField`, so the tests keep working whatever order
        // the grid shows its fields in.
        return m->index(row, m->columnOfField(name)).data().toString();
    }
    QStringList shownTables() const
    {
        QStringList tables;
        for (int r = 0; r < window->GridModel_DataDel->rowCount(); ++r)
            tables << field(r, "数据表");
        return tables;
    }
    void moveTo(const QString &table)
    {
        // `indexOf` gives -1 for a table that is not shown. The assertion then fails with the
        // table's name, and only this helper returns, so the test goes on.
        const int row = int(shownTables().indexOf(table));
        ASSERT_GE(row, 0) << table.toStdString();
        MoveToGridRow(window->DBGrid_DataDel, row);
    }
    QString current() const
    {
        return field(window->DBGrid_DataDel->currentIndex().row(), "数据表");
    }

    std::unique_ptr<TForm_DataDel> window;
    QStringList opened;
};

INSTANTIATE_TEST_SUITE_P(
    Engines, DataDelTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

} // namespace

TEST_P(DataDelTest, RetrievalShowsTheUsersGroupsAndTheButtonsFollowTheRow)
{
    EXPECT_EQ(window->windowTitle(), "数据库检查清理");
    EXPECT_EQ(window->GridModel_DataDel->rowCount(), 0) << "nothing before the first retrieval";
    EXPECT_FALSE(window->Button_DelData->isEnabled());
    EXPECT_FALSE(window->Button_DelField->isEnabled());

    // `Button_JS` fills the grid. Only G1's six tables appear, in this order, because only G1 is
    // open to "tester" at these rights.
    window->Button_JS->click();
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();
    EXPECT_EQ(shownTables(),
        (QStringList { "G1_Assist", "G1_Target", "G1_StateRecord", "G1_Contest", "G1_OverLimit",
            "G1_RunRecord" }));
    moveTo("G1_OverLimit");
    // Row 4 is G1_OverLimit. Its count is the two rows inserted in `SetUp`, and its field check
    // passes, so only the data-deletion button is enabled.
    EXPECT_EQ(field(4, "数据总量"), "2");
    EXPECT_EQ(field(4, "类型"), "超标台账");
    EXPECT_EQ(field(4, "字段检查"), "OK");
    EXPECT_TRUE(window->Button_DelData->isEnabled());
    EXPECT_FALSE(window->Button_DelField->isEnabled());
    // With the data button enabled, the double click picks Form_DelData, which the hook records.
    window->DBGrid_DataDelDblClick();
    EXPECT_EQ(current(), "G1_OverLimit") << "the row stays current after the window closes";

    moveTo("G1_Assist");
    // The extra column added in `SetUp` fails the field check on G1_Assist, which enables the
    // field button instead.
    EXPECT_EQ(field(0, "字段检查"), "无效字段...");
    EXPECT_FALSE(window->Button_DelData->isEnabled());
    EXPECT_TRUE(window->Button_DelField->isEnabled());
    window->DBGrid_DataDelDblClick();
    moveTo("G1_Target");
    EXPECT_FALSE(window->Button_DelData->isEnabled());
    EXPECT_FALSE(window->Button_DelField->isEnabled());
    // Neither button is enabled on G1_Target, so this double click opens nothing and `opened` ends
    // with just two names.
    window->DBGrid_DataDelDblClick();
    EXPECT_EQ(opened, (QStringList { "Form_DelData", "Form_DelField" }));

    // The check box adds a filter row to the grid and removes it again on the second click.
    window->CheckBox_DataDel->click();
    EXPECT_NE(GridFilterRow(window->DBGrid_DataDel), nullptr);
    window->CheckBox_DataDel->click();
    EXPECT_EQ(GridFilterRow(window->DBGrid_DataDel), nullptr);

    // G2's Assist table gets the same extra column, so its field button can be checked once G2
    // becomes visible.
    exec("G2", 3, "Alter Table [G2_Assist] Add Column [旧值] real");
    session.setRights(40);
    window->Button_JS->click();
    // 12 is six tables for each of the two groups, now that the higher rights open G2 as well.
    EXPECT_EQ(shownTables().size(), 12);
    moveTo("G2_Assist");
    EXPECT_FALSE(window->Button_DelData->isEnabled());
    EXPECT_TRUE(window->Button_DelField->isEnabled()) << "every group is open from rights 40";

    // A user named in no group, at rights 0, gets an empty grid and no message.
    session.setUserName("nobody");
    session.setRights(0);
    window->Button_JS->click();
    EXPECT_TRUE(shownTables().isEmpty());
    EXPECT_TRUE(notes->texts().isEmpty()) << "no group is not an error";
}

TEST_P(DataDelTest, ShrinkGoesOnPastADatabaseThatFailsAndNamesIt)
{
    window->Button_JS->click();
    moveTo("G1_OverLimit");
    notes->clear();
    // The repair and shrink runs over every database and then retrieves the grid again. That is
    // why the current row survives it.
    window->Button_Restore->click();
    EXPECT_EQ(notes->texts(), QStringList { "修复压缩成功！" });
    EXPECT_EQ(window->ProgressBar_DataDel->maximum(), 6) << "configuration, two main, two assist";
    EXPECT_EQ(window->ProgressBar_DataDel->value(), 6);
    EXPECT_FALSE(window->ProgressBar_DataDel->isVisible());
    EXPECT_EQ(current(), "G1_OverLimit") << "the rows are shown again";

    // The G2 assist database is taken away: on SQLite by deleting its file, on a server engine by
    // dropping its schema with a separate connection.
    if (engine() == zendrik::testing::kSQLite) {
        ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath("G2Assist.sqlite")));
    } else {
        QString error;
        DbConnection server(connectionTo({}));
        ASSERT_TRUE(ExecuteSQL(server, "Drop Schema [G2Assist] Cascade", {}, &error))
            << error.toStdString();
    }
    notes->clear();
    window->Button_Restore->click();
    ASSERT_EQ(notes->texts().size(), 1);
    const QString said = notes->texts().constFirst();
    // The message starts with fixed text followed by each failing database name. G1Main still
    // succeeds, so it must not be named.
    EXPECT_TRUE(said.startsWith("下列数据库处理失败！可能数据库正在使用。\rG2Assist："))
        << said.toStdString();
    EXPECT_FALSE(said.contains("G1Main"));
    // The bar still reaches 6, so the run carries on past the failing database instead of stopping
    // there.
    EXPECT_EQ(window->ProgressBar_DataDel->value(), 6);
    zendrik::testing::SaveScreen(window.get(), "i14b-datadel");
}
