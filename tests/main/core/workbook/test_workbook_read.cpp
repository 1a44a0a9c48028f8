/*
 * Tests WorkbookReader, which opens a zipped spreadsheet package, lists its sheets and reads one
 * into SheetCells. The packages are built here in three ways: exported by ExportToWorkbook, packed
 * from hand-written XML parts by writePackage, or streamed by RepeatedPart so that a huge part
 * exists only in compressed form. declareSize edits a package's headers in place and peakKilobytes
 * measures memory growth, so the unpacking-bomb test can check refusal both when a size is
 * declared and when it is understated. Other tests cover the cell forms of other writers, row,
 * column and shared-string bounds, damaged files, WorkbookLimits, the one date-time form and
 * column letters.
 */
#include "common/seams/ProgressSink.h"
#include "core/workbooks/WorkbookExport.h"
#include "core/workbooks/WorkbookRead.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

using namespace zendrik;

namespace
{

// Packs the given parts into a zip file, each stored compressed.
void writePackage(const QString &path, const QMap<QString, QByteArray> &parts)
{
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(zip, nullptr);
    // zip_source_buffer with freep 0 neither copies nor frees the bytes, and libzip reads them
    // only in zip_close, so keep holds every array until then.
    QList<QByteArray> keep;
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        keep << it.value();
        zip_source_t *src = zip_source_buffer(zip, keep.last().constData(), keep.last().size(), 0);
        ASSERT_GE(zip_file_add(zip, it.key().toUtf8().constData(), src, ZIP_FL_OVERWRITE), 0);
    }
    // Closing is when the archive is actually written; a nonzero result means no file.
    ASSERT_EQ(zip_close(zip), 0);
}

// A part of `head`, then `size` bytes of 'x', then `tail`, made as libzip compresses it: the
// whole text is never held in memory.
class RepeatedPart
{
public:
    // m_total is head plus size plus tail; for the bomb below that is 12 + 268,435,456 + 15 bytes.
    RepeatedPart(QByteArray head, qint64 size, QByteArray tail)
        : m_head(std::move(head))
        , m_tail(std::move(tail))
        , m_total(m_head.size() + size + m_tail.size())
    {
        // Initialised here so that ZIP_SOURCE_ERROR can report from it at any time.
        zip_error_init(&m_error);
    }
    // The callback reads this object, so the object must outlive zip_close, which is when libzip
    // pulls the data.
    zip_source_t *source(zip_t *zip) { return zip_source_function(zip, callback, this); }

private:
    static zip_int64_t callback(void *self, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
    {
        auto *part = static_cast<RepeatedPart *>(self);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            // Each open starts again from the first byte, so libzip may read the part more than
            // once.
            part->m_at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            auto *out = static_cast<char *>(data);
            // n is clipped to the bytes left, so the read after the last byte returns 0 and marks
            // the end.
            const qint64 n = std::min<qint64>(qint64(length), part->m_total - part->m_at);
            const qint64 tailStart = part->m_total - part->m_tail.size();
            for (qint64 i = 0; i < n; ++i) {
                const qint64 at = part->m_at + i;
                // Each byte is chosen by its position: head bytes first, tail bytes from tailStart
                // on and 'x' in between, so no buffer of the whole text is ever built.
                out[i] = at < part->m_head.size() ? part->m_head[at]
                    : at >= tailStart             ? part->m_tail[at - tailStart]
                                                  : 'x';
            }
            part->m_at += n;
            return n;
        }
        case ZIP_SOURCE_STAT: {
            auto *st = static_cast<zip_stat_t *>(data);
            zip_stat_init(st);
            // Reporting the size lets libzip record the true unpacked size in the headers.
            st->size = zip_uint64_t(part->m_total);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&part->m_error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            // CLOSE and FREE are listed but need no work; they, and any other command, reach
            // default and return 0.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return 0;
        }
    }
    QByteArray m_head, m_tail;
    qint64 m_total;
    qint64 m_at = 0;
    zip_error_t m_error;
};

