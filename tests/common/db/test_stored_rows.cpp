#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/FieldDisplay.h"
#include "common/db/SqlRoutines.h"
#include "common/db/StoredRowsModel.h"
#include "support/TestEngines.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// A table with a mixed-case name and columns, a boolean and a date-time, on the engine that is
// the test's parameter.
class StoredRowsTest : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override
    {
        if (const QString why = sandbox.setUp(GetParam(), dir.path()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        dialect = DialectForEngine(GetParam());
        QString error;
        ASSERT_TRUE(dialect->createDatabase(sandbox.server(), "Rows", {}, &error))
            << error.toStdString();
        connection
            = std::make_unique<DbConnection>(ComposeConnectionString(sandbox.server("Rows")));
        const QString time = GetParam() == kSQLite ? "DATETIME" : "TIMESTAMP(0)";
        ASSERT_TRUE(ExecuteSQL(*connection,
            "Create Table [Mixed_Rows] ([Name] VARCHAR(20) Primary Key, [Flag] "
                + dialect->booleanType() + " Null, [At] " + time + " Null, [备注] VARCHAR(20))",
            {}, &error))
            << error.toStdString();
        ASSERT_TRUE(ExecuteSQL(*connection,
            "Insert Into [Mixed_Rows] ([Name],[Flag],[At],[备注]) Values ('it''s',0,"
                + dialect->dateLiteral(QDateTime(QDate(2026, 3, 1), QTime(8, 30)))
                + ",'?'),('B',1,Null,'x')",
            {}, &error))
            << error.toStdString();
        model = std::make_unique<StoredRowsModel>(nullptr, connection->database());
        model->setEditStrategy(QSqlTableModel::OnManualSubmit);
        model->setTable("Mixed_Rows", { "Name", "Flag", "At", "备注" });
    }

    QTemporaryDir dir;
    EngineSandbox sandbox;
    const Dialect *dialect = nullptr;
    std::unique_ptr<DbConnection> connection;
    std::unique_ptr<StoredRowsModel> model;
};

INSTANTIATE_TEST_SUITE_P(Engines, StoredRowsTest, AllEngines(), EngineName());

} // namespace

TEST_P(StoredRowsTest, ReadsAndWritesAlikeOnEveryEngine)
{
    ASSERT_TRUE(model->select()) << model->lastError().text().toStdString();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({ "Name", "Flag", "At", "备注" }));
    EXPECT_EQ(QueryFieldKinds(model->query()),
        QList<FieldKind>(
            { FieldKind::Text, FieldKind::Boolean, FieldKind::DateTime, FieldKind::Text }));

    // A marker inside a literal stays; the value goes in quoted.
    model->setFilter("[Name] = ? Or [备注] = '?'", { "it's" });
    ASSERT_TRUE(model->select()) << model->lastError().text().toStdString();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 2).data().toString(), "2026-03-01 08:30:00");

    const int row = model->rowCount();
    model->insertRow(row);
    model->setData(model->index(row, model->fieldIndex("Name")), "C");
    model->setData(model->index(row, model->fieldIndex("Flag")), true);
    model->setData(
        model->index(row, model->fieldIndex("At")), QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    ASSERT_TRUE(model->submitAll()) << model->lastError().text().toStdString();
    QVariant stored;
    ASSERT_TRUE(QueryScalar(*connection,
        "Select Count(*) From [Mixed_Rows] Where [Flag] = 1 And [At] = "
            + dialect->dateLiteral(QDateTime(QDate(2026, 3, 2), QTime(9, 0))),
        stored));
    EXPECT_EQ(stored.toInt(), 1);
}

TEST_P(StoredRowsTest, AMissingTableIsNamedInWordsAUserCanActOn)
{
    model->setTable("Gone_Rows", {});
    EXPECT_FALSE(model->select());
    EXPECT_TRUE(model->lastError().text().startsWith("找不到数据表“Gone_Rows”。"))
        << model->lastError().text().toStdString();
}
