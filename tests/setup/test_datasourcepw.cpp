/*
 * Tests the password dialog TForm_DataSourcePW, which creates a login or changes its password. The
 * base fixture points the program folder at a temporary directory and records every message the
 * dialog shows. The derived fixture builds, on each engine, a configuration database and one
 * group's two databases that the restricted login can read. Each test presses OK through enter,
 * then checks the messages, the encoded password kept in Config.ini, and which databases the login
 * opens afterwards.
 */
#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/platform/Platform.h"
#include "common/scrambler/Scrambler.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "setup/database/ServerLogins.h"
#include "support/TestEngines.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

class DataSourcePWTest : public ::testing::Test
{
protected:
    // The program folder is per test, so values written by keep and read by kept stay in the
    // temporary directory. TearDown resets both seams so later tests see neither.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::setProgramFolder(dir.path());
        setNotifier(recorder);
    }
    void TearDown() override
    {
        platform::setProgramFolder(QString());
        setNotifier(nullptr);
    }
    // Stores the password encoded under the login section of the program's Config.ini, the way the
    // dialog reads it.
    static void keep(const char *key, const QString &password)
    {
        ASSERT_TRUE(WriteConfigValue(ini::SQLServerLogin, QString::fromLatin1(key),
            EncodeText(password), IniWhere::Program));
    }
    static QString kept(const char *key)
    {
        return DecodeText(
            ReadConfigValue(ini::SQLServerLogin, QString::fromLatin1(key), {}, IniWhere::Program));
    }
    // Fills the password rows and presses OK; true when the dialog closed with OK.
    bool enter(
        TForm_DataSourcePW &form, const QString &oldPw, const QString &newPw, const QString &rePw)
    {
        // Clearing first leaves only the messages of this press to compare.
        recorder->clear();
        form.Edit_OldPW->setText(oldPw);
        form.Edit_NewPW->setText(newPw);
        form.Edit_RePW->setText(rePw);
        form.Button_EnterClick();
        return form.result() == QDialog::Accepted;
    }

    QTemporaryDir dir;
    std::shared_ptr<RecordingNotifier> recorder = std::make_shared<RecordingNotifier>();
    ConfigIniLogins logins;
};

