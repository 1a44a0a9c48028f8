/*
 * Runs StoredRowsModel over every engine that AllEngines() yields, skipping an engine whose
 * sandbox setUp returns a reason. StoredRowsTest builds a table with a mixed-case name, a boolean,
 * a date-time and a non-ASCII column. It then checks the headers, field kinds, a filter with a
 * bound value, the display of a date-time, and an inserted row. TwoWorkstationsTest opens two
 * connections and two models on one table and reloads both from the same rows before each case. It
 * checks that a save made on stale rows is refused where the other side changed or deleted the
 * row, while other changes still go in.
 */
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
        // An empty reason means the engine is ready; otherwise the whole test is skipped with that
        // reason.
        if (const QString why = sandbox.setUp(GetParam(), dir.path()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        dialect = DialectForEngine(GetParam());
        QString error;
        ASSERT_TRUE(dialect->createDatabase(sandbox.server(), "Rows", {}, &error))
            << error.toStdString();
        connection
            = std::make_unique<DbConnection>(ComposeConnectionString(sandbox.server("Rows")));
        // SQLite takes DATETIME; the other engines take TIMESTAMP(0), which holds whole seconds.
        const QString time = GetParam() == kSQLite ? "DATETIME" : "TIMESTAMP(0)";
        ASSERT_TRUE(ExecuteSQL(*connection,
            "Create Table [Mixed_Rows] ([Name] VARCHAR(20) Primary Key, [Flag] "
                + dialect->booleanType() + " Null, [At] " + time + " Null, [备注] VARCHAR(20))",
            {}, &error))
            << error.toStdString();
        // 'it''s' doubles the quote, and the literal '?' in 备注 is used later to show that a marker
        // inside quotes is not a parameter.
        ASSERT_TRUE(ExecuteSQL(*connection,
            "Insert Into [Mixed_Rows] ([Name],[Flag],[At],[备注]) Values ('it''s',0,"
                + dialect->dateLiteral(QDateTime(QDate(2026, 3, 1), QTime(8, 30)))
                + ",'?'),('B',1,Null,'x')",
            {}, &error))
            << error.toStdString();
        // No parent; OnManualSubmit keeps edits in the model until submitAll writes them.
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
    // Kinds come in column order, the boolean and date-time columns being recognised on each
    // engine.
    EXPECT_EQ(QueryFieldKinds(model->query()),
        QList<FieldKind>(
            { FieldKind::Text, FieldKind::Boolean, FieldKind::DateTime, FieldKind::Text }));

    // A marker inside a literal stays; the value goes in quoted.
    model->setFilter("[Name] = ? Or [备注] = '?'", { "it's" });
    ASSERT_TRUE(model->select()) << model->lastError().text().toStdString();
    ASSERT_EQ(model->rowCount(), 1);
    // The filter matches only it's, whose 备注 is also '?'; B has 'x'. Its At value shows as text
    // with seconds.
    EXPECT_EQ(model->index(0, 2).data().toString(), "2026-03-01 08:30:00");

    // Inserting at rowCount appends after the last row.
    const int row = model->rowCount();
    model->insertRow(row);
    model->setData(model->index(row, model->fieldIndex("Name")), "C");
    model->setData(model->index(row, model->fieldIndex("Flag")), true);
    model->setData(
        model->index(row, model->fieldIndex("At")), QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    ASSERT_TRUE(model->submitAll()) << model->lastError().text().toStdString();
    QVariant stored;
    // Counting through a separate query shows that true was stored as 1 and that the date-time
    // equals the dialect's literal.
    ASSERT_TRUE(QueryScalar(*connection,
        "Select Count(*) From [Mixed_Rows] Where [Flag] = 1 And [At] = "
            + dialect->dateLiteral(QDateTime(QDate(2026, 3, 2), QTime(9, 0))),
        stored));
    EXPECT_EQ(stored.toInt(), 1);
}

TEST_P(StoredRowsTest, AMissingTableIsNamedInWordsAUserCanActOn)
{
    // An empty column list on a table that does not exist; select must fail with a message naming
    // the table.
    model->setTable("Gone_Rows", {});
    EXPECT_FALSE(model->select());
    EXPECT_TRUE(model->lastError().text().startsWith("找不到数据表“Gone_Rows”。"))
        << model->lastError().text().toStdString();
}

namespace
{

// Two workstations over one table: each reads the rows, then the first saves its change and the
// second saves one made on what it had read.
class TwoWorkstationsTest : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override
    {
        if (const QString why = sandbox.setUp(GetParam(), dir.path()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const Dialect *dialect = DialectForEngine(GetParam());
        QString error;
        ASSERT_TRUE(dialect->createDatabase(sandbox.server(), "Rows", {}, &error))
            << error.toStdString();
        // Both connections are built on this same string.
        const QString string = ComposeConnectionString(sandbox.server("Rows"));
        const QString time = GetParam() == kSQLite ? "DATETIME" : "TIMESTAMP(0)";
        const QString real = GetParam() == kSQLite ? "FLOAT" : "DOUBLE PRECISION";
        // connections[0] is only used through ExecuteSQL and the helpers; connections[1] is opened
        // explicitly here.
        connections[0] = std::make_unique<DbConnection>(string);
        ASSERT_TRUE(ExecuteSQL(*connections[0],
            "Create Table [Shift_Rows] ([序号] INTEGER Primary Key, [班组] VARCHAR(10) Null, "
            "[班次] VARCHAR(10) Null, [系数] "
                + real + " Null, [At] " + time + " Null)",
            {}, &error))
            << error.toStdString();
        connections[1] = std::make_unique<DbConnection>(string);
        ASSERT_TRUE(connections[1]->open()) << connections[1]->lastError().toStdString();
        for (int w = 0; w < 2; ++w) {
            models[w] = std::make_unique<StoredRowsModel>(nullptr, connections[w]->database());
            models[w]->setEditStrategy(QSqlTableModel::OnManualSubmit);
            models[w]->setTable("Shift_Rows", { "序号", "班组", "班次", "系数", "At" });
            // Sorting by 序号 ascending makes model row 0 序号 1 and row 1 序号 2, which Edit.row relies
            // on.
            models[w]->setSort(0, Qt::AscendingOrder);
        }
    }

    // Both workstations read the same two rows.
    void reset()
    {
        QString error;
        // Emptying and refilling gives every case the same start: 序号 1 with 甲, 早班, a third and a
        // date-time, 序号 2 with 乙 and nulls.
        ASSERT_TRUE(ExecuteSQL(*connections[0], "Delete From [Shift_Rows]", {}, &error))
            << error.toStdString();
        // A third and a date-time: what was read must match what is stored, to the last bit.
        ASSERT_TRUE(ExecuteSQL(*connections[0],
            "Insert Into [Shift_Rows] Values (1,'甲','早班',?,?),(2,'乙',Null,Null,Null)",
            { 1.0 / 3, QDateTime(QDate(2026, 3, 1), QTime(8, 0)) }, &error))
            << error.toStdString();
        // Both models read after the refill, so each holds the same rows before any edit.
        for (auto &model : models)
            ASSERT_TRUE(model->select()) << model->lastError().text().toStdString();
    }

    // Stored values of row `order` (序号), empty when it is gone.
    QStringList stored(int order)
    {
        // Reads through connections[0], bypassing both models, so it sees what is stored.
        QSqlQuery q = NewQuery(*connections[0]);
        EXPECT_TRUE(
            PrepareQuery(q, "Select [班组],[班次] From [Shift_Rows] Where [序号] = ?", { order }));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        // No row gives an empty list, which the cases use to mean deleted.
        if (!q.next())
            return {};
        // A null 班次 comes back as the text NULL, so it differs from an empty string.
        return { q.value(0).toString(), q.value(1).isNull() ? "NULL" : q.value(1).toString() };
    }

    QTemporaryDir dir;
    EngineSandbox sandbox;
    std::unique_ptr<DbConnection> connections[2];
    std::unique_ptr<StoredRowsModel> models[2];
};

INSTANTIATE_TEST_SUITE_P(Engines, TwoWorkstationsTest, AllEngines(), EngineName());

// One edit by one workstation: either a value put into a column of a model row, or a deleted row.
struct Edit {
    int row; // model row; the rows are 序号 1 and 2
    const char *column; // nullptr: delete the row
    const char *value;
};

} // namespace

TEST_P(TwoWorkstationsTest, AStaleSaveNeverOverwritesAnotherWorkstationsChange)
{
    // One scenario: the first workstation's edit is saved before the second's edit is applied to
    // rows it read earlier.
    struct Case {
        const char *name;
        Edit first;
        Edit second;
        const char *message; // part of what the second workstation is told; nullptr: nothing
        QStringList row1; // 序号 1 as stored at the end (班组, 班次); empty: deleted
        QStringList row2;
    };
    const QStringList untouched2 = { "乙", "NULL" };
    // In the two cases with a null message, the second save must succeed: changes to different
    // columns merge, and a row the other side only changed elsewhere may be deleted.
    const Case cases[] = {
        { "update/update same column", { 0, "班次", "中班" }, { 0, "班次", "晚班" },
            "序号为“1”的一行已被其他工作站修改，本工作站对它的修改未保存。该行现为：序号 "
            "“1”，班组 “甲”，班次 “中班”",
            { "甲", "中班" }, untouched2 },
        { "update/update a column read as null", { 1, "班次", "中班" }, { 1, "班次", "晚班" },
            "序号为“2”的一行已被其他工作站修改", { "甲", "早班" }, { "乙", "中班" } },
        { "update/delete", { 0, "班次", "中班" }, { 0, nullptr, nullptr },
            "序号为“1”的一行已被其他工作站修改，未删除。", { "甲", "中班" }, untouched2 },
        { "delete/update", { 0, nullptr, nullptr }, { 0, "班次", "晚班" },
            "序号为“1”的一行已被其他工作站删除，本工作站对它的修改未保存。", {}, untouched2 },
        { "different columns merge", { 0, "班次", "中班" }, { 0, "班组", "丙" }, nullptr,
            { "丙", "中班" }, untouched2 },
        { "delete of an unchanged row", { 1, "班组", "丁" }, { 0, nullptr, nullptr }, nullptr, {},
            { "丁", "NULL" } },
    };
    // With no column the row is removed; otherwise the UTF-8 value is set. Either way the model's
    // answer is returned.
    auto apply = [](StoredRowsModel &model, const Edit &edit) {
        if (!edit.column)
            return model.removeRow(edit.row);
        return model.setData(
            model.index(edit.row, model.fieldIndex(edit.column)), QString::fromUtf8(edit.value));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The first workstation saves before the second edits, so the second's change rests on
        // stale rows.
        ASSERT_TRUE(apply(*models[0], c.first));
        ASSERT_TRUE(models[0]->submitAll()) << models[0]->lastError().text().toStdString();
        ASSERT_TRUE(apply(*models[1], c.second));
        // The second workstation also changes the other row, which nobody else touched.
        const int other = c.second.row == 0 ? 1 : 0;
        ASSERT_TRUE(
            models[1]->setData(models[1]->index(other, models[1]->fieldIndex("系数")), 2.5));
        const bool saved = models[1]->submitAll();
        // With a message the save fails and its error contains that text; without one the save
        // succeeds.
        if (c.message) {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(models[1]->lastError().text().contains(QString::fromUtf8(c.message)))
                << models[1]->lastError().text().toStdString();
        } else {
            EXPECT_TRUE(saved) << models[1]->lastError().text().toStdString();
        }
        // Stored rows must match the expectation whatever the save reported.
        EXPECT_EQ(stored(1), c.row1);
        EXPECT_EQ(stored(2), c.row2);
        // The second workstation shows what is stored now, its unsaved change gone.
        EXPECT_FALSE(models[1]->isDirty());
        QStringList shown;
        // Finds 序号 1 among the rows the second model shows; the list stays empty if that row was
        // deleted.
        for (int r = 0; r < models[1]->rowCount(); ++r) {
            if (models[1]->index(r, 0).data().toInt() == 1)
                shown = { models[1]->index(r, 1).data().toString(),
                    models[1]->index(r, 2).data().toString() };
        }
        EXPECT_EQ(shown, c.row1);
        // The 2.5 on the other row is expected to be stored even when the save reports a conflict,
        // so a refused row does not hold back the rest.
        QVariant other2;
        ASSERT_TRUE(QueryScalar(*connections[0],
            "Select [系数] From [Shift_Rows] Where [序号] = " + QString::number(other + 1),
            other2));
        // The check is skipped only where the first workstation deleted the row that was given
        // 2.5.
        if (!(c.first.column == nullptr && c.first.row == other)) {
            EXPECT_EQ(other2.toDouble(), 2.5);
        }
    }
}
