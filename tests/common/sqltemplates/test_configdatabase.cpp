/*
 * Checks CreateConfigDatabase and FillMakeBaseCode. The fixture gives each test a temporary data
 * folder, a RecordingNotifier whose texts can be checked, an EngineSandbox for the engine, which
 * skips the test when it cannot be set up, and a program folder holding the server login. The
 * parameterized suite is instantiated over AllEngines(), while the TEST_F tests use the fixture's
 * default engine, kSQLite. Together they check building and refilling, table keys and checks,
 * section order, refused input that leaves no files, and stray journals.
 */
#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "common/sqltemplates/TemplateFile.h"
#include "support/StrayJournals.h"
#include "support/TemplateCuts.h"
#include "support/TestEngines.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// The SQLite template from the source tree, used where a case needs a known file whatever the
// engine.
const QString kShipped = QStringLiteral(ZENDRIK_SOURCE_DIR "/sql/sqlite/SQLCode.zdr");
// The start of the error text; the name of the failing section is added after it.
const QString kFailed = QStringLiteral("创建配置数据库时发生错误！\r错误操作：");

class ConfigDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        notes = std::make_shared<RecordingNotifier>();
        setNotifier(notes);
        // A non-empty reason means this engine cannot be used here, so the test is skipped.
        if (const QString why = sandbox.setUp(engine(), dir.path()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The restricted login's password comes from the program folder's Config.ini.
        ASSERT_TRUE(programFolder.isValid());
        // The override must be in place before setSQLServerLogin, which stores the login for the
        // program folder.
        platform::setProgramFolder(programFolder.path());
        ASSERT_TRUE(programconfig::setSQLServerLogin(engine(), sandbox.serverName(), "Zendrik",
            kTestAdminPassword, kTestUserPassword, dir.path()));
    }
    void TearDown() override
    {
        platform::setProgramFolder(QString());
        // The notifier is cleared so that nothing after this test sends to its recorder.
        setNotifier(nullptr);
    }

    virtual QString engine() const { return kSQLite; }
    QString shipped() const { return TemplateFileOf(engine()); }
    QString connection(const QString &database = {}) const
    {
        // Without a database name the string reaches the server itself; with "Zendrik" it reaches
        // the database that was made.
        return ComposeConnectionString(sandbox.server(database));
    }
    QString folder() const { return dir.path() + u'/'; }
    QVariant scalar(const QString &sql, const SqlParams &params = {}) const
    {
        QVariant v;
        // The return value of QueryScalar is ignored, so a failed query shows up only as whatever
        // it left in v.
        QueryScalar(connection("Zendrik"), sql, v, params);
        return v;
    }
    bool exec(const QString &sql) const
    {
        DbConnection c(connection("Zendrik"));
        // Each call opens its own connection, so statements from separate calls share no session.
        return ExecuteSQL(c, sql);
    }
    // Only regular files are listed, such as database and journal files.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    QTemporaryDir dir;
    QTemporaryDir programFolder;
    EngineSandbox sandbox;
    std::shared_ptr<RecordingNotifier> notes;
};

using ConfigDatabaseOnEachEngine = OnEachEngine<ConfigDatabaseTest>;

INSTANTIATE_TEST_SUITE_P(Engines, ConfigDatabaseOnEachEngine, AllEngines(), EngineName());

} // namespace

