/*
 * Runs on each engine that AllEngines lists: it creates a database in a sandbox, fills a table
 * with 1, 2 and 3, and walks it in order. Inside that walk it runs a counting query on the same
 * DbConnection, then checks both the counts and that the walk saw all three rows.
 */
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "support/TestEngines.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

class NestedReads : public ::testing::TestWithParam<QString>
{
};

// One instance per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, NestedReads, AllEngines(), EngineName());

} // namespace

// Readers look rows up on the same connection while they walk a result; the walk must still
// see every row.
TEST_P(NestedReads, AStatementRunInsideAWalkLeavesTheWalkWhole)
{
    QTemporaryDir dir;
    EngineSandbox sandbox;
    // setUp returns an empty string on success; any other text is the reason the engine is
    // unavailable, and the test is skipped.
    if (const QString why = sandbox.setUp(GetParam(), dir.path()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QString error;
    ASSERT_TRUE(DialectForEngine(GetParam())->createDatabase(sandbox.server(), "Walk", {}, &error))
        << error.toStdString();
    DbConnection c(ComposeConnectionString(sandbox.server("Walk")));
    ASSERT_TRUE(ExecuteSQL(c, "Create Table [T] ([N] Int)", {}, &error)) << error.toStdString();
    ASSERT_TRUE(ExecuteSQL(c, "Insert Into [T] Values (1), (2), (3)", {}, &error))
        << error.toStdString();

    QSqlQuery outer = NewQuery(c);
    ASSERT_TRUE(PrepareQuery(outer, "Select [N] From [T] Order By [N]", {}) && outer.exec());
    QList<int> seen;
    while (outer.next()) {
        seen << outer.value(0).toInt();
        QVariant larger;
        ASSERT_TRUE(QueryScalar(
            c, "Select Count(*) From [T] Where [N] > ?", larger, { outer.value(0).toInt() }));
        // For rows 1, 2 and 3 the counts of larger values are 2, 1 and 0, which is 3 minus the
        // row.
        EXPECT_EQ(larger.toInt(), 3 - seen.last());
    }
    EXPECT_EQ(seen, QList<int>({ 1, 2, 3 }));
}
