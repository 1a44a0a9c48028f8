/*
 * Checks the platform helpers: the program-folder override, the XDG-based user folder, the account
 * identity, the local IPv4 address, starting programs without a shell, and the file modes chosen
 * from a group name. Tests that change process-wide state, such as the program folder or
 * environment variables, reset it before they end so later tests see the defaults. File checks run
 * inside their own QTemporaryDir.
 */
#include "common/platform/FileSharing.h"
#include "common/platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zendrik;

TEST(Platform, ProgramFolderIsTheExecutablesUnlessPointedElsewhere)
{
    EXPECT_EQ(platform::programFolder(), QCoreApplication::applicationDirPath());
    QTemporaryDir dir;
    platform::setProgramFolder(dir.path());
    // The override comes back as an absolute path.
    EXPECT_EQ(platform::programFolder(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(platform::programFile(QStringLiteral("Help.pdf")),
        QDir(dir.path()).absoluteFilePath(QStringLiteral("Help.pdf")));
    // An empty path clears the override and brings back the executable's folder.
    platform::setProgramFolder(QString());
    EXPECT_EQ(platform::programFolder(), QCoreApplication::applicationDirPath());
}

TEST(Platform, UserFolderFollowsXdgConfigHomeAndIsCreated)
{
    QTemporaryDir dir;
    // The a/b subfolders do not exist, so userFolder must create the whole chain and add "Zendrik"
    // below it.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("a/b")).toLocal8Bit());
    const QString folder = platform::userFolder();
    // The variable is removed right after the call, so a failed expectation below cannot leak it
    // into later tests.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(folder, dir.filePath(QStringLiteral("a/b/Zendrik")));
    EXPECT_TRUE(QDir(folder).exists());
    // It holds remembered passwords: nobody but the user may look in.
    EXPECT_EQ(QFile::permissions(folder)
            & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
        QFile::Permissions());
}

TEST(Platform, IdentityComesFromTheAccountNotTheEnvironment)
{
    const QByteArray saved = qgetenv("USER");
    // Both variables hold a false name, so a match further down proves the name came from the
    // passwd entry of the effective uid.
    qputenv("USER", "intruder");
    qputenv("USERNAME", "intruder");
    const QString identity = platform::windowsIdentity();
    qputenv("USER", saved);
    qunsetenv("USERNAME");

    const passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    // The identity is the computer name, a backslash and the account name.
    EXPECT_EQ(identity, platform::computerName() + u'\\' + QString::fromLocal8Bit(pw->pw_name));
    EXPECT_FALSE(platform::computerName().isEmpty());
}

TEST(Platform, LocalAddressIsIPv4AndNotLoopback)
{
    const QString ip = platform::localIPv4Address();
    // A host with only loopback has no address to check, so the test is skipped rather than
    // failed.
    if (ip.isEmpty())
        GTEST_SKIP() << "no IPv4 interface besides loopback";
    in_addr address {};
    ASSERT_EQ(inet_pton(AF_INET, ip.toLatin1().constData(), &address), 1) << ip.toStdString();
    // After ntohl the top byte is the first octet, and 127 would put the address in the loopback
    // range.
    EXPECT_NE(ntohl(address.s_addr) >> 24, 127u);
}

TEST(Platform, ProgramsStartWithoutAShell)
{
    QTemporaryDir dir;
    // A program that does not exist and an empty path both report failure.
    EXPECT_FALSE(platform::startProgram(dir.filePath(QStringLiteral("missing")), QStringList()));
    EXPECT_FALSE(platform::startProgram(QString(), QStringList()));

    // Quotes group words; ";" and "$(...)" reach the program as plain text.
    ASSERT_TRUE(platform::startProgram(
        QStringLiteral("/usr/bin/touch"), QStringLiteral("\"a b;c\" $(x)"), dir.path()));
    // touch runs with dir as its working folder, so each argument becomes a file there; a shell
    // would have split at ";" and replaced $(x).
    const QString first = dir.filePath(QStringLiteral("a b;c"));
    const QString second = dir.filePath(QStringLiteral("$(x)"));
    // The program runs on its own, so the test polls up to 200 times at 50 ms, about 10 seconds,
    // until both files appear.
    for (int i = 0; i < 200 && !(QFile::exists(first) && QFile::exists(second)); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
}

TEST(Platform, FilesAreTheOwnersAloneUnlessAGroupTheOwnerIsInIsNamed)
{
    // The effective group is one the user surely belongs to, so naming it must give shared modes.
    const group *own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    const QString ownName = QString::fromLocal8Bit(own->gr_name);
    // An empty or blank name gives private modes with no error, an unknown group gives private
    // modes and an error text, and blanks around a real name are trimmed.
    struct Case {
        QString name;
        bool shared;
        bool refused;
    } cases[] = {
        { QString(), false, false },
        { "  ", false, false },
        { "zendrik-no-such-group", false, true },
        { ownName, true, false },
        { " " + ownName + " ", true, false },
    };
    for (const Case &c : cases) {
        QString error;
        const platform::FileSharing s = platform::FileSharingFor(c.name, &error);
        EXPECT_EQ(s.shared(), c.shared) << c.name.toStdString();
        EXPECT_EQ(!error.isEmpty(), c.refused) << c.name.toStdString();
        // Shared files are 0660. Shared folders are 02770, where the setgid bit makes new entries
        // take the folder's group. Private modes are 0600 and 0700.
        EXPECT_EQ(s.fileMode, c.shared ? 0660u : 0600u);
        EXPECT_EQ(s.folderMode, c.shared ? 02770u : 0700u);
        // A group of -1 means the group is not changed.
        EXPECT_EQ(s.group, c.shared ? long(getegid()) : -1L);
    }

    QTemporaryDir dir;
    const QString file = dir.filePath("Config.ini"), folder = dir.filePath("buffer");
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly) && QDir().mkdir(folder));
    // Keeps the permission, setuid, setgid and sticky bits (07777) and the group id. The result of
    // stat is not checked, so a failed stat gives zeros.
    const auto modeOf = [](const QString &path) {
        struct stat st {
        };
        ::stat(QFile::encodeName(path).constData(), &st);
        return std::pair<unsigned, gid_t>(st.st_mode & 07777, st.st_gid);
    };
    const platform::FileSharing shared = platform::FileSharingFor(ownName);
    ASSERT_TRUE(platform::ApplyFileSharing(file, false, shared));
    ASSERT_TRUE(platform::ApplyFileSharing(folder, true, shared));
    EXPECT_EQ(modeOf(file), std::make_pair(0660u, getegid()));
    EXPECT_EQ(modeOf(folder), std::make_pair(02770u, getegid()));
    // A default FileSharing is private and puts back 0600 and 0700; only the mode is checked,
    // since the group was already the user's.
    ASSERT_TRUE(platform::ApplyFileSharing(file, false, {}));
    ASSERT_TRUE(platform::ApplyFileSharing(folder, true, {}));
    EXPECT_EQ(modeOf(file).first, 0600u);
    EXPECT_EQ(modeOf(folder).first, 0700u);
}