// Sets the unpacked size that the package declares for `name` (local and central headers).
void declareSize(const QString &path, const QByteArray &name, quint32 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The whole file is read, patched and written back at the same length.
    QByteArray bytes = f.readAll();
    // Writes size low byte first: 1000 becomes E8 03 00 00.
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((size >> (8 * i)) & 0xff);
    };
    int patched = 0;
    // Every "PK" is a candidate. The four-byte signature and the name at its fixed offset pick out
    // this entry's local header (name at 30, size at 22) and its central header (name at 46, size
    // at 24).
    for (qsizetype at = bytes.indexOf("PK"); at >= 0; at = bytes.indexOf("PK", at + 1)) {
        if (bytes.mid(at, 4) == QByteArray("PK\x03\x04", 4)
            && bytes.mid(at + 30, name.size()) == name) {
            put(at + 22);
            ++patched;
        } else if (bytes.mid(at, 4) == QByteArray("PK\x01\x02", 4)
            && bytes.mid(at + 46, name.size()) == name) {
            put(at + 24);
            ++patched;
        }
    }
    // Both headers of the entry must be found; any other count means the layout was not
    // recognised.
    ASSERT_EQ(patched, 2);
    f.seek(0);
    f.write(bytes);
}

// The most memory the process has held so far, in KB.
long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // A peak never falls, so the difference between two readings is only the growth past the
    // earlier peak.
    return usage.ru_maxrss;
}

// A one-sheet workbook whose sheet 班次 points through rId1 to worksheets/data.xml, resolved under
// xl/, where the tests store the sheet.
const QByteArray kWorkbook = R"(<?xml version="1.0"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="班次" sheetId="1" r:id="rId1"/></sheets></workbook>)";

const QByteArray kRelations = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="worksheet" Target="worksheets/data.xml"/></Relationships>)";

// Wraps row elements in a minimal worksheet, so tests pass only the rows.
QByteArray sheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + rows + "</sheetData></worksheet>";
}

// Rows held in memory, one inner list per row with one value per column.
struct ExportedRows : WorkbookRows {
    QList<QVariantList> rows;
    int count() const override { return int(rows.size()); }
    QVariant value(int row, int column) const override { return rows[row][column]; }
    QString displayText(int row, int column) const override { return rows[row][column].toString(); }
};

// Each test writes into its own temporary folder, which is deleted with the fixture.
struct WorkbookReadTest : ::testing::Test {
    QTemporaryDir folder;
    QString path(const char *name) const { return folder.filePath(QString::fromUtf8(name)); }
};

} // namespace

TEST_F(WorkbookReadTest, ReadsBackWhatTheProgramExports)
{
    ExportedRows rows;
    const QDateTime at(QDate(2024, 3, 1), QTime(8, 30, 15));
    // Row 2 holds a null text and a midnight time; row 3 holds XML special characters and a null
    // date.
    rows.rows << QVariantList { 1, QStringLiteral("甲班"), 12.345, at }
              << QVariantList { 2, QVariant(), -3, QDateTime(QDate(2024, 3, 2), QTime(0, 0)) }
              << QVariantList { 3, QStringLiteral("a<b & \"c\""), 0, QVariant() };
    WorkbookExport request;
    request.title = QStringLiteral("班次");
    request.path = path("round.xlsx");
    request.columns << WorkbookColumn { "ID", "ID", xlCenter, 5, FieldKind::Integer }
                    << WorkbookColumn { "班组", "班组", xlLeft, 8, FieldKind::Text }
                    << WorkbookColumn { "值", "值", xlRight, 8, FieldKind::Float }
                    << WorkbookColumn { "开始时间", "开始时间", xlCenter, 18, FieldKind::DateTime };
    SilentProgress progress;
    ASSERT_TRUE(ExportToWorkbook(request, rows, progress).saved);

    WorkbookReader reader;
    ASSERT_TRUE(reader.open(request.path)) << reader.errorText().toStdString();
    EXPECT_EQ(reader.sheetNames(), QStringList { QStringLiteral("班次") });
    SheetCells cells;
    ASSERT_TRUE(reader.readSheet(0, cells));
    // The export puts the title in row 1, the headers in row 2 and data from row 3 on, so 3
    // records give 5 rows.
    EXPECT_EQ(cells.text(1, 1), QStringLiteral("班次"));
    const QStringList header { cells.text(2, 1), cells.text(2, 2), cells.text(2, 3),
        cells.text(2, 4) };
    EXPECT_EQ(header, (QStringList { "ID", "班组", "值", "开始时间" }));
    EXPECT_EQ(cells.text(3, 2), QStringLiteral("甲班"));
    EXPECT_EQ(cells.text(3, 3), "12.345");
    // Date-times read back as yyyy-MM-dd HH:mm:ss text.
    EXPECT_EQ(cells.text(3, 4), "2024-03-01 08:30:15");
    EXPECT_EQ(cells.text(4, 2), "") << "a null stays empty";
    EXPECT_EQ(cells.text(4, 3), "-3");
    EXPECT_EQ(cells.text(4, 4), "2024-03-02 00:00:00") << "midnight keeps its time, as from .xls";
    EXPECT_EQ(cells.text(5, 2), "a<b & \"c\"");
    EXPECT_EQ(cells.rowCount(), 5);
    EXPECT_EQ(cells.columnCount(), 4);
}

