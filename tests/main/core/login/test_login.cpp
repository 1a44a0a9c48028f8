/*
 * Tests the account and rights logic of the program. Some tests are pure checks of the rights
 * arithmetic, name matching and connection-string login. The rest run once per engine from
 * AllEngines, each with its own LoginWorkstation, Session and data module. Those tests add rows
 * through the fixture and call the login, password-change and remembered-login functions. They
 * then read back the stored passwords, the RememberedLogin rows and the user config to see what
 * each call left behind. Engine tests are skipped when the workstation reports a skip reason.
 */
#include "LoginFixture.h"

#include "common/db/ConnectionString.h"
#include "common/ini/IniFile.h"
#include "common/scrambler/PasswordHash.h"
#include "core/Unit_Data.h"
#include "core/accounts/Login.h"
#include "core/accounts/Rights.h"
#include "core/accounts/Session.h"

using namespace zendrik;

namespace
{

class LoginTest : public ::testing::TestWithParam<QString>
{
protected:
    // Runs in the constructor body, after all members are built, so the workstation has already
    // registered the server login that the data module reconnects with.
    LoginTest() { data.ResetConfigConnection(); }
    void SetUp() override
    {
        // GTEST_SKIP in SetUp keeps the test body from running on an engine the sandbox cannot
        // use.
        if (!ws.skipReason.isEmpty())
            GTEST_SKIP() << ws.skipReason.toStdString();
    }

    // Declaration order matters: ws is built first, so its folders and login exist before data is
    // made. data takes session by reference, so session must be declared before data.
    zendrik::testing::LoginWorkstation ws { GetParam() };
    Session session;
    TDataModule_Data data { session };
};

// One instance of every LoginTest per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(
    Engines, LoginTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

} // namespace

