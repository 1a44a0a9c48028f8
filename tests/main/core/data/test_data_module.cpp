/*
 * Parameterised tests of the data module, run once per database engine. They cover the connection
 * strings it builds for the configuration database and for groups, its behaviour without
 * configuration, scripts run apart from the shared connection, and the source of server time. Each
 * test works on the DataTest fixture's sandbox server, session and notes.
 */
#include "DataFixture.h"

#include "core/Lookups.h"

#include <QSqlRecord>

using namespace zendrik;

namespace
{

// A failed parse records a non-fatal failure that shows the text, and the partly filled info is
// still returned.
ConnectionInfo parsed(const QString &text)
{
    ConnectionInfo info;
    EXPECT_TRUE(ParseConnectionString(text, info)) << text.toStdString();
    return info;
}

} // namespace

class DataModule : public zendrik::testing::OnEachEngine<DataTest>
{
};

// One instance of the suite per engine from AllEngines, each named by EngineName.
INSTANTIATE_TEST_SUITE_P(
    Engines, DataModule, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(DataModule, ConfigurationConnectionUsesTheAdministrativeLoginFromConfigIni)
{
    const ConnectionInfo info = parsed(data->ADOConnection_Config().connectionString());
    EXPECT_EQ(info.engine, engine());
    EXPECT_EQ(info.dataSource, sandbox.serverName());
    EXPECT_EQ(info.userId, "ZendrikAdmin");
    EXPECT_EQ(info.password, zendrik::testing::kTestAdminPassword);
    EXPECT_EQ(info.database, "Zendrik");
    // The module under test is also the one the singleton accessor returns.
    EXPECT_EQ(TDataModule_Data::instance(), data.get());
    EXPECT_EQ(data->serverName(), sandbox.serverName());

    QSqlQuery q = data->NewQuery();
    ASSERT_TRUE(ExecQuery(q, "select * from [SetZendrikBase]"));
    // Nine columns: the eight parameters plus the trailing column that addGroup fills with an
    // empty literal.
    EXPECT_EQ(q.record().count(), 9);
    auto other = data->NewConnection();
    EXPECT_TRUE(other->open());
}

TEST_P(DataModule, MissingConfigurationGivesAnEmptyString)
{
    // Blanking SetDataBase and resetting the connection gives an empty connection string, and
    // queries then report failure.
    login("SetDataBase", "");
    data->ResetConfigConnection();
    EXPECT_TRUE(data->ADOConnection_Config().connectionString().isEmpty());
    QVariant v;
    EXPECT_FALSE(data->QueryScalar("select 1", v));
}

TEST_P(DataModule, GroupConnectionsTakeTheGroupRowAndTheLevelsLogin)
{
    addGroup("G1", "一号机", true, true);
    createDatabase("G1Main", "create table [G1_ShiftList](x integer)");
    createDatabase("G1Assist", "create table [G1_Assist](y integer)");
    // Reading is granted on both group databases so that the restricted login used below can open
    // and read them.
    ASSERT_TRUE(GrantDatabaseReading(connectionTo({}), "G1Main", "G1Assist"));

    session.setGroup("G1", "一号机");
    session.setRights(17);
    // An empty group name takes G1 from the session set above. With these arguments the
    // administrative login is used, on G1Main with G1Assist attached.
    ConnectionInfo info = parsed(data->BuildConnectionString({}, 2, -2));
    EXPECT_EQ(info.userId, "ZendrikAdmin");
    EXPECT_EQ(info.database, "G1Main");
    EXPECT_EQ(info.attach, "G1Assist");

    info = parsed(data->BuildConnectionString("G1", 3, -1));
    EXPECT_EQ(info.userId, "ZendrikUser");
    EXPECT_EQ(info.password, zendrik::testing::kTestUserPassword);
    EXPECT_EQ(info.database, "G1Assist");

    // This connection can read both tables, which are empty so zero rows come back, but it cannot
    // insert.
    DbConnection restricted(data->BuildConnectionString("G1", 2, -1));
    EXPECT_EQ(QueryRecordCount(restricted, "select * from [G1_ShiftList], [G1_Assist]"), 0);
    EXPECT_TRUE(restricted.isOpen());
    EXPECT_FALSE(ExecuteSQL(restricted, "insert into [G1_Assist] values(1)"));

    // An unknown group gives an empty string.
    EXPECT_TRUE(data->BuildConnectionString("Nope", 2, 0).isEmpty());
}

TEST_P(DataModule, ScriptsRunOnAConnectionOfTheirOwn)
{
    createDatabase("G1Main");
    // The USE in the script only switches the script's own connection.
    EXPECT_TRUE(data->ExecuteSQLScript(
        "USE [G1Main]; create table t(a integer, b integer); insert into t values(1, 2)"));
    // The shared connection stays on the configuration database.
    EXPECT_EQ(data->QueryRecordCount("select * from [SetZendrikBase]"), 0);
    EXPECT_TRUE(data->DatabaseIsOnline("G1Main"));
    // Only engines that keep databases in a folder report a file, named "<server>/G1Main.sqlite";
    // the others report an empty name.
    EXPECT_EQ(data->GetDatabaseFileName("G1Main"),
        DialectForEngine(engine())->keepsDatabasesInFolder()
            ? QDir(sandbox.serverName()).filePath("G1Main.sqlite")
            : QString());
    EXPECT_TRUE(data->DropTableColumn("G1Main", "t", "b"));
    EXPECT_FALSE(data->DropTableColumn("G1Main", "t", "nope"));
    EXPECT_EQ(notes->entries.size(), 1u);
}

TEST_P(DataModule, ServerTimeComesFromTheEngineOrTheFixedClock)
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    // Server time has no milliseconds and lies within two seconds of the local clock.
    const QDateTime now = data->ServerNow();
    EXPECT_EQ(now.time().msec(), 0);
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentDateTime().addSecs(2));

    const QDateTime fixed(QDate(2024, 2, 29), QTime(10, 7, 30));
    // The fixed clock replaces the engine. Passing true truncates to the hour, so 10:07:30 becomes
    // 10:00.
    data->SetServerClock([fixed] { return fixed; });
    EXPECT_EQ(GetServerTime(*data, false), fixed);
    EXPECT_EQ(GetServerTime(*data, true), QDateTime(QDate(2024, 2, 29), QTime(10, 0)));
}
