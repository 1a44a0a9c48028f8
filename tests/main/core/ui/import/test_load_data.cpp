/*
 * Runs the import wizard TForm_LoadData on every engine by clicking through its pages as a user
 * would. Sources are workbooks written with tinyworkbooks, tables of another database, and the
 * shift-schedule editor, which opens the wizard through its execDialog hook. Each test checks the
 * field mapping grid, the result grid, the messages collected in notes, and the rows that reach
 * the target database. The fixture's target connection, its Items table and a table model over
 * that table are shared by every wizard a test builds, so a test must see the fixture's SetUp done
 * first.
 */
#include "TinyWorkbooks.h"
#include "main/analysis/statistics/StatisticsFixture.h"

#include "common/db/ConnectionString.h"
#include "core/ui/accounts/ServerLoginDialog.h"
#include "core/ui/export/ExportDialog.h"
#include "core/ui/groups/ShiftScheduleEditor.h"
#include "core/ui/import/ImportWizard.h"
#include "core/workbooks/WorkbookRead.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>

using namespace zendrik;

namespace
{

// Each test gets a fresh Items table, with Team not null and Note defaulting to 'none', plus a
// table model over it that is handed to the wizard.
class LoadDataTest : public zendrik::testing::OnEachEngine<GroupWindowTest>
{
protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        // A skipped engine returns before target exists, and TearDown's resets then do nothing.
        if (IsSkipped())
            return;
        target = std::make_unique<DbConnection>(data->BuildConnectionString("G1", 2, 0));
        ASSERT_TRUE(target->open());
        QSqlQuery q(target->database());
        // The not-null Team is what makes rows without a team fail, and the 'none' default shows
        // wherever no default for Note is mapped.
        ASSERT_TRUE(q.exec("create table Items (ID integer, Team text not null, Start text, "
                           "Note text default 'none')"));
        model = std::make_unique<QSqlTableModel>(nullptr, target->database());
        model->setTable(items());
        ASSERT_TRUE(model->select());
        notes->answerSafe = false;
    }
    void TearDown() override
    {
        // Released in the reverse of creation order: the model first, since it was built on the
        // target's database.
        model.reset();
        target.reset();
        GroupWindowTest::TearDown();
    }

    // The target table's name as the engine keeps it.
    QString items() const { return stored("Items"); }
    QString stored(const QString &name) const
    {
        return zendrik::testing::StoredNames(engine(), { name }).first();
    }
    // Mapping rows "field=title" with the fields named as the engine keeps them.
    QStringList storedFields(QStringList rows) const
    {
        for (QString &row : rows) {
            const qsizetype equals = row.indexOf(u'=');
            row = stored(row.left(equals)) + row.mid(equals);
        }
        return rows;
    }
    std::unique_ptr<TForm_LoadData> wizard()
    {
        // The wizard gets the caller's model, the target database and table, the target's own
        // connection string, and the server connection string that the connection editor starts
        // from.
        return std::make_unique<TForm_LoadData>(nullptr, model.get(), "G1Main", items(),
            target->connectionString(), data->BuildConnectionString({}, 0, 0));
    }
    QString file(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Query results are flattened to one string for easy comparison: cells joined by ',', rows by
    // '|', NULL written as "null", for example "1,甲,...|2,乙,...". A failed query records a test
    // failure and yields an empty string.
    std::string rows(const QString &sql)
    {
        QSqlQuery q(target->database());
        EXPECT_TRUE(q.exec(sql));
        QStringList out;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.isNull(i) ? "null" : q.value(i).toString());
            out << cells.join(',');
        }
        return out.join('|').toStdString();
    }
    static QString result(TForm_LoadData &w, int row)
    {
        // Row is counted from 1, so result(w, 6) reads grid row 5, second column.
        return w.StringGrid_Re->item(row - 1, 1)->text();
    }
    static QStringList mapping(TForm_LoadData &w)
    {
        QStringList out;
        // Each mapping row reads "field=source" from the first two columns; the third column, the
        // default value, is reached directly by the tests.
        for (int r = 0; r < w.StringGrid_FieldS->rowCount(); ++r)
            out << w.StringGrid_FieldS->item(r, 0)->text() + "="
                    + w.StringGrid_FieldS->item(r, 1)->text();
        return out;
    }

    // Pictures of the pages for a person to look at, when ZENDRIK_SCREENS names a folder.
    static void saveScreen(QWidget *w, const QString &name)
    {
        const QString folder = qEnvironmentVariable("ZENDRIK_SCREENS");
        if (folder.isEmpty())
            return;
        QApplication::processEvents(); // pending layouts first
        w->grab().save(folder + "/" + name + ".png");
    }

    std::unique_ptr<DbConnection> target;
    std::unique_ptr<QSqlTableModel> model;
};

