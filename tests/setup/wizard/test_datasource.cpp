/*
 * Tests the data source page of the setup wizard TForm_ZendrikSetup, and the checks setup::TestSis
 * and setup::TestSql behind it. One rtdbsim server, started once for the suite, answers the SIS
 * tests. SQLite cases work in the fixture's data folder; PostgreSQL cases run only when an
 * EngineSandbox can be set up and are skipped otherwise. Tests fill the form's fields and replace
 * its linkDialog, loginDialog and serverAdminDialog with lambdas so nothing blocks. They then
 * press buttons and read the seven database status labels, the notifier's texts, Config.ini and
 * the files' permission bits.
 */
#include "SetupFixture.h"
#include "support/Screens.h"

#include "common/db/Connection.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/IniFile.h"
#include "common/scrambler/Scrambler.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "setup/install/DesktopEntries.h"
#include "setup/wizard/DataSourceTests.h"
#include "setup/wizard/SetupWizard.h"
#include "support/FileModes.h"
#include "support/TemplateCuts.h"
#include "support/TestEngines.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <functional>
#include <grp.h>
#include <rtdbsim/Server.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zendrik;

namespace
{

class DataSource : public SetupFixture
{
protected:
    // Started once and kept for every test of the suite, so each test only needs sim->port().
    static void SetUpTestSuite()
    {
        rtdbsim::Options options;
        // The second user in the server's code page (GBK).
        options.points_text = "user sis secret\nuser \xD4\xCB\xD0\xD0 \xC3\xDC\xC2\xEB\n"
                              "point W3.U1.LOAD type=0 signal=constant value=1\n";
        sim = new rtdbsim::Server(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }

    // A port on which nothing listens.
    static int closedPort()
    {
        // The system picks the port, and it is released when probe is destroyed on return.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    // Fills the server tab for the simulator. Only the password varies: "secret" matches the sis
    // user in points_text, and "nope" does not.
    void fillSis(TForm_ZendrikSetup &form, const QString &password)
    {
        form.Edit_Server->setText("127.0.0.1");
        form.SpinEdit_Port->setValue(sim->port());
        form.SpinEdit_Timeout->setValue(20);
        form.Edit_SISUserName->setText("sis");
        form.Edit_SISPassWord->setText(password);
    }

    void fillSql(TForm_ZendrikSetup &form)
    {
        // The spaces around the folder and the database name let tests check that the form trims
        // them.
        form.Edit_ServerName->setText(" " + path("data") + " ");
        form.Edit_Dir->setText(path("data"));
        form.Edit_SetDataBase->setText("Zendrik ");
        form.Edit_SQLAdminPW->setText("admin pw");
        form.Edit_SQLUserPW->setText("user pw");
    }

    void link(TForm_ZendrikSetup &form, const QString &login)
    {
        // Answers with the given login and accepts, leaving the first and third arguments as they
        // are. The login decides the outcome: sa and ZendrikAdmin link, guest does not.
        form.linkDialog = [login](QString *, QString *l, QString *) {
            *l = login;
            return true;
        };
        form.Button_LinkSQL->click();
    }

    // Reduces Label_SQL to its texts in order, with "-" for a hidden label, so a whole status row
    // compares as one seven-entry list.
    static QStringList labels(const TForm_ZendrikSetup &form)
    {
        QStringList out;
        for (const QLabel *l : form.Label_SQL)
            out << (l->isHidden() ? QString("-") : l->text());
        return out;
    }

    // Inline static, so the suite hooks and the test bodies share one pointer without a separate
    // definition.
    static inline rtdbsim::Server *sim = nullptr;
};

TEST_F(DataSource, SisTestTellsServerFromLogin)
{
    const struct {
        const char *name;
        QString server;
        int port;
        QString user, password;
        QString serverLabel, loginLabel;
    } cases[] = {
        { "right", "127.0.0.1", -1, "sis", "secret", setup::kOk, setup::kOk },
        { "wrong password", "127.0.0.1", -1, "sis", "nope", setup::kOk, setup::kError },
        { "Chinese name and password", "127.0.0.1", -1, "运行", "密码", setup::kOk, setup::kOk },
        { "nothing listens", "127.0.0.1", closedPort(), "sis", "secret", setup::kError,
            setup::kUnknown },
        { "no server", "", -1, "sis", "secret", setup::kError, setup::kUnknown },
        { "port the client refuses", "127.0.0.1", 80, "sis", "secret", setup::kError,
            setup::kUnknown },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const setup::SisStatus st = setup::TestSis(
            { c.server, c.port < 0 ? int(sim->port()) : c.port, 20, c.user, c.password });
        EXPECT_EQ(st.server, c.serverLabel);
        EXPECT_EQ(st.login, c.loginLabel);
    }
}

TEST_F(DataSource, SisServerThatNeverAnswersIsWrong)
{
    QTcpServer silent; // takes connections, says nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The timeout of 1 keeps this short: a listener that accepts but never replies must end as a
    // server error, not wait indefinitely.
    const setup::SisStatus st = setup::TestSis({ "127.0.0.1", silent.serverPort(), 1, "sis", "x" });
    EXPECT_EQ(st.server, setup::kError);
    EXPECT_EQ(st.login, setup::kUnknown);
}

TEST_F(DataSource, SisLabelsShowResultAndAnEditHidesThem)
{
    TForm_ZendrikSetup form({ "/s" });
    fillSis(form, "nope");
    // Results show on the two labels; editing the password hides both and disables the update
    // button until the next test.
    form.Button_TestSIS->click();
    EXPECT_EQ(form.Label_SIS1->text(), "ok");
    EXPECT_TRUE(form.Label_SIS1->isVisibleTo(&form));
    EXPECT_EQ(form.Label_SIS2->text(), "错误");
    form.Edit_SISPassWord->setText("secret");
    EXPECT_FALSE(form.Label_SIS1->isVisibleTo(&form));
    EXPECT_FALSE(form.Label_SIS2->isVisibleTo(&form));
    EXPECT_FALSE(form.Button_UpdateSISPW->isEnabled());
}

TEST_F(DataSource, DatabaseTestOffersCreationAndCreatesTheConfigurationDatabase)
{
    using namespace zendrik::testing;
    // With umask 022, new files would be readable by group and others, so the 0600 checks below
    // show that the form restricts the database files itself.
    const ScopedUmask everyoneReads(022);
    copyTemplateFile();
    TForm_ZendrikSetup form({ "/s" });
    fillSql(form);
    form.Button_TestSQL->click();
    // Folder, logins and settings pass, but the database file does not exist yet: 无文件 at index 4,
    // and the last two are hidden.
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "无文件", "-", "-" }));
    EXPECT_EQ(form.Edit_ServerName->text(), path("data"));
    // The server folder comes back trimmed, and the data folder comes back with a trailing slash.
    EXPECT_EQ(form.Edit_Dir->text(), path("data") + "/");
    EXPECT_FALSE(form.Button_LinkBase->isEnabled()); // not linked
    // Without a link the settings can still be corrected and tested again.
    for (const QLineEdit *e : { form.Edit_SQLAdminPW, form.Edit_SetDataBase, form.Edit_SQLUserPW })
        EXPECT_FALSE(e->isReadOnly()) << e->objectName().toStdString();

