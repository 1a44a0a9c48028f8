/*
 * Checks SqlTemplateFile on hand-made template text and on each engine's shipped template file. A
 * section runs from "--Name Begin--" through a "--Name Memo--" line to "--Name End--". The lines
 * before the memo marker are its text and the lines after it are its memo. A parse that meets any
 * damage fails whole: it keeps no sections and leaves an error that names what it found. The
 * shipped files are checked once per engine through a parameterised suite.
 */
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/TemplateFile.h"
#include "common/text/Encoding.h"
#include "support/TestEngines.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// Turns every LF into CR LF, the line end of the shipped files. Text that already holds CR LF
// would get a doubled CR.
QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

// Loads an engine's shipped file. A failed load is reported with the parser's error, but the file
// is still returned, so later expectations fail instead of the test stopping.
SqlTemplateFile shipped(const QString &engine)
{
    SqlTemplateFile file;
    EXPECT_TRUE(file.load(TemplateFileOf(engine))) << file.error().toStdString();
    return file;
}

// The parameter is an engine name.
class ShippedTemplateFile : public ::testing::TestWithParam<QString>
{
};

// One instance per engine from AllEngines, each named through EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, ShippedTemplateFile, AllEngines(), EngineName());

} // namespace

TEST(SqlTemplateFile, ReadsTextsAndMemosLineByLine)
{
    SqlTemplateFile file;
    // The expected result shows that blank lines at the start of a text are dropped, the inner
    // blank line is kept, and the text ends with a single CR LF. The memo keeps no line end.
    ASSERT_TRUE(file.parse(crlf("--A Begin--\n"
                                "\n"
                                "\n"
                                "line 1\n"
                                "\n"
                                "line 3\n"
                                "\n"
                                "--A Memo--\n"
                                "memo\n"
                                "--A End--\n"
                                "--B Begin--\n"
                                "--b memo--\n"
                                "--B Memo--\n"
                                "--B End--\n")))
        << file.error().toStdString();
    EXPECT_EQ(file.text("A"), "line 1\r\n\r\nline 3\r\n");
    EXPECT_EQ(file.memo("A"), "memo");
    // A marker in other letter case is text.
    EXPECT_EQ(file.text("B"), "--b memo--");
    EXPECT_EQ(file.memo("B"), "");
    // Section names match case-sensitively, so "a" does not find "A".
    EXPECT_TRUE(file.text("a").isEmpty());
    EXPECT_TRUE(file.text("C").isEmpty());
    EXPECT_FALSE(file.contains("C"));
}

TEST(SqlTemplateFile, AcceptsLineFeedsAndGbk)
{
    SqlTemplateFile file;
    // Bare LF line ends and GBK-encoded bytes also parse, and the GBK text decodes back to the
    // same Chinese.
    const QByteArray gbk = "--X Begin--\nSelect '" + ToGbk("班组") + "'\n--X Memo--\n--X End--";
    ASSERT_TRUE(file.parse(gbk)) << file.error().toStdString();
    EXPECT_EQ(file.text("X"), "Select '班组'");
}

TEST(SqlTemplateFile, RefusesDamagedFilesWhole)
{
    // One character over the 4000 limit; the parse at the end shows that exactly 4000 passes.
    const QByteArray longText(4001, 'x');
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *mentions;
    };
    // `mentions` is a piece of text the error must contain for that damage.
    const std::vector<Case> cases {
        { "lower-case markers", "--a begin--\nx\n--a memo--\n--a end--\n", "--a begin--" },
        { "no memo line", "--A Begin--\nx\n--A End--\n--B Begin--\n--B Memo--\n--B End--\n",
            "A Memo" },
        { "truncated in the text", "--A Begin--\nx\n", "A Memo" },
        { "truncated in the memo", "--A Begin--\nx\n--A Memo--\n", "A End" },
        { "text between sections", "--A Begin--\n--A Memo--\n--A End--\nstray\n", "stray" },
        { "a name twice",
            "--A Begin--\n--A Memo--\n--A End--\n--A Begin--\n--A Memo--\n--A End--\n", "A" },
        { "text over 4000 characters", "--A Begin--\n" + longText + "\n--A Memo--\n--A End--\n",
            "4000" },
        { "name over 32 characters", "--" + QByteArray(33, 'N') + " Begin--\n", "32" },
    };
    for (const auto &c : cases) {
        SqlTemplateFile file;
        EXPECT_FALSE(file.parse(c.bytes)) << c.what;
        // Nothing read before the fault survives; in "no memo line" the well-formed section B
        // after A is dropped too.
        EXPECT_TRUE(file.sections().isEmpty()) << c.what;
        EXPECT_TRUE(file.error().contains(QString::fromUtf8(c.mentions)))
            << c.what << ": " << file.error().toStdString();
    }
    SqlTemplateFile exact;
    EXPECT_TRUE(exact.parse("--A Begin--\n" + QByteArray(4000, 'x') + "\n--A Memo--\n--A End--\n"));
}

