/*
 * Tests SplitSQLScript, which cuts a script at semicolons outside quotes, brackets, comments and
 * trigger BEGIN…END bodies, and ExecuteSQLScript, which runs the pieces in order on the fixture's
 * databases. USE switches the database for the statements after it. The first failure stops the
 * script and leaves exactly one error note, while a successful run leaves none.
 */
#include "DbFixture.h"

using namespace zendrik;

TEST(SplitSQLScript, SplitsOnlyAtStatementEnds)
{
    struct Case {
        const char *script;
        QStringList statements;
    };
    // Empty pieces from ";;" and trailing blanks are dropped, comments vanish, and a script
    // holding only comments yields no statements. An unterminated quote keeps the rest of the
    // script as one statement.
    const Case cases[] = {
        { "select 1", { "select 1" } },
        { "select 1;\r\nselect 2;;  ", { "select 1", "select 2" } },
        { "insert into t values('a;b', 'it''s;');select 3",
            { "insert into t values('a;b', 'it''s;')", "select 3" } },
        { "select [x;y], \"p;q\" from t; select 4",
            { "select [x;y], \"p;q\" from t", "select 4" } },
        { "-- note; here\nselect 1; /* a; b */ select 2", { "select 1", "select 2" } },
        { "-- only a comment;\n/* and; another */", {} },
        { "create trigger tr after insert on t begin update t set a = case when 1 then 2 end; "
          "insert into u values(1); end; select 5",
            { "create trigger tr after insert on t begin update t set a = case when 1 then 2 end; "
              "insert into u values(1); end",
                "select 5" } },
        { "CREATE TEMP TRIGGER tr BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 'no;'); END;",
            { "CREATE TEMP TRIGGER tr BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 'no;'); END" } },
        { "select 'unterminated; text", { "select 'unterminated; text" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitSQLScript(QString::fromUtf8(c.script)), c.statements) << c.script;
}

class SqlScript : public DbTest
{
};

TEST_F(SqlScript, RunsEveryStatementOfAScriptWithQuotesCommentsAndATrigger)
{
    create("Cfg");
    // COLLATE NOCASE lets the later lookup of 'A;B' find 'a;b', and the trigger body's 'big;' and
    // END; must not end the CREATE TRIGGER early.
    const QString script = "CREATE TABLE [T] ([名称] nvarchar(10) COLLATE NOCASE, [n] int);\r\n"
                           "CREATE TABLE [Log] ([what] text);\r\n"
                           "-- every insert is logged; twice if large\r\n"
                           "CREATE TRIGGER [TLog] AFTER INSERT ON [T] BEGIN\r\n"
                           "  INSERT INTO [Log] VALUES (CASE WHEN new.[n] > 5 THEN 'big;' ELSE "
                           "'small' END);\r\n"
                           "END;\r\n"
                           "INSERT INTO [T] VALUES ('a;b', 1); /* ; */ INSERT INTO [T] VALUES "
                           "('c', 9);\r\n";
    ASSERT_TRUE(ExecuteSQLScript(connection("Cfg"), script))
        << notes->texts().join("").toStdString();
    EXPECT_EQ(scalar("Cfg", "select count(*) from [T]").toInt(), 2);
    // Rows go in with n = 1 and then n = 9, so the log reads small, then big;.
    EXPECT_EQ(
        scalar("Cfg", "select group_concat([what], '|') from [Log]").toString(), "small|big;");
    EXPECT_EQ(scalar("Cfg", "select [n] from [T] where [名称]='A;B'").toInt(), 1);
    EXPECT_TRUE(notes->entries.empty());
}

TEST_F(SqlScript, UseSwitchesTheDatabaseOfTheFollowingStatements)
{
    create("Cfg");
    create("G1Main");
    // USE works with a bracketed or a bare name, so b lands in G1Main while the final insert goes
    // back to a in Cfg.
    ASSERT_TRUE(ExecuteSQLScript(connection("Cfg"),
        "create table a(x);\nUSE [G1Main];\ncreate table b(y);\n"
        "use Cfg; insert into a values(1)"));
    QStringList names;
    EXPECT_TRUE(GetTableFieldNames(connection("G1Main"), "[b]", names));
    EXPECT_FALSE(GetTableFieldNames(connection("Cfg"), "b", names));
    EXPECT_EQ(scalar("Cfg", "select count(*) from a").toInt(), 1);
}

TEST_F(SqlScript, AConnectionWithoutDatabaseCreatesFilesAndUsesThem)
{
    // A connection with no database still runs ATTACH, which creates the file in the fixture's
    // directory.
    const QString file = dir.filePath("New.sqlite");
    ASSERT_TRUE(
        ExecuteSQLScript(connection(""), QString("ATTACH DATABASE '%1' AS [New];").arg(file)));
    EXPECT_TRUE(QFile::exists(file));
    // Through the connection named master, USE [New] reaches the attached file.
    ASSERT_TRUE(ExecuteSQLScript(connection("master"), "USE [New]\r\ncreate table t(a)\r\n"));
    EXPECT_EQ(scalar("New", "select count(*) from t").toInt(), 0);
    // The same database-less connection made with kRestrictedLogin fails even on select 1.
    EXPECT_FALSE(ExecuteSQLScript(connection("", kRestrictedLogin), "select 1"));
}

TEST_F(SqlScript, AFailureStopsTheScriptAndIsShown)
{
    create("Cfg", "create table a(x unique)");
    // The second insert breaks the unique constraint, so the script stops there and 2 is never
    // inserted.
    EXPECT_FALSE(ExecuteSQLScript(connection("Cfg"),
        "insert into a values(1); insert into a values(1); "
        "insert into a values(2)"));
    ASSERT_EQ(notes->entries.size(), 1u);
    EXPECT_EQ(notes->entries[0].icon, MsgIcon::Error);
    EXPECT_TRUE(notes->entries[0].text.contains("UNIQUE")) << notes->entries[0].text.toStdString();
    EXPECT_EQ(scalar("Cfg", "select group_concat(x) from a").toString(), "1");

    notes->clear();
    // A missing database fails with one note and is not created as a side effect.
    EXPECT_FALSE(ExecuteSQLScript(connection("Missing"), "select 1"));
    EXPECT_EQ(notes->entries.size(), 1u);
    EXPECT_FALSE(QFile::exists(dir.filePath("Missing.sqlite")));

    notes->clear();
    // The unknown USE target stops the script before the insert, so the count stays at 1.
    EXPECT_FALSE(ExecuteSQLScript(connection("Cfg"), "use [NoSuchDb]; insert into a values(3)"));
    EXPECT_EQ(notes->entries.size(), 1u);
    EXPECT_EQ(scalar("Cfg", "select count(*) from a").toInt(), 1);
}