TEST_P(ConfigDatabaseOnEachEngine, BuildsTheDatabaseAndFillsMakeBaseCodeOnce)
{
    SqlTemplateFile file;
    ASSERT_TRUE(file.load(shipped()));
    // The name is given with blanks around it, and the later lookups of "Zendrik" show they are
    // trimmed.
    ASSERT_EQ(
        CreateConfigDatabase(connection(), shipped(), dir.path(), " Zendrik ").toStdString(), "")
        << notes->texts().join("\n").toStdString();
    // A successful build posts no messages.
    EXPECT_TRUE(notes->entries.empty());
    EXPECT_TRUE(DatabaseIsOnline(connection(), "Zendrik"));
    if (engine() == kSQLite) {
        EXPECT_TRUE(files().contains("Zendrik.sqlite"));
        EXPECT_EQ(scalar("PRAGMA journal_mode").toString(), "wal");
    }
    for (const char *table :
        { "SetZendrikBase", "ProjectUser", "MakeBaseCode", "OperateLog", "SysHint", "TableHint" }) {
        QStringList columns;
        EXPECT_TRUE(GetTableFieldNames(connection("Zendrik"), table, columns)) << table;
    }

    // A second filling keeps one row per section with the file's current texts and leaves
    // rows of other names.
    ASSERT_TRUE(exec("Update [MakeBaseCode] Set [CreateCode] = 'old' Where [SQLName] = 'Target'"));
    ASSERT_TRUE(exec("Insert Into [MakeBaseCode] ([SQLName], [CreateCode]) Values ('Extra', 'x')"));
    ASSERT_TRUE(FillMakeBaseCode(connection("Zendrik"), file));
    // The count includes the Extra row, so the file's sections make up one row fewer.
    EXPECT_EQ(scalar("Select Count(*) From [MakeBaseCode]").toInt(), 22);
    for (const auto &section : file.sections()) {
        EXPECT_EQ(
            scalar("Select [CreateCode] From [MakeBaseCode] Where [SQLName] = ?", { section.name })
                .toString(),
            section.text)
            << section.name.toStdString();
    }
    EXPECT_TRUE(
        scalar("Select [CreateCode] From [MakeBaseCode] Where [SQLName] = 'Extra'").isNull());

    // Creating it again fails at its first section and changes nothing.
    notes->clear();
    // The database now exists, so creating it again stops at its first section and returns that
    // name.
    EXPECT_EQ(CreateConfigDatabase(connection(), shipped(), dir.path(), "Zendrik").toStdString(),
        "CreateDataBase");
    EXPECT_EQ(notes->texts().back(), kFailed + "CreateDataBase");
    EXPECT_EQ(scalar("Select Count(*) From [MakeBaseCode]").toInt(), 22);
}

