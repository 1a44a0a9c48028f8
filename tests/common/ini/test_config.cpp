/*
 * Checks reading and writing the program and per-user Config.ini files through the programconfig
 * and userconfig functions. Before each test ConfigTest points the program folder at one temporary
 * folder and XDG_CONFIG_HOME at another, and it clears both after, so GetIniFileName resolves to
 * files inside them. The tests cover defaults with no files, scrambled passwords, file and folder
 * permissions including a shared group, remembered logins, per-user menu and window settings, and
 * the external program lists.
 */
#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zendrik;

namespace
{

class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid() && homeDir.isValid());
        platform::setProgramFolder(programDir.path());
        qputenv("XDG_CONFIG_HOME", homeDir.path().toLocal8Bit());
    }
    void TearDown() override
    {
        platform::setProgramFolder(QString());
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A subfolder of homeDir, which SetUp makes XDG_CONFIG_HOME.
    QString userFile() const { return homeDir.filePath(QStringLiteral("Zendrik/Config.ini")); }
    QString programFile() const { return programDir.filePath(QStringLiteral("Config.ini")); }

    // Returns empty bytes when the file cannot be opened.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir programDir;
    QTemporaryDir homeDir;
};

} // namespace

TEST_F(ConfigTest, FileNamesOfBothLocations)
{
    EXPECT_EQ(GetIniFileName(IniWhere::Program), programFile());
    EXPECT_EQ(GetIniFileName(IniWhere::User), userFile());
    // Merely asking for the user file name is expected to have created its folder.
    EXPECT_TRUE(QDir(homeDir.filePath(QStringLiteral("Zendrik"))).exists());
}

TEST_F(ConfigTest, DefaultsWithoutFiles)
{
    EXPECT_EQ(programconfig::server(), QString::fromLatin1(ini::BuiltInHost));
    EXPECT_EQ(programconfig::port(), 8200);
    EXPECT_EQ(programconfig::timeout(), 30);
    EXPECT_EQ(programconfig::sisUserName(), QString());
    EXPECT_EQ(programconfig::sisPassword(), QString());
    EXPECT_EQ(programconfig::engine(), QStringLiteral("SQLite"));
    EXPECT_EQ(programconfig::serverName(), QString());
    // With nothing stored, serverName returns the default it is given.
    EXPECT_EQ(programconfig::serverName(QStringLiteral("h")), QStringLiteral("h"));
    EXPECT_EQ(programconfig::setDataBase(), QString());
    EXPECT_EQ(programconfig::sqlAdminPassword(), QString());
    EXPECT_FALSE(programconfig::maintain());
    EXPECT_TRUE(programconfig::outPrograms().isEmpty());

    EXPECT_EQ(userconfig::mainFormLeft(17), 17);
    EXPECT_EQ(userconfig::mainFormState(), 0);
    EXPECT_EQ(userconfig::mdiFormState(), 1);
    EXPECT_EQ(userconfig::selectGroup(), QString());
    // Groups and menus never set count as in use.
    EXPECT_TRUE(userconfig::useGroup(QStringLiteral("新组")));
    EXPECT_TRUE(userconfig::useMenu(QStringLiteral("新组"), QStringLiteral("日报")));
    EXPECT_TRUE(userconfig::rememberedLogins().isEmpty());
}