TEST_F(WorkbookReadTest, CellFormsOfOtherWritersAreRead)
{
    // Entry 1 is rich text of two runs plus a phonetic run.
    const QByteArray shared = R"(<sst count="2" uniqueCount="2"><si><t>名称</t></si>
<si><r><t>富</t></r><r><t>文本</t></r><rPh><t>ふ</t></rPh></si></sst>)";
    // Style 1 uses format 170, whose d is a quoted literal; style 2 uses 171, a real date format.
    const QByteArray styles = R"(<styleSheet><numFmts count="1">
<numFmt numFmtId="170" formatCode="&quot;d&quot;0.00"/><numFmt numFmtId="171" formatCode="yyyy/m/d"/>
</numFmts><cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="170"/><xf numFmtId="171"/></cellXfs>
</styleSheet>)";
    // Row 3's cells carry no r, so they are placed by counting from column A; the last row has no
    // r and follows row 3 as row 4.
    const QByteArray rows
        = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>
<row r="3"><c t="inlineStr"><is><t>内联</t></is></c><c><f>1+1</f><v>2</v></c>
<c s="1"><v>45</v></c><c s="2"><v>45352</v></c><c t="b"><v>1</v></c></row>
<row><c r="B4" t="str"><f>A1</f><v>名称</v></c></row>)";
    writePackage(path("forms.xlsx"),
        { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRelations },
            { "xl/sharedStrings.xml", shared }, { "xl/styles.xml", styles },
            { "xl/worksheets/data.xml", sheetXml(rows) } });

    WorkbookReader reader;
    ASSERT_TRUE(reader.open(path("forms.xlsx")));
    SheetCells cells;
    ASSERT_TRUE(reader.readSheet(0, cells));
    EXPECT_EQ(cells.text(1, 1), QStringLiteral("名称"));
    EXPECT_EQ(cells.text(1, 3), QStringLiteral("富文本")) << "phonetic runs left out";
    EXPECT_EQ(cells.text(3, 1), QStringLiteral("内联"));
    EXPECT_EQ(cells.text(3, 2), "2") << "a formula gives its computed value";
    EXPECT_EQ(cells.text(3, 3), "45") << "a quoted d is no date";
    // Serial 45352 under style 2 reads in the same date-time form as exported dates.
    EXPECT_EQ(cells.text(3, 4), "2024-03-01 00:00:00") << "a date format gives the one form too";
    EXPECT_EQ(cells.text(3, 5), "1");
    EXPECT_EQ(cells.text(4, 2), QStringLiteral("名称"));
    // Row 3 is the widest row, with five cells.
    EXPECT_EQ(cells.columnCount(), 5);
    EXPECT_EQ(cells.rowCount(), 4);
}