TEST_P(ConfigDatabaseOnEachEngine, TablesKeepTheirKeysAndChecks)
{
    ASSERT_EQ(
        CreateConfigDatabase(connection(), shipped(), dir.path(), "Zendrik").toStdString(), "")
        << notes->texts().join("\n").toStdString();
    struct Case {
        const char *sql;
        bool ok;
    };
    // Group names are keys without regard to case, descriptions are unique, and group names with
    // "_" or CJK are refused. User names are unique without regard to case, and UserClass accepts
    // 8 but not 3. The later rows show 10-character limits counted in characters.
    const std::vector<Case> cases {
        { "Insert Into SetZendrikBase ([数据组],[描述],[主数据库],[辅助数据库]) Values "
          "('G1','一','m','a')",
            true },
        { "Insert Into SetZendrikBase ([数据组],[描述],[主数据库],[辅助数据库]) Values "
          "('g1','二','m','a')",
            false },
        { "Insert Into SetZendrikBase ([数据组],[描述],[主数据库],[辅助数据库]) Values "
          "('G2','一','m','a')",
            false },
        { "Insert Into SetZendrikBase ([数据组],[描述],[主数据库],[辅助数据库]) Values "
          "('G_3','三','m','a')",
            false },
        { "Insert Into SetZendrikBase ([数据组],[描述],[主数据库],[辅助数据库]) Values "
          "('组4','四','m','a')",
            false },
        { "Insert Into ProjectUser ([Name]) Values ('u1')", true },
        { "Insert Into ProjectUser ([Name]) Values ('U1')", false },
        { "Insert Into ProjectUser ([Name],[UserClass]) Values ('u2', 8)", true },
        { "Insert Into ProjectUser ([Name],[UserClass]) Values ('u3', 3)", false },
        { "Insert Into OperateLog ([Operate]) Values ('Open')", true },
        // Declared widths hold alike on every engine, counted in characters.
        { "Insert Into SetZendrikBase ([数据组],[描述],[主数据库],[辅助数据库]) Values "
          "('G2345678901','五','m','a')",
            false },
        { "Insert Into ProjectUser ([Name]) Values ('一二三四五六七八九十')", true },
        { "Insert Into ProjectUser ([Name]) Values ('u2345678901')", false },
        { "Insert Into OperateLog ([Operate]) Values ('Open-Close')", true },
        { "Insert Into OperateLog ([Operate]) Values ('Open-Close!')", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(exec(c.sql), c.ok) << c.sql;
    // A user inserted without a class gets class 1.
    EXPECT_EQ(scalar("Select [UserClass] From ProjectUser Where [Name] = 'u1'").toInt(), 1);
    EXPECT_EQ(scalar("Select Min([ID]) From OperateLog").toInt(), 1);
}

TEST_F(ConfigDatabaseTest, SectionsRunInTheirOwnOrder)
{
    // Each section notes its name; the file lists them alphabetically.
    QByteArray text;
    // ConfigDatabaseSections gives the run order, and the file below is built from an alphabetical
    // copy so that the two orders differ.
    QStringList sorted = ConfigDatabaseSections();
    sorted.sort();
    for (const QString &name : sorted) {
        QByteArray body
            = "USE [:BaseName:];\nInsert Into [Seen] ([Name]) Values ('" + name.toUtf8() + "');\n";
        // The first section creates Seen and records nothing, so its name is absent from the
        // result.
        if (name == "CreateDataBase")
            body = "ATTACH DATABASE ':mDir::BaseName:.sqlite' AS [:BaseName:];\n"
                   "Create Table [:BaseName:].[Seen] ([N] INTEGER PRIMARY KEY, [Name] TEXT);\n";
        // The MakeBaseCode section also creates the table that FillMakeBaseCode writes to.
        if (name == "MakeBaseCode")
            body += "Create Table [MakeBaseCode] ([SQLName] TEXT PRIMARY KEY, [CreateCode] TEXT, "
                    "[备注] TEXT);\n";
        // Each section is framed by its Begin line, its body, a Memo line and an End line.
        text += "--" + name.toUtf8() + " Begin--\n" + body + "--" + name.toUtf8() + " Memo--\n--"
            + name.toUtf8() + " End--\n";
    }
    SqlTemplateFile file;
    ASSERT_TRUE(file.parse(text)) << file.error().toStdString();
    ASSERT_EQ(CreateConfigDatabase(connection(), file, dir.path(), "Zendrik").toStdString(), "")
        << notes->texts().join("\n").toStdString();
    QStringList seen;
    DbConnection c(connection("Zendrik"));
    QSqlQuery q = NewQuery(c);
    ASSERT_TRUE(PrepareQuery(q, "Select [Name] From [Seen] Order By [N]", {}) && q.exec());
    while (q.next())
        seen << q.value(0).toString();
    // Seen lists every section after the first in ConfigDatabaseSections order, which shows the
    // sections ran in that order and not in file order.
    EXPECT_EQ(seen, ConfigDatabaseSections().mid(1));
    // One row is stored per section in the file.
    EXPECT_EQ(scalar("Select Count(*) From [MakeBaseCode]").toInt(), 8);
}

TEST_F(ConfigDatabaseTest, BadInputCreatesNothing)
{
    QTemporaryDir other;
    const QString broken = other.filePath("SQLCode.zdr");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The section stops after its body, with no Memo or End line, so parsing must fail.
        f.write("--CreateDataBase Begin--\nATTACH DATABASE ':mDir::BaseName:.sqlite' AS "
                "[:BaseName:];\n");
    }
    struct Case {
        const char *what;
        QString templatePath;
        QString folder;
        QString database;
        QString failed;
        QString says = {};
    };
    // Names holding "]", "'", a line break or a path, and folders holding "'" or a line break,
    // fail at CreateDataBase. A missing template is named in the message, and a truncated one is
    // reported with its line number.
    const std::vector<Case> cases {
        { "name with ]", kShipped, dir.path(), "Zen]drik", "CreateDataBase" },
        { "name with '", kShipped, dir.path(), "Zen'drik", "CreateDataBase" },
        { "name with a line break", kShipped, dir.path(), "Zen\ndrik", "CreateDataBase" },
        { "name with a path", kShipped, dir.path(), "../Zendrik", "CreateDataBase" },
        { "folder with '", kShipped, dir.path() + "/o'x", "Zendrik", "CreateDataBase" },
        { "folder with a line break", kShipped, dir.path() + "/a\nb", "Zendrik", "CreateDataBase" },
        { "missing template file", other.filePath("none.zdr"), dir.path(), "Zendrik",
            "CreateDataBase", other.filePath("none.zdr") },
        { "truncated template file", broken, dir.path(), "Zendrik", "CreateDataBase",
            "SQL模板文件“" + broken + "”格式错误（第2行）：文件在段“CreateDataBase”的备注行" },
    };
    for (const auto &c : cases) {
        notes->clear();
        EXPECT_EQ(
            CreateConfigDatabase(connection(), c.templatePath, c.folder, c.database).toStdString(),
            c.failed.toStdString())
            << c.what;
        EXPECT_FALSE(notes->entries.empty()) << c.what;
        EXPECT_TRUE(notes->texts().join('\n').contains(c.says))
            << c.what << ": " << notes->texts().join('\n').toStdString();
        // No failure may leave a file in the data folder.
        EXPECT_TRUE(files().isEmpty()) << c.what << ": " << files().join(",").toStdString();
    }

    SqlTemplateFile partial;
    // Only CreateDataBase is present, so the next required section, SetDataBase, is missing and
    // its name is returned.
    ASSERT_TRUE(
        partial.parse("--CreateDataBase Begin--\nATTACH DATABASE ':mDir::BaseName:.sqlite' "
                      "AS [:BaseName:];\n--CreateDataBase Memo--\n--CreateDataBase End--\n"));
    notes->clear();
    EXPECT_EQ(CreateConfigDatabase(connection(), partial, dir.path(), "Zendrik").toStdString(),
        "SetDataBase");
    EXPECT_EQ(notes->texts().back(), kFailed + "SetDataBase");
    // Whatever the first section made has been removed again.
    EXPECT_TRUE(files().isEmpty());
}

// Journals left without their database (its file deleted by hand) are set aside, not taken for
// a database: a making that fails leaves nothing of its own, and the next one makes the database.
TEST_F(ConfigDatabaseTest, StrayJournalsAreSetAsideAndAFailedMakingLeavesNothing)
{
    // Journals for a database file that does not exist.
    const QStringList journals { "Zendrik.sqlite-wal", "Zendrik.sqlite-journal" };
    zendrik::testing::LeaveStrayJournals(dir.path(), journals);
    QFile shippedFile(shipped());
    ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
    SqlTemplateFile cut;
    // ProjectUser is cut short so the making fails at that section after the earlier ones have
    // run.
    ASSERT_TRUE(cut.parse(
        CutInsideSection(QString::fromUtf8(shippedFile.readAll()), "ProjectUser").toUtf8()));

    EXPECT_EQ(CreateConfigDatabase(connection(), cut, dir.path(), "Zendrik").toStdString(),
        "ProjectUser");
    const QStringList left = files();
    // Only two files remain, the set-aside journals checked next, so nothing of the failed making
    // is left.
    ASSERT_EQ(left.size(), 2) << left.join(", ").toStdString();
    zendrik::testing::ExpectStrayJournalsSetAside(dir.path(), journals, notes->texts().join('\n'));

    notes->clear();
    // With the intact template the next making succeeds even though the journals were there
    // before.
    EXPECT_EQ(
        CreateConfigDatabase(connection(), shipped(), dir.path(), "Zendrik").toStdString(), "")
        << notes->texts().join("\n").toStdString();
    EXPECT_TRUE(DatabaseIsOnline(connection(), "Zendrik"));
}