// The group bits, as the cases show: 1 when the public field is "1" or "True", 2 when the user is
// among the braced permitted names, and 4 when the user is the creator. For example, 40 with
// public "1", creator {Admin} and permitted {ADMIN} for "admin" gives 40+1+2+4 = 47. 27 becomes
// 20, an empty public field counts as 0, and an empty user matches no empty braces.
TEST(Rights, GroupBitsAreAddedToTheLevelRoundedDownToTens)
{
    struct Case {
        int rights;
        GroupRightsRow group;
        const char *user;
        int expected;
    } cases[] = {
        { 20, { "1", "{mgr}", "" }, "mgr", 25 },
        { 10, { "1", "{boss}", "{x}" }, "op", 11 },
        { 10, { "0", "", "{a}{op}{b}" }, "op", 12 },
        { 10, { "", "{op}", "" }, "op", 14 },
        { 10, { "True", "{op} ", "" }, "op", 11 }, // the creator must match whole
        { 10, { "0", "{opx}", "{opx}" }, "op", 10 },
        { 40, { "1", "{Admin}", "{ADMIN}" }, "admin", 47 },
        { 27, { "0", "", "" }, "op", 20 }, // the previous group's bits go
        { 83, { "1", "", "" }, "sa", 81 },
        { 0, { "1", "{}", "{}" }, "", 1 }, // nobody logged in
        { 10, { "1", "{张三}", "{张三}" }, "张三", 17 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(GroupRightsValue(c.rights, c.group, c.user), c.expected)
            << c.rights << " " << c.user << " " << c.group.creator.toStdString();
}

// A creator ("{name}"), permitted users ("{a}{b}") and a ledger row's recorders ("a|b") name
// an account by one rule: whole names, letter case aside.
TEST(Rights, EveryNameTestIsOneAccountWhateverItsCaseAndWholeNamesOnly)
{
    enum Form { Creator, Braced, Listed };
    struct Case {
        Form form;
        const char *names;
        const char *user;
        bool holds;
    } cases[] = {
        { Creator, "{op}", "OP", true },
        { Creator, "{oper}", "op", false },
        { Braced, "{a}{OP}", "op", true },
        { Braced, "{oper}{a}", "op", false },
        { Listed, "李|OP", "op", true },
        { Listed, "Op", "oP", true },
        { Listed, "oper|李", "op", false },
        { Listed, "李|op|", "op", true },
        { Listed, "a|b", "a|b", false },
        { Listed, "张三", "张三", true },
        { Listed, "", "", false }, // nobody logged in
        { Listed, "a||b", "", false },
    };
    for (const Case &c : cases) {
        // Listed names are split on "|". A trailing or doubled separator leaves empty entries,
        // which still match no user, including an empty one.
        const bool held = c.form == Creator ? IsCreator(c.names, c.user)
            : c.form == Braced              ? HasBracedName(c.names, c.user)
                                            : HasListedName(c.names, c.user);
        EXPECT_EQ(held, c.holds) << c.form << " " << c.names << " " << c.user;
    }
}

// Name lookup trims spaces, ignores case and also matches WindowsLogin, while the password must
// match exactly. The level is UserClass times ten: 2 gives 20 and 8 gives 80. An empty stored
// password accepts an empty one, and a name shaped like SQL is simply not found.
TEST_P(LoginTest, ProgramAccountByNameOrWindowsLoginWithTheExactPassword)
{
    ws.addUser("Bob", "HOST\\bob", "Secret", 2);
    ws.addUser("张三", QString(), "", 8);
    ws.addUser("Nul", QString(), "n", 1);
    // A NULL UserClass still lets the account in, but with level 0.
    ws.exec("update [ProjectUser] set [UserClass]=null where [Name]='Nul'", {});
    struct Case {
        const char *name;
        const char *password;
        bool accepted;
        const char *userName;
        int level;
    } cases[] = {
        { "Bob", "Secret", true, "Bob", 20 },
        { "  bob ", "Secret", true, "Bob", 20 },
        { "host\\BOB", "Secret", true, "Bob", 20 },
        { "Bob", "secret", false, "", 0 },
        { "Bob", "", false, "", 0 },
        { "Alice", "Secret", false, "", 0 },
        { "   ", "", false, "", 0 },
        { "' or 1=1 --", "", false, "", 0 },
        { "张三", "", true, "张三", 80 },
        { "nul", "n", true, "Nul", 0 },
    };
    for (const Case &c : cases) {
        const LoginResult r = CheckProgramAccount(data, c.name, c.password);
        EXPECT_EQ(r.accepted, c.accepted) << c.name << "/" << c.password;
        EXPECT_EQ(r.userName, c.userName) << c.name;
        EXPECT_EQ(r.userLevel, c.level) << c.name;
    }
}

// Identity lookup compares only against WindowsLogin, ignoring case: "ws01\ANN" finds Ann at level
// 4 × 10 = 40. An account whose Name merely looks like a Windows login is not found, and an empty
// identity is refused.
TEST_P(LoginTest, WindowsIdentityIsFoundOnlyInWindowsLogin)
{
    ws.addUser("Ann", "WS01\\ann", "x", 4);
    ws.addUser("ws01\\bob", QString(), "x", 1);
    EXPECT_EQ(CheckWindowsIdentity(data, "ws01\\ANN").userLevel, 40);
    EXPECT_EQ(CheckWindowsIdentity(data, "ws01\\ANN").userName, "Ann");
    EXPECT_FALSE(CheckWindowsIdentity(data, "ws01\\bob").accepted);
    EXPECT_FALSE(CheckWindowsIdentity(data, "").accepted);
}

TEST_P(LoginTest, ServerLoginOnSQLiteNeedsTheAdministrativeLoginAndItsKeptPassword)
{
    struct Case {
        const char *engine;
        const char *user;
        const char *password;
        bool permitted;
    } cases[] = {
        { "SQLite", "ZendrikAdmin", "admin-pw", true },
        { "sqlite", "zendrikadmin", "admin-pw", true },
        { "SQLite", "ZendrikAdmin", "ADMIN-PW", false }, { "SQLite", "ZendrikAdmin", "", false },
        { "SQLite", "ZendrikUser", "user-pw", false }, { "SQLite", "sa", "admin-pw", false },
        { "SQLite", "", "", false },
        { "PostgreSQL", "sa", "", true }, // that engine checks the login itself
    };
    for (const Case &c : cases) {
        ConnectionInfo info;
        info.engine = c.engine;
        info.userId = c.user;
        info.password = c.password;
        EXPECT_EQ(ServerLoginPermitted(info), c.permitted) << c.engine << " " << c.user;
    }
    // With empty passwords kept for both logins, an empty typed password on the admin login is
    // still refused.
    programconfig::setSQLServerLogin("SQLite", ws.dataFolder, "Cfg", "", "", ws.dataFolder);
    ConnectionInfo blank;
    blank.userId = kAdminLogin;
    EXPECT_FALSE(ServerLoginPermitted(blank));
}

TEST_P(LoginTest, TheAdministrativeLoginGetsInWithItsPasswordOnly)
{
    // Pairs the program's check with a real connection: only the exact password both passes the
    // check and opens the connection.
    for (const auto &[password, in] :
        { std::pair("admin-pw", true), std::pair("Admin-pw", false), std::pair("", false) }) {
        ConnectionInfo info = ws.sandbox.server("Cfg");
        info.password = password;
        DbConnection c(ComposeConnectionString(info));
        // && short-circuits, so c.open() runs only when the check permits the login.
        EXPECT_EQ(ServerLoginPermitted(info) && c.open(), in) << password;
    }
}

TEST_P(LoginTest, TheRestrictedLoginReadsButNeverWrites)
{
    // Exactly one row, so the read through the restricted login must count 1.
    ws.addUser("Bob", "HOST\\bob", "pw", 1);
    ConnectionInfo info = ws.sandbox.server("Cfg");
    info.userId = kRestrictedLogin;
    info.password = zendrik::testing::kTestUserPassword;
    DbConnection c(ComposeConnectionString(info));
    ASSERT_TRUE(c.open()) << c.lastError().toStdString();
    QVariant count;
    EXPECT_TRUE(QueryScalar(c, "select count(*) from [ProjectUser]", count));
    EXPECT_EQ(count.toInt(), 1);
    // Each write or schema change must fail on this connection. The data is then reread through
    // the fixture's own connection, and UserClass must still be 1, showing that the update did not
    // apply.
    for (const char *sql : { "insert into [ProjectUser] ([Name]) values ('Eve')",
             "update [ProjectUser] set [UserClass] = 8", "delete from [ProjectUser]",
             "create table [Extra] ([a] int)", "drop table [OperateLog]" })
        EXPECT_FALSE(ExecuteSQL(c, sql)) << sql;
    EXPECT_EQ(ws.column("select [UserClass] from [ProjectUser]"), QStringList("1"));
}

TEST(ServerLogin, UserOfTheConfirmedConnectionGivesTheLevel)
{
    const LoginResult sa = ServerLoginResult("Engine=SQLite;Data Source=/d;User ID=sa;Password=x;"
                                             "Initial Catalog=Cfg");
    EXPECT_TRUE(sa.accepted);
    EXPECT_EQ(sa.userName, "sa");
    EXPECT_EQ(sa.userLevel, 80);
    const LoginResult integrated
        = ServerLoginResult("Engine=SQLite;Data Source=/d;Initial Catalog=C");
    EXPECT_TRUE(integrated.accepted);
    EXPECT_EQ(integrated.userName, "");
    EXPECT_EQ(integrated.userLevel, 0);
}

TEST_P(LoginTest, PasswordChangeChecksRepetitionAccountAndOldPassword)
{
    ws.addUser("Bob", "HOST\\bob", "old", 1);
    ws.addUser("Eve", QString(), "eve", 1);
    EXPECT_EQ(ChangePassword(data, "Bob", "old", "new", "neW"), PasswordChange::Mismatch);
    EXPECT_EQ(ChangePassword(data, "Bob", "bad", "new", "new"), PasswordChange::WrongOld);
    EXPECT_EQ(ChangePassword(data, "Nobody", "", "new", "new"), PasswordChange::WrongOld);
    EXPECT_TRUE(ws.passwordIs("Bob", "old"));

    // The account is found through its Windows login, case aside. The new value is stored as a
    // hash, and other accounts keep theirs.
    EXPECT_EQ(ChangePassword(data, "host\\BOB", "old", "new", "new"), PasswordChange::Changed);
    EXPECT_TRUE(IsPasswordHash(ws.storedPassword("Bob")));
    EXPECT_TRUE(ws.passwordIs("Bob", "new"));
    EXPECT_TRUE(ws.passwordIs("Eve", "eve"));
    EXPECT_TRUE(CheckProgramAccount(data, "bob", "new").accepted);
    EXPECT_FALSE(CheckProgramAccount(data, "bob", "old").accepted);
}

TEST_P(LoginTest, AScrambledPasswordLogsInOnceAndIsThenKeptAsASaltedHash)
{
    ws.addUser("Bob", QString(), "Secret", 1);
    ws.addUser("Eve", QString(), "Secret", 1);
    ws.addUser("Nil", QString(), "", 1);
    ws.exec("update [ProjectUser] set [PassWord]=null where [Name]='Nil'", {});
    const QString scrambled = ws.storedPassword("Bob");

    EXPECT_FALSE(CheckProgramAccount(data, "Bob", "secret").accepted);
    EXPECT_EQ(ws.storedPassword("Bob"), scrambled);
    for (const char *name : { "Bob", "Eve", "Nil" })
        EXPECT_TRUE(
            CheckProgramAccount(data, name, QString(name) == "Nil" ? "" : "Secret").accepted)
            << name;
    const QString hash = ws.storedPassword("Bob");
    EXPECT_TRUE(IsPasswordHash(hash) && IsPasswordHash(ws.storedPassword("Nil")));
    EXPECT_FALSE(hash.contains("Secret"));
    EXPECT_NE(hash, ws.storedPassword("Eve")); // salted
    EXPECT_TRUE(CheckProgramAccount(data, "bob", "Secret").accepted);
    EXPECT_FALSE(CheckProgramAccount(data, "bob", "secret").accepted);
    EXPECT_FALSE(CheckProgramAccount(data, "nil", "x").accepted);
    EXPECT_EQ(ws.storedPassword("Bob"), hash);

    // A damaged hash refuses every password, the empty one too.
    const QString key = hash.section('$', 4);
    for (const QString &damaged : { hash.left(hash.size() - 4), QString("$pbkdf2-sha256$$$"),
             "$pbkdf2-sha256$0$" + hash.section('$', 3, 3) + "$" + key,
             "$pbkdf2-sha256$999999999$" + hash.section('$', 3, 3) + "$" + key }) {
        // Each damaged value is written over Bob's row before both "Secret" and "" are tried.
        ws.exec("update [ProjectUser] set [PassWord]=? where [Name]='Bob'", { damaged });
        EXPECT_FALSE(CheckProgramAccount(data, "Bob", "Secret").accepted) << damaged.toStdString();
        EXPECT_FALSE(CheckProgramAccount(data, "Bob", "").accepted) << damaged.toStdString();
    }
}

TEST_P(LoginTest, ARememberedLoginServesOnlyItsNameMachineAndPassword)
{
    ws.addUser("Bob", QString(), "Secret", 2);
    ws.addUser("Eve", QString(), "Other", 1);
    // This first login also replaces the scrambled value with a hash and returns that hash in
    // passwordHash.
    const LoginResult first = CheckProgramAccount(data, "bob", "Secret");
    ASSERT_TRUE(first.accepted);
    // The legacy value was replaced by its hash.
    EXPECT_EQ(first.passwordHash, ws.storedPassword("Bob"));
    // Saving writes a token to the user config under the typed name "bob" and a row with TokenHash
    // into RememberedLogin.
    RememberLogin(data, "bob", first, true);
    const QString token = userconfig::rememberedLogin("bob");
    ASSERT_TRUE(IsLoginToken(token));
    // At least 128 random bits, and a new one each time.
    EXPECT_GE(token.size() - QString("$login-token$").size(), 22);
    const QString hash = first.passwordHash;

    // What reading the database gives: the account's hash, the row of the remembered login.
    // Every token made from it fails, as does the earlier, derived kind.
    const QString digest = ws.column("select [TokenHash] from [RememberedLogin]").value(0);
    ASSERT_FALSE(digest.isEmpty());
    // The stored digest must not contain the random part of the token.
    EXPECT_FALSE(digest.contains(token.mid(13)));
    // Every value built from what the database shows, or from the scrambled password, is refused
    // as a token.
    const QString forged[] = { digest, "$login-token$" + digest, hash, "$login-token$" + hash,
        "$login-hmac-sha256$" + hash, EncodeText("Secret") };
    for (const QString &f : forged)
        EXPECT_FALSE(CheckRememberedLogin(data, "bob", f).accepted) << f.toStdString();

    struct Case {
        const char *name;
        QString token;
        bool accepted;
    } cases[] = {
        { "bob", token, true }, { "Bob", token, false }, // kept under another name
        { "eve", token, false }, { "bob", token.left(token.size() - 4), false },
        { "bob", QString(), false }, { "bob", token, true }, // the refusals above did not void it
    };
    for (const Case &c : cases) {
        const LoginResult r = CheckRememberedLogin(data, c.name, c.token);
        EXPECT_EQ(r.accepted, c.accepted) << c.name << " " << c.token.toStdString();
        // The level is 2 × 10 = 20 on acceptance and 0 on refusal.
        EXPECT_EQ(r.userLevel, c.accepted ? 20 : 0);
    }

    // A token of another machine is no token here.
    ws.exec("update [RememberedLogin] set [Computer]='elsewhere'", {});
    EXPECT_FALSE(CheckRememberedLogin(data, "bob", token).accepted);
}

TEST_P(LoginTest, ARememberedLoginIsVoidOnceThePasswordChangesOrTheAccountGoes)
{
    ws.addUser("Bob", QString(), "Secret", 2);
    // Logs in, saves the login and returns the token just written to the user config.
    const auto remember = [&](const char *password) {
        RememberLogin(data, "bob", CheckProgramAccount(data, "bob", password), true);
        return userconfig::rememberedLogin("bob");
    };
    // Each save replaces the earlier token, so first fails once second exists.
    const QString first = remember("Secret");
    const QString second = remember("Secret");
    EXPECT_NE(first, second);
    EXPECT_FALSE(CheckRememberedLogin(data, "bob", first).accepted); // replaced
    ASSERT_TRUE(CheckRememberedLogin(data, "bob", second).accepted);

    // A password change voids the token, and changing the password back does not revive it.
    ASSERT_EQ(ChangePassword(data, "bob", "Secret", "New", "New"), PasswordChange::Changed);
    EXPECT_FALSE(CheckRememberedLogin(data, "bob", second).accepted);
    // Changed back, the password does not bring the token back either.
    ASSERT_EQ(ChangePassword(data, "bob", "New", "Secret", "Secret"), PasswordChange::Changed);
    EXPECT_FALSE(CheckRememberedLogin(data, "bob", second).accepted);

    // The account removed and made anew with the same password.
    const QString third = remember("Secret");
    ASSERT_TRUE(CheckRememberedLogin(data, "bob", third).accepted);
    // Deleting the account voids the token, and re-creating it with the same password does not
    // revive it either.
    ws.exec("delete from [ProjectUser] where [Name]='Bob'", {});
    EXPECT_FALSE(CheckRememberedLogin(data, "bob", third).accepted);
    ws.addUser("Bob", QString(), "Secret", 2);
    ASSERT_TRUE(CheckProgramAccount(data, "bob", "Secret").accepted);
    EXPECT_FALSE(CheckRememberedLogin(data, "bob", third).accepted);

    // Not saving the password any more voids the one kept.
    const QString fourth = remember("Secret");
    // Saving with false clears the config entry and deletes every RememberedLogin row, as the
    // count of 0 shows.
    RememberLogin(data, "bob", CheckProgramAccount(data, "bob", "Secret"), false);
    EXPECT_EQ(userconfig::rememberedLogin("bob"), "");
    EXPECT_FALSE(CheckRememberedLogin(data, "bob", fourth).accepted);
    EXPECT_EQ(ws.column("select count(*) from [RememberedLogin]").value(0).toInt(), 0);
}

TEST_P(LoginTest, AConfigurationWithoutTheTableGetsItWhenALoginIsRemembered)
{
    ws.addUser("Bob", QString(), "Secret", 2);
    // Without the table, checking a token simply refuses it. RememberLogin then creates the table,
    // so the saved token passes.
    ws.exec("drop table [RememberedLogin]", {});
    const LoginResult r = CheckProgramAccount(data, "bob", "Secret");
    EXPECT_FALSE(CheckRememberedLogin(data, "bob", NewLoginToken()).accepted);
    RememberLogin(data, "bob", r, true);
    EXPECT_TRUE(CheckRememberedLogin(data, "bob", userconfig::rememberedLogin("bob")).accepted);
}

TEST_P(LoginTest, RememberedLoginsKeepTheFiveMostRecentFirst)
{
    ws.addUser("Bob", QString(), "Secret", 2);
    const LoginResult bob = CheckProgramAccount(data, "bob", "Secret");
    // Seven names are saved, then u3 is saved again with false. LoadRememberedLogins lists u3
    // first, then u7 down to u4: five names, most recent first, with u1 and u2 gone.
    // userconfig::rememberedLogins keeps the same five oldest first. u3 is listed but holds no
    // token.
    for (const char *name : { "u1", "u2", "u3", "u4", "u5", "u6", "u7" })
        RememberLogin(data, name, bob, true);
    RememberLogin(data, "u3", bob, false);

    EXPECT_EQ(LoadRememberedLogins(), QStringList({ "u3", "u7", "u6", "u5", "u4" }));
    EXPECT_EQ(userconfig::rememberedLogins(), QStringList({ "u4", "u5", "u6", "u7", "u3" }));
    EXPECT_TRUE(IsLoginToken(userconfig::rememberedLogin("u7")));
    EXPECT_EQ(userconfig::rememberedLogin("u3"), "");
    // The ini value for u7 must not contain the hash from field 3 onwards.
    const QString stored = IniFile(GetIniFileName(IniWhere::User)).readString("user", "u7", {});
    EXPECT_FALSE(stored.contains(bob.passwordHash.section('$', 3)));
}

TEST_P(LoginTest, UnreadableAccountsAreReportedNotTakenForAWrongPassword)
{
    ws.addUser("Bob", "HOST\\bob", "pw", 1);
    // With the table gone, both lookups refuse the login with an error naming ProjectUser, rather
    // than a silent refusal. ChangePassword returns Failed and fills the error text.
    ws.exec("drop table [ProjectUser]", {});
    for (const LoginResult &r :
        { CheckProgramAccount(data, "Bob", "pw"), CheckWindowsIdentity(data, "HOST\\bob") }) {
        EXPECT_FALSE(r.accepted);
        EXPECT_TRUE(r.error.contains("ProjectUser", Qt::CaseInsensitive)) << r.error.toStdString();
    }
    QString error;
    EXPECT_EQ(ChangePassword(data, "Bob", "pw", "new", "new", &error), PasswordChange::Failed);
    EXPECT_FALSE(error.isEmpty());
}