TEST(SqlTemplateFile, MissingFileIsAnError)
{
    QTemporaryDir dir;
    SqlTemplateFile file;
    EXPECT_FALSE(file.load(dir.filePath("SQLCode.zdr")));
    EXPECT_TRUE(file.error().contains("SQLCode.zdr"));
}

// Each shipped file must hold these 21 names in this order, every one with an empty memo.
TEST_P(ShippedTemplateFile, HoldsTheTwentyOneSectionsInOrder)
{
    const SqlTemplateFile file = shipped(GetParam());
    QStringList names;
    for (const auto &s : file.sections()) {
        names << s.name;
        EXPECT_TRUE(s.memo.isEmpty()) << s.name.toStdString();
    }
    EXPECT_EQ(names,
        QStringList({ "AddrealField", "Assist", "ChartSet", "Contest", "CreateDataBase",
            "CreateProcedure", "MakeBaseCode", "MenuSet", "OperateLog", "OverLimit", "ProjectUser",
            "RunRecord", "ScoreSet", "SetDataBase", "SetZendrikBase", "ShiftList", "StateRecord",
            "SysHint", "TableHint", "Target", "TargetSet" }));

    // Reads the raw bytes: the LF count equals the CR LF count only when no line ends in a bare
    // LF.
    QFile raw(TemplateFileOf(GetParam()));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n")) << "every line ends with CR LF";
}

TEST_P(ShippedTemplateFile, CarriesEveryPlaceholder)
{
    const SqlTemplateFile file = shipped(GetParam());
    // Records one failure for each placeholder missing from a section.
    const auto has = [&](const QString &section, const QStringList &placeholders) {
        for (const QString &p : placeholders)
            EXPECT_TRUE(file.text(section).contains(p))
                << section.toStdString() << " lacks " << p.toStdString();
    };
    // Each group table kind has a section named by its kind word, holding its own token and its
    // bracketed primary key name.
    for (int kind = 0; kind < kGroupTableKindCount; ++kind) {
        const QString word = GroupTableKindWord(kind);
        has(word, { ":BaseName:", ":" + word + ":", "[PK_:" + word + ":]" });
    }
    has("AddrealField", { ":BaseName:", ":AddrealField:", ":FieldName:" });
    has("CreateDataBase", { ":BaseName:" });
    // A server engine keeps its files itself.
    if (GetParam() == kSQLite)
        has("CreateDataBase", { ":mDir:" });
    has("SetDataBase", { ":BaseName:" });
    has("CreateProcedure",
        { ":ProcName:", ":ParamTypeList:", ":Assist:", ":FieldList:", ":ParamList:" });
    for (const char *table :
        { "SetZendrikBase", "ProjectUser", "MakeBaseCode", "OperateLog", "SysHint", "TableHint" })
        has(table, { ":BaseName:", QString("[PK_") + table + "]" });
    // These three sections must also name a check constraint built from their token.
    for (const char *withCheck : { "TargetSet", "ChartSet", "MenuSet" })
        has(withCheck, { QString("[CK_:") + withCheck + ":]" });
}