// A cell that no sheet can hold is not left out while the rest reads as whole: the sheet is
// refused, and the message names it and the first such cell.
TEST_F(WorkbookReadTest, ACellOutsideTheSheetRefusesTheSheetNamingTheCell)
{
    const QByteArray shared = "<sst><si><t>名称</t></si></sst>";
    const QByteArray good
        = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>1</v></c></row>)";
    // Each case appends a bad row to good and names the text the error must quote: the cell
    // reference, or else the bad row number or shared-string index.
    const struct {
        const char *what;
        QByteArray rows;
        const char *named;
    } cases[] = {
        { "row past the last",
            good
                + R"(<row r="1048576"><c r="A1048576"><v>1</v></c></row>)"
                  R"(<row r="1048577"><c r="A1048577"><v>2</v></c><c r="B1048577"><v>3</v></c></row>)",
            "A1048577" },
        { "cell past the last row in a row that fits",
            good + R"(<row r="2"><c r="C1048577"><v>2</v></c></row>)", "C1048577" },
        { "column past XFD",
            good + R"(<row r="4"><c r="XFD4"><v>1</v></c><c r="XFE4"><v>7</v></c></row>)", "XFE4" },
        { "column past XFD by counting",
            good + R"(<row r="5"><c r="XFD5"><v>1</v></c><c><v>2</v></c></row>)", "XFE5" },
        { "negative reference", good + R"(<row r="5"><c r="A-5"><v>1</v></c></row>)", "A-5" },
        { "row number of letters", good + R"(<row r="x"><c><v>1</v></c></row>)", "x" },
        { "shared string -1", good + R"(<row r="2"><c r="B2" t="s"><v>-1</v></c></row>)", "B2" },
        { "shared string far past the list",
            good + R"(<row r="2"><c r="D2" t="s"><v>999999999</v></c></row>)", "999999999" },
    };
    // The same file name is rewritten on each pass and opened by a fresh reader.
    for (const auto &c : cases) {
        writePackage(path("bounds.xlsx"),
            { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRelations },
                { "xl/sharedStrings.xml", shared },
                { "xl/worksheets/data.xml", sheetXml(c.rows) } });
        WorkbookReader reader;
        ASSERT_TRUE(reader.open(path("bounds.xlsx"))) << c.what;
        SheetCells cells;
        EXPECT_FALSE(reader.readSheet(0, cells)) << c.what;
        // A count of 0 shows that the good cells read before the bad one are dropped too.
        EXPECT_EQ(cells.cellCount(), 0) << c.what << ": nothing of a refused sheet is imported";
        const QString said = reader.errorText();
        EXPECT_TRUE(said.contains(QStringLiteral("工作表“班次”"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.named)))
            << c.what << ": " << said.toStdString();
    }

    // The cells at the bounds themselves are read.
    writePackage(path("edge.xlsx"),
        { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRelations },
            { "xl/sharedStrings.xml", shared },
            { "xl/worksheets/data.xml",
                sheetXml(
                    good + R"(<row r="1048576"><c r="XFD1048576" t="s"><v>0</v></c></row>)") } });
    WorkbookReader reader;
    ASSERT_TRUE(reader.open(path("edge.xlsx")));
    SheetCells cells;
    ASSERT_TRUE(reader.readSheet(0, cells)) << reader.errorText().toStdString();
    // XFD is column 16384 and 1048576 is the last row, so both bounds lie inside.
    EXPECT_EQ(cells.text(1048576, 16384), QStringLiteral("名称"));
}