TEST_F(ConfigTest, ProgramFileWithoutDataSourceGivesPortAndTimeoutDefaults)
{
    QFile f(programFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A hand-written file with CRLF endings and no data source section: port and timeout keep
    // their defaults while ServerName and Maintain=True are read.
    f.write("[SQLServerLogin]\r\nServerName=/srv/zendrik\r\n[Maintain]\r\nMaintain=True\r\n");
    f.close();
    EXPECT_EQ(programconfig::port(), 8200);
    EXPECT_EQ(programconfig::timeout(), 30);
    EXPECT_EQ(programconfig::serverName(), QStringLiteral("/srv/zendrik"));
    EXPECT_TRUE(programconfig::maintain());
}

TEST_F(ConfigTest, PasswordsAreStoredScrambledAndReadPlain)
{
    // Server, port, timeout, user and password, as the getters below read them back.
    ASSERT_TRUE(programconfig::setDataSource(
        QStringLiteral("10.0.0.5"), 8300, 10, QStringLiteral("sis"), QStringLiteral("口令1")));
    ASSERT_TRUE(programconfig::setSQLServerLogin(QStringLiteral("SQLite"), QStringLiteral("/data"),
        QStringLiteral("Zendrik"), QStringLiteral("adm"), QStringLiteral("usr"),
        QStringLiteral("/data")));
    EXPECT_EQ(programconfig::server(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(programconfig::port(), 8300);
    EXPECT_EQ(programconfig::timeout(), 10);
    EXPECT_EQ(programconfig::sisPassword(), QStringLiteral("口令1"));
    EXPECT_EQ(programconfig::sqlAdminPassword(), QStringLiteral("adm"));
    EXPECT_EQ(programconfig::sqlUserPassword(), QStringLiteral("usr"));
    EXPECT_EQ(programconfig::setDataBase(), QStringLiteral("Zendrik"));
    // Neither password appears as written in the file, and the stored admin entry is 128
    // characters long, yet both read back plain.
    const QByteArray file = read(programFile());
    EXPECT_FALSE(file.contains(QStringLiteral("口令1").toUtf8()));
    EXPECT_FALSE(file.contains("=adm"));
    EXPECT_EQ(
        IniFile(programFile()).readString(ini::SQLServerLogin, ini::SQLAdminPW, "").size(), 128);
}

TEST_F(ConfigTest, BothFilesAndTheUserFolderAreTheirOwnersAloneUnlessMadeOtherwise)
{
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    ASSERT_TRUE(programconfig::setDataSource("h", 1, 2, "u", "p"));
    ASSERT_TRUE(userconfig::rememberLogin("bob", "pw"));
    // Masking with 0x7777 keeps only the owner, user, group and other bits. Both files must be
    // owner read/write only, and the user folder owner-only with execute.
    for (const QString &file : { programFile(), userFile() })
        EXPECT_EQ(QFile::permissions(file) & 0x7777, owner | QFile::ReadUser | QFile::WriteUser)
            << file.toStdString();
    EXPECT_EQ(QFile::permissions(homeDir.filePath("Zendrik")) & 0x7777,
        owner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    // A file opened to a group by hand keeps its mode while no secret goes in; a password makes
    // it the owner's again (sharing on purpose is SharedGroup's, below).
    const auto shared = owner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
    // The group read bit is set by hand, outside the configuration functions.
    ASSERT_TRUE(QFile::setPermissions(programFile(), shared));
    // External programs hold no secret, so this write keeps the group bit.
    ASSERT_TRUE(programconfig::setOutPrograms({ { "编辑", "/usr/bin/true" } }));
    EXPECT_EQ(QFile::permissions(programFile()) & 0x7777, shared);
    // Writing a password resets the file to owner read/write.
    ASSERT_TRUE(programconfig::setDataSource("h2", 1, 2, "u", "p"));
    EXPECT_EQ(programconfig::server(), "h2");
    EXPECT_EQ(
        QFile::permissions(programFile()) & 0x7777, owner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(ConfigTest, ASharedGroupOpensConfigIniToThatGroupAndAnUnusableOneIsRefused)
{
    // The name of the effective group, which the running user belongs to.
    const QString own = QString::fromLocal8Bit(getgrgid(getegid())->gr_name);
    const auto groupShared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
        | QFile::WriteUser | QFile::ReadGroup | QFile::WriteGroup;
    ASSERT_TRUE(programconfig::setDataSource("h", 1, 2, "u", "p"));

    QString error;
    // An unknown group is refused with a message, and neither the setting nor the sharing changes.
    EXPECT_FALSE(programconfig::setSharedGroup("zendrik-no-such-group", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(programconfig::sharedGroup(), QString());
    EXPECT_FALSE(programconfig::fileSharing().shared());

    // The file becomes group read/write, and fileSharing reports the group's id.
    ASSERT_TRUE(programconfig::setSharedGroup(own, &error)) << error.toStdString();
    EXPECT_EQ(programconfig::sharedGroup(), own);
    EXPECT_EQ(programconfig::fileSharing().group, long(getegid()));
    EXPECT_EQ(QFile::permissions(programFile()) & 0x7777, groupShared);
    // Once sharing is set, a later password write keeps the group mode.
    ASSERT_TRUE(programconfig::setDataSource("h2", 1, 2, "u", "p"));
    EXPECT_EQ(QFile::permissions(programFile()) & 0x7777, groupShared);

    // An empty name ends sharing, and the file returns to owner-only.
    ASSERT_TRUE(programconfig::setSharedGroup(QString()));
    EXPECT_EQ(QFile::permissions(programFile()) & 0x7777,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(ConfigTest, RememberedLoginsMoveToTheEnd)
{
    ASSERT_TRUE(userconfig::rememberLogin(QStringLiteral("ann"), QStringLiteral("t1")));
    ASSERT_TRUE(userconfig::rememberLogin(QStringLiteral("bob"), QString()));
    ASSERT_TRUE(userconfig::rememberLogin(QStringLiteral("ANN"), QStringLiteral("t2")));
    // ANN replaces ann, matched without regard to case, and moves after bob with the new spelling;
    // looking up ann then finds t2.
    EXPECT_EQ(userconfig::rememberedLogins(), QStringList({ "bob", "ANN" }));
    EXPECT_EQ(userconfig::rememberedLogin(QStringLiteral("ann")), QStringLiteral("t2"));
    // A login remembered with an empty password is listed, and its password reads back empty.
    EXPECT_EQ(userconfig::rememberedLogin(QStringLiteral("bob")), QString());
    ASSERT_TRUE(userconfig::forgetLogin(QStringLiteral("bob")));
    EXPECT_EQ(userconfig::rememberedLogins(), QStringList({ "ANN" }));
}

TEST_F(ConfigTest, PerUserChoicesAndWindowSettings)
{
    ASSERT_TRUE(userconfig::setUseGroup(QStringLiteral("一号机组"), false));
    ASSERT_TRUE(userconfig::setUseMenu(QStringLiteral("一号机组"), QStringLiteral("日报"), false));
    // The first argument comes back as mainFormState, the fifth as mainFormHeight (whose 0 is only
    // a default), and the last as selectGroup.
    ASSERT_TRUE(userconfig::saveMainForm(2, 10, 20, 800, 600, QStringLiteral("一号机组")));
    EXPECT_FALSE(userconfig::useGroup(QStringLiteral("一号机组")));
    EXPECT_FALSE(userconfig::useMenu(QStringLiteral("一号机组"), QStringLiteral("日报")));
    // A renamed group shows its shortcut items again.
    EXPECT_TRUE(userconfig::useMenu(QStringLiteral("二号机组"), QStringLiteral("日报")));
    EXPECT_EQ(userconfig::mainFormState(), 2);
    EXPECT_EQ(userconfig::mainFormHeight(0), 600);
    EXPECT_EQ(userconfig::selectGroup(), QStringLiteral("一号机组"));
    // Only the menu choice set to false has a key, written as {group}.menu.
    EXPECT_EQ(IniFile(userFile()).keys(ini::UseMenu), QStringList({ "{一号机组}.日报" }));
    // contestTimeShowKey appends TimeShow to the name it is given.
    EXPECT_EQ(userconfig::contestTimeShowKey(QStringLiteral("G1")), QStringLiteral("G1TimeShow"));
}

TEST_F(ConfigTest, OutProgramsReplaceTheWholeSectionInOrder)
{
    // Values are kept as given, including the :AppDir: prefix and the || separator.
    const IniEntries first = { { "记事本", "/usr/bin/gedit" }, { "计算器", ":AppDir:/calc||-x" } };
    ASSERT_TRUE(userconfig::setOutPrograms(first));
    EXPECT_EQ(userconfig::outPrograms(), first);
    const IniEntries second = { { "b", "2" }, { "a", "1" } };
    // The second list replaces the first entirely and keeps b ahead of a.
    ASSERT_TRUE(userconfig::setOutPrograms(second));
    EXPECT_EQ(userconfig::outPrograms(), second);
    // Writing the user list leaves the program list empty.
    EXPECT_TRUE(programconfig::outPrograms().isEmpty());

    // A title the file cannot hold is refused; the others are kept.
    EXPECT_FALSE(programconfig::setOutPrograms({ { "a=b", "1" }, { "c", "2" } }));
    EXPECT_EQ(programconfig::outPrograms(), IniEntries({ { "c", "2" } }));
}