    // Only after linking as ZendrikAdmin do the create and repair buttons come alive, and the user
    // password becomes read-only.
    link(form, "ZendrikAdmin");
    ASSERT_TRUE(form.linked());
    EXPECT_TRUE(form.Button_LinkBase->isEnabled());
    EXPECT_EQ(form.Button_LinkBase->text(), "创建数据库");
    EXPECT_TRUE(form.Button_UpdateSQLPW->isEnabled());
    EXPECT_TRUE(form.Button_GotoBase->isEnabled());
    EXPECT_TRUE(form.Edit_SQLUserPW->isReadOnly());

    form.Button_LinkBase->click();
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('|').toStdString();
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "ok", "ok", "ok" }));
    const QString config
        = setup::SetupConnectionString(path("data"), "Zendrik", "ZendrikAdmin", QString());
    DbConnection open(config);
    // The 21 rows come from the template that copyTemplateFile placed in the program folder.
    EXPECT_EQ(QueryRecordCount(open, "Select [SQLName] From [MakeBaseCode]"), 21);
    // The database and its journal files are the owner's alone.
    const QStringList files = FileModes(path("data"));
    EXPECT_TRUE(files.contains("Zendrik.sqlite-wal 600")) << files.join(' ').toStdString();
    EXPECT_EQ(files, FileModesAll(path("data"), 0600));
    EXPECT_TRUE(form.Button_UpdateUserPW->isEnabled());
    EXPECT_FALSE(form.Button_LinkBase->isEnabled());

    // Changing the database name hides every status label and disables the user-password button.
    form.Edit_SetDataBase->setText("Other");
    for (const QLabel *l : form.Label_SQL)
        EXPECT_TRUE(l->isHidden());
    EXPECT_FALSE(form.Button_UpdateUserPW->isEnabled());
}

