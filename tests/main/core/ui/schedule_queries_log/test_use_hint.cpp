/*
 * Tests the operation-log query window on each engine. log() inserts one row into OperateLog on
 * the configuration connection, with Operate and DateTime bound as values. operates() reads the
 * Operate column of the shown rows in display order. The test queries one day and checks which
 * rows fall in range, their order, the hidden first column and the titles. It then checks sorting
 * by header click and a new query made after the filter row is turned on.
 */
#include "WindowFixture.h"

#include "core/ui/queries/OperationLogWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QTableView>

using namespace zendrik;

class UseHintTest : public zendrik::testing::OnEachEngine<WindowTest>
{
protected:
    void log(const char *operate, const char *time)
    {
        QString error;
        // Operate and time bind to the two ? placeholders in order; a failed insert stops the test
        // and prints the error text.
        ASSERT_TRUE(ExecuteSQL(data->ADOConnection_Config(),
            "Insert Into [OperateLog] ([Project],[Operate],[Computer],[IP],[UserName],[DateTime]) "
            "Values ('Zendrik',?,'pc','10.0.0.1','u',?)",
            { QString::fromLatin1(operate), QString::fromLatin1(time) }, &error))
            << error.toStdString();
    }
    // The Operate column of the shown rows.
    static std::string operates(TForm_UseHint &w)
    {
        auto *grid = static_cast<GridModel *>(w.DBGrid_UseHint->model());
        // Looked up by field name, so the lookup does not depend on column position.
        const int column = grid->columnOfField("Operate");
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->index(r, column).data().toString();
        return out.join(',').toStdString();
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, UseHintTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(UseHintTest, ListsTheDaysNewestFirstUpToTheFollowingMidnight)
{
    log("Before", "2024-05-01 23:59:59");
    log("Start", "2024-05-02 00:00:00");
    log("Noon", "2024-05-02 12:00:00");
    log("Midnight", "2024-05-03 00:00:00");
    log("After", "2024-05-03 00:00:01");
    TForm_UseHint w(nullptr, *data);
    // Start and end fall on the same day; the expected rows show the range runs from that midnight
    // up to and including the next one, newest first.
    w.DateTimePicker_Start->setDate(QDate(2024, 5, 2));
    w.DateTimePicker_End->setDate(QDate(2024, 5, 2));
    ASSERT_TRUE(w.ToolButton1Click());
    EXPECT_EQ(operates(w), "Midnight,Noon,Start");
    EXPECT_TRUE(w.DBGrid_UseHint->isColumnHidden(0));
    QStringList titles;
    for (int c = 0; c < w.DBGrid_UseHint->model()->columnCount(); ++c)
        titles << w.DBGrid_UseHint->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles,
        QStringList({ "ID", "Project", "Operate", "Computer", "IP", "UserName", "DateTime" }));
    w.show();
    saveScreen(&w, "b6-use-hint");

    // The statement's order is no sort key: the first click sorts ascending.
    auto *grid = static_cast<GridModel *>(w.DBGrid_UseHint->model());
    // Emits the header's click signal directly, as a click on the DateTime title would.
    w.DBGrid_UseHint->horizontalHeader()->sectionClicked(grid->columnOfField("DateTime"));
    EXPECT_EQ(operates(w), "Start,Noon,Midnight");

    // A new query under the filter row.
    w.CheckBox_Filter->click();
    EXPECT_EQ(w.findChildren<TFilterPanel *>().size(), 1);
    // A start later than every logged row leaves the new query empty.
    w.DateTimePicker_Start->setDate(QDate(2024, 5, 4));
    ASSERT_TRUE(w.ToolButton1Click());
    EXPECT_EQ(operates(w), "");
}