// Two lines of title text above the column titles, titles in another order and letter case, a
// column no field has, and an empty row between the data rows.
const QList<QStringList> kSheet = {
    { "2024年班组表" },
    { "制表：", "张三" },
    { "start", "Extra", "TEAM", "id" },
    { "2024-01-01 08:00:00", "x", "甲", "1" },
    {},
    { "2024-01-02 08:00:00", "y", "乙", "2" },
};

} // namespace

// Each TEST_P runs once for every engine that AllEngines yields, with the test names suffixed by
// EngineName.
INSTANTIATE_TEST_SUITE_P(
    Engines, LoadDataTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(LoadDataTest, SheetImportsThroughThePagesWithTitleRowFoundAndColumnsMapped)
{
    // Pairs a file name with its writer so the same sheet goes through both formats.
    struct Case {
        const char *name;
        bool (*write)(const QString &, const QString &, const QList<QStringList> &);
    };
    for (const Case &c : { Case { "book.xlsx", &tinyworkbooks::writeXlsx },
             Case { "book.xls", &tinyworkbooks::writeXls } }) {
        SCOPED_TRACE(c.name);
        // Empties the rows left by the previous format so the counts below start from nothing.
        QSqlQuery(target->database()).exec("delete from Items");
        model->select();
        ASSERT_TRUE(c.write(file(c.name), "班组", kSheet));
        auto w = wizard();
        w->show();
        saveScreen(w.get(), "load_data_1");
        w->Edit_FileName->setText(file(c.name));
        w->Button_down1->click();
        ASSERT_EQ(w->currentPage(), 1) << notes->texts().join("\n").toStdString();
        EXPECT_EQ(w->TabSet_XLS->tabText(0), "班组");
        // Row index 2 is the third row, the column titles, found below the two title lines.
        EXPECT_EQ(w->StringGrid_XLS->currentIndex().row(), 2) << "the title row is row 3";
        saveScreen(w.get(), "load_data_2");

        w->Button_down2->click();
        EXPECT_EQ(
            mapping(*w), storedFields({ "ID=id", "Team=TEAM", "Start=start", "Note=", "=Extra" }));
        // Row 3 is Note; its default replaces the table's 'none'.
        w->StringGrid_FieldS->item(3, 2)->setText("默认");
        saveScreen(w.get(), "load_data_3");

        w->Button_down3->click();
        // Three fields have a source (ID, Team, Start), and three rows lie below the title row,
        // the empty one included.
        EXPECT_EQ(result(*w, 6), "3") << "valid fields";
        EXPECT_EQ(result(*w, 7), "3") << "rows below the title row";
        EXPECT_EQ(result(*w, 4), file(c.name));
        w->Button_Do->click();
        saveScreen(w.get(), "load_data_4");
        EXPECT_EQ(result(*w, 8), "2");
        EXPECT_EQ(result(*w, 9), "1") << "the empty row lacks the team the table needs";
        EXPECT_EQ(notes->texts().last(),
            "数据导入完毕！\r导入成功：2  "
            "导入失败：1\r\r未导入的行：\r第5行，“TEAM”列：不能为空，请填写");
        // Note carries the typed default and Extra's values are dropped.
        EXPECT_EQ(rows("select * from Items order by ID"),
            "1,甲,2024-01-01 08:00:00,默认|2,乙,2024-01-02 08:00:00,默认")
            << "the unmatched column is not imported";
        EXPECT_EQ(model->rowCount(), 2) << "the caller's data set shows the new rows";
        // Cleared so the next format's last() check sees only its own messages.
        notes->clear();
    }
}

TEST_P(LoadDataTest, EmptyRowsImportWithDefaultsAndMovedColumnsAndClearing)
{
    // This old row exists only to show that clearing removes it.
    QSqlQuery(target->database()).exec("insert into Items values (9, 'old', null, null)");
    model->select();
    ASSERT_TRUE(tinyworkbooks::writeXlsx(
        file("b.xlsx"), "S", { { "ID", "Other" }, { "1", "丙" }, {}, { "3", "丁" } }));
    auto w = wizard();
    w->Edit_FileName->setText(file("b.xlsx"));
    w->Button_down1->click();
    w->Button_down2->click();
    EXPECT_EQ(mapping(*w), storedFields({ "ID=ID", "Team=", "Start=", "Note=", "=Other" }));
    // Selecting Other's source cell and moving it up three times carries it from mapping row 4 to
    // row 1, Team, leaving row 4 without a source.
    w->StringGrid_FieldS->setCurrentCell(4, 1);
    w->Button_MoveUp->click();
    w->Button_MoveUp->click();
    w->Button_MoveUp->click();
    EXPECT_EQ(mapping(*w), storedFields({ "ID=ID", "Team=Other", "Start=", "Note=", "=" }));
    EXPECT_FALSE(w->StringGrid_FieldS->item(1, 2)->flags() & Qt::ItemIsEditable)
        << "a field with a source takes no default";
    // Delete on ID's source shifts every source below up by one, so Other lands on ID; Insert then
    // puts an empty source at row 0 and pushes Other back to Team.
    w->StringGrid_FieldS->setCurrentCell(0, 1);
    w->Button_Delete->click();
    EXPECT_EQ(mapping(*w).first(), storedFields({ "ID=Other" }).first());
    w->Button_Insert->click();
    EXPECT_EQ(mapping(*w).mid(0, 2), storedFields({ "ID=", "Team=Other" }));
    // With no source, ID takes 7 for every imported row.
    w->StringGrid_FieldS->item(0, 2)->setText("7");
    w->Button_down3->click();

    // The queued Cancel answers the confirmation that clearing asks for, so the box stays
    // unticked; the second click, with no Cancel left queued, ticks it.
    notes->answers = { MsgAnswer::Cancel };
    w->CheckBox_Clear->click();
    EXPECT_FALSE(w->CheckBox_Clear->isChecked()) << "clearing needs OK";
    w->CheckBox_Clear->click();
    EXPECT_TRUE(w->CheckBox_Clear->isChecked());
    w->Button_Do->click();
    // Both rows get ID 7 and the table's Note default; row 9 went with the clearing.
    EXPECT_EQ(rows("select ID, Team, Note from Items order by Team"), "7,丁,none|7,丙,none")
        << "the old row is gone; the empty row lacks a team and is refused";
}

TEST_P(LoadDataTest, DamagedWorkbookIsRefusedOnTheFirstPage)
{
    QFile bad(file("bad.xlsx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Comma-separated text under an .xlsx name, so the reader meets a file that is not a zip
    // archive.
    bad.write("ID,Team\n1,a\n");
    bad.close();
    // A file that is not a workbook, a missing file and an empty name each keep the wizard on page
    // 0 with exactly one message.
    for (const QString &name : { file("bad.xlsx"), file("missing.xls"), QString() }) {
        auto w = wizard();
        w->Edit_FileName->setText(name);
        notes->clear();
        w->Button_down1->click();
        EXPECT_EQ(w->currentPage(), 0);
        ASSERT_EQ(notes->texts().size(), 1) << name.toStdString();
        // The reason follows on the next line, where there is a file to give one.
        const QStringList lines = notes->texts()[0].split(u'\r');
        EXPECT_EQ(lines[0], "打开文件失败！") << name.toStdString();
        EXPECT_EQ(lines.size(), name.isEmpty() ? 1 : 2) << notes->texts()[0].toStdString();
    }

    // A sheet with a cell past the last row is refused whole, and said so, not shown without it.
    ASSERT_TRUE(tinyworkbooks::writeXlsx(file("far.xlsx"), "值班表", { { "ID", "Team" } }));
    const QByteArray sheet
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ID</t></is></c></row>"
          "<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row></sheetData></worksheet>";
    int code = 0;
    // Flags 0 reopen the archive just written, and ZIP_FL_OVERWRITE replaces its sheet while the
    // workbook part still names 值班表.
    zip_t *zip = zip_open(QFile::encodeName(file("far.xlsx")).constData(), 0, &code);
    ASSERT_NE(zip, nullptr);
    ASSERT_GE(zip_file_add(zip, "xl/worksheets/sheet1.xml",
                  zip_source_buffer(zip, sheet.constData(), sheet.size(), 0), ZIP_FL_OVERWRITE),
        0);
    ASSERT_EQ(zip_close(zip), 0);
    auto w = wizard();
    w->Edit_FileName->setText(file("far.xlsx"));
    notes->clear();
    w->Button_down1->click();
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts()[0].startsWith("读取工作表失败！\r工作表“值班表”的单元格 A1048577"))
        << notes->texts()[0].toStdString();
    // The grid cell checked holds nothing, so none of the refused sheet was taken in.
    EXPECT_TRUE(w->StringGrid_XLS->model()->index(1, 1).data().toString().isEmpty());
}

TEST_P(LoadDataTest, TableOfAnotherDatabaseImportsAndTheTargetItselfIsRefused)
{
    // The source table lives in the assist database, with its columns in another order and a
    // lowercase team.
    exec("G1", GroupColumnAssistDatabase,
        "create table OldItems (team text, ID integer, Remark text)");
    exec("G1", GroupColumnAssistDatabase,
        "insert into OldItems values ('甲', 1, 'r'), ('乙', 2, null)");
    QSqlQuery(target->database()).exec("insert into Items (ID, Team) values (5, '戊')");
    model->select();

    auto w = wizard();
    // Choosing a database as the source disables the file name and enables the database list.
    w->RadioButton_SQL->click();
    EXPECT_FALSE(w->Edit_FileName->isEnabled());
    EXPECT_TRUE(w->ComboBox_Base->isEnabled());
    // Ticked, Button_Link uses the target's own connection without showing the editor.
    w->CheckBox_Link->setChecked(true);
    w->Button_Link->click();
    EXPECT_EQ(notes->texts().last(), "数据库连接成功！");
    EXPECT_EQ(w->ComboBox_Base->currentText(), stored("G1Main")) << "the target's database first";
    EXPECT_TRUE(w->ComboBox_Base->findText(stored("G1Assist")) >= 0);
    EXPECT_EQ(w->ComboBox_Table->itemText(0), items());
    EXPECT_NE(w->ComboBox_Table->currentText(), items()) << "the target table is skipped";

    // Forcing the target table as the source must be refused at the last step: the confirmation is
    // asked, then the refusal follows, and row 5 stays alone.
    w->ComboBox_Table->setCurrentText(items());
    w->Button_down1->click();
    saveScreen(w.get(), "load_data_2_table");
    w->Button_down2->click();
    w->Button_down3->click();
    notes->clear();
    w->Button_Do->click();
    EXPECT_EQ(notes->texts(), (QStringList { "确定导入数据吗？", "源数据与目标数据相同！" }));
    EXPECT_EQ(rows("select ID from Items"), "5");

    // Walks back from page 4 to page 0 to pick another source.
    w->Button_up4->click();
    w->Button_up3->click();
    w->Button_up2->click();
    ASSERT_EQ(w->currentPage(), 0);
    w->ComboBox_Base->setCurrentText(stored("G1Assist"));
    // Called directly, and the table list is checked right after it.
    w->ComboBox_BaseChange();
    EXPECT_EQ(w->ComboBox_Table->currentText(), stored("OldItems"));
    w->Button_down1->click();
    w->Button_down2->click();
    // Here the expected mapping translates the source titles as well, since they too are engine
    // names.
    EXPECT_EQ(mapping(*w),
        zendrik::testing::StoredNames(
            engine(), { "ID=ID", "Team=team", "Start=", "Note=", "=Remark" }));
    w->Button_down3->click();
    // Row 4 shows the source database where a file import shows the file path.
    EXPECT_EQ(result(*w, 4), stored("G1Assist"));
    EXPECT_EQ(result(*w, 7), "2");
    w->Button_Do->click();
    // Note falls back to the table's 'none', and Remark has no field.
    EXPECT_EQ(
        rows("select ID, Team, Note from Items order by ID"), "1,甲,none|2,乙,none|5,戊,none");
}

// Without "与目标数据库连接相同" the source is chosen in a connection editor that starts at the
// program's own server; a cancelled editor connects nothing and says nothing.
TEST_P(LoadDataTest, AnotherConnectionIsChosenInAnEditor)
{
    exec("G1", GroupColumnAssistDatabase, "create table OldItems (team text, ID integer)");
    const QString server = data->BuildConnectionString({}, 0, 0);
    ConnectionInfo own;
    ASSERT_TRUE(ParseConnectionString(server, own));
    auto w = wizard();
    w->RadioButton_SQL->click();
    int shown = 0;
    bool confirm = false;
    // Replaces the editor's modal run. The editor must show the server's data source and user with
    // an empty password, and the hook types the password in. confirm decides between accepting and
    // rejecting.
    w->execDialog = [&](QDialog &d) {
        // A reference dynamic_cast throws if any other dialog is shown, which fails the test.
        auto &editor = dynamic_cast<TForm_LoginConnection &>(d);
        ++shown;
        EXPECT_EQ(editor.Edit_DataSource->text(), own.dataSource);
        EXPECT_EQ(editor.Edit_UserID->text(), own.userId);
        EXPECT_EQ(editor.Edit_PassWord->text(), "");
        editor.Edit_PassWord->setText(own.password); // the user types it
        if (shown == 1)
            saveScreen(&editor, "load_data_1_connection");
        return confirm ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    // Rejected: the editor was shown, but there is no message and no database list.
    w->Button_Link->click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(notes->texts().isEmpty());
    EXPECT_EQ(w->ComboBox_Base->count(), 0);

    confirm = true;
    w->Button_Link->click();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(notes->texts(), QStringList { "数据库连接成功！" });
    EXPECT_GE(w->ComboBox_Base->findText(stored("G1Assist")), 0);
    w->ComboBox_Base->setCurrentText(stored("G1Assist"));
    w->ComboBox_BaseChange();
    EXPECT_EQ(w->ComboBox_Table->currentText(), stored("OldItems"));

    // Ticked, the target's own connection is taken without asking.
    w->CheckBox_Link->setChecked(true);
    w->Button_Link->click();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(notes->texts().last(), "数据库连接成功！");
}

TEST_P(LoadDataTest, FailedConnectionLeavesTheListsEmpty)
{
    // Both connection strings name an engine that does not exist, so connecting must fail even
    // though the editor is accepted.
    TForm_LoadData w(nullptr, model.get(), "G1Main", items(), "Engine=Nothing;Data Source=x",
        "Engine=Nothing;Data Source=x");
    w.execDialog = [](QDialog &) { return int(QDialog::Accepted); };
    w.RadioButton_SQL->click();
    w.Button_Link->click();
    EXPECT_EQ(notes->texts(), QStringList { "数据库连接失败！" });
    EXPECT_EQ(w.ComboBox_Base->count(), 0);
    notes->clear();
    // With nothing connected, the first page refuses to go on and says one thing.
    w.Button_down1->click();
    EXPECT_EQ(w.currentPage(), 0);
    EXPECT_EQ(notes->texts().size(), 1u);
}

TEST_P(LoadDataTest, ShiftScheduleImportFillsItsGrid)
{
    // A title line sits above the column titles here too, and the wizard must find the header in
    // row 2.
    ASSERT_TRUE(tinyworkbooks::writeXls(file("shifts.xls"), "值班表",
        { { "值班表" }, { "序号", "班组", "班次", "开始时间", "结束时间" },
            { "1", "甲", "白班", "2024-01-01 08:00:00", "2024-01-01 20:00:00" },
            { "2", "乙", "夜班", "2024-01-01 20:00:00", "2024-01-02 08:00:00" } }));
    TForm_SetShiftList window(nullptr, *data);
    ASSERT_TRUE(window.Button_Load->isEnabled());
    // Stands in for the editor opening the wizard: the hook walks every page with the proposed
    // mapping and imports, and the return value is passed back as the dialog's result.
    window.execDialog = [this](QDialog &d) {
        auto &w = static_cast<TForm_LoadData &>(d);
        w.Edit_FileName->setText(file("shifts.xls"));
        w.Button_down1->click();
        w.Button_down2->click();
        w.Button_down3->click();
        w.Button_Do->click();
        return 1;
    };
    window.Button_Load->click();
    EXPECT_EQ(notes->texts().last(), "数据导入完毕！\r导入成功：2  导入失败：0");
    // Both the editor's query and its grid show the two imported shifts.
    EXPECT_EQ(window.ADOQuery_ZBB->rowCount(), 2);
    EXPECT_EQ(window.DBGrid_ZBB->model()->rowCount(), 2);
}

namespace
{

// The schedule as a plant that imported twice would have it: `count` consecutive 12-hour
// shifts, written in one statement so that the fixture takes no time.
void fillSchedule(const QSqlDatabase &db, const QString &engine, int count)
{
    // PostgreSQL adds intervals to a timestamp; every other engine uses datetime() with an hour
    // offset.
    const QString at = engine == "PostgreSQL"
        ? "timestamp '2020-01-01 08:00:00' + (i * interval '12 hours')"
        : "datetime('2020-01-01 08:00:00', '+' || (i * 12) || ' hours')";
    const QString next = engine == "PostgreSQL"
        ? "timestamp '2020-01-01 20:00:00' + (i * interval '12 hours')"
        : "datetime('2020-01-01 20:00:00', '+' || (i * 12) || ' hours')";
    QSqlQuery q(db);
    // The recursive CTE counts i from 0 to count - 1, so 20000 gives rows i = 0..19999. The last
    // shift starts 19999 * 12 = 239988 hours, about 27 years, after 2020, well before kCycle's
    // 2060.
    ASSERT_TRUE(
        q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM "
                              "n WHERE i < %1) INSERT INTO G1_ShiftList (序号, 班组, 班次, "
                              "开始时间, 结束时间) SELECT 1, '旧', '旧', %2, %3 FROM n")
                   .arg(count - 1)
                   .arg(at, next)))
        << q.lastError().text().toStdString();
}

// After the end of the old cycle, so that rows kept beside it break the schedule.
const QList<QStringList> kCycle = { { "序号", "班组", "班次", "开始时间", "结束时间" },
    { "1", "甲", "白班", "2060-01-01 08:00:00", "2060-01-01 20:00:00" },
    { "2", "乙", "夜班", "2060-01-01 20:00:00", "2060-01-02 08:00:00" } };

} // namespace

TEST_P(LoadDataTest, ClearingEmptiesTheWholeScheduleAndItsEditorCloses)
{
    QSqlDatabase db = target->database();
    // Twenty thousand old rows, so clearing has the whole schedule to empty.
    fillSchedule(db, engine(), 20000);
    const std::string cycle = "1,甲,白班|2,乙,夜班";
    struct Case {
        const char *name;
        bool (*write)(const QString &, const QString &, const QList<QStringList> &);
    };
    // The .xls case runs after the .xlsx import has left only the two new rows, which is why it
    // reports 2 cleared rather than 20000.
    for (const Case &c : { Case { "cycle.xlsx", &tinyworkbooks::writeXlsx },
             Case { "cycle.xls", &tinyworkbooks::writeXls } }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write(file(c.name), "值班表", kCycle));
        notes->clear();
        TForm_SetShiftList window(nullptr, *data);
        window.execDialog = [this, &c](QDialog &d) {
            auto &w = static_cast<TForm_LoadData &>(d);
            w.Edit_FileName->setText(file(c.name));
            w.Button_down1->click();
            w.Button_down2->click();
            w.Button_down3->click();
            w.CheckBox_Clear->click();
            w.Button_Do->click();
            return 1;
        };
        window.Button_Load->click();
        EXPECT_EQ(notes->texts().last().toStdString(),
            std::string("数据导入完毕！\r清空删除：")
                + (c.write == &tinyworkbooks::writeXlsx ? "20000" : "2")
                + "  导入成功：2  导入失败：0");
        EXPECT_EQ(rows("select 序号, 班组, 班次 from G1_ShiftList order by 开始时间"), cycle);
        notes->clear();
        window.Button_Close->click();
        // Close succeeds once the cleared, reloaded schedule passes its check.
        EXPECT_EQ(window.result(), 1) << notes->texts().join("\n").toStdString();
    }
}