TEST_F(DataSource, OnAServerEngineTheConfigurationDatabaseIsMadeThere)
{
    using namespace zendrik::testing;
    EngineSandbox server;
    if (const QString why = server.setUp(kPostgreSQL, path("data"), false); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // touch makes the postgresql folder. The file is then removed so that QFile::copy, which does
    // not overwrite, can place the engine's template.
    touch(program("postgresql/SQLCode.zdr"));
    QFile::remove(program("postgresql/SQLCode.zdr"));
    ASSERT_TRUE(QFile::copy(TemplateFileOf(kPostgreSQL), program("postgresql/SQLCode.zdr")));

    TForm_ZendrikSetup form({ "/s" });
    form.ComboBox_Engine->setCurrentText(kPostgreSQL);
    // A server engine has no data folder, so the field is disabled; clearing it keeps any earlier
    // text out of the settings.
    EXPECT_FALSE(form.Edit_Dir->isEnabled());
    form.Edit_ServerName->setText(server.serverName());
    form.Edit_Dir->clear();
    form.Edit_SetDataBase->setText("Zendrik");
    form.Edit_SQLAdminPW->setText("wrong");
    form.Edit_SQLUserPW->setText(kTestUserPassword);
    form.Button_TestSQL->click();
    // A wrong administrator password fails both login labels and hides the rest. With the right
    // one, only the missing database remains.
    EXPECT_EQ(labels(form), QStringList({ "ok", "错误", "错误", "-", "-", "-", "-" }));
    form.Edit_SQLAdminPW->setText(kTestAdminPassword);
    form.Button_TestSQL->click();
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "无文件", "-", "-" }));

    form.linkDialog = [](QString *, QString *login, QString *password) {
        *login = kAdminLogin;
        *password = kTestAdminPassword;
        return true;
    };
    form.Button_LinkSQL->click();
    ASSERT_TRUE(form.linked());
    EXPECT_FALSE(form.Button_GotoBase->isEnabled());
    ASSERT_EQ(form.Button_LinkBase->text(), "创建数据库");
    // The server was set up as the README says, without the function that makes restricted
    // logins: its administrator is asked for once, and what they type is kept nowhere.
    QStringList asked;
    // Receives the login the form proposes, which must be postgres. The first answer is the
    // ordinary admin login: it gets one message mentioning 超级用户, and the database is still
    // missing. The second press answers with the sandbox administrator and a password that the
    // loop below searches for in every file, plain and scrambled.
    form.serverAdminDialog = [&](QString *login, QString *password) {
        asked << *login;
        *login = asked.size() == 1 ? kAdminLogin : QString("zendrik_test");
        *password = asked.size() == 1 ? kTestAdminPassword : QString("server-admin-secret");
        return true;
    };
    form.Button_LinkBase->click();
    ASSERT_EQ(asked, QStringList({ "postgres" }));
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts().first().contains("超级用户"))
        << notes->texts().first().toStdString();
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "无文件", "-", "-" }));
    notes->clear();
    form.Button_LinkBase->click();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('|').toStdString();
    for (QDirIterator files(path(""), QDir::Files, QDirIterator::Subdirectories);
         files.hasNext();) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray kept = file.readAll();
        EXPECT_FALSE(kept.contains("server-admin-secret")) << file.fileName().toStdString();
        EXPECT_FALSE(kept.contains(EncodeText("server-admin-secret").toUtf8()));
    }
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "ok", "ok", "ok" }));
    // Connects as the admin login and counts the template rows, the same 21 as on SQLite.
    const QString config = setup::SetupConnectionString(
        server.serverName(), "Zendrik", kAdminLogin, kTestAdminPassword, kPostgreSQL);
    EXPECT_EQ(QueryRecordCount(config, "Select [SQLName] From [MakeBaseCode]"), 21);
}

