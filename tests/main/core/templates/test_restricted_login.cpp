/*
 * Tests that a data group's restricted login can read only its own group's two databases, can
 * write nothing, and has a runaway statement ended by a time limit or a stop callback. The fixture
 * runs once for each engine. It writes a statement time limit of 1 into the program configuration,
 * makes groups G1 and G2 through the program's own database routines, and puts one shift row into
 * G1 as its main-database login. Each test then opens connections from BuildConnectionString and
 * checks which statements succeed and which fail. The last test runs only on PostgreSQL: it logs
 * in to the server directly as the role and reads the role's settings.
 */
#include "support/ConfigDatabaseFixture.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/db/UserStatements.h"
#include "core/groups/GroupTables.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

// Two groups made through the program's own routines; the restricted login of the first.
class RestrictedLoginTest : public zendrik::testing::OnEachEngine<ConfigDatabaseTest>
{
protected:
    void SetUp() override
    {
        // The base SetUp may skip this engine or fail fatally, so nothing else runs unless both
        // checks pass.
        ConfigDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The PostgreSQL test expects the role to report 1s for its statement and idle timeouts,
        // matching this value of 1.
        ASSERT_TRUE(WriteConfigValue(
            ini::SQLServerLogin, ini::StatementTimeLimit, QStringLiteral("1"), IniWhere::Program));
        makeGroup("G1", "ZMain", "ZAssist");
        makeGroup("G2", "YMain", "YAssist");
        // Writing through the ZMain connection puts the row in G1's main database. Every later
        // count of G1_ShiftList expects exactly this one row.
        DbConnection admin(connectionTo("ZMain"));
        ASSERT_TRUE(ExecuteSQL(admin,
            "Insert Into [G1_ShiftList] ([班组],[班次],[开始时间],[结束时间]) Values "
            "('甲','白班',?,?)",
            { QStringLiteral("2026-01-01 08:00:00"), QStringLiteral("2026-01-01 20:00:00") }))
            << notes->texts().join("\n").toStdString();
    }
    // Creates and prepares both databases with the program's database code, registers the group in
    // SetZendrikBase of the configuration database, then builds the group's tables. A failed
    // ASSERT here returns only from this helper, not from SetUp.
    void makeGroup(const QString &group, const QString &main, const QString &assist)
    {
        for (const QString &db : { main, assist }) {
            ASSERT_TRUE(RunDatabaseCode(*data, "CreateDataBase", db, {}));
            ASSERT_TRUE(RunDatabaseCode(*data, "SetDataBase", db, {}));
        }
        ASSERT_TRUE(ExecuteSQL(data->ADOConnection_Config(),
            "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库]) "
            "Values (?,?,?,?)",
            { group, group + "组", main, assist }));
        ASSERT_TRUE(CreateGroupTables(*data, group, main, assist))
            << notes->texts().join("\n").toStdString();
    }
    // Connection string for G1's restricted login, aimed at the main database unless another group
    // column is given.
    QString restricted(int column = GroupColumnMainDatabase) const
    {
        return data->BuildConnectionString("G1", column, -1);
    }
    // Qualified names are spelled per engine, so the cross-database reads in the refused list are
    // written through the dialect.
    const Dialect &dialect() const { return *DialectForEngine(engine()); }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, RestrictedLoginTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

// The recursive query has no stopping condition, so it never finishes by itself; only the time
// limit or a stop can end it.
const char *const kRunaway
    = "with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n";

} // namespace

TEST_P(RestrictedLoginTest, ReadsItsGroupOnlyAndWritesNothing)
{
    // The restricted login must be known as a user of the Zendrik database before any connection
    // is tried.
    EXPECT_TRUE(DatabaseUserExists(connectionTo({}), "Zendrik", kRestrictedLogin));
    // Both the main and the assist connection must reach both G1 tables. The join returns 1 shift
    // row × 0 assist rows = 0 rows, while the plain count returns the one row.
    for (const int column : { GroupColumnMainDatabase, GroupColumnAssistDatabase }) {
        DbConnection c(restricted(column));
        ASSERT_TRUE(c.open()) << c.lastError().toStdString();
        EXPECT_EQ(QueryRecordCount(c, "Select * From [G1_ShiftList], [G1_Assist]"), 0) << column;
        EXPECT_EQ(QueryRecordCount(c, "Select * From [G1_ShiftList]"), 1) << column;
    }

    DbConnection c(restricted());
    // Writes and schema changes on G1, reads of both G2 databases, and a read of Zendrik's
    // ProjectUser table must all be refused.
    const QString refused[] = {
        "Insert Into [G1_ShiftList] ([班组],[班次],[开始时间],[结束时间]) Values ('乙','夜班',"
        "'2026-01-02 08:00:00','2026-01-02 20:00:00')",
        "Update [G1_ShiftList] Set [班组] = '乙'",
        "Delete From [G1_Target]",
        "Delete From [G1_Assist]",
        "Create Table [Mine] ([A] Integer)",
        "Drop Table [G1_ShiftList]",
        "Select * From " + dialect().qualifiedTable("YMain", "G2_ShiftList"),
        "Select * From " + dialect().qualifiedTable("YAssist", "G2_Assist"),
        "Select * From " + dialect().qualifiedTable("Zendrik", "ProjectUser"),
    };
    for (const QString &sql : refused) {
        QString error;
        // Each statement must fail and also leave error text, so a silent failure does not pass.
        EXPECT_FALSE(ExecuteSQL(c, sql, {}, &error)) << sql.toStdString();
        EXPECT_FALSE(error.isEmpty()) << sql.toStdString();
    }
    // The row is unchanged after the refused update, deletes and drop, which shows that none of
    // them took effect.
    EXPECT_EQ(QueryRecordCount(c, "Select * From [G1_ShiftList] Where [班组] = '甲'"), 1);

    // Another group's restricted login cannot be had with this group's databases either.
    DbConnection other(data->BuildConnectionString("G2", GroupColumnMainDatabase, -1));
    // G2's restricted login opens fine; only its read of G1's main database must fail.
    ASSERT_TRUE(other.open()) << other.lastError().toStdString();
    EXPECT_FALSE(
        ExecuteSQL(other, "Select * From " + dialect().qualifiedTable("ZMain", "G1_ShiftList")));
}

