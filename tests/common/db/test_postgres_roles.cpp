/*
 * Tests a PostgreSQL sandbox in two ways. First, the administrative login that workstations keep
 * must fail at making roles, raising its own rights, running server programs and misusing or
 * replacing the restricted_login function. The catalogs are then read as zendrik_test to confirm
 * the refused statements changed nothing. Second, on a server set up without the login maker,
 * granting read access fails with guidance. Only the superuser connection can install the maker,
 * installing it twice succeeds both times, and afterwards the grant creates the restricted login.
 */
#include "common/db/Connection.h"
#include "common/db/PostgresDialect.h"
#include "common/db/SqlRoutines.h"
#include "support/TestEngines.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// Runs one statement over a direct connection as the given role and returns what direct returns
// for the lambda, which reports whether the statement ran.
bool execAs(
    const EngineSandbox &server, const QString &role, const QString &password, const QString &sql)
{
    return server.direct(role, password, [&](QSqlDatabase &db) { return QSqlQuery(db).exec(sql); });
}

// Returns the first column of the first row, or an invalid QVariant when the statement fails or
// yields no row. The lambda always returns true, so a failure shows only as an invalid value.
QVariant valueAs(
    const EngineSandbox &server, const QString &role, const QString &password, const QString &sql)
{
    QVariant value;
    server.direct(role, password, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            value = q.value(0);
        return true;
    });
    return value;
}

} // namespace

// Anyone who reads a workstation's Config.ini has the administrative login's password: with it,
// nothing on the server beyond the program's own schemas.
TEST(PostgresRoles, TheLoginWorkstationsKeepCannotReachTheServer)
{
    QTemporaryDir dir;
    EngineSandbox server;
    if (const QString why = server.setUp(kPostgreSQL, dir.path()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const PostgresDialect d;
    QString error;
    ASSERT_TRUE(d.createDatabase(server.server(), "Zendrik", {}, &error)) << error.toStdString();
    // Creating the schema as zendrik_test gives the restricted_login cases a schema that is not
    // one of the program's own.
    ASSERT_TRUE(execAs(server, "zendrik_test", {}, "CREATE SCHEMA other"));
    DbConnection admin(ComposeConnectionString(server.server("Zendrik")));
    ASSERT_TRUE(ExecuteSQL(admin, "Create Table [T] ([A] Text)"))
        << admin.lastError().toStdString();

    // Each statement must fail when run as zendrikadmin with kTestAdminPassword.
    const char *refused[] = {
        "CREATE ROLE zendrik_probe LOGIN PASSWORD 'x'",
        "ALTER ROLE zendrikadmin CREATEROLE",
        "GRANT pg_execute_server_program TO zendrikadmin",
        "GRANT pg_read_server_files TO zendrikadmin",
        "COPY zendrik.t FROM PROGRAM 'id'",
        "COPY zendrik.t TO PROGRAM 'cat'",
        // The function makes restricted logins for the login's own schemas only.
        "SELECT zendrik_server.restricted_login('other', '', 'x', 5)",
        "SELECT zendrik_server.restricted_login('zendrik', 'pg_catalog', 'x', 5)",
        "SELECT zendrik_server.restricted_login('zendrik', 'public', 'x', 5)",
        "SELECT zendrik_server.restricted_login('zendrik', '', '', 5)",
        // Nor can it be made to run something else.
        "CREATE OR REPLACE FUNCTION zendrik_server.restricted_login(text, text, text, integer) "
        "RETURNS void LANGUAGE sql AS 'select 1'",
        "ALTER FUNCTION zendrik_server.restricted_login(text, text, text, integer) "
        "SECURITY INVOKER",
        "CREATE FUNCTION zendrik_server.probe() RETURNS int LANGUAGE sql AS 'select 1'",
    };
    for (const char *sql : refused)
        EXPECT_FALSE(execAs(server, "zendrikadmin", kTestAdminPassword, sql)) << sql;

    // Neither flag may be set on zendrikadmin, even after the ALTER ROLE above was tried.
    EXPECT_FALSE(valueAs(server, "zendrik_test", {},
        "select rolcreaterole or rolsuper from pg_roles where rolname = 'zendrikadmin'")
                     .toBool());
    EXPECT_FALSE(valueAs(server, "zendrik_test", {},
        "select pg_has_role('zendrikadmin', 'pg_execute_server_program', 'MEMBER')")
                     .toBool());
    // The LIKE pattern would also catch the role the refused CREATE ROLE tried to make.
    EXPECT_EQ(valueAs(server, "zendrik_test", {},
                  "select count(*) from pg_roles where rolname like 'zendrik_probe%'")
                  .toInt(),
        0);
    // The function's own role logs in nowhere and nobody can become it.
    EXPECT_FALSE(valueAs(server, "zendrik_test", {},
        "select rolcanlogin from pg_roles where rolname = 'zendrikroles'")
                     .toBool());
    // Counts memberships granted in zendrikroles, so zero means no role can take on its rights.
    EXPECT_EQ(valueAs(server, "zendrik_test", {},
                  "select count(*) from pg_auth_members m join pg_roles r on r.oid = m.roleid "
                  "where r.rolname = 'zendrikroles'")
                  .toInt(),
        0);
    // The schema of the function is not one of the program's databases.
    QSqlDatabase db = admin.database();
    // databaseNames is called on the admin connection's own QSqlDatabase, and zendrik_server must
    // not appear among the names it returns.
    EXPECT_FALSE(d.databaseNames(db, server.server()).contains("zendrik_server"));
}

// A server whose administrator has not installed the function says what to do; installing it
// twice changes nothing.
TEST(PostgresRoles, RestrictedLoginsWaitForTheServersAdministrator)
{
    QTemporaryDir dir;
    EngineSandbox server;
    // The false argument sets up this server without the login maker, as the next check confirms.
    if (const QString why = server.setUp(kPostgreSQL, dir.path(), false); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const PostgresDialect d;
    QString error;
    ASSERT_TRUE(d.createDatabase(server.server(), "Zendrik", {}, &error)) << error.toStdString();
    EXPECT_FALSE(d.loginMakerInstalled(server.server()));
    EXPECT_FALSE(d.grantReading(server.server(), "Zendrik", {}, kTestUserPassword, &error));
    // The expected error text is matched as written.
    EXPECT_TRUE(error.contains("配置权限")) << error.toStdString();

    // Only a superuser installs it.
    ConnectionInfo admin = server.server();
    // server() is the ordinary administrative login, not serverAdmin(), so installing is refused
    // and the error must say why.
    EXPECT_FALSE(d.installLoginMaker(admin, &error));
    EXPECT_TRUE(error.contains("超级用户")) << error.toStdString();
    // The second pass runs over an installed maker and must still succeed.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(d.installLoginMaker(server.serverAdmin(), &error)) << error.toStdString();
    EXPECT_TRUE(d.loginMakerInstalled(server.server()));
    EXPECT_TRUE(d.grantReading(server.server(), "Zendrik", {}, kTestUserPassword, &error))
        << error.toStdString();
    // The grant is seen through the login it made existing in the database.
    EXPECT_TRUE(d.databaseUserExists(server.server(), "Zendrik", kRestrictedLogin));
}