// Every date-time comes in the form the database stores, so that a key on a time matches
// whatever the file type, number format or spelling of a text cell.
TEST(WorkbookDateTimeTest, OneFormForEverySpelling)
{
    const struct {
        const char *text;
        const char *read;
    } cases[] = {
        { "2027-01-01", "2027-01-01 00:00:00" },
        { "2027-01-01 00:00:00", "2027-01-01 00:00:00" },
        { "2027/1/1 8:00", "2027-01-01 08:00:00" },
        { " 2027-1-2T20:05:09 ", "2027-01-02 20:05:09" },
        { "2027.12.31 23:59:59.6", "2028-01-01 00:00:00" },
        { "2027年1月1日 8时30分", "2027-01-01 08:30:00" },
        { "2027-02-30", "" },
        { "2027-01-01 24:00", "" },
        { "2027-01-01 amended", "" },
        { "20270101", "" },
        { "甲班", "" },
    };
    // Fractional seconds round, so 23:59:59.6 on the last day of 2027 rolls into 2028; an
    // impossible date, hour 24, trailing words, bare digits or plain text give an empty string.
    for (const auto &c : cases)
        EXPECT_EQ(WorkbookDateTimeText(QString::fromUtf8(c.text)), QString::fromUtf8(c.read))
            << c.text;
}

TEST_F(WorkbookReadTest, DamagedOrHostileFilesAreRefused)
{
    ExportedRows rows;
    // Enough rows to give the package real size before half of it is cut away.
    for (int i = 0; i < 2000; ++i)
        rows.rows << QVariantList { i, QStringLiteral("第%1行").arg(i) };
    WorkbookExport request;
    request.title = QStringLiteral("t");
    request.path = path("whole.xlsx");
    request.columns << WorkbookColumn { "N", "N", xlCenter, 5, FieldKind::Integer }
                    << WorkbookColumn { "T", "T", xlCenter, 5, FieldKind::Text };
    SilentProgress progress;
    ASSERT_TRUE(ExportToWorkbook(request, rows, progress).saved);
    QFile whole(request.path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();

    // Writes the bytes into the folder and returns the full path for a case.
    const auto save = [&](const char *name, const QByteArray &content) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    };
    // The count attributes claim far more entries than the 40,000 present; together the strings
    // pass the 1,048,576-character limit set below.
    QByteArray bomb = "<sst count=\"4294967295\" uniqueCount=\"4294967295\">";
    for (int i = 0; i < 40000; ++i)
        bomb += "<si><t>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</t></si>";
    bomb += "</sst>";
    writePackage(path("bomb.xlsx"),
        { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRelations },
            { "xl/sharedStrings.xml", bomb },
            { "xl/worksheets/data.xml", sheetXml("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>") } });
    // A valid zip with no workbook part.
    writePackage(path("nobook.xlsx"), { { "a.txt", "hello" } });

    WorkbookLimits small;
    // 1 << 20 is 1,048,576 characters.
    small.maxTextChars = 1 << 20;
    const struct {
        const char *what;
        QString file;
    } cases[] = {
        { "truncated", save("cut.xlsx", bytes.left(bytes.size() / 2)) },
        { "not a zip", save("text.xlsx", "ID,Name\n1,a\n") },
        { "empty", save("empty.xls", "") },
        { "only the old format's signature", save("head.xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") },
        { "zip without a workbook", path("nobook.xlsx") },
        { "shared-string bomb", path("bomb.xlsx") },
        { "missing", path("none.xlsx") },
    };
    // Each case gets a fresh reader with the small limits; a refused file must leave an error text
    // and no sheet names.
    for (const auto &c : cases) {
        WorkbookReader reader(small);
        EXPECT_FALSE(reader.open(c.file)) << c.what;
        EXPECT_FALSE(reader.errorText().isEmpty()) << c.what;
        EXPECT_TRUE(reader.sheetNames().isEmpty()) << c.what;
    }
}