TEST_P(LoadDataTest, AScheduleThatFailsItsCheckCanBeMendedOrLeftAsItWas)
{
    QSqlDatabase db = target->database();
    fillSchedule(db, engine(), 20000);
    ASSERT_TRUE(tinyworkbooks::writeXlsx(file("cycle.xlsx"), "值班表", kCycle));
    TForm_SetShiftList window(nullptr, *data);
    window.execDialog = [this](QDialog &d) {
        auto &w = static_cast<TForm_LoadData &>(d);
        w.Edit_FileName->setText(file("cycle.xlsx"));
        w.Button_down1->click();
        w.Button_down2->click();
        w.Button_down3->click();
        // Without clearing, the table ends with 20000 + 2 = 20002 rows.
        w.Button_Do->click(); // without clearing: the old cycle and the new rows overlap
        return 1;
    };
    window.Button_Load->click();
    // A value Close would not set itself, so its survival shows the window stayed open.
    window.setResult(-7);
    notes->answers = { MsgAnswer::Ok, MsgAnswer::Cancel };
    window.Button_Close->click();
    EXPECT_EQ(window.result(), -7) << "Cancel goes back to the rows";
    ASSERT_GE(notes->texts().size(), 2);
    EXPECT_TRUE(notes->texts().contains(
        "值班表未通过检查，不能这样保存。\r选“确定”放弃打开本窗口以来的修改（包括导入），"
        "恢复原值班表并关闭；选“取消”返回修改。"))
        << notes->texts().join("\n").toStdString();
    // Going back keeps the imported rows in the table.
    EXPECT_EQ(rows("select count(*) from G1_ShiftList"), "20002");

    notes->answers = { MsgAnswer::Ok, MsgAnswer::Ok };
    window.Button_Close->click();
    EXPECT_EQ(window.result(), 1) << "OK leaves, the table as the window found it";
    // OK restores the schedule as the window found it: the two imported rows are gone.
    EXPECT_EQ(rows("select count(*) from G1_ShiftList"), "20000");
    EXPECT_EQ(rows("select count(*) from G1_ShiftList where 班组 = '甲'"), "0");
}

