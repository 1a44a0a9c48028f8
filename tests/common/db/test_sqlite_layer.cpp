/*
 * Exercises the SQLite side of the database layer through the DbTest fixture. Each test creates
 * database files in the fixture's folder, opens DbConnection objects on strings from connection(),
 * and checks results through ExecuteSQL, QueryScalar and QueryRecordCount. Covered are: which
 * names and engines may be opened, journal mode and file permissions, and what the restricted
 * login may run. Also covered are the bounds on user statements (refused functions, oversized
 * values, a time limit, a stop callback, temporary space), date-time binding, values on failure,
 * file and user lookups, column handling and the wording of open failures.
 */
#include "DbFixture.h"

#include "common/db/UserStatements.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <iostream>

using namespace zendrik;

// Adds nothing to DbTest; it only gives the tests below their suite name.
class SqliteLayer : public DbTest
{
};

TEST_F(SqliteLayer, OpeningNeverCreatesAMissingDatabase)
{
    // Opening a name with no file must fail without creating Nope.sqlite, and the error must name
    // the database.
    DbConnection c(connection("Nope"));
    EXPECT_FALSE(c.open());
    EXPECT_TRUE(c.lastError().contains("Nope"));
    EXPECT_FALSE(QFile::exists(dir.filePath("Nope.sqlite")));

    // Names that climb out of the data folder, reach into a subfolder or start with a dot are each
    // refused.
    for (const char *bad : { "../up", "a/b", ".hidden" }) {
        DbConnection d(connection(bad));
        EXPECT_FALSE(d.open()) << bad;
    }
    // An engine the layer does not handle is refused, and the error names that engine.
    DbConnection engine("Engine=Oracle;Data Source=/x;Initial Catalog=y");
    EXPECT_FALSE(engine.open());
    EXPECT_TRUE(engine.lastError().contains("Oracle"));
}

TEST_F(SqliteLayer, EveryFileIsInWalModeAndAGroupConnectionSeesBothFiles)
{
    create("G1Main", "create table [G1_Target](v real)");
    create("G1Assist", "create table [G1_Assist]([tm_tag] datetime primary key, [Team] tinyint)");
    // The third argument names a second file; this one connection must reach the tables of both.
    DbConnection c(connection("G1Main", kAdminLogin, "G1Assist"));
    ASSERT_TRUE(c.open()) << c.lastError().toStdString();
    // The bound time carries 123 ms, yet it reads back as 2024-03-01 08:00:00: date-times are
    // stored to the whole second.
    EXPECT_TRUE(ExecuteSQL(c, "insert into [G1_Assist] values (?, ?)",
        { QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0, 123)), 2 }));
    QVariant v;
    ASSERT_TRUE(QueryScalar(c, "select [tm_tag] from [G1_Assist]", v));
    EXPECT_EQ(v.toString(), "2024-03-01 08:00:00");
    // A join across the two files runs on the one connection; both tables are empty, so it counts
    // 0.
    EXPECT_EQ(QueryRecordCount(c, "select * from [G1_Target], [G1_Assist]"), 0);
    // Both the second file and main must report wal as their journal mode.
    ASSERT_TRUE(QueryScalar(c, "PRAGMA [G1Assist].journal_mode", v));
    EXPECT_EQ(v.toString(), "wal");
    ASSERT_TRUE(QueryScalar(c, "PRAGMA main.journal_mode", v));
    EXPECT_EQ(v.toString(), "wal");

    // The files hold the plant's data: their owner's alone, the journal too.
    for (const char *file : { "G1Main.sqlite", "G1Assist.sqlite", "G1Assist.sqlite-wal" })
        EXPECT_EQ(QFile::permissions(dir.filePath(file)) & 0x7777,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
            << file;

    // A second file that does not exist makes the whole open fail.
    DbConnection missing(connection("G1Main", kAdminLogin, "Gone"));
    EXPECT_FALSE(missing.open());
}

