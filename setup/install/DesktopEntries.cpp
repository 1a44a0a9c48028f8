/*
 * Writes and removes the freedesktop entries of an installation. The hidden handler entry in the
 * user's applications folder is registered in mimeapps.list as the default for the scheme. A
 * desktop link, plus program and uninstall links in a menu folder, complete the set. Every entry
 * goes through writeEntry, and every Exec value through DesktopExec. Uninstall removes the handler
 * first and stops if it remains, then removes files before folders so a folder is removed only
 * once it is empty.
 */
#include "setup/install/DesktopEntries.h"

#include "common/ini/IniFile.h"
#include "common/platform/Platform.h"
#include "setup/install/SetupFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace zendrik::setup
{

namespace
{

const QString kEntrySection = QStringLiteral("Desktop Entry");
const QString kHandlerName = QStringLiteral("zendrik.desktop");
// mimeapps.list in the user's config location keeps per-user default handlers in its "Default
// Applications" section.
const QString kMimeApps = QStringLiteral("mimeapps.list");
const QString kDefaultApplications = QStringLiteral("Default Applications");

QString applicationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications");
}

QString mimeAppsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
        + kMimeApps;
}

// A value of type string: backslash and control characters escaped.
QString entryString(const QString &text)
{
    // Only backslash and tab are escaped; line breaks pass through, which is why callers reject
    // them first. For example, `a\b` becomes `a\\b`.
    QString out;
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

QString quoteArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    // An empty argument is never plain, so it is written as "" and stays a separate word.
    bool plain = !arg.isEmpty();
    for (QChar c : arg)
        plain = plain && !reserved.contains(c);
    QString out;
    if (plain) {
        out = arg;
    } else {
        out = u'"';
        for (QChar c : arg) {
            // Inside double quotes, `"`, backquote, `$` and backslash get a backslash: `my "app"`
            // becomes `"my \"app\""`.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    // Doubling `%` keeps it from being read as a field code: `50%` becomes `50%%`.
    return out.replace(u'%', QStringLiteral("%%"));
}

bool writeEntry(const QString &path, const QStringList &lines, bool executable)
{
    // mkpath creates any missing parent folders of the entry.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((QStringList { u'[' + kEntrySection + u']' } + lines).join(u'\n').toUtf8() + '\n');
    // The file is replaced only when commit succeeds; on failure any earlier file is left as it
    // was.
    if (!file.commit())
        return false;
    // Permissions are set after commit, because commit replaces the file.
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

bool writeLink(
    const QString &path, const QString &name, const QString &program, const QStringList &arguments)
{
    const QString exec = DesktopExec(program, arguments);
    const QString folder = QFileInfo(program).absolutePath();
    // The Path value is refused on a line break, since entryString does not escape it.
    if (exec.isEmpty() || folder.contains(u'\n') || folder.contains(u'\r'))
        return false;
    return writeEntry(path,
        { QStringLiteral("Type=Application"), QStringLiteral("Name=") + name,
            QStringLiteral("Exec=") + exec, QStringLiteral("Path=") + entryString(folder),
            QStringLiteral("Terminal=false") },
        true);
}

QString launcherPath()
{
    return platform::programFile(kLauncherProgram);
}

} // namespace

QString UrlHandlerFile()
{
    return applicationsFolder() + u'/' + kHandlerName;
}

QString DesktopLink()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + u'/' + kProductTitle
        + QStringLiteral(".desktop");
}

QString MenuFolder()
{
    return applicationsFolder() + u'/' + kProductTitle;
}

QString ProgramLink()
{
    return MenuFolder() + u'/' + kProductTitle + QStringLiteral(".desktop");
}

QString UninstallLink()
{
    return MenuFolder() + QStringLiteral("/卸载") + kProductTitle + QStringLiteral(".desktop");
}

QString DesktopExec(const QString &program, const QStringList &arguments)
{
    QStringList words;
    for (const QString &w : QStringList { program } + arguments) {
        if (w.contains(u'\n') || w.contains(u'\r'))
            return {};
        words << quoteArgument(w);
    }
    // Escaping is applied a second time over the whole line, so a quoted backslash doubles again:
    // `"a\\"` becomes `"a\\\\"`.
    return entryString(words.join(u' '));
}

bool IsInstalled()
{
    const IniFile entry(UrlHandlerFile());
    // The MimeType list is split on ';', so the trailing ';' written by WriteUrlProtocol only adds
    // an empty last item.
    return !entry.readString(kEntrySection, QStringLiteral("Exec"), QString()).trimmed().isEmpty()
        && entry.readString(kEntrySection, QStringLiteral("MimeType"), QString())
               .split(u';')
               .contains(kUrlScheme);
}

bool WriteUrlProtocol()
{
    const QString exec = DesktopExec(launcherPath(), {});
    if (exec.isEmpty())
        return false;
    // " %u" is added after DesktopExec, so this field code is not doubled like a literal `%`.
    if (!writeEntry(UrlHandlerFile(),
            { QStringLiteral("Type=Application"), QStringLiteral("Name=Zendrik"),
                QStringLiteral("Exec=") + exec + QStringLiteral(" %u"),
                QStringLiteral("MimeType=") + kUrlScheme + u';', QStringLiteral("NoDisplay=true"),
                QStringLiteral("Terminal=false") },
            false))
        return false;
    // The handler file is written before the default is set, so the default never names a file
    // that failed to be written.
    return IniFile(mimeAppsFile()).writeString(kDefaultApplications, kUrlScheme, kHandlerName);
}

QStringList CreateShortcuts()
{
    const QString launcher = launcherPath();
    const QString setup = platform::programFile(kSetupProgram);
    struct Link {
        QString path, name, program;
        QStringList arguments;
    };
    const QList<Link> links {
        { DesktopLink(), kProductTitle, launcher, {} },
        { ProgramLink(), kProductTitle, launcher, {} },
        { UninstallLink(), QStringLiteral("卸载") + kProductTitle, setup,
            { QStringLiteral("/u") } },
    };
    QStringList problems;
    for (const Link &link : links) {
        // writeLink's result is ignored; success is judged by existence afterwards, so a link left
        // from earlier counts as present.
        writeLink(link.path, link.name, link.program, link.arguments);
        if (!QFileInfo::exists(link.path))
            problems << QStringLiteral("无法创建快捷方式：") + link.path
                    + QStringLiteral("，可能被360或其他软件拦截！");
    }
    return problems;
}

UninstallResult Uninstall(bool deleteSettings, bool deleteFiles)
{
    UninstallResult out;
    QFile::remove(UrlHandlerFile());
    IniFile mimeApps(mimeAppsFile());
    // The default is deleted only while it still names this handler, so another program's later
    // choice is kept.
    if (mimeApps.readString(kDefaultApplications, kUrlScheme, QString()) == kHandlerName)
        mimeApps.deleteKey(kDefaultApplications, kUrlScheme);
    // If the handler survives, nothing else is removed and the result is 2.
    if (QFileInfo::exists(UrlHandlerFile())) {
        out.result = 2;
        return out;
    }

    QStringList files { DesktopLink(), ProgramLink(), UninstallLink() };
    QStringList folders { MenuFolder() };
    if (deleteSettings) {
        const QString settings = platform::userFolder();
        if (!settings.isEmpty()) {
            folders << settings;
            files << settings + QStringLiteral("/Config.ini");
        }
    }
    if (deleteFiles) {
        // Folders inside the program folder go before it, the deepest first.
        QStringList inner;
        // Each installed name adds its file and every parent folder below the program folder. For
        // example, "plugins/sql/a.so" adds "plugins/sql" and "plugins".
        for (const QString &name : InstallFileNames()) {
            files << platform::programFile(name);
            for (QString dir = QFileInfo(name).path(); dir != QStringLiteral(".");
                 dir = QFileInfo(dir).path())
                if (!inner.contains(dir))
                    inner << dir;
        }
        // Ordering by separator count puts "plugins/sql" (one) before "plugins" (none). Folders of
        // equal depth cannot hold one another, so their order does not matter.
        std::sort(inner.begin(), inner.end(),
            [](const QString &a, const QString &b) { return a.count(u'/') > b.count(u'/'); });
        for (const QString &dir : inner)
            folders << platform::programFile(dir);
        folders << platform::programFolder();
    }
    for (const QString &file : files) {
        const QFileInfo info(file);
        // A dangling symbolic link reports that it does not exist but is still removed.
        if (!info.exists() && !info.isSymLink())
            continue;
        // A file is reported only if it still exists after remove fails.
        if (!QFile::remove(file) && QFileInfo::exists(file))
            out.problems << QStringLiteral("待删除：") + file;
    }
    for (const QString &folder : folders) {
        // rmdir removes only empty folders, so a folder still holding other files stays and is
        // reported.
        if (QFileInfo::exists(folder) && !QDir().rmdir(folder))
            out.problems << QStringLiteral("待删除：") + folder;
    }
    return out;
}

} // namespace zendrik::setup
