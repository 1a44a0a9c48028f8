#pragma once

#include <QString>
#include <QStringList>

namespace zendrik::setup
{

// What an installation leaves in the user's desktop: the handler of "zendrik:" addresses, which
// starts the launcher, a desktop link and a menu folder with the program and uninstall links.

inline const QString kProductTitle = QStringLiteral("Zendrik平台系统");
inline const QString kUrlScheme = QStringLiteral("x-scheme-handler/zendrik");

QString UrlHandlerFile(); // $XDG_DATA_HOME/applications/zendrik.desktop
QString DesktopLink(); // desktop folder + "Zendrik平台系统.desktop"
QString MenuFolder(); // $XDG_DATA_HOME/applications/Zendrik平台系统
QString ProgramLink(); // in MenuFolder()
QString UninstallLink(); // in MenuFolder()

// The Exec value that starts `program` with `arguments`, quoted and escaped for a desktop entry;
// empty when a path cannot be written there (a line break).
QString DesktopExec(const QString &program, const QStringList &arguments);

// True when the handler of "zendrik:" addresses exists and names a program to start.
bool IsInstalled();
// Writes the handler and makes it the user's default for the scheme; false when that fails.
bool WriteUrlProtocol();
// Writes the three links; returns a problem line for each link that does not exist afterwards.
QStringList CreateShortcuts();

struct UninstallResult {
    int result = 0; // end page result: 0 done, 2 the handler could not be removed
    QStringList problems; // "待删除：" lines
};
// Removes the handler, then the links and menu folder, with `deleteSettings` the per-user
// settings folder and its Config.ini, with `deleteFiles` the program folder and the
// installation's files. Folders are removed only when nothing else is left in them.
UninstallResult Uninstall(bool deleteSettings, bool deleteFiles);

} // namespace zendrik::setup
