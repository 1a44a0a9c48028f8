#include "launcher/StartUp.h"

#include "common/ini/IniFile.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/platform/WindowChannel.h"

#include <QDir>
#include <QFileInfo>

namespace zendrik
{

QString programToStart(const QString &folder)
{
    const IniFile setup(folder + QStringLiteral("/Setup.ini"));
    const QString exe
        = setup.readString(QStringLiteral("Run"), QStringLiteral("ExeFile"), {}).trimmed();
    if (exe.isEmpty())
        return folder + QStringLiteral("/Zendrik");
    return QDir::cleanPath(QDir(folder).absoluteFilePath(exe));
}

bool runStartUp()
{
    closeWindows(channel::StartUp);
    closeWindows(channel::Setup);
    const QString program = programToStart(platform::programFolder());
    const QFileInfo info(program);
    if (info.isFile() && info.isExecutable() && platform::startProgram(program))
        return true;
    // Starting a program here fails without a word from the desktop, and the launcher has no
    // window: unreported, a click on the menu entry would seem to do nothing.
    notifier().error(QStringLiteral("找不到程序（%1）！请运行ZendrikSetup重新安装或设置。")
                         .arg(QDir::toNativeSeparators(program)));
    return false;
}

} // namespace zendrik
