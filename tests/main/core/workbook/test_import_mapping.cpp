/*
 * Tests the path from a sheet into a database table. PickTitleRow picks the header row. MappingFor
 * and AutoMatch pair table fields with sheet columns, and InsertSource, DeleteSource and
 * MoveSource shift sources between those pairs. ImportRecords then writes the rows through a
 * QSqlTableModel and counts successes and refusals. The round-trip test exports a table with
 * ExportToWorkbook, reads it back with WorkbookReader and VisibleSheetCells, and imports it into
 * an empty copy. Each SQLite test opens its own named in-memory connection and removes it at the
 * end; the last test runs once per engine and also lists databases and tables through
 * ImportDatabase.
 */
#include "common/seams/ProgressSink.h"
#include "core/workbooks/ImportDatabase.h"
#include "core/workbooks/ImportMapping.h"
#include "core/workbooks/WorkbookExport.h"
#include "support/ConfigDatabaseFixture.h"
#include "support/TestEngines.h"

#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// Renders each pair as "target=source" so a whole mapping compares as one list: an unmatched
// source shows as "=source" and a field with no source as "field=".
QStringList sources(const QList<MappingRow> &rows)
{
    QStringList s;
    for (const MappingRow &r : rows)
        s << (r.target + "=" + r.source);
    return s;
}

} // namespace

TEST(ImportMappingTest, TitleRowFoundBelowTwoLinesOfTitle)
{
    const QStringList fields { "ID", "班组", "班次", "开始时间", "结束时间" };
    SheetCells sheet;
    sheet.set(1, 1, "2024年班次表");
    sheet.set(2, 1, "ID");
    sheet.set(2, 3, "说明");
    sheet.set(3, 1, "id");
    sheet.set(3, 2, "班组");
    sheet.set(3, 3, "开始时间");
    sheet.set(4, 1, "ID");
    sheet.set(4, 2, "班组");
    sheet.set(4, 3, "班次");
    sheet.set(4, 4, "开始时间");
    // Row 2 matches one field; row 3 matches three of five with case ignored, at least half, so it
    // is expected ahead of row 4, which matches four.
    EXPECT_EQ(PickTitleRow(sheet, fields), 3) << "the search ends at the row with half the fields";
    // An empty sheet falls back to row 1.
    EXPECT_EQ(PickTitleRow(SheetCells(), fields), 1);
}

TEST(ImportMappingTest, ColumnsMatchAcrossOrderAndCaseAndUnmatchedGoBelow)
{
    QList<MappingRow> rows
        = MappingFor({ "ID", "Team", "Start", "End" }, { " end", "备注", "START ", "team" });
    // Matching trims spaces and ignores case: " end" pairs with End and "START " with Start, both
    // shown trimmed; 备注 matches nothing and goes to a new row below with no target, while ID keeps
    // no source.
    AutoMatch(rows);
    EXPECT_EQ(
        sources(rows), (QStringList { "ID=", "Team=team", "Start=START", "End=end", "=备注" }));

    // Inserting at row 1 pushes every source from there down one, so the last two sources spill
    // into new target-less rows.
    InsertSource(rows, 1);
    EXPECT_EQ(sources(rows),
        (QStringList { "ID=", "Team=", "Start=team", "End=START", "=end", "=备注" }));
    // Deleting at the same row pulls them back up and restores the earlier mapping exactly.
    DeleteSource(rows, 1);
    EXPECT_EQ(
        sources(rows), (QStringList { "ID=", "Team=team", "Start=START", "End=end", "=备注" }));
    // Row 4's source moves up one, swapping with End's, and its new index 3 is returned.
    EXPECT_EQ(MoveSource(rows, 4, -1), 3);
    EXPECT_EQ(
        sources(rows), (QStringList { "ID=", "Team=team", "Start=START", "End=备注", "=end" }));
    // At the top, moving up leaves the source in place and returns 0.
    EXPECT_EQ(MoveSource(rows, 0, -1), 0);
    DeleteSource(rows, 4);
    EXPECT_EQ(rows.size(), 4) << "an empty row at the end disappears";
}

TEST(ImportMappingTest, SheetCopyStopsAfterFiveEmptyRowsOrColumns)
{
    SheetCells sheet;
    sheet.set(1, 1, "a");
    sheet.set(7, 1, "five empty rows above");
    sheet.set(14, 1, "six empty rows above");
    sheet.set(7, 7, "five empty columns left");
    sheet.set(7, 14, "six empty columns left");
    // Rows 2–6 are a gap of five, so row 7 stays; rows 8–13 are six, so row 14 is cut; columns 2–6
    // and 8–13 are counted the same way.
    const SheetCells shown = VisibleSheetCells(sheet);
    EXPECT_EQ(shown.text(7, 1), "five empty rows above");
    EXPECT_EQ(shown.text(7, 7), "five empty columns left");
    EXPECT_EQ(shown.text(14, 1), "");
    EXPECT_EQ(shown.text(7, 14), "");
    EXPECT_EQ(shown.rowCount(), 7);
}