TEST_F(SqliteLayer, TheRestrictedLoginOnlyReads)
{
    // Other holds a table that the restricted connection must not be able to attach and read.
    create("G1Main", "create table t(x); insert into t values(1)");
    create("G1Assist", "create table a(y)");
    create("Other", "create table secret(z)");
    DbConnection c(connection("G1Main", kRestrictedLogin, "G1Assist"));
    ASSERT_TRUE(c.open()) << c.lastError().toStdString();
    EXPECT_EQ(QueryRecordCount(c, "select * from t, a"), 0);
    EXPECT_EQ(QueryRecordCount(c, "select * from t"), 1);
    EXPECT_EQ(QueryRecordCount(c, "PRAGMA table_info(t)"), 1);
    // Writes, schema changes (temp tables included), a journal mode change and a detach are each
    // expected to fail.
    const char *refused[] = {
        "insert into t values(2)",
        "delete from t",
        "create table u(a)",
        "create temp table u(a)",
        "drop table a",
        "PRAGMA journal_mode=DELETE",
        "detach database [G1Assist]",
    };
    for (const char *sql : refused)
        EXPECT_FALSE(ExecuteSQL(c, sql)) << sql;
    QString error;
    // Attaching another file is refused with a message, and the table still holds its one row
    // afterwards.
    EXPECT_FALSE(ExecuteSQL(c, "attach database ? as o", { dir.filePath("Other.sqlite") }, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QueryRecordCount(c, "select * from t"), 1);

    // The script form, given only a connection string, refuses a switch to another database.
    EXPECT_FALSE(ExecuteSQLScript(connection("G1Main", kRestrictedLogin), "use [Other]; select 1"));
}

TEST_F(SqliteLayer, UserStatementsRunOrdinaryFunctionsWithinBounds)
{
    create("G1Main", "create table t(x real, s text); insert into t values(1.5, 'ab')");
    // Points the program folder at the test folder, so the limit written next goes to a Config.ini
    // there; it is cleared at the end of the test.
    platform::setProgramFolder(dir.path());
    // A time limit of 1 in the program file; the runaway statement below is stopped by it.
    ASSERT_TRUE(WriteConfigValue(
        ini::SQLServerLogin, ini::StatementTimeLimit, QStringLiteral("1"), IniWhere::Program));
    DbConnection c(connection("G1Main", kRestrictedLogin));
    ASSERT_TRUE(c.open()) << c.lastError().toStdString();
    const QSqlDatabase db = c.database();

    // Scalar, date, math, aggregate, printf and window functions all run; the one row qualifies
    // because like 'A%' matches 'ab' without regard to case.
    EXPECT_EQ(QueryRecordCount(c,
                  "select abs(-x), round(x), upper(s), substr(s, 1, 1), ifnull(null, 1), "
                  "iif(x > 1, 'y', 'n'), datetime('2024-01-01', '+1 day'), strftime('%H', 'now'), "
                  "sqrt(x), count(*), sum(x), avg(x), group_concat(s), printf('%.1f', x), "
                  "row_number() over () from t where s like 'A%'"),
        1);

    struct Refused {
        const char *sql;
        const char *function;
    };
    // Each refused function fails its statement, and LastStatementEnd reports RefusedFunction
    // together with that function's name.
    for (const Refused &r : { Refused { "select fts3_tokenizer('simple')", "fts3_tokenizer" },
             Refused { "select load_extension('/tmp/x.so')", "load_extension" },
             Refused { "select sqlite_version()", "sqlite_version" },
             Refused { "select json('{}')", "json" } }) {
        QString error;
        EXPECT_FALSE(ExecuteSQL(c, r.sql, {}, &error)) << r.sql;
        QString function;
        EXPECT_EQ(LastStatementEnd(db, &function), StatementEnd::RefusedFunction) << r.sql;
        EXPECT_EQ(function, r.function);
    }

    // Results of 1e9 bytes, 2e6 bytes and 1.2e6 characters (hex doubles 600000 bytes) are each
    // refused.
    for (const char *big : { "select randomblob(1000000000)", "select length(zeroblob(2000000))",
             "select length(hex(zeroblob(600000)))" })
        EXPECT_FALSE(ExecuteSQL(c, big)) << big;

    // A recursive count with no end condition; only the time limit can finish it.
    const char *runaway
        = "with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n";
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ExecuteSQL(c, runaway));
    EXPECT_EQ(LastStatementEnd(db), StatementEnd::TimeLimit);
    // The stop must come well inside 10 s.
    EXPECT_LT(clock.elapsed(), 10000);

    int asked = 0;
    {
        // The callback answers false on its first call and true on its second, so the statement
        // ends as Stopped and asked is left at 2.
        StatementStopScope scope(db, [&asked] { return ++asked >= 2; });
        EXPECT_FALSE(ExecuteSQL(c, runaway));
        EXPECT_EQ(LastStatementEnd(db), StatementEnd::Stopped);
    }
    EXPECT_EQ(asked, 2);
    // Once the scope is gone an ordinary query runs again, and it resets LastStatementEnd to
    // Normal.
    EXPECT_EQ(QueryRecordCount(c, "select * from t"), 1);
    EXPECT_EQ(LastStatementEnd(db), StatementEnd::Normal);
    platform::setProgramFolder(QString());
}

