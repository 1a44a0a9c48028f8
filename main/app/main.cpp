#include "common/ini/Config.h"
#include "common/platform/WindowChannel.h"
#include "common/seams/Notifier.h"
#include "common/ui/MessageBoxNotifier.h"
#include "common/ui/ProgramFonts.h"
#include "common/ui/Translations.h"
#include "core/OperateLog.h"
#include "core/Session.h"
#include "core/Switches.h"
#include "core/Unit_Data.h"
#include "core/ui/Unit_Main.h"

#include <QApplication>
#include <memory>

using namespace zendrik;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramTitle);
    InstallChineseTranslations();
    UseProgramFonts();

    // A run started with "/a" has nobody to answer a message box.
    const bool unattended = HasSwitch(QStringLiteral("/a"));
    const bool closeAfterStart = HasSwitch(QStringLiteral("/q"));
    Session::instance().setUnattended(unattended);
    if (unattended)
        setNotifier(std::make_shared<UnattendedNotifier>());
    else
        setNotifier(std::make_shared<MessageBoxNotifier>());

    if (programconfig::maintain()) {
        notifier().error(QStringLiteral("程序维护中，请退出！"));
        return 0;
    }

    TDataModule_Data data(Session::instance());
    TForm_Main form(data);
    // A scheduled run that could not start must not look like one that did its work.
    if (!form.FormCreate())
        return unattended ? 1 : 0;
    if (unattended && !closeAfterStart)
        QObject::connect(&form, &TForm_Main::unattendedRunFinished, &form,
            [] { setNotifier(std::make_shared<MessageBoxNotifier>()); });
    // The launcher and the uninstall find a running Zendrik through this channel.
    WindowChannelServer channel([&form] { return form.close(); });
    channel.listen(channel::Main);
    form.show();
    const int status = app.exec();
    return status != 0 ? status : form.autoGenerateStatus();
}