TEST(ImportMappingTest, SimilarNamesComeFirst)
{
    const QStringList ordered
        = SimilarityOrder({ "Other", "G2_ShiftList", "G1_Target", "G1_ShiftList" }, "G1_ShiftList");
    EXPECT_EQ(ordered.first(), "G1_ShiftList");
    EXPECT_EQ(ordered.at(1), "G2_ShiftList");
    // With true, the exact name is passed over and the next most similar, at index 1, is chosen;
    // with false, the exact match at 0 is chosen.
    EXPECT_EQ(SimilarItem(ordered, "G1_ShiftList", true), 1);
    EXPECT_EQ(SimilarItem(ordered, "G1_ShiftList", false), 0);
    // An empty list yields -1.
    EXPECT_EQ(SimilarItem({}, "x", true), -1);
}

namespace
{

// Adapts a QSqlQueryModel to the exporter's row interface; the model is borrowed, must be set
// before use and must outlive the export call.
struct TableRows : WorkbookRows {
    QSqlQueryModel *model;
    int count() const override { return model->rowCount(); }
    QVariant value(int row, int column) const override { return model->index(row, column).data(); }
    QString displayText(int row, int column) const override
    {
        return value(row, column).toString();
    }
};

// Reads a table in SQLite rowid order as "v1|v2|..." lines, writing NULL as "null" so that it
// differs from an empty string.
QStringList dump(QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.exec("select * from " + table + " order by rowid");
    QStringList rows;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << (q.isNull(i) ? "null" : q.value(i).toString());
        rows << row.join('|');
    }
    return rows;
}

} // namespace

TEST(ImportRecordsTest, ExportedTableImportsBackIntoAnEmptyCopy)
{
    QTemporaryDir folder;
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "roundtrip");
    db.setDatabaseName(":memory:");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    const char *layout = " (ID integer, 班组 text, 开始时间 datetime, 值 real, 备注 text default "
                         "'无')";
    // Both tables share one layout, so the copy can take every exported column.
    q.exec(QString("create table G_ShiftList") + layout);
    q.exec(QString("create table G_Copy") + layout);
    // Row 2's null 备注 and row 3's null 班组 test how empty cells come back; 'a''b' is an escaped
    // quote.
    q.exec("insert into G_ShiftList values (1,'甲','2024-01-01 08:00:00',1.5,'x'),"
           "(2,'乙','2024-01-01 20:00:00',-2,null),(3,null,'2024-01-02 08:00:00',0,'a''b')");
    {
        QSqlQueryModel rows;
        rows.setQuery("select * from G_ShiftList order by ID", db);
        TableRows exported;
        exported.model = &rows;
        WorkbookExport request;
        request.title = "G_ShiftList";
        request.path = folder.filePath("shift.xlsx");
        // Only 开始时间 is exported as a date-time; the other columns are exported as text.
        for (const char *f : { "ID", "班组", "开始时间", "值", "备注" })
            request.columns << WorkbookColumn { f, f, xlCenter, 8,
                QString(f) == "开始时间" ? FieldKind::DateTime : FieldKind::Text };
        SilentProgress progress;
        ASSERT_TRUE(ExportToWorkbook(request, exported, progress).saved);
    }
    {
        WorkbookReader reader;
        ASSERT_TRUE(reader.open(folder.filePath("shift.xlsx")));
        SheetCells read;
        ASSERT_TRUE(reader.readSheet(0, read));
        const SheetCells sheet = VisibleSheetCells(read);
        QSqlTableModel target(nullptr, db);
        target.setTable("G_Copy");
        target.select();
        QStringList fields;
        for (int i = 0; i < target.record().count(); ++i)
            fields << target.record().fieldName(i);
        const int title = PickTitleRow(sheet, fields);
        // The export writes the title in row 1 and the headers in row 2.
        EXPECT_EQ(title, 2);
        const SheetImportSource source(sheet, title);
        QList<MappingRow> mapping = MappingFor(fields, source.columnNames());
        AutoMatch(mapping);
        const ImportCounts counts = ImportRecords(target, mapping, source, false);
        EXPECT_EQ(counts.succeeded, 3);
        EXPECT_EQ(counts.failed, 0);
        EXPECT_EQ(target.rowCount(), 3);
    }
    QStringList expected = dump(db, "G_ShiftList");
    // Only row 2 had a null 备注, and the copy's default '无' fills it; row 3's null 班组 stays null
    // because that column has no default.
    expected[1].replace("|null", "|无");
    EXPECT_EQ(dump(db, "G_Copy"), expected) << "an empty cell takes the table's default";
    db.close();
    // The handle is released before removeDatabase, which otherwise warns that the connection is
    // still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("roundtrip");
}