// A server set up by an earlier version left the server functions that write or signal open to
// everyone, the restricted logins included. The test of the settings says so ("无权限"), and
// "配置权限" installs the server's limits once more as its administrator, after which the
// restricted login can no longer make a large object; a second test asks for nobody.
TEST_F(DataSource, ConfiguringRightsClosesTheWritingFunctionsOfAServerSetUpEarlier)
{
    using namespace zendrik::testing;
    EngineSandbox server;
    if (const QString why = server.setUp(kPostgreSQL, path("data")); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_EQ(CreateConfigDatabase(ComposeConnectionString(server.server()),
                  TemplateFileOf(kPostgreSQL), path("data"), "Zendrik", kTestUserPassword),
        QString());
    // As an earlier installation left them.
    ASSERT_TRUE(server.direct("zendrik_test", {}, [](QSqlDatabase &db) {
        return QSqlQuery(db).exec(
            "GRANT EXECUTE ON FUNCTION lo_from_bytea(oid, bytea), pg_notify(text, text) TO PUBLIC");
    }));
    DbConnection restricted(setup::SetupConnectionString(
        server.serverName(), "Zendrik", kRestrictedLogin, kTestUserPassword, kPostgreSQL));
    ASSERT_TRUE(restricted.open()) << restricted.lastError().toStdString();
    // Returns "ran", or the server's SQLSTATE, so the check after configuring can expect 42501,
    // the PostgreSQL code for insufficient privilege.
    const auto makeLargeObject = [&] {
        QSqlQuery q(restricted.database());
        const bool ran = q.exec("Select lo_from_bytea(0, '\\x01')");
        return ran ? QStringLiteral("ran") : q.lastError().nativeErrorCode();
    };
    EXPECT_EQ(makeLargeObject().toStdString(), "ran");

    TForm_ZendrikSetup form({ "/s" });
    form.ComboBox_Engine->setCurrentText(kPostgreSQL);
    form.Edit_ServerName->setText(server.serverName());
    form.Edit_SetDataBase->setText("Zendrik");
    form.Edit_SQLAdminPW->setText(kTestAdminPassword);
    form.Edit_SQLUserPW->setText(kTestUserPassword);
    form.linkDialog = [](QString *, QString *login, QString *password) {
        *login = kAdminLogin;
        *password = kTestAdminPassword;
        return true;
    };
    form.Button_LinkSQL->click();
    ASSERT_TRUE(form.linked());
    // Linking runs the test: 无权限 at index 5 flags the open functions, and the create-user button
    // turns into 配置权限.
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "ok", "无权限", "-" }));
    ASSERT_TRUE(form.Button_CreateUser->isEnabled());
    ASSERT_EQ(form.Button_CreateUser->text(), "配置权限");
    int asked = 0;
    form.serverAdminDialog = [&](QString *login, QString *password) {
        ++asked;
        *login = "zendrik_test";
        *password = "server-admin-secret";
        return true;
    };
    form.Button_CreateUser->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('|').toStdString();
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "ok", "ok", "ok" }));
    EXPECT_EQ(makeLargeObject().toStdString(), "42501");

    // A second test sees the functions closed and does not ask for the administrator again.
    form.Button_TestSQL->click();
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "ok", "ok", "ok" }));
    EXPECT_EQ(asked, 1);
}

// A making that fails half way (a template cut inside a section, a MakeBaseCode table that
// cannot take the templates) leaves nothing of the database: no file, on a server no schema and
// no login of it. The messages name the section and the template file, and the next press with
// a sound file makes the database.
TEST_F(DataSource, AConfigurationDatabaseThatCannotBeMadeLeavesNothingBehind)
{
    using namespace zendrik::testing;
    for (const QString &engine : { kSQLite, kPostgreSQL }) {
        SCOPED_TRACE(engine.toStdString());
        EngineSandbox server;
        // A skip for either engine ends the whole test, so the other engine's round does not run
        // either.
        if (const QString why = server.setUp(engine, path("data")); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const QString templatePath
            = program(engine == kSQLite ? "SQLCode.zdr" : "postgresql/SQLCode.zdr");
        QFile shippedFile(TemplateFileOf(engine));
        ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
        const QString shipped = QString::fromUtf8(shippedFile.readAll());
        const auto writeTemplate = [&](const QString &text) {
            QFile::remove(templatePath);
            touch(templatePath, text.toUtf8());
        };
        // Connection to the server itself rather than to the configuration database, so roles can
        // still be counted after that database is gone.
        const QString serverConnection = ComposeConnectionString(server.server());
        // The restricted login and the role it reads with, as the server names them.
        const auto loginsOfIt = [&] {
            QVariant count;
            // Both role names end in the first 16 hex characters of an md5 of the lowercased
            // current database name followed by /zendrik. The count is only checked on PostgreSQL.
            QueryScalar(serverConnection,
                "select count(*) from pg_roles where rolname in ('zendrikread_' || "
                "left(md5(lower(current_database()) || '/zendrik'), 16), 'zendrikuser_' || "
                "left(md5(lower(current_database()) || '/zendrik'), 16))",
                count);
            return count.toInt();
        };

        TForm_ZendrikSetup form({ "/s" });
        form.ComboBox_Engine->setCurrentText(engine);
        form.Edit_ServerName->setText(server.serverName());
        form.Edit_Dir->setText(engine == kSQLite ? path("data") : QString());
        form.Edit_SetDataBase->setText("Zendrik");
        form.Edit_SQLAdminPW->setText(kTestAdminPassword);
        form.Edit_SQLUserPW->setText(kTestUserPassword);
        form.linkDialog = [](QString *, QString *login, QString *password) {
            *login = kAdminLogin;
            *password = kTestAdminPassword;
            return true;
        };
        form.Button_LinkSQL->click();
        ASSERT_TRUE(form.linked());

        const struct {
            const char *what;
            QString text;
            QString section;
        } cases[] = {
            { "cut inside ProjectUser", CutInsideSection(shipped, "ProjectUser"), "ProjectUser" },
            { "MakeBaseCode too narrow", NarrowMakeBaseCode(shipped), "MakeBaseCode" },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            writeTemplate(c.text);
            ASSERT_EQ(form.Button_LinkBase->text(), "创建数据库");
            notes->clear();
            form.Button_LinkBase->click();
            const QStringList said = notes->texts();
            ASSERT_GE(said.size(), 2) << said.join('|').toStdString();
            // The last message names the failing section. The one before must name the template
            // file and quote the section.
            EXPECT_EQ(said.back(), "创建配置数据库时发生错误！\r错误操作：" + c.section);
            EXPECT_TRUE(said.at(said.size() - 2).contains(templatePath)
                && said.at(said.size() - 2).contains("“" + c.section + "”"))
                << said.join('|').toStdString();
            EXPECT_FALSE(DatabaseIsOnline(serverConnection, "Zendrik"));
            // Nothing is left in data, no file and no journal; on PostgreSQL, no database and none
            // of its roles either.
            EXPECT_EQ(QDir(path("data")).entryList(QDir::Files), QStringList());
            if (engine == kPostgreSQL) {
                EXPECT_EQ(loginsOfIt(), 0);
            }
            EXPECT_EQ(labels(form).value(4), "无文件");
        }

        // With the shipped template restored, the same form makes the database on the next press,
        // with no message.
        writeTemplate(shipped);
        notes->clear();
        form.Button_LinkBase->click();
        EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('|').toStdString();
        EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "ok", "ok", "ok" }));
        if (engine == kPostgreSQL) {
            EXPECT_EQ(loginsOfIt(), 2);
        }
        // Empties data so that the next engine starts from the same folder.
        ASSERT_TRUE(QDir(path("data")).removeRecursively() && QDir().mkpath(path("data")));
    }
}

