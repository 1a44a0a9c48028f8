/*
 * Linux versions of the workstation helpers: where the program's and the user's files live, the
 * host and user names, a local IPv4 address, and starting a detached program. programFolder
 * returns a folder set by setProgramFolder, kept under a mutex, or else the executable's folder,
 * worked out once.
 */
#include "common/platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zendrik::platform
{

namespace
{

QMutex folderMutex;
// Guarded by folderMutex; empty means no override is set.
QString folderOverride;

// Resolves the /proc/self/exe link and falls back to the current folder when the link cannot be
// read.
QString executableFolder()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.symLinkTarget().isEmpty() ? QDir::currentPath()
                                         : QFileInfo(exe.symLinkTarget()).absolutePath();
}

} // namespace

QString programFolder()
{
    {
        QMutexLocker lock(&folderMutex);
        if (!folderOverride.isEmpty())
            return folderOverride;
    }
    // Worked out on the first call only; the override is checked before it, so a later
    // setProgramFolder still takes effect.
    static const QString folder = executableFolder();
    return folder;
}

void setProgramFolder(const QString &folder)
{
    QMutexLocker lock(&folderMutex);
    // Stored as an absolute, cleaned path, resolved against the current folder at the time of the
    // call; an empty name clears the override.
    folderOverride = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString programFile(const QString &name)
{
    return programFolder() + u'/' + name;
}

QString userFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config, as the XDG base-directory
    // rules require.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    const QString folder = QDir::cleanPath(base + QStringLiteral("/Zendrik"));
    // A folder that already exists is returned with its mode untouched; only a newly made one is
    // restricted.
    if (QFileInfo::exists(folder))
        return folder;
    if (!QDir().mkpath(folder))
        return {};
    // The per-user Config.ini keeps remembered logins with their passwords: the user's alone.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString computerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte, so the name is always
    // terminated.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

QString windowsIdentity()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw {};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name
        || !*found->pw_name)
        return {};
    return computerName() + u'\\' + QString::fromLocal8Bit(found->pw_name);
}

QString localIPv4Address()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QString result;
    // Takes the first non-loopback IPv4 address in getifaddrs order; the result is empty when
    // there is none.
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
            result = QString::fromLatin1(text);
            break;
        }
    }
    freeifaddrs(list);
    return result;
}

bool startProgram(
    const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments, workingFolder);
}

bool startProgram(const QString &program, const QString &parameters, const QString &workingFolder)
{
    // splitCommand keeps quoted words together: -a "b c" gives ["-a", "b c"].
    return startProgram(program, QProcess::splitCommand(parameters), workingFolder);
}

} // namespace zendrik::platform