TEST_P(RestrictedLoginTest, ARunawayStatementEndsAtTheLimitOrWhenStopped)
{
    DbConnection c(restricted());
    ASSERT_TRUE(c.open()) << c.lastError().toStdString();
    const QSqlDatabase db = c.database();

    QSqlQuery timed(db);
    QElapsedTimer clock;
    clock.start();
    // With a limit of 1 the runaway query must fail, report TimeLimit as its end, and do so well
    // inside the 10000 ms bound.
    EXPECT_FALSE(RunUserStatement(timed, kRunaway));
    EXPECT_EQ(LastStatementEnd(db), StatementEnd::TimeLimit);
    EXPECT_LT(clock.elapsed(), 10000);

    int asked = 0;
    {
        // The callback returns true on its second call, so the statement stops after two asks. The
        // count after the scope confirms no further asks.
        StatementStopScope scope([&asked] { return ++asked >= 2; });
        QSqlQuery stopped(db);
        clock.restart();
        EXPECT_FALSE(RunUserStatement(stopped, kRunaway));
        // How it ended says the stop worked; the bound only catches a hang on a loaded machine.
        EXPECT_EQ(LastStatementEnd(db), StatementEnd::Stopped);
        EXPECT_LT(clock.elapsed(), 15000);
    }
    EXPECT_EQ(asked, 2);

    // The same connection still works after both cut-offs: a normal statement ends Normal and sees
    // the one row.
    QSqlQuery after(db);
    ASSERT_TRUE(RunUserStatement(after, "Select Count(*) From [G1_ShiftList]"))
        << UserStatementFailure(after).toStdString();
    EXPECT_EQ(LastStatementEnd(db), StatementEnd::Normal);
    ASSERT_TRUE(after.next());
    EXPECT_EQ(after.value(0).toInt(), 1);
}

// A login with the restricted password from Config.ini, straight to the server and past the
// program, has the limits too: they are the role's own.
TEST_P(RestrictedLoginTest, TheServerHoldsTheRestrictedLoginsLimits)
{
    if (engine() != zendrik::testing::kPostgreSQL)
        GTEST_SKIP() << "a server's own limits";
    // The database name is the last path segment of the server name, lowercased.
    const QString database = sandbox.serverName().section(u'/', -1).toLower();
    // The role name is "zendrikuser_" followed by the first 16 hex digits of the MD5 of
    // "<database>/zmain", so it is tied to this database and G1's main database.
    const QString login = "zendrikuser_"
        + QCryptographicHash::hash((database + "/zmain").toUtf8(), QCryptographicHash::Md5)
              .toHex()
              .left(16);
    QStringList seen;
    QString refusedToo;
    const bool opened
        = sandbox.direct(login, zendrik::testing::kTestUserPassword, [&](QSqlDatabase &db) {
              QSqlQuery q(db);
              // A setting that cannot be read adds an empty string, so the comparison at the end
              // fails visibly.
              for (const char *setting : { "default_transaction_read_only", "statement_timeout",
                       "idle_in_transaction_session_timeout" }) {
                  q.exec(QString("show ") + setting);
                  seen << (q.next() ? q.value(0).toString() : QString());
              }
              // The counts must come from both of G1's schemas; on failure the error text goes
              // into the list instead.
              seen << (q.exec("select count(*) from zmain.g1_shiftlist") && q.next()
                      ? q.value(0).toString()
                      : q.lastError().text());
              seen << (q.exec("select count(*) from zassist.g1_assist") && q.next()
                      ? q.value(0).toString()
                      : q.lastError().text());
              // A temp table, a write, another group's read, a 3-second sleep against the 1s
              // timeout, and role creation.
              const char *refused[] = {
                  "create temp table t (a int)",
                  "insert into zmain.g1_shiftlist (\"班组\") values ('乙')",
                  "select count(*) from ymain.g2_shiftlist",
                  "select pg_sleep(3)",
                  "create role zendrik_probe2",
              };
              for (const char *sql : refused) {
                  // Any refused statement that succeeds is collected, so the failure message names
                  // it.
                  if (q.exec(sql))
                      refusedToo += QString(sql) + "; ";
              }
              return true;
          });
    ASSERT_TRUE(opened);
    // Expected: read-only on, statement timeout and idle-in-transaction timeout both 1s, one row
    // in g1_shiftlist, none in g1_assist.
    EXPECT_EQ(seen, QStringList({ "on", "1s", "1s", "1", "0" }));
    EXPECT_TRUE(refusedToo.isEmpty()) << refusedToo.toStdString();
}