TEST_F(DataSource, DatabaseTestRefusesWhatTheEngineCannotUse)
{
    const struct {
        const char *name;
        QString server, dir, database;
        QStringList labels;
    } cases[] = {
        { "relative data folder", "data", path("data"), "Zendrik",
            { "错误", "-", "-", "-", "-", "-", "-" } },
        { "missing data folder", path("nowhere"), path("data"), "Zendrik",
            { "错误", "-", "-", "-", "-", "-", "-" } },
        { "new databases elsewhere", path("data"), path("home"), "Zendrik",
            { "ok", "ok", "ok", "错误", "-", "-", "-" } },
        { "quote in the name", path("data"), path("data"), "Zen'drik",
            { "ok", "ok", "ok", "ok", "错误", "-", "-" } },
        { "not a database", path("data"), path("data"), "Broken",
            { "ok", "ok", "ok", "ok", "未链接", "-", "-" } },
    };
    touch(path("data/Broken.sqlite"), "this is no database file");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setup::SqlSettings s { c.server, {}, c.dir, c.database, {}, QStringLiteral("SQLite"), {} };
        const setup::SqlStatus st = setup::TestSql(s, true);
        QStringList got;
        for (const QString &l : st.labels)
            got << (l == setup::kUnknown ? QString("-") : l);
        EXPECT_EQ(got, c.labels);
    }
}

