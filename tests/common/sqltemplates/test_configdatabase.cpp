#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "common/sqltemplates/TemplateFile.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

const QString kShipped = QStringLiteral(ZENDRIK_SOURCE_DIR "/sql/sqlite/SQLCode.zdr");
const QString kFailed = QStringLiteral("创建配置数据库时发生错误！\r错误操作：");

class ConfigDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        notes = std::make_shared<RecordingNotifier>();
        setNotifier(notes);
    }
    void TearDown() override { setNotifier(nullptr); }

    QString connection(const QString &database = {}) const
    {
        ConnectionInfo info;
        info.dataSource = dir.path();
        info.userId = kAdminLogin;
        info.database = database;
        return ComposeConnectionString(info);
    }
    QString folder() const { return dir.path() + u'/'; }
    QVariant scalar(const QString &sql, const SqlParams &params = {}) const
    {
        QVariant v;
        QueryScalar(connection("Zendrik"), sql, v, params);
        return v;
    }
    bool exec(const QString &sql) const
    {
        DbConnection c(connection("Zendrik"));
        return ExecuteSQL(c, sql);
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    QTemporaryDir dir;
    std::shared_ptr<RecordingNotifier> notes;
};

} // namespace

TEST_F(ConfigDatabaseTest, BuildsTheDatabaseAndFillsMakeBaseCodeOnce)
{
    SqlTemplateFile file;
    ASSERT_TRUE(file.load(kShipped));
    ASSERT_EQ(
        CreateConfigDatabase(connection(), kShipped, dir.path(), " Zendrik ").toStdString(), "")
        << notes->texts().join("\n").toStdString();
    EXPECT_TRUE(notes->entries.empty());
    EXPECT_TRUE(files().contains("Zendrik.sqlite"));
    EXPECT_EQ(scalar("PRAGMA journal_mode").toString(), "wal");
    for (const char *table :
        { "SetZendrikBase", "ProjectUser", "MakeBaseCode", "OperateLog", "SysHint", "TableHint" })
        EXPECT_EQ(scalar("Select Count(*) From sqlite_master Where name = ?", { table }).toInt(), 1)
            << table;
    EXPECT_EQ(
        scalar("Select [tbl_name] From sqlite_master Where name = 'IX_SetZendrikBase'").toString(),
        "SetZendrikBase");

    // A second filling keeps one row per section with the file's current texts and leaves
    // rows of other names.
    ASSERT_TRUE(exec("Update [MakeBaseCode] Set [CreateCode] = 'old' Where [SQLName] = 'Target'"));
    ASSERT_TRUE(exec("Insert Into [MakeBaseCode] ([SQLName], [CreateCode]) Values ('Extra', 'x')"));
    ASSERT_TRUE(FillMakeBaseCode(connection("Zendrik"), file));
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
    EXPECT_EQ(CreateConfigDatabase(connection(), kShipped, dir.path(), "Zendrik").toStdString(),
        "CreateDataBase");
    EXPECT_EQ(notes->texts().back(), kFailed + "CreateDataBase");
    EXPECT_EQ(scalar("Select Count(*) From [MakeBaseCode]").toInt(), 22);
}

TEST_F(ConfigDatabaseTest, TablesKeepTheirKeysAndChecks)
{
    ASSERT_EQ(
        CreateConfigDatabase(connection(), kShipped, dir.path(), "Zendrik").toStdString(), "");
    struct Case {
        const char *sql;
        bool ok;
    };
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
    };
    for (const auto &c : cases)
        EXPECT_EQ(exec(c.sql), c.ok) << c.sql;
    EXPECT_EQ(scalar("Select [UserClass] From ProjectUser Where [Name] = 'u1'").toInt(), 1);
    EXPECT_EQ(scalar("Select [ID] From OperateLog").toInt(), 1);
}

TEST_F(ConfigDatabaseTest, SectionsRunInTheirOwnOrder)
{
    // Each section notes its name; the file lists them alphabetically.
    QByteArray text;
    QStringList sorted = ConfigDatabaseSections();
    sorted.sort();
    for (const QString &name : sorted) {
        QByteArray body
            = "USE [:BaseName:];\nInsert Into [Seen] ([Name]) Values ('" + name.toUtf8() + "');\n";
        if (name == "CreateDataBase")
            body = "ATTACH DATABASE ':mDir::BaseName:.sqlite' AS [:BaseName:];\n"
                   "Create Table [:BaseName:].[Seen] ([N] INTEGER PRIMARY KEY, [Name] TEXT);\n";
        if (name == "MakeBaseCode")
            body += "Create Table [MakeBaseCode] ([SQLName] TEXT PRIMARY KEY, [CreateCode] TEXT, "
                    "[备注] TEXT);\n";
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
    EXPECT_EQ(seen, ConfigDatabaseSections().mid(1));
    EXPECT_EQ(scalar("Select Count(*) From [MakeBaseCode]").toInt(), 8);
}

TEST_F(ConfigDatabaseTest, BadInputCreatesNothing)
{
    QTemporaryDir other;
    const QString broken = other.filePath("SQLCode.zdr");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("--CreateDataBase Begin--\nATTACH DATABASE ':mDir::BaseName:.sqlite' AS "
                "[:BaseName:];\n");
    }
    struct Case {
        const char *what;
        QString templatePath;
        QString folder;
        QString database;
        QString failed;
    };
    const std::vector<Case> cases {
        { "name with ]", kShipped, dir.path(), "Zen]drik", "CreateDataBase" },
        { "name with '", kShipped, dir.path(), "Zen'drik", "CreateDataBase" },
        { "name with a line break", kShipped, dir.path(), "Zen\ndrik", "CreateDataBase" },
        { "name with a path", kShipped, dir.path(), "../Zendrik", "CreateDataBase" },
        { "folder with '", kShipped, dir.path() + "/o'x", "Zendrik", "CreateDataBase" },
        { "folder with a line break", kShipped, dir.path() + "/a\nb", "Zendrik", "CreateDataBase" },
        { "missing template file", other.filePath("none.zdr"), dir.path(), "Zendrik",
            "CreateDataBase" },
        { "truncated template file", broken, dir.path(), "Zendrik", "CreateDataBase" },
    };
    for (const auto &c : cases) {
        notes->clear();
        EXPECT_EQ(
            CreateConfigDatabase(connection(), c.templatePath, c.folder, c.database).toStdString(),
            c.failed.toStdString())
            << c.what;
        EXPECT_FALSE(notes->entries.empty()) << c.what;
        EXPECT_TRUE(files().isEmpty()) << c.what << ": " << files().join(",").toStdString();
    }

    SqlTemplateFile partial;
    ASSERT_TRUE(
        partial.parse("--CreateDataBase Begin--\nATTACH DATABASE ':mDir::BaseName:.sqlite' "
                      "AS [:BaseName:];\n--CreateDataBase Memo--\n--CreateDataBase End--\n"));
    notes->clear();
    EXPECT_EQ(CreateConfigDatabase(connection(), partial, dir.path(), "Zendrik").toStdString(),
        "SetDataBase");
    EXPECT_EQ(notes->texts().back(), kFailed + "SetDataBase");
    EXPECT_TRUE(files().isEmpty());
}
