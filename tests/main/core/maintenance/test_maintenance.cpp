#include "common/db/SqliteDialect.h"
#include "core/DataMaintenance.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

struct MaintenanceTest : ::testing::Test {
    SqliteDialect dialect;
    QString name = QUuid::createUuid().toString();
    QSqlDatabase db;

    void SetUp() override
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
    }
    void TearDown() override
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    void exec(const QString &sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    qint64 rows(const QString &table)
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("select count(*) from \"%1\"").arg(table));
        q.next();
        return q.value(0).toLongLong();
    }
};

} // namespace

TEST_F(MaintenanceTest, SummaryLeavesOutTimesNotAfter1899)
{
    exec("create table G_Assist (tm_tag text, v real)");
    TableSummary empty = ReadTableSummary(db, dialect, "G_Assist", "tm_tag");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.rows, 0);

    exec("insert into G_Assist values ('1899-12-30 00:00:00', 1), ('1899-12-31 00:00:00', 2)");
    TableSummary old = ReadTableSummary(db, dialect, "G_Assist", "tm_tag");
    EXPECT_EQ(old.rows, 2);
    EXPECT_FALSE(old.earliest.isValid());
    EXPECT_FALSE(old.latest.isValid());

    exec("insert into G_Assist values ('2024-01-02 08:00:00', 3), ('2024-05-06 00:00:00', 4)");
    TableSummary s = ReadTableSummary(db, dialect, "G_Assist", "tm_tag");
    EXPECT_EQ(s.rows, 4);
    EXPECT_FALSE(s.earliest.isValid()) << "the smallest time is the old one";
    EXPECT_EQ(s.latest, QDateTime(QDate(2024, 5, 6), QTime(0, 0)));

    EXPECT_FALSE(ReadTableSummary(db, dialect, "missing", "tm_tag").ok);
}

TEST_F(MaintenanceTest, DeletionKeepsWholeMonthsAndBindsTheCondition)
{
    exec("create table G_Contest (\"开始时间\" text, \"结束时间\" text, \"指标名称\" text, "
         "\"汇总\" real)");
    exec("insert into G_Contest values "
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
    EXPECT_EQ(CountRowsToDelete(db, dialect, del, &error), 2) << error.toStdString();

    del.column = "指标名称";
    del.op = " = ";
    ASSERT_TRUE(ParseConditionValue("'x''; drop table G_Contest; --'", del.value) == false);
    del.value = QStringLiteral("x'; drop table G_Contest; --");
    EXPECT_EQ(DeleteRows(db, dialect, del, &error), 1) << error.toStdString();
    EXPECT_EQ(rows("G_Contest"), 4);

    del.column.clear();
    EXPECT_EQ(DeleteRows(db, dialect, del, &error), 1);
    del.keepWholeMonths = false;
    EXPECT_EQ(DeleteRows(db, dialect, del, &error), 2);
    EXPECT_EQ(rows("G_Contest"), 1);

    del.column = "汇总";
    del.op = " ; delete ";
    del.value = 1;
    EXPECT_EQ(CountRowsToDelete(db, dialect, del, &error), -1) << "only the listed operators";
    EXPECT_EQ(error, QStringLiteral("非法查询条件！\r注意：字符型查询应在头尾加单引号。"));
    del.op = " like ";
    del.table = "missing";
    EXPECT_EQ(DeleteRows(db, dialect, del, &error), -1);
    EXPECT_FALSE(error.isEmpty());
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
    EXPECT_EQ(GroupDatabaseNames(groups), (QStringList { "Main", "Aux" }));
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
    EXPECT_EQ(TableKindOfName("G1_contest"), 8);
    EXPECT_EQ(TableKindOfName("G1_Assist"), 0);
    EXPECT_EQ(TableKindOfName("G1"), -1);
    EXPECT_EQ(TableTimeColumn(0), "tm_tag");
    EXPECT_EQ(TableTimeColumn(9), QStringLiteral("开始时间"));
    EXPECT_EQ(
        UnusedColumns({ "tm_tag", "A", "b", "C" }, { "TM_TAG", "B" }), (QStringList { "A", "C" }));
}

TEST(ShrinkTest, ADamagedDatabaseIsReportedAndNotShrunk)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("g.sqlite");
    SqliteDialect dialect;
    {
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