TEST_F(DataSource, AFolderTheEngineCannotUseIsExplained)
{
    touch(path("file"));
    const struct {
        const char *name;
        QString server, dir;
        QStringList labels;
        QString says;
    } cases[] = {
        { "relative", "data", path("data"), { "错误", "-", "-", "-", "-", "-", "-" },
            "不是绝对路径" },
        { "missing", path("nowhere"), path("data"), { "错误", "-", "-", "-", "-", "-", "-" },
            "不存在，请先建立该文件夹" },
        { "a file", path("file"), path("data"), { "错误", "-", "-", "-", "-", "-", "-" },
            "不是文件夹" },
        { "new databases elsewhere", path("data"), path("home"),
            { "ok", "ok", "ok", "错误", "-", "-", "-" }, "数据库文件夹请输入“" + path("data/") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        notes->clear();
        TForm_ZendrikSetup form({ "/s" });
        fillSql(form);
        form.Edit_ServerName->setText(c.server);
        form.Edit_Dir->setText(c.dir);
        form.Button_TestSQL->click();
        EXPECT_EQ(labels(form), c.labels);
        ASSERT_EQ(notes->texts().size(), 1);
        EXPECT_TRUE(notes->texts().first().contains(c.says))
            << notes->texts().first().toStdString();
    }
}

TEST_F(DataSource, LinkingADatabaseFileSaysWhyItCannotBeOpenedOrMakesTheMissingOne)
{
    copyTemplateFile();
    // A non-database file under the database's name: linking shows 未链接, the button offers 链接数据库,
    // and pressing it reports the problem and changes nothing.
    touch(path("data/Zendrik.sqlite"), "this is no database file");
    TForm_ZendrikSetup form({ "/s" });
    fillSql(form);
    link(form, "ZendrikAdmin");
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "未链接", "-", "-" }));
    ASSERT_EQ(form.Button_LinkBase->text(), "链接数据库");
    ASSERT_TRUE(form.Button_LinkBase->isEnabled());
    form.Button_LinkBase->click();
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts().first().contains("不是数据库文件"))
        << notes->texts().first().toStdString();
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "未链接", "-", "-" }));

    // Moved away meanwhile: linking makes the configuration database, the owner's alone.
    notes->clear();
    ASSERT_TRUE(QFile::remove(path("data/Zendrik.sqlite")));
    form.Button_LinkBase->click();
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('|').toStdString();
    EXPECT_EQ(labels(form), QStringList({ "ok", "ok", "ok", "ok", "ok", "ok", "ok" }));
    EXPECT_EQ(zendrik::testing::FileModes(path("data")),
        zendrik::testing::FileModesAll(path("data"), 0600));
}

