/*
 * Tests the data-maintenance routines on a database "M" created fresh on each engine, reached
 * through the same connection-string path the program uses for a group. It adds pure checks of
 * condition parsing, table ownership and table kinds, plus a SQLite-only shrink of a damaged file.
 * SetUp creates the database, opens one DbConnection and keeps its QSqlDatabase; TearDown clears
 * that handle before destroying the connection. Tests write through exec and count through rows,
 * both on that one connection.
 */
#include "common/db/Connection.h"
#include "common/db/SqlRoutines.h"
#include "common/db/SqliteDialect.h"
#include "core/maintenance/DataMaintenance.h"
#include "support/TestEngines.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

using namespace zendrik;

namespace
{

// One database of its own on the engine that is the test's parameter, reached as the program
// reaches a group's database.
struct MaintenanceTest : ::testing::TestWithParam<QString> {
    QTemporaryDir dir;
    zendrik::testing::EngineSandbox sandbox;
    // Null until SetUp succeeds; dialect() dereferences it unchecked.
    const Dialect *dialectOf = nullptr;
    std::unique_ptr<DbConnection> connection;
    QSqlDatabase db;

    void SetUp() override
    {
        if (const QString why = sandbox.setUp(GetParam(), dir.path()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        dialectOf = DialectForEngine(GetParam());
        ASSERT_NE(dialectOf, nullptr);
        QString error;
        ASSERT_TRUE(dialectOf->createDatabase(sandbox.server(), "M", {}, &error))
            << error.toStdString();
        connection = std::make_unique<DbConnection>(
            ComposeConnectionString(sandbox.server(QStringLiteral("M"))));
        ASSERT_TRUE(connection->open()) << connection->lastError().toStdString();
        db = connection->database();
    }
    void TearDown() override
    {
        // The copied handle is cleared before the connection it came from is destroyed.
        db = QSqlDatabase();
        connection.reset();
    }
    const Dialect &dialect() const { return *dialectOf; }
    // The type a time column has in the group tables.
    QString timeType() const
    {
        // TIMESTAMP(0) keeps whole seconds, matching the times the tests insert.
        return GetParam() == zendrik::testing::kSQLite ? QStringLiteral("DATETIME")
                                                       : QStringLiteral("TIMESTAMP(0)");
    }
    // `sql` with names in square brackets.
    void exec(const QString &sql)
    {
        QString error;
        // ASSERT inside a helper returns only from the helper, so the test body carries on after a
        // failed statement.
        ASSERT_TRUE(ExecuteSQL(*connection, sql, {}, &error))
            << sql.toStdString() << ": " << error.toStdString();
    }
    qint64 rows(const QString &table)
    {
        return QueryRecordCount(*connection, QStringLiteral("Select * From [%1]").arg(table));
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, MaintenanceTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

} // namespace

TEST_P(MaintenanceTest, SummaryLeavesOutTimesNotAfter1899)
{
    exec("Create Table [G_Assist] ([tm_tag] " + timeType() + ", [v] real)");
    // An empty table is still ok, with 0 rows.
    TableSummary empty = ReadTableSummary(db, dialect(), "G_Assist", "tm_tag");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.rows, 0);

    exec("Insert Into [G_Assist] Values ('1899-12-30 00:00:00', 1), ('1899-12-31 00:00:00', 2)");
    TableSummary old = ReadTableSummary(db, dialect(), "G_Assist", "tm_tag");
    EXPECT_EQ(old.rows, 2);
    // Rows are counted, but times up to 1899-12-31 give no valid earliest or latest. Once newer
    // rows exist the latest is valid, while the earliest stays invalid because the smallest time
    // is an old one.
    EXPECT_FALSE(old.earliest.isValid());
    EXPECT_FALSE(old.latest.isValid());

    exec("Insert Into [G_Assist] Values ('2024-01-02 08:00:00', 3), ('2024-05-06 00:00:00', 4)");
    TableSummary s = ReadTableSummary(db, dialect(), "G_Assist", "tm_tag");
    EXPECT_EQ(s.rows, 4);
    EXPECT_FALSE(s.earliest.isValid()) << "the smallest time is the old one";
    EXPECT_EQ(s.latest, QDateTime(QDate(2024, 5, 6), QTime(0, 0)));

    EXPECT_FALSE(ReadTableSummary(db, dialect(), "missing", "tm_tag").ok);
}

TEST_P(MaintenanceTest, DeletionKeepsWholeMonthsAndBindsTheCondition)
{
    exec("Create Table [G_Contest] ([开始时间] " + timeType() + ", [结束时间] " + timeType()
        + ", [指标名称] varchar(50), [汇总] real)");
    exec("Insert Into [G_Contest] Values "
         "('2023-01-01 00:00:00', '2023-02-01 00:00:00', '月', 1),"
         "('2022-12-31 23:59:00', '2023-01-31 23:59:00', '月末写', 2),"
         "('2023-01-05 00:00:00', '2023-01-06 00:00:00', '日', 3),"
         "('2023-01-31 08:00:00', '2023-01-31 16:00:00', 'x''; drop table G_Contest; --', 4),"
         "('2023-02-01 08:00:00', '2023-02-01 16:00:00', '日', 5)");

    RowDeletion del;
    del.table = "G_Contest";
    del.timeColumn = "开始时间";
    del.from = QDate(2022, 12, 31);
    del.to = QDate(2023, 1, 31);
    del.keepWholeMonths = true;
    QString error;
    // Five rows start between 2022-12-31 and 2023-02-01. Of the four in the range, keeping whole
    // months leaves 2 to delete.
    EXPECT_EQ(CountRowsToDelete(db, dialect(), del, &error), 2) << error.toStdString();

    del.column = "指标名称";
    del.op = " = ";
    // A doubled quote inside the typed text is refused by ParseConditionValue, so the value is set
    // directly. It is then bound, not spliced: one row goes and the table survives with 4 rows.
    ASSERT_TRUE(ParseConditionValue("'x''; drop table G_Contest; --'", del.value) == false);
    del.value = QStringLiteral("x'; drop table G_Contest; --");
    EXPECT_EQ(DeleteRows(db, dialect(), del, &error), 1) << error.toStdString();
    EXPECT_EQ(rows("G_Contest"), 4);

    del.column.clear();
    // Without a condition one more row goes; without whole months, 2 more go, leaving 1.
    EXPECT_EQ(DeleteRows(db, dialect(), del, &error), 1);
    del.keepWholeMonths = false;
    EXPECT_EQ(DeleteRows(db, dialect(), del, &error), 2);
    EXPECT_EQ(rows("G_Contest"), 1);

    del.column = "汇总";
    del.op = " ; delete ";
    del.value = 1;
    // An operator outside the allowed list gives -1 and the fixed message checked next.
    EXPECT_EQ(CountRowsToDelete(db, dialect(), del, &error), -1) << "only the listed operators";
    EXPECT_EQ(error, QStringLiteral("非法查询条件！\r注意：字符型查询应在头尾加单引号。"));
    del.op = " like ";
    del.table = "missing";
    // A missing table gives -1 with an error text.
    EXPECT_EQ(DeleteRows(db, dialect(), del, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST_P(MaintenanceTest, LikeTakesTheShownWildcardsOnTextAndNumberColumns)
{
    exec("Create Table [G_OverLimit] ([开始时间] " + timeType()
        + ", [指标名称] varchar(50), [时长(h)] real)");
    exec("Insert Into [G_OverLimit] Values ('2023-01-02 00:00:00', '甲1', 12.5),"
         "('2023-01-03 00:00:00', '甲12', 3), ('2023-01-04 00:00:00', 'a_b', 120)");
    const struct {
        // "'甲?'" matches only 甲1, so ? stands for one character. "'%_%'" matches all three rows,
        // and "'12%'" on the real column matches 12.5 and 120.
        const char *column;
        const char *typed;
        qint64 rows;
    } cases[] = {
        { "指标名称", "'甲?'", 1 },
        { "指标名称", "'甲%'", 2 },
        { "指标名称", "'%_%'", 3 },
        { "时长(h)", "'12%'", 2 },
    };
    RowDeletion del;
    del.table = "G_OverLimit";
    del.timeColumn = "开始时间";
    del.from = QDate(2023, 1, 1);
    del.to = QDate(2023, 1, 31);
    del.op = " like ";
    for (const auto &c : cases) {
        del.column = QString::fromUtf8(c.column);
        ASSERT_TRUE(ParseConditionValue(QString::fromUtf8(c.typed), del.value)) << c.typed;
        QString error;
        EXPECT_EQ(CountRowsToDelete(db, dialect(), del, &error), c.rows)
            << c.column << " like " << c.typed << ": " << error.toStdString();
    }
}

TEST_P(MaintenanceTest, TablesOfTheDatabaseAloneAreListedAndShrunk)
{
    exec("Create Table [G_Target] ([开始时间] " + timeType() + ", [备注] varchar(250))");
    exec("Create Table [Scratch] ([a] int)");
    QString error;
    ASSERT_TRUE(dialect().createDatabase(sandbox.server(), "Other", {}, &error))
        << error.toStdString();
    DbConnection other(ComposeConnectionString(sandbox.server(QStringLiteral("Other"))));
    ASSERT_TRUE(ExecuteSQL(other, "Create Table [Elsewhere] ([a] int)", {}, &error))
        << error.toStdString();

    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(dialect().listTables())) << q.lastError().text().toStdString();
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    // finish frees the listing's result set before the inserts and the shrink run on the same
    // connection.
    q.finish();
    // StoredNames gives the names in the form this engine stores them.
    EXPECT_EQ(tables, zendrik::testing::StoredNames(GetParam(), { "G_Target", "Scratch" }));

    for (int i = 0; i < 200; ++i)
        exec(QStringLiteral("Insert Into [G_Target] Values ('2024-01-01 00:00:00', '%1')")
                 .arg(QString(200, u'x')));
    exec("Delete From [G_Target]");
    EXPECT_TRUE(CheckAndShrink(db, dialect(), &error)) << error.toStdString();
    // After the shrink, the same connection can still read a table.
    EXPECT_EQ(rows("Scratch"), 0) << "the database stays usable";
}

TEST(ConditionValueTest, NumbersAndQuotedTextOnly)
{
    const struct {
        const char *typed;
        bool accepted;
        QVariant value;
    } cases[] = {
        { "abc", false, {} },
        { "'abc'", true, QStringLiteral("abc") },
        { " 12 ", true, 12LL },
        { "-1.5", true, -1.5 },
        { "'a'b'", false, {} },
        { "'abc", false, {} },
        { "''", true, QString() },
        { "'%甲_'", true, QStringLiteral("%甲_") },
        { "", false, {} },
    };
    for (const auto &c : cases) {
        QVariant value;
        EXPECT_EQ(ParseConditionValue(QString::fromUtf8(c.typed), value), c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.typed;
        }
    }
}

TEST(TableOwnershipTest, GroupTablesCannotBeDroppedWhateverTheirSuffix)
{
    const QList<GroupDatabases> groups { { "G1", "Main", "Aux" }, { "G2", "Main", "Main" } };
    // Duplicates are dropped: G2's Main is listed once.
    EXPECT_EQ(GroupDatabaseNames(groups), (QStringList { "Main", "Aux" }));
    const QList<GroupDatabases> three { { "G1", "M1", "A1" }, { "G2", "M2", "m1" },
        { "G3", "zendrik", "A2" } };
    EXPECT_EQ(
        ShrinkDatabaseNames("Zendrik", three), (QStringList { "Zendrik", "M1", "M2", "A1", "A2" }))
        << "the configuration first, then every main, then every assist database";
    const struct {
        const char *database;
        const char *table;
        bool inUse;
    } cases[] = {
        { "Main", "G1_Target", true },
        { "Main", "G1_whatever", true },
        { "main", "g1_Old", true },
        { "Aux", "G1_Assist", true },
        { "Main", "G1_Assist", false },
        { "Aux", "G1_Target", false },
        { "Main", "G2_Assist", true },
        { "Main", "G3_Target", false },
        { "Main", "Scratch", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TableInUse(groups, c.database, c.table), c.inUse) << c.database << " " << c.table;
}

TEST(TableKindsTest, NamesAndColumns)
{
    // The kind comes from the part after "_", case aside; a name without "_" gives -1.
    EXPECT_EQ(TableKindOfName("G1_contest"), 8);
    EXPECT_EQ(TableKindOfName("G1_Assist"), 0);
    EXPECT_EQ(TableKindOfName("G1"), -1);
    EXPECT_EQ(TableTimeColumn(0), "tm_tag");
    EXPECT_EQ(TableTimeColumn(9), QStringLiteral("开始时间"));
    // The first list minus the second, compared ignoring case, in the first list's order.
    EXPECT_EQ(
        UnusedColumns({ "tm_tag", "A", "b", "C" }, { "TM_TAG", "B" }), (QStringList { "A", "C" }));
}

TEST(ShrinkTest, ADamagedDatabaseIsReportedAndNotShrunk)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("g.sqlite");
    SqliteDialect dialect;
    {
        // Each QSqlDatabase lives in its own block, so no handle is left when removeDatabase runs.
        // Otherwise Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "shrink");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.exec("create table t (v text)");
        q.exec("create index t_v on t (v)");
        db.transaction();
        for (int i = 0; i < 3000; ++i)
            q.exec(QStringLiteral("insert into t values ('%1')")
                       .arg(QString(200, QChar(u'a' + i % 26))));
        db.commit();
        q.exec("delete from t where rowid % 2 = 0");
        const qint64 before = QFileInfo(file).size();
        QString error;
        EXPECT_TRUE(CheckAndShrink(db, dialect, &error)) << error.toStdString();
        EXPECT_LT(QFileInfo(file).size(), before);
        db.close();
    }
    QSqlDatabase::removeDatabase("shrink");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        // Written while the database is closed and removed, so the change is not undone by an open
        // connection.
        f.write(QByteArray(8192, '\x5a'));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "shrink");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QString error;
        EXPECT_FALSE(CheckAndShrink(db, dialect, &error));
        EXPECT_FALSE(error.isEmpty());
        db.close();
    }
    QSqlDatabase::removeDatabase("shrink");
}