TEST_F(SqliteLayer, BindingADateTimeStoresWholeSecondsText)
{
    create("Db", "create table t(d datetime)");
    DbConnection c(connection("Db"));
    // The 999 ms are dropped, so the value is stored as 23:59:58. A between on that whole second
    // finds the row, and reading it back yields the same second.
    const QDateTime t(QDate(2023, 12, 31), QTime(23, 59, 58, 999));
    ASSERT_TRUE(ExecuteSQL(c, "insert into t values(?)", { t }));
    EXPECT_EQ(QueryRecordCount(c, "select * from t where d between ? and ?",
                  { QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)),
                      QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)) }),
        1);
    QVariant v;
    ASSERT_TRUE(QueryScalar(c, "select d from t", v));
    EXPECT_EQ(SqlDateTimeValue(v), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
    // SqlDateTimeValue also accepts the T-separated form, and it gives an invalid value for text
    // that is not a date.
    EXPECT_EQ(
        SqlDateTimeValue("2023-01-02T03:04:05"), QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)));
    EXPECT_FALSE(SqlDateTimeValue("soon").isValid());
    // The SQLite literal is quoted and is likewise cut to the second.
    EXPECT_EQ(DialectForEngine("sqlite")->dateLiteral(t), "'2023-12-31 23:59:58'");
}

TEST_F(SqliteLayer, QueriesReturnTheEmptyValueOnFailure)
{
    create("Db", "create table t(x); insert into t values(7)");
    // v starts as 5 to show that a failed query clears it to null.
    QVariant v = 5;
    EXPECT_FALSE(QueryScalar(connection("Db"), "select nope from t", v));
    EXPECT_TRUE(v.isNull());
    // A connection to a file that does not exist gives false from QueryScalar and a count of 0.
    EXPECT_FALSE(QueryScalar(connection("Gone"), "select 1", v));
    EXPECT_EQ(QueryRecordCount(connection("Gone"), "select 1"), 0);
    EXPECT_EQ(QueryRecordCount(connection("Db"), "select * from t where x = ?", { 7 }), 1);
    // A colon in statement text is not a parameter; an unreplaced placeholder fails.
    EXPECT_EQ(QueryRecordCount(connection("Db"), "select '10:00' from t"), 1);
    // :Team is left in the text; the query must fail rather than run with it unbound.
    EXPECT_FALSE(QueryScalar(connection("Db"), "select x from t where x = :Team", v));
    // None of these failures adds an entry to the fixture's notes.
    EXPECT_TRUE(notes->entries.empty());
}