TEST_P(LoadDataTest, RefusedRowsAreNamedAndExported)
{
    QList<QStringList> sheet = { { "序号", "班组", "班次", "开始时间", "结束时间" } };
    // Good rows, text and number cells holding date-times in other spellings, then refusals:
    // a number, a date, a missing team, a team too long, and 21 more of one kind.
    sheet << QStringList { "1", "甲", "白班", "2027/1/1 8:00", "2027-01-01 20:00:00" }
          << QStringList { "2", "乙", "夜班", "2027年1月1日 20:00", "2027-1-2 8:00:00" }
          << QStringList { "x", "丙", "白班", "2027-01-02 08:00:00", "2027-01-02 20:00:00" }
          << QStringList { "3", "丙", "白班", "2027-02-30 08:00:00", "2027-01-02 20:00:00" }
          << QStringList { "3", "", "白班", "2027-01-03 08:00:00", "2027-01-03 20:00:00" }
          << QStringList { "3", "一二三四五六七八九十十", "白班", "2027-01-04 08:00:00",
                 "2027-01-04 20:00:00" };
    // These 21 rows repeat the first good row's start time, so each one is refused as a duplicate.
    // Together with the four earlier refusals that makes 25 refused rows, and 2 imported.
    for (int i = 0; i < 21; ++i)
        sheet << QStringList { "4", "丁", "白班", "2027-01-01 08:00:00", "2027-01-05 20:00:00" };
    ASSERT_TRUE(tinyworkbooks::writeXlsx(file("bad.xlsx"), "值班表", sheet));
    TForm_SetShiftList window(nullptr, *data);
    QString workbook;
    window.execDialog = [this, &workbook](QDialog &d) {
        auto &w = static_cast<TForm_LoadData &>(d);
        w.Edit_FileName->setText(file("bad.xlsx"));
        w.Button_down1->click();
        w.Button_down2->click();
        w.Button_down3->click();
        w.Button_Do->click();
        w.show();
        saveScreen(&w, "load_data_refused");
        EXPECT_TRUE(w.Button_SaveRefused->isVisibleTo(&w));
        // The grid keeps all 25 refused rows, although the message names only 20.
        EXPECT_EQ(w.StringGrid_Refused->rowCount(), 25) << "the grid holds every refused row";
        // The save-as dialog is driven by hand, and workbook records the path only once that
        // dialog has run.
        w.execDialog = [this, &workbook](QDialog &saveAs) {
            auto &s = static_cast<TForm_SaveAs &>(saveAs);
            s.ComboBox_XX->setCurrentIndex(1);
            s.Edit_FileName->setText(file("refused.xlsx"));
            s.Button_Enter->click();
            workbook = file("refused.xlsx");
            return 1;
        };
        w.Button_SaveRefused->click();
        return 1;
    };
    window.Button_Load->click();
    const QStringList said = notes->texts().filter("数据导入完毕！");
    ASSERT_EQ(said.size(), 1);
    const QStringList lines = said.first().split('\r');
    ASSERT_GE(lines.size(), 25) << said.first().toStdString();
    // lines[0] is the heading, [2] is empty, and [3] introduces the list. Row numbers count the
    // header as 1, so the "x" row is row 4.
    EXPECT_EQ(lines[1], "导入成功：2  导入失败：25");
    EXPECT_EQ(lines[3], "未导入的行：");
    EXPECT_EQ(lines[4], "第4行，“序号”列：“x”不是整数，请填写整数");
    EXPECT_EQ(lines[5],
        "第5行，“开始时间”列：“2027-02-30 08:00:00”不是日期时间，请写成 "
        "yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(lines[6], "第6行，“班组”列：不能为空，请填写");
    EXPECT_TRUE(lines[7].startsWith("第7行") && lines[7].contains("超出允许的长度或取值，请改正"))
        << lines[7].toStdString();
    EXPECT_EQ(lines[8], "第8行，“开始时间”列：与已有的行重复，请改用另一个值");
    // 4 leading lines + 20 named rows + 1 closing line; 25 - 20 = 5 rows go unnamed.
    EXPECT_EQ(lines.size(), 4 + 20 + 1) << "20 rows named";
    EXPECT_EQ(lines.last(), "另有5行未列出，请用“导出未导入的行...”保存全部。");
    EXPECT_EQ(rows("select 班组 from G1_ShiftList where 开始时间 = '2027-01-01 08:00:00' and "
                   "结束时间 = '2027-01-01 20:00:00' union all select 班组 from G1_ShiftList "
                   "where 开始时间 = '2027-01-01 20:00:00' and 结束时间 = '2027-01-02 08:00:00'"),
        "甲|乙")
        << "text and number cells in other spellings are stored in the one form";

    ASSERT_FALSE(workbook.isEmpty());
    WorkbookReader reader;
    ASSERT_TRUE(reader.open(workbook));
    SheetCells cells;
    ASSERT_TRUE(reader.readSheet(0, cells));
    // Row 3 holds the first refused row: its sheet row 4 in column 1 and the column title in
    // column 2. The last refused row is sheet row 28, since 27 data rows follow the header.
    EXPECT_EQ(cells.rowCount(), 2 + 25) << "title, header and every refused row";
    EXPECT_EQ(cells.text(3, 1), "4");
    EXPECT_EQ(cells.text(3, 2), "序号");
    EXPECT_EQ(cells.text(27, 1), "28");
}

// One shift from an .xls and from an .xlsx, its start a date cell at midnight: stored once,
// because both files give the time in the one form.
TEST_P(LoadDataTest, DateCellsOfBothFileTypesGiveOneStoredForm)
{
    ASSERT_TRUE(tinyworkbooks::writeXls(file("d.xls"), "S",
        { { "序号", "班组", "班次", "开始时间", "结束时间" },
            { "1", "甲", "白班", "#date:45352", "#datetime:45352.5" } }));
    WorkbookReader reader;
    ASSERT_TRUE(reader.open(file("d.xls")));
    SheetCells cells;
    ASSERT_TRUE(reader.readSheet(0, cells));
    // The .xls reader gives date and date-time number cells the same text form that an .xlsx text
    // cell is stored in.
    EXPECT_EQ(cells.text(2, 4), "2024-03-01 00:00:00");
    EXPECT_EQ(cells.text(2, 5), "2024-03-01 12:00:00");

    TForm_SetShiftList window(nullptr, *data);
    for (const char *name : { "d.xls", "d.xlsx" }) {
        // Written only on the second pass, after the .xls import, so the two imports land on the
        // same window and table.
        if (std::string(name) == "d.xlsx") { // the same row as the program's export writes it
            ASSERT_TRUE(tinyworkbooks::writeXlsx(file(name), "S",
                { { "序号", "班组", "班次", "开始时间", "结束时间" },
                    { "1", "甲", "白班", "2024-03-01", "2024-03-01 12:00" } }));
        }
        // name is captured by value because the loop variable changes between passes.
        window.execDialog = [this, name](QDialog &d) {
            auto &w = static_cast<TForm_LoadData &>(d);
            w.Edit_FileName->setText(file(name));
            w.Button_down1->click();
            w.Button_down2->click();
            w.Button_down3->click();
            w.Button_Do->click();
            return 1;
        };
        window.Button_Load->click();
    }
    // The second import's row is refused as a duplicate, so the one stored form matched.
    EXPECT_EQ(rows("select count(*) from G1_ShiftList"), "1")
        << notes->texts().join("\n").toStdString();
    EXPECT_TRUE(notes->texts().last().contains("开始时间”列：与已有的行重复"))
        << notes->texts().last().toStdString();
}