TEST_F(WorkbookReadTest, ASheetCutShortKeepsTheCellsBeforeTheDamage)
{
    QByteArray rows;
    // Row r holds its own number in column A, so a surviving row can be checked by its value.
    for (int r = 1; r <= 300; ++r)
        rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c></row>").arg(r).toUtf8();
    QByteArray sheet = sheetXml(rows);
    // Dropping the last third cuts the XML mid-row and leaves no closing tags.
    sheet.chop(sheet.size() / 3);
    writePackage(path("cut.xlsx"),
        { { "xl/workbook.xml", kWorkbook }, { "xl/_rels/workbook.xml.rels", kRelations },
            { "xl/worksheets/data.xml", sheet } });
    WorkbookReader reader;
    ASSERT_TRUE(reader.open(path("cut.xlsx")));
    SheetCells cells;
    EXPECT_FALSE(reader.readSheet(0, cells));
    // Unlike a sheet refused for a bad cell, the rows before the break stay even though the read
    // fails.
    EXPECT_GT(cells.rowCount(), 100);
    EXPECT_EQ(cells.text(100, 1), "100");

    WorkbookLimits few;
    few.maxCells = 50;
    WorkbookReader bounded(few);
    ASSERT_TRUE(bounded.open(path("cut.xlsx")));
    // The same cells object is reused; a refused read must leave it within the limit, not holding
    // the earlier hundred-plus rows.
    EXPECT_FALSE(bounded.readSheet(0, cells)) << "over the limit: refused, not grown";
    EXPECT_LE(cells.cellCount(), 50);
}

TEST(ColumnLettersTest, FollowTheSpreadsheet)
{
    // Letters count in base 26 with no zero: 27 is AA, 702 is 26×26+26, giving ZZ, and 16384 is
    // 24×676+6×26+4, giving X F D.
    const QList<QPair<int, QString>> cases { { 1, "A" }, { 26, "Z" }, { 27, "AA" }, { 52, "AZ" },
        { 702, "ZZ" }, { 703, "AAA" }, { 16384, "XFD" } };
    for (const auto &[column, letters] : cases)
        EXPECT_EQ(ColumnLetters(column), letters) << column;
}

// A package of a few hundred KB whose one shared string unpacks to 256 MB is refused at the
// first MB of it, whether the package declares the size or understates it.
TEST_F(WorkbookReadTest, AnUnpackingBombIsRefusedWithoutUnpackingIt)
{
    // Head and tail wrap 256 MiB of 'x' into one shared string.
    RepeatedPart strings("<sst><si><t>", qint64(256) << 20, "</t></si></sst>");
    const QString file = path("bomb.xlsx");
    {
        // The zip is closed inside this block while sheet still lives; strings lives outside the
        // block and is read at that close.
        int code = 0;
        zip_t *zip
            = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(zip, nullptr);
        // Flag 0 is enough here, since these names are new and nothing is overwritten.
        for (const auto &[name, content] : { std::pair("xl/workbook.xml", &kWorkbook),
                 std::pair("xl/_rels/workbook.xml.rels", &kRelations) }) {
            zip_source_t *src = zip_source_buffer(zip, content->constData(), content->size(), 0);
            ASSERT_GE(zip_file_add(zip, name, src, 0), 0);
        }
        ASSERT_GE(zip_file_add(zip, "xl/sharedStrings.xml", strings.source(zip), 0), 0);
        const QByteArray sheet = sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)");
        ASSERT_GE(zip_file_add(zip, "xl/worksheets/data.xml",
                      zip_source_buffer(zip, sheet.constData(), sheet.size(), 0), 0),
            0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    // Compressed, the run of 'x' fits in well under 1 MB.
    EXPECT_LT(QFileInfo(file).size(), 1 << 20);

    // The declared pass must run first, because declareSize changes the file for good.
    for (const bool understated : { false, true }) {
        SCOPED_TRACE(understated ? "size understated" : "size declared");
        if (understated)
            declareSize(file, "xl/sharedStrings.xml", 1000);
        const long before = peakKilobytes();
        WorkbookReader reader;
        EXPECT_FALSE(reader.open(file));
        EXPECT_TRUE(reader.errorText().contains("xl/sharedStrings.xml"))
            << reader.errorText().toStdString();
        EXPECT_TRUE(reader.sheetNames().isEmpty());
        // 32 × 1024 KB is 32 MB, an eighth of the part's unpacked size.
        EXPECT_LT(peakKilobytes() - before, 32 * 1024) << "KB more at the peak";
    }
}
