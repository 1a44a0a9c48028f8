#include "common/db/BracketNames.h"
#include "common/db/Connection.h"
#include "common/db/PostgresDialect.h"
#include "common/db/SqlRoutines.h"
#include "support/TestEngines.h"

#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

// Brackets the server reads itself (subscripts, slices, arrays, array types) stay as written;
// the program's bracketed names are quoted; one that could be either is named as written.
TEST(PostgresDialect, WritesBracketedNamesTheServersWay)
{
    const PostgresDialect d;
    const struct {
        const char *in, *out;
        const char *doubtful = "";
    } cases[] = {
        { "Select [指标名称] From [G1_TargetSet]", "Select \"指标名称\" From \"g1_targetset\"" },
        { "Select [a\"b] From t", "Select \"a\"\"b\" From t" },
        { "Select '[kept]', 'it''s [x]' From [T]", "Select '[kept]', 'it''s [x]' From \"t\"" },
        { "Select \"Quoted\" -- [comment]\nFrom [X]",
            "Select \"quoted\" -- [comment]\nFrom \"x\"" },
        { "Select [unclosed", "Select [unclosed" },
        // A collation's name keeps its letter case, as the server's collations have it.
        { "Select [A] Collate \"C\", [B] COLLATE [POSIX], c collate pg_catalog . \"en_US\" From "
          "[T]",
            "Select \"a\" Collate \"C\", \"b\" COLLATE \"POSIX\", c collate pg_catalog . "
            "\"en_US\" From \"t\"" },
        // The names the program and the stored statements write: after every keyword, mark and
        // operator, qualified, in a call, with brackets and colons inside.
        { "Select [开始时间],[时段(h)] From [dbo].[G1_Target] t Join [X] On t.[A]=[X].[B] "
          "Where [序号] >= 0 And Not [Y] Is Null Or -[Z] < 1 Order By [开始时间] Desc",
            "Select \"开始时间\",\"时段(h)\" From \"dbo\".\"g1_target\" t Join \"x\" On "
            "t.\"a\"=\"x\".\"b\" Where \"序号\" >= 0 And Not \"y\" Is Null Or -\"z\" < 1 Order "
            "By \"开始时间\" Desc" },
        { "Update [T] Set [A] = Max([B]) Over (Partition By [C]), [D] = Cast([E] As [F])",
            "Update \"t\" Set \"a\" = Max(\"b\") Over (Partition By \"c\"), \"d\" = "
            "Cast(\"e\" As \"f\")" },
        { "Create Unique Index [IX_T] On [T] ([类型], lower([标识] Collate ucs_basic))",
            "Create Unique Index \"ix_t\" On \"t\" (\"类型\", lower(\"标识\" Collate ucs_basic))" },
        { "Select 'a' [别名], 1 [N], Case When [A] Then [B] Else [C] End [D] From [T]",
            "Select 'a' \"别名\", 1 \"n\", Case When \"a\" Then \"b\" Else \"c\" End \"d\" From "
            "\"t\"" },
        // Literals the server reads with their own rules hide brackets.
        { "Select E'\\'[x]', $$[y]$$, $t$ [z] $t$, /* [c] /* [d] */ */ [W]",
            "Select E'\\'[x]', $$[y]$$, $t$ [z] $t$, /* [c] /* [d] */ */ \"w\"" },
        // Subscripts, slices, arrays and array types.
        { "Select 班组, (array_agg(\"全厂负荷\" Order By 开始时间 Desc))[1] From demo_target",
            "Select 班组, (array_agg(\"全厂负荷\" Order By 开始时间 Desc))[1] From demo_target" },
        { "Select 1 Where 班组 = Any(Array['甲','乙']) And (array[1,2])[1] = 1",
            "Select 1 Where 班组 = Any(Array['甲','乙']) And (array[1,2])[1] = 1" },
        { "Select '{1,2}'::int[], a[1:2], a[2][1], a [ i + 1 ], a[:2], x.a[1], \"A\"[1], [B][1]",
            "Select '{1,2}'::int[], a[1:2], a[2][1], a [ i + 1 ], a[:2], x.a[1], \"a\"[1], "
            "\"b\"[1]" },
        { "Select Array[[1,2],[3,4]], Array[(1), 2], a[[i]], $1[1], Cast(x As Double "
          "Precision[]), y::varchar(3)[], z::Timestamp With Time Zone[], w At Time Zone [tz]",
            "Select Array[[1,2],[3,4]], Array[(1), 2], a[\"i\"], $1[1], Cast(x As Double "
            "Precision[]), y::varchar(3)[], z::Timestamp With Time Zone[], w At Time Zone \"tz\"" },
        // After an expression that takes a subscript (a column, a parameter, a parenthesis or a
        // subquery), a bare name or what no subscript holds: an alias to SQL Server, a
        // subscript or an error to the server.
        { "Select x [I] From t", "Select x \"i\" From t", "[I]" },
        { "Select Count(*) [数量], a [n] From [T]", "Select Count(*) \"数量\", a \"n\" From \"t\"",
            "[n]" },
        { "Select x [1号机] From t", "Select x \"1号机\" From t", "[1号机]" },
        { "Select x [班次 数], $1 [p] From t", "Select x \"班次 数\", $1 \"p\" From t",
            "[班次 数]" },
        { "Select x [最大负荷(MW)] From t", "Select x \"最大负荷(mw)\" From t", "[最大负荷(MW)]" },
        { "Select x [负荷-MW], y[(负荷-1)] From t", "Select x \"负荷-mw\", y[(负荷-1)] From t",
            "[负荷-MW]" },
        { "Select (x) [y], (Select 1) [z]", "Select (x) \"y\", (Select 1) \"z\"", "[y]" },
        { "Select Array[[a], [b]]", "Select Array[\"a\", \"b\"]", "[a]" },
        // Where the grammar takes no subscript a bracket is a name, whatever it holds: after a
        // call, CAST, a list, a literal, CASE … END, a type (unless it holds a whole number), a
        // table of FROM, RECURSIVE.
        { "Select Avg([a]) [1号机平均负荷], Count(*) [班次 数], Max([b]) [最大负荷(MW)], "
          "Cast(c As int) [c], Extract(Day From [t]) [d], x In (1) [e] From [T]",
            "Select Avg(\"a\") \"1号机平均负荷\", Count(*) \"班次 数\", Max(\"b\") "
            "\"最大负荷(mw)\", Cast(c As int) \"c\", Extract(Day From \"t\") \"d\", x In (1) "
            "\"e\" From \"t\"" },
        { "Select Sum(x)::int [合计], y::timestamp [时间], z::int[2], w::numeric(10,2) [n], "
          "v::int[] [m], Count(*) Over () [k]",
            "Select Sum(x)::int \"合计\", y::timestamp \"时间\", z::int[2], w::numeric(10,2) "
            "\"n\", v::int[] \"m\", Count(*) Over () \"k\"" },
        { "Select 1 From [S].[T] [A], [U] [B] Join [V] [C] On [A].[x] = [C].[y], (Select 1) [D], "
          "generate_series(1, 2) [G]",
            "Select 1 From \"s\".\"t\" \"a\", \"u\" \"b\" Join \"v\" \"c\" On \"a\".\"x\" = "
            "\"c\".\"y\", (Select 1) \"d\", generate_series(1, 2) \"g\"" },
        { "With Recursive [R](n) As (Select 1) Select n From [R]",
            "With Recursive \"r\"(n) As (Select 1) Select n From \"r\"" },
        // A value written as a keyword takes no subscript.
        { "Select null [空], True [真], current_date [今天], Current_User [u]",
            "Select null \"空\", True \"真\", current_date \"今天\", Current_User \"u\"" },
        // Names side by side stay two names.
        { "Select 1 From [T][A], [U]\"B\", \"V\"[C]",
            "Select 1 From \"t\" \"a\", \"u\" \"b\", \"v\" \"c\"" },
    };
    for (const auto &c : cases) {
        QString doubtful;
        EXPECT_EQ(d.nativeSql(QString::fromUtf8(c.in), &doubtful).toStdString(), c.out) << c.in;
        EXPECT_EQ(doubtful.toStdString(), c.doubtful) << c.in;
        EXPECT_EQ(d.nativeSql(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
    }
}

// The server folds an alias's letters; a heading shows it as written, an alias before another
// name that folds alike, each heading of one name taking the next.
TEST(PostgresDialect, HeadingsShowTheNamesAsWritten)
{
    const struct {
        const char *sql, *server, *shown;
    } cases[] = {
        { "Select Max(x) [最大负荷(MW)], Min(y) As [Last Start], 1 As \"Days\", 2 As n, "
          "Count(*) From [T] Order By [last start]",
            "最大负荷(mw),last start,days,n,count", "最大负荷(MW),Last Start,Days,n,count" },
        { "Select [T].[Team] As [TEAM], [Team] From [T]", "team,team", "TEAM,Team" },
        { "Select [A] From (Select 1 As [a]) s", "a", "a" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PostgresShownColumnNames(
                      QString::fromUtf8(c.sql), QString::fromUtf8(c.server).split(u','))
                      .join(u',')
                      .toStdString(),
            c.shown)
            << c.sql;
    }
}

TEST(PostgresDialect, ServerIsHostPortAndDatabase)
{
    const struct {
        const char *text;
        bool ok;
        const char *host;
        int port;
        const char *database;
    } cases[] = {
        { "db.plant:5433/zendrik", true, "db.plant", 5433, "zendrik" },
        { "10.0.0.5/zendrik", true, "10.0.0.5", 5432, "zendrik" },
        { "/run/postgresql:5432/z", true, "/run/postgresql", 5432, "z" },
        { "/run/postgresql/z", true, "/run/postgresql", 5432, "z" },
        { "db.plant", false, "", 0, "" },
        { "db.plant:5432/", false, "", 0, "" },
        { "db.plant:x/z", false, "", 0, "" },
        { "db.plant:70000/z", false, "", 0, "" },
    };
    for (const auto &c : cases) {
        PostgresDialect::Server s;
        ASSERT_EQ(PostgresDialect::parseDataSource(c.text, s), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(s.host.toStdString(), c.host) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
        EXPECT_EQ(s.database.toStdString(), c.database) << c.text;
    }
}

TEST(PostgresDialect, DatabasesAreSchemasAndTheClockIsTheServers)
{
    QTemporaryDir dir;
    EngineSandbox server;
    if (const QString why = server.setUp(kPostgreSQL, dir.path()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const PostgresDialect d;
    QString error;
    EXPECT_FALSE(d.databaseIsOnline(server.server(), "Zendrik"));
    ASSERT_TRUE(d.createDatabase(server.server(), "Zendrik", {}, &error)) << error.toStdString();
    EXPECT_TRUE(d.databaseIsOnline(server.server(), "zendrik"));
    EXPECT_FALSE(d.createDatabase(server.server(), "ZENDRIK", {}, &error));

    // A connection to a database that does not exist fails, as a missing file does.
    DbConnection missing(ComposeConnectionString(server.server("Other")));
    EXPECT_FALSE(missing.open());
    EXPECT_TRUE(missing.lastError().contains("Other"));

    DbConnection c(ComposeConnectionString(server.server("Zendrik")));
    QVariant now;
    ASSERT_TRUE(QueryScalar(c, d.serverNow(), now)) << c.lastError().toStdString();
    EXPECT_LT(std::abs(SqlDateTimeValue(now).secsTo(QDateTime::currentDateTime())), 60);
    ASSERT_TRUE(
        ExecuteSQL(c, "Create Table [T] ([ID] " + d.identityColumn() + ", [At] TIMESTAMP(0))"));
    const QDateTime at(QDate(2026, 3, 1), QTime(8, 30, 0));
    ASSERT_TRUE(ExecuteSQL(c, "Insert Into [T] ([At]) Values (?)", { d.dateValue(at) }));
    ASSERT_TRUE(
        ExecuteSQL(c, "Insert Into [T] ([At]) Values (" + d.dateLiteral(at.addDays(1)) + ")"));
    QVariant found;
    ASSERT_TRUE(QueryScalar(c, "Select Count(*) From [T] Where [At] Between ? And ?", found,
        { d.dateValue(at), d.dateValue(at.addDays(1)) }));
    EXPECT_EQ(found.toInt(), 2);
}

// A session kept for the next use of a connection string must come back as a new one would:
// in its database, without the last user's transaction or lock, and only while the server
// still has it.
TEST(PostgresDialect, AKeptSessionComesBackAsANewOneWould)
{
    QTemporaryDir dir;
    EngineSandbox server;
    if (const QString why = server.setUp(kPostgreSQL, dir.path()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const PostgresDialect d;
    QString error;
    for (const char *name : { "Zendrik", "Other" })
        ASSERT_TRUE(d.createDatabase(server.server(), name, {}, &error)) << error.toStdString();
    const QString text = ComposeConnectionString(server.server("Zendrik"));
    auto exec = [](const ConnectionInfo &info, const QString &sql) {
        DbConnection c(ComposeConnectionString(info));
        QString error;
        EXPECT_TRUE(ExecuteSQL(c, sql, {}, &error)) << error.toStdString();
    };
    exec(server.server("Zendrik"), "Create Table [T] ([V] INTEGER)");
    auto scalar = [&](const QString &sql) {
        DbConnection c(text);
        QVariant v;
        EXPECT_TRUE(QueryScalar(c, sql, v)) << c.lastError().toStdString();
        return v.toString();
    };
    const QString backend = scalar("Select pg_backend_pid()");
    EXPECT_EQ(scalar("Select pg_backend_pid()"), backend) << "the session was not kept";

    {
        // Left in another schema, inside a transaction, holding a lock.
        DbConnection c(text);
        ASSERT_TRUE(ExecuteSQL(c, "Set search_path To other"));
        ASSERT_TRUE(c.database().transaction());
        ASSERT_TRUE(ExecuteSQL(c, "Insert Into zendrik.t Values (1)"));
    }
    EXPECT_EQ(scalar("Select current_schema()"), "zendrik");
    EXPECT_EQ(scalar("Select Count(*) From [T]"), "0");
    {
        DbConnection c(text);
        ASSERT_TRUE(ExecuteSQL(c, "Set search_path To other"));
    }
    EXPECT_EQ(scalar("Select current_schema()"), "zendrik");
    {
        DbConnection c(text);
        c.endSessionOnClose();
        QVariant v;
        ASSERT_TRUE(QueryScalar(c, "Select pg_try_advisory_lock(8)", v));
    }
    {
        DbConnection other(ComposeConnectionString(server.server("Other")));
        QVariant v;
        ASSERT_TRUE(QueryScalar(other, "Select pg_try_advisory_lock(8)", v));
        EXPECT_TRUE(v.toBool()) << "a session holding a lock was kept";
    }

    // Ended by the server while kept: the next use logs in again.
    const QString kept = scalar("Select pg_backend_pid()");
    exec(server.serverAdmin(), "Select pg_terminate_backend(" + kept + ")");
    QThread::msleep(100);
    const QString again = scalar("Select pg_backend_pid()");
    EXPECT_FALSE(again.isEmpty());
    EXPECT_NE(again, kept);

    // Its database dropped while kept: the open fails as it does for a new session.
    exec(server.server("Other"), "Drop Schema zendrik Cascade");
    DbConnection gone(text);
    EXPECT_FALSE(gone.open());
    EXPECT_TRUE(gone.lastError().contains("Zendrik")) << gone.lastError().toStdString();
}