TEST_F(SqliteLayer, FileOnlineAndUserRoutines)
{
    create("Cfg");
    // A file with the right suffix but no database content.
    QFile junk(dir.filePath("Junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a database at all");
    junk.close();
    const QString cs = connection("Cfg");

    // Only a real database file counts as online; the missing and non-database names, a path that
    // climbs out, and an unparsable connection string are each offline.
    EXPECT_TRUE(DatabaseIsOnline(cs, "Cfg"));
    EXPECT_FALSE(DatabaseIsOnline(cs, "Missing"));
    EXPECT_FALSE(DatabaseIsOnline(cs, "Junk"));
    EXPECT_FALSE(DatabaseIsOnline(cs, "../Cfg"));
    EXPECT_FALSE(DatabaseIsOnline("garbage", "Cfg"));
    {
        // Without a data folder nothing is looked up relative to the working folder.
        const QString cwd = QDir::currentPath();
        // Cfg.sqlite now lies in the working folder, but the string names no data folder, so
        // neither call may find it; the previous folder is restored after.
        QDir::setCurrent(dir.path());
        EXPECT_FALSE(DatabaseIsOnline("Initial Catalog=Cfg", "Cfg"));
        DbConnection c("Initial Catalog=Cfg");
        EXPECT_FALSE(c.open());
        QDir::setCurrent(cwd);
    }

    EXPECT_TRUE(DatabaseUserExists(cs, "Cfg", "zendrikuser"));
    EXPECT_FALSE(DatabaseUserExists(cs, "Cfg", "someone"));
    EXPECT_FALSE(DatabaseUserExists(cs, "Missing", kAdminLogin));

    EXPECT_EQ(GetDatabaseFileName(cs, "Cfg"), dir.filePath("Cfg.sqlite"));
    EXPECT_EQ(GetDatabaseFileName(cs, "Missing"), "");

    // The third argument picks the kind: 0 matches only a file, 1 only a folder, and a missing
    // path matches neither.
    EXPECT_TRUE(ServerFileExists(cs, dir.filePath("Cfg.sqlite"), 0));
    EXPECT_FALSE(ServerFileExists(cs, dir.filePath("Cfg.sqlite"), 1));
    EXPECT_TRUE(ServerFileExists(cs, dir.path(), 1));
    EXPECT_FALSE(ServerFileExists(cs, dir.path(), 0));
    EXPECT_FALSE(ServerFileExists(cs, dir.filePath("none"), 0));

    QString error;
    // createDatabase refuses a name that already has a file, and also a target folder that does
    // not exist.
    EXPECT_FALSE(DialectForEngine({})->createDatabase(server(), "Cfg", {}, &error));
    EXPECT_FALSE(
        DialectForEngine({})->createDatabase(server(), "x", dir.filePath("no/dir"), &error));
}

TEST_F(SqliteLayer, ColumnNamesInTableOrderAndDroppingAColumn)
{
    create("Cfg");
    // Non-ASCII and parenthesised column names, plus an index on Load that the last drop below
    // runs into.
    create("G1Main",
        "create table [G1_Target]([开始时间] datetime, [时段(h)] real, [负荷] real, "
        "[Load] real); create index ix on [G1_Target]([Load])");
    QStringList names;
    // Brackets around the table name are accepted, and names come back in declaration order.
    ASSERT_TRUE(GetTableFieldNames(connection("G1Main"), "[G1_Target]", names));
    EXPECT_EQ(names, QStringList({ "开始时间", "时段(h)", "负荷", "Load" }));
    // A missing table gives false and leaves the list empty rather than holding the previous
    // names.
    EXPECT_FALSE(GetTableFieldNames(connection("G1Main"), "G1_Nope", names));
    EXPECT_TRUE(names.isEmpty());

    // Runs from the configuration database, as the maintenance window does.
    EXPECT_TRUE(DropTableColumn(connection("Cfg"), "G1Main", "G1_Target", "负荷"));
    ASSERT_TRUE(GetTableFieldNames(connection("G1Main"), "G1_Target", names));
    EXPECT_EQ(names, QStringList({ "开始时间", "时段(h)", "Load" }));
    EXPECT_TRUE(notes->entries.empty());

    // An indexed column cannot go: reported, not claimed as done.
    EXPECT_FALSE(DropTableColumn(connection("Cfg"), "G1Main", "G1_Target", "Load"));
    EXPECT_EQ(notes->entries.size(), 1u);
    ASSERT_TRUE(GetTableFieldNames(connection("G1Main"), "G1_Target", names));
    EXPECT_EQ(names.size(), 3);
}

// What the time limit would not catch soon enough: temporary space, the text functions that
// the engine runs in one step, and the files a user statement may not touch.
TEST_F(SqliteLayer, UserStatementsKeepTemporarySpaceAndSingleCallsBounded)
{
    // The text value has a space on each side for the trim calls below.
    create("G1Main", "create table t(x real, s text); insert into t values(1.5, ' ab ')");
    platform::setProgramFolder(dir.path());
    // A higher limit than the earlier test's 1, so the refusal below must come from the bound on
    // temporary space.
    ASSERT_TRUE(WriteConfigValue(
        ini::SQLServerLogin, ini::StatementTimeLimit, QStringLiteral("60"), IniWhere::Program));
    DbConnection c(connection("G1Main", kRestrictedLogin));
    ASSERT_TRUE(c.open()) << c.lastError().toStdString();

    // The linear forms answer as the engine's own do.
    QVariant v;
    // Worked out: instr gives 3, 2, 2 and 1, null becomes n, the replaces give a--b--c and abc,
    // then [ab|axx|中a|] from the trims, the last trimming to empty.
    ASSERT_TRUE(QueryScalar(c,
        "select instr('abcabc', 'ca') || instr('中文中文', '文') || instr(x'0102', x'02') || "
        "instr('a', '') || ifnull(instr(null, 'a'), 'n') || replace('aXbXc', 'X', '--') || "
        "replace('abc', '', 'z') || '[' || trim(s) || '|' || ltrim('xxaxx', 'x') || '|' || "
        "rtrim('中a中', '中') || '|' || trim('  ') || ']' from t",
        v));
    EXPECT_EQ(v.toString().toStdString(), "3221na--b--cabc[ab|axx|中a|]");

    QSqlQuery query(c.database());
    QElapsedTimer clock;
    clock.start();
    // Sorting 2000 rows of 900000 random bytes each (about 1.8 GB) must be refused for temporary
    // space within 30 s; the elapsed time is printed.
    EXPECT_FALSE(RunUserStatement(query,
        "with recursive r(i) as (select 1 union all select i + 1 from r where i < 2000) "
        "select i, randomblob(900000) as b from r order by b"));
    EXPECT_TRUE(UserStatementFailure(query).startsWith("语句被拒绝：临时空间不足"))
        << UserStatementFailure(query).toStdString();
    EXPECT_LT(clock.elapsed(), 30000);
    std::cout << "temporary space refused after " << clock.elapsed() << " ms" << std::endl;

    // The space is given back: the next statement sorts again.
    EXPECT_TRUE(RunUserStatement(query,
        "with recursive r(i) as (select 1 union all select i + 1 from r where i < 20) "
        "select i, randomblob(900000) as b from r order by b"))
        << UserStatementFailure(query).toStdString();
    // Clears the program folder set at the start of the test.
    platform::setProgramFolder(QString());
}

// A database that cannot be opened, as file and as server: the connection's reason and the
// failure of every statement run on it name the file or the server in the program's words
// before the driver's, never the toolkit's "Driver not loaded".
TEST_F(SqliteLayer, ADatabaseThatCannotBeOpenedIsNamedInEveryStatementsFailure)
{
    // 4096 bytes of 'x' in place of a database file.
    QFile garbage(dir.filePath("Bad.sqlite"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    // An existing folder with no server in it, used as the socket folder of a server connection.
    const QString away = dir.filePath("no-server");
    QDir().mkpath(away);
    // Each case pairs a connection string with the start its error must have: an unreadable file,
    // a missing file, a server reached by socket folder, and a server reached by host and port.
    const struct {
        QString connection, says;
    } cases[] = {
        { connection("Bad"), "无法打开数据库“Bad”（数据目录 " + dir.path() + "），" },
        { connection("Gone"), "数据库“Gone”不存在（" + dir.filePath("Gone.sqlite") + "）" },
        { "Engine=PostgreSQL;Data Source=" + away + ":5432/zendrik;User ID=ZendrikAdmin;"
          "Password=x;Initial Catalog=Zendrik",
            "无法连接数据库服务器（套接字目录 " + away + "，端口 5432），请确认数据库服务器正在运行并"
            "且可以访问：" },
        { "Engine=PostgreSQL;Data Source=127.0.0.1:1/zendrik;User ID=ZendrikAdmin;Password=x;"
          "Initial Catalog=Zendrik",
            "无法连接数据库服务器 127.0.0.1:1，" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.connection.toStdString());
        DbConnection db(c.connection);
        EXPECT_FALSE(db.open());
        // Records each actual message in the test report, keyed by the first 12 characters of its
        // expected start.
        RecordProperty(c.says.left(12).toStdString(), db.lastError().toStdString());
        EXPECT_TRUE(db.lastError().startsWith(c.says)) << db.lastError().toStdString();
        // A query made on the failed connection fails both prepared and run directly, and its
        // error text equals the connection's.
        QSqlQuery q = NewQuery(db);
        EXPECT_FALSE(PrepareQuery(q, "select 1") && q.exec());
        EXPECT_FALSE(q.exec("select 1"));
        EXPECT_EQ(q.lastError().text(), db.lastError());
    }
}