TEST_F(DataSource, APostgreSQLServerIsOkOnlyWhenItAnswered)
{
    using namespace zendrik::testing;
    EngineSandbox server;
    if (const QString why = server.setUp(kPostgreSQL, path("data"), false); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const struct {
        const char *name;
        QString server, password;
        QStringList labels;
        QString says; // the error box; empty for none
    } cases[] = {
        { "wrong password", server.serverName(), "wrong",
            { "ok", "错误", "错误", "-", "-", "-", "-" }, {} },
        { "host that does not exist", "zendrik-no-such-host.invalid/zendrik", kTestAdminPassword,
            { "错误", "-", "-", "-", "-", "-", "-" }, {} },
        { "port nobody listens on", QString("127.0.0.1:%1/zendrik").arg(closedPort()),
            kTestAdminPassword, { "错误", "-", "-", "-", "-", "-", "-" }, {} },
        { "not a host name", "my server!:5432/zendrik", kTestAdminPassword,
            { "错误", "-", "-", "-", "-", "-", "-" }, "不是主机名或IP地址" },
        { "no database", "192.168.1.10", kTestAdminPassword,
            { "错误", "-", "-", "-", "-", "-", "-" }, "主机:端口/数据库" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        notes->clear();
        TForm_ZendrikSetup form({ "/s" });
        form.ComboBox_Engine->setCurrentText(kPostgreSQL);
        form.Edit_ServerName->setText(c.server);
        form.Edit_SQLAdminPW->setText(c.password);
        form.Button_TestSQL->click();
        EXPECT_EQ(labels(form), c.labels);
        if (c.says.isEmpty()) {
            EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('|').toStdString();
        } else {
            ASSERT_EQ(notes->texts().size(), 1);
            EXPECT_TRUE(notes->texts().first().contains(c.says))
                << notes->texts().first().toStdString();
        }
    }
}

TEST_F(DataSource, LinkingAsAnotherLoginOffersNoRepair)
{
    TForm_ZendrikSetup form({ "/s" });
    fillSql(form);
    // Any login other than sa or ZendrikAdmin is refused with one message, and every repair button
    // stays disabled.
    link(form, "guest");
    EXPECT_EQ(notes->texts(), QStringList { "请使用sa或ZendrikAdmin用户进行链接！" });
    EXPECT_FALSE(form.linked());
    for (QPushButton *b : { form.Button_CreateAdmin, form.Button_UpdateSQLPW, form.Button_GotoBase,
             form.Button_LinkBase, form.Button_CreateUser, form.Button_UpdateUserPW })
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
}

TEST_F(DataSource, PasswordChangeIsWrittenAtOnceScrambled)
{
    TForm_ZendrikSetup form({ "/s" });
    fillSql(form);
    link(form, "sa");
    ASSERT_TRUE(form.Button_UpdateSQLPW->isEnabled());
    // The new admin password is written to Config.ini at once, scrambled: the stored text differs,
    // and DecodeText gives it back.
    form.loginDialog = [](const QString &login, const QString &, const QString &, QString *pw) {
        EXPECT_EQ(login, "ZendrikAdmin");
        *pw = "new secret";
        return true;
    };
    form.Button_UpdateSQLPW->click();
    EXPECT_EQ(form.Edit_SQLAdminPW->text(), "new secret");
    const QString stored
        = IniFile(program("Config.ini")).readString("SQLServerLogin", "SQLAdminPW", "");
    EXPECT_NE(stored, "new secret");
    EXPECT_EQ(DecodeText(stored), "new secret");
}

// A Config.ini that others may read (made by hand, or by an older version) becomes the owner's
// alone, or its shared group's, before a password goes into it.
TEST_F(DataSource, APasswordGoesOnlyIntoAConfigIniOthersCannotRead)
{
    using namespace zendrik::testing;
    // The effective group of the test process, a group the process surely belongs to.
    const QString own = QString::fromLocal8Bit(getgrgid(getegid())->gr_name);
    const auto changePassword = [this](TForm_ZendrikSetup &form) {
        fillSql(form);
        link(form, "sa");
        form.loginDialog = [](const QString &, const QString &, const QString &, QString *pw) {
            *pw = "new secret";
            return true;
        };
        form.Button_UpdateSQLPW->click();
    };
    // Only the server tab passes: its password is saved and nothing else is.
    const auto saveServerTab = [this](TForm_ZendrikSetup &form) {
        fillSis(form, "secret");
        form.Button_Setup->click();
    };
    const struct {
        const char *what;
        QString sharedGroup;
        std::function<void(TForm_ZendrikSetup &)> write;
        unsigned mode;
    } cases[] = {
        { "password change", QString(), changePassword, 0600 },
        { "saved server tab", QString(), saveServerTab, 0600 },
        { "password change with a shared group", own, changePassword, 0660 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString ini = program("Config.ini");
        QFile::remove(ini);
        // Each case starts from a 0644 file that holds only the SharedGroup entry.
        touch(ini, "[SQLServerLogin]\nSharedGroup=" + c.sharedGroup.toUtf8() + "\n");
        ASSERT_TRUE(QFile::setPermissions(
            ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        ASSERT_EQ(FileMode(ini), 0644u);
        TForm_ZendrikSetup form({ "/s" });
        c.write(form);
        const IniFile file(ini);
        // At least one password must have been written, so the mode check is about a file that now
        // holds a secret.
        EXPECT_FALSE(file.readString("SQLServerLogin", "SQLAdminPW", "").isEmpty()
            && file.readString("DataSource", "SISPassWord", "").isEmpty());
        EXPECT_EQ(FileMode(ini), c.mode);
    }
}

TEST_F(DataSource, ConfigurationOnlyRunWritesBothSectionsWhenEveryTestPasses)
{
    copyTemplateFile();
    {
        // The first round fails the SIS test with "nope": the database tab is saved, the server
        // tab is not, and the page stays. The second round ends on the end page with result 6.
        TForm_ZendrikSetup form({ "/s" });
        fillSql(form);
        link(form, "sa");
        form.Button_LinkBase->click();
        fillSis(form, "nope");
        form.Button_Setup->click();
        EXPECT_EQ(notes->texts(), QStringList { "SIS数据源或数据库服务器配置有错误！" });
        EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageDataSource);
        // The database tab passed and was kept; the server tab was not.
        EXPECT_EQ(IniFile(program("Config.ini")).readString("SQLServerLogin", "ServerName", ""),
            path("data"));
        EXPECT_EQ(IniFile(program("Config.ini")).readString("DataSource", "Server", "-"), "-");

        notes->clear();
        form.Edit_SISPassWord->setText("secret");
        form.Button_Setup->click();
        EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('|').toStdString();
        EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageEnd);
        EXPECT_EQ(form.result(), 6);
        EXPECT_EQ(form.Label_End->text(), "配置完成！");
        EXPECT_TRUE(form.Image_OK->isVisibleTo(&form));
    }
    const IniFile ini(program("Config.ini"));
    EXPECT_EQ(ini.readInt("DataSource", "Port", 0), int(sim->port()));
    EXPECT_EQ(ini.readString("DataSource", "SISUserName", ""), "sis");
    const QString scrambled = ini.readString("DataSource", "SISPassWord", "");
    EXPECT_NE(scrambled, "secret");
    EXPECT_EQ(DecodeText(scrambled), "secret");
    EXPECT_EQ(DecodeText(ini.readString("SQLServerLogin", "SQLPassWord", "")), "user pw");
    EXPECT_EQ(ini.readString("SQLServerLogin", "Engine", ""), "SQLite");
    EXPECT_EQ(ini.readString("SQLServerLogin", "SetDataBase", ""), "Zendrik");
    // A configuration-only run with /s writes no Setup.ini and no desktop link, and does not count
    // as installed.
    EXPECT_FALSE(QFileInfo::exists(program("Setup.ini")));
    EXPECT_FALSE(setup::IsInstalled());
    EXPECT_FALSE(QFileInfo::exists(setup::DesktopLink()));

    // Reopened, the page shows what was saved.
    TForm_ZendrikSetup again({ "/s" });
    EXPECT_EQ(again.Edit_SISPassWord->text(), "secret");
    EXPECT_EQ(again.Edit_Dir->text(), path("data") + "/");
}

TEST_F(DataSource, ASharedGroupIsCheckedAndGivenConfigIniAndTheDatabaseFiles)
{
    copyTemplateFile();
    const QString own = QString::fromLocal8Bit(getgrgid(getegid())->gr_name);
    // Permission bits only. st starts zeroed, so a failed stat gives 0.
    const auto modeOf = [](const QString &file) {
        struct stat st {
        };
        ::stat(QFile::encodeName(file).constData(), &st);
        return unsigned(st.st_mode & 0777);
    };
    TForm_ZendrikSetup form({ "/s" });
    fillSql(form);
    link(form, "sa");
    form.Button_LinkBase->click();
    fillSis(form, "secret");
    // An unknown group is refused with a message naming it, and Config.ini stays 0600.
    form.Edit_SharedGroup->setText("zendrik-no-such-group");
    form.Button_Setup->click();
    ASSERT_FALSE(notes->texts().isEmpty());
    EXPECT_TRUE(notes->texts().first().contains("zendrik-no-such-group"));
    EXPECT_EQ(modeOf(program("Config.ini")), 0600u);
    zendrik::testing::SaveScreen(form.Edit_SharedGroup->parentWidget(), "i16-setup-shared-group");

    notes->clear();
    // With the process's own group, Config.ini and the database file both become group readable
    // and writable, and a new form reads the group back.
    form.Edit_SharedGroup->setText(own);
    form.Button_Setup->click();
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('|').toStdString();
    EXPECT_EQ(modeOf(program("Config.ini")), 0660u);
    EXPECT_EQ(modeOf(path("data") + "/Zendrik.sqlite"), 0660u);
    EXPECT_EQ(TForm_ZendrikSetup({ "/s" }).Edit_SharedGroup->text(), own);
}

TEST_F(DataSource, SettingsThatCannotBeWrittenAreNoSuccess)
{
    copyTemplateFile();
    TForm_ZendrikSetup form({ "/s" });
    fillSql(form);
    link(form, "sa");
    form.Button_LinkBase->click();
    fillSis(form, "secret");
    // A folder at Config.ini's path makes writing fail, which must count as the same configuration
    // error and keep the page.
    ASSERT_TRUE(QDir().mkpath(program("Config.ini")));
    form.Button_Setup->click();
    EXPECT_EQ(notes->texts(), QStringList { "SIS数据源或数据库服务器配置有错误！" });
    EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageDataSource);
}

TEST_F(DataSource, FailedInstallationTestsAskWhetherToGoOn)
{
    installAllFiles();
    QFile::remove(program("Setup.ini"));
    // An installation run with /i, after Setup.ini has been removed. The notifier gives its
    // answers in order: Ok dismisses the data folder prompt and No declines to go on; then Ok and
    // Yes go on, ending with result 3 and the warning image.
    TForm_ZendrikSetup form({ "/i" });
    form.Button_TypeNext->click();
    ASSERT_EQ(form.page(), TForm_ZendrikSetup::PageDataSource);
    // Each round says once what the empty data folder should be, then asks.
    notes->answers = { MsgAnswer::Ok, MsgAnswer::No, MsgAnswer::Ok, MsgAnswer::Yes };
    form.Button_Setup->click();
    EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageDataSource);
    form.Button_Setup->click();
    EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageEnd);
    EXPECT_EQ(form.result(), 3);
    EXPECT_TRUE(form.Image_Warning->isVisibleTo(&form));
    ASSERT_EQ(notes->texts().size(), 4);
    EXPECT_EQ(notes->texts().value(0), "请输入数据文件夹（绝对路径，如 /var/lib/zendrik）！");
    EXPECT_EQ(notes->texts().value(1),
        "SIS数据源或数据库服务器配置有错误，继续吗？\r您可以在系统启动时再次进行配置。");
    // Setup.ini gets an empty ExeFile under Run, and the installation counts as done despite the
    // failed tests.
    EXPECT_EQ(IniFile(program("Setup.ini")).readString("Run", "ExeFile", "-"), "");
    EXPECT_TRUE(setup::IsInstalled());
}

} // namespace