TEST(ImportRecordsTest, EmptyRowsGetDefaultsAndRefusedRowsAreCounted)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "defaults");
    db.setDatabaseName(":memory:");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // ID is unique, so a repeated value is refused; Name has a table default.
    q.exec("create table T (ID integer unique, Name text default 'n', Level integer, Note text)");
    SheetCells sheet;
    sheet.set(1, 1, "name");
    sheet.set(1, 2, "id");
    sheet.set(1, 3, "extra");
    sheet.set(2, 1, "a");
    sheet.set(2, 2, "1");
    sheet.set(2, 3, "x");
    // Row 3 is left empty and is still imported; row 4 repeats ID 1.
    sheet.set(4, 1, "b");
    sheet.set(4, 2, "1");
    sheet.set(5, 2, "2");
    QSqlTableModel target(nullptr, db);
    target.setTable("T");
    target.select();
    QList<MappingRow> mapping
        = MappingFor({ "ID", "Name", "Level", "Note" }, { "name", "id", "extra" });
    AutoMatch(mapping);
    // Index 2 is Level, which no sheet column matches, so every row gets the mapping default 7.
    mapping[2].defaultValue = "7";
    const SheetImportSource source(sheet, 1);
    const ImportCounts counts = ImportRecords(target, mapping, source, false);
    EXPECT_EQ(counts.succeeded, 3);
    EXPECT_EQ(counts.failed, 1) << "the second ID 1";
    // Row 3 becomes a null ID with Name's default n, row 4 is the refused duplicate, and row 5
    // keeps ID 2 with the default n.
    EXPECT_EQ(dump(db, "T"), (QStringList { "1|a|7|null", "null|n|7|null", "2|n|7|null" }))
        << "the unmatched column is not imported";
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("defaults");
}

namespace
{

using ImportOnEachEngine = OnEachEngine<ConfigDatabaseTest>;
// Instantiates the suite once for each engine in AllEngines, naming each run by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, ImportOnEachEngine, AllEngines(), EngineName());

} // namespace

TEST_P(ImportOnEachEngine, RefusedRowLosesNothingElseAndTablesOfTheServerAreListed)
{
    DbConnection &config = data->ADOConnection_Config();
    ASSERT_TRUE(config.open()) << config.lastError().toStdString();
    QSqlQuery q(config.database());
    ASSERT_TRUE(q.exec("create table import_rows (id integer unique, name varchar(8))"));
    SheetCells sheet;
    const QStringList texts = { "id", "name", "1", "a", "1", "dup", "2", "b" };
    // Lays the texts out two per row: i=2 goes to row 2 column 1 and i=5 to row 3 column 2, giving
    // a header, then (1,a), (1,dup) and (2,b).
    for (int i = 0; i < texts.size(); ++i)
        sheet.set(i / 2 + 1, i % 2 + 1, texts[i]);
    QSqlTableModel target(nullptr, config.database());
    target.setTable("import_rows");
    ASSERT_TRUE(target.select());
    // Fields and columns are given in the same order, and no AutoMatch is run.
    QList<MappingRow> mapping = MappingFor({ "id", "name" }, { "id", "name" });
    const ImportCounts counts = ImportRecords(target, mapping, SheetImportSource(sheet, 1), false);
    EXPECT_EQ(counts.succeeded, 2);
    EXPECT_EQ(counts.failed, 1) << "the second id 1";
    // The duplicate in the middle must neither undo the row before it nor stop the row after it.
    EXPECT_EQ(target.rowCount(), 2) << "the rows before and after the refused one stay";

    ImportDatabase source;
    ASSERT_TRUE(source.connect(config.connectionString())) << source.lastError().toStdString();
    // The database name in the form this engine stores it.
    const QString base = StoredNames(engine(), { "Zendrik" }).first();
    EXPECT_TRUE(source.databases().contains(base)) << source.databases().join(',').toStdString();
    EXPECT_TRUE(source.tables(base).contains("import_rows"));
    ASSERT_TRUE(source.openTable(base, "import_rows")) << source.lastError().toStdString();
    // QueryImportSource over the opened table's model sees the two imported rows.
    EXPECT_EQ(QueryImportSource(*source.model()).rowCount(), 2);
    EXPECT_FALSE(source.openTable(base, "no_such_table"));
}