// A configuration database with one group on the engine of the test's parameter; the restricted
// password is kept in Config.ini and, on a server, is that of the restricted logins.
class RestrictedPasswordTest : public DataSourcePWTest
{
protected:
    // Skips when the sandbox cannot provide the engine. The logins go into Config.ini before the
    // configuration database is created with the user password, and the group databases exist
    // before reading is granted on them. The SetZendrikBase row ties group G1 to those two
    // databases.
    void SetUp() override
    {
        DataSourcePWTest::SetUp();
        if (const QString why = sandbox.setUp(engine(), dir.path()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(programconfig::setSQLServerLogin(engine(), sandbox.serverName(), kConfig,
            kTestAdminPassword, kTestUserPassword, dir.path() + u'/'));
        ASSERT_EQ(CreateConfigDatabase(server(), TemplateFileOf(engine()), dir.path() + u'/',
                      kConfig, kTestUserPassword),
            QString());
        const Dialect *dialect = DialectForEngine(engine());
        for (const QString &database : kGroupDatabases) {
            QString error;
            ASSERT_TRUE(
                dialect->createDatabase(sandbox.server(), database, dir.path() + u'/', &error))
                << error.toStdString();
        }
        ASSERT_TRUE(GrantDatabaseReading(
            server(), kGroupDatabases[0], kGroupDatabases[1], kTestUserPassword));
        DbConnection config(ComposeConnectionString(sandbox.server(kConfig)));
        ASSERT_TRUE(ExecuteSQL(config,
            "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库],[应用],[公用]) "
            "Values ('G1','一号机组',?,?,1,1)",
            { kGroupDatabases[0], kGroupDatabases[1] }));
    }
    // SQLite unless a derived fixture returns another engine.
    virtual QString engine() const { return kSQLite; }
    // Connects to the engine's server database as administrator by default. Another password gives
    // a connection the server may refuse.
    QString server(const QString &password = kTestAdminPassword) const
    {
        ConnectionInfo info = sandbox.server(kServerDatabase);
        info.password = password;
        return ComposeConnectionString(info);
    }
    // The databases whose restricted login `password` opens, as the setup tool tests it.
    QStringList opens(EngineLogins &logins, const QString &password) const
    {
        QStringList opened;
        for (const QString &database : QStringList { kConfig } + kGroupDatabases) {
            if (logins.loginTest(sandbox.serverName(), database, kRestrictedLogin, password))
                opened << database;
        }
        return opened;
    }

    const QString kConfig = QStringLiteral("Zendrik");
    const QStringList kGroupDatabases { QStringLiteral("G1Main"), QStringLiteral("G1Assist") };
    EngineSandbox sandbox;
};

using RestrictedPasswordOnEachEngine = OnEachEngine<RestrictedPasswordTest>;

INSTANTIATE_TEST_SUITE_P(Engines, RestrictedPasswordOnEachEngine, AllEngines(), EngineName());

} // namespace

// A wrong old password is refused before anything changes. The new password holds a quote, a
// backslash, a double quote and a semicolon. After OK, Config.ini keeps it, it opens all three
// databases, and the old one opens none.
TEST_P(RestrictedPasswordOnEachEngine, ChangesEveryRestrictedLoginAndConfigIniTogether)
{
    EngineLogins logins(server(), kConfig);
    TForm_DataSourcePW form(nullptr, kRestrictedLogin, kConfig, sandbox.serverName(), logins);
    ASSERT_TRUE(form.changeMode());
    const QStringList all = QStringList { kConfig } + kGroupDatabases;
    ASSERT_EQ(opens(logins, kTestUserPassword), all);

    EXPECT_FALSE(enter(form, "wrong", "x", "x"));
    EXPECT_EQ(recorder->texts(), QStringList { "原登录名或密码错误！" });

    // Quotes and a backslash reach the server as the password, never as SQL.
    const QString changed = QStringLiteral("新'pw\\\"; x");
    EXPECT_TRUE(enter(form, kTestUserPassword, changed, changed));
    EXPECT_EQ(recorder->texts(), QStringList { "修改密码成功！" });
    EXPECT_EQ(kept(ini::SQLPassWord), changed);
    EXPECT_EQ(opens(logins, changed), all);
    EXPECT_EQ(opens(logins, kTestUserPassword), QStringList());
}

// Either refusal, a wrong administrative password or an empty new password, must give exactly two
// messages, the first saying the password was not changed. Config.ini and all three logins must
// stay on the old password.
TEST_P(RestrictedPasswordOnEachEngine, ARefusedChangeLeavesConfigIniAsItWas)
{
    if (!DialectForEngine(engine())->checksLogins())
        GTEST_SKIP() << "an engine without logins has no server that could refuse";
    const struct {
        const char *what;
        QString adminPassword;
        QString newPassword;
    } cases[] = {
        { "the administrative login is refused", "not-the-admin-pw", "new-pw" },
        { "a login without a password could never log in", kTestAdminPassword, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EngineLogins logins(server(c.adminPassword), kConfig);
        TForm_DataSourcePW form(nullptr, kRestrictedLogin, kConfig, sandbox.serverName(), logins);
        EXPECT_FALSE(enter(form, kTestUserPassword, c.newPassword, c.newPassword));
        ASSERT_EQ(recorder->texts().size(), 2);
        EXPECT_TRUE(recorder->texts()[0].contains("密码未更改"))
            << recorder->texts()[0].toStdString();
        EXPECT_EQ(recorder->texts()[1], QStringLiteral("修改密码失败！"));
        EXPECT_EQ(kept(ini::SQLPassWord), kTestUserPassword);
        EXPECT_EQ(opens(logins, kTestUserPassword).size(), 3);
    }
}

// Without a login name the dialog is in create mode with an editable name and refuses OK with two
// messages. With a name the field is read-only, and a confirmation that differs only in case is
// refused and creates nothing. A matching pair creates the login, returns and keeps its password,
// and does not create the admin login.
TEST_F(DataSourcePWTest, CreatesAMissingLoginAfterItsChecks)
{
    TForm_DataSourcePW unnamed(nullptr, {}, {}, {}, logins);
    EXPECT_FALSE(unnamed.changeMode());
    EXPECT_EQ(unnamed.windowTitle(), QStringLiteral("创建登录名"));
    EXPECT_FALSE(unnamed.Edit_UserName->isReadOnly());
    EXPECT_FALSE(enter(unnamed, {}, "pw", "pw"));
    EXPECT_EQ(recorder->texts(), (QStringList { "登录名不能为空！", "创建登录名错误！" }));

    TForm_DataSourcePW form(nullptr, kRestrictedLogin, "Zendrik", dir.path(), logins);
    EXPECT_FALSE(form.changeMode());
    EXPECT_TRUE(form.Edit_UserName->isReadOnly());
    EXPECT_FALSE(enter(form, {}, "pw", "pW"));
    EXPECT_EQ(recorder->texts(), QStringList { "密码验证错误！" });
    EXPECT_FALSE(logins.loginExists(kRestrictedLogin));

    EXPECT_TRUE(enter(form, {}, "新pw", "新pw"));
    EXPECT_EQ(recorder->texts(), QStringList { "登录名创建成功！" });
    EXPECT_EQ(form.newPassword(), QStringLiteral("新pw"));
    EXPECT_EQ(kept(ini::SQLPassWord), QStringLiteral("新pw"));
    EXPECT_FALSE(logins.loginExists(kAdminLogin));
}

// With the admin password kept as "old", the dialog opens in change mode. A mismatched
// confirmation and a wrong old password are each refused, and Config.ini still holds "old". After
// the empty change is accepted, only the empty password logs in.
TEST_F(DataSourcePWTest, ChangesAPasswordOnlyWithTheOldOne)
{
    keep(ini::SQLAdminPW, "old");
    TForm_DataSourcePW form(nullptr, kAdminLogin, {}, dir.path(), logins);
    ASSERT_TRUE(form.changeMode());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("更改密码"));

    EXPECT_FALSE(enter(form, "old", "new", "neW"));
    EXPECT_EQ(recorder->texts(), QStringList { "密码验证错误！" });
    EXPECT_FALSE(enter(form, "wrong", "new", "new"));
    EXPECT_EQ(recorder->texts(), QStringList { "原登录名或密码错误！" });
    EXPECT_EQ(kept(ini::SQLAdminPW), QStringLiteral("old"));

    // An empty new password with an empty confirmation is a password like any other.
    EXPECT_TRUE(enter(form, "old", {}, {}));
    EXPECT_EQ(recorder->texts(), QStringList { "修改密码成功！" });
    EXPECT_TRUE(logins.loginExists(kAdminLogin));
    EXPECT_TRUE(logins.loginTest(dir.path(), {}, kAdminLogin, {}));
    EXPECT_FALSE(logins.loginTest(dir.path(), {}, kAdminLogin, "old"));
}
