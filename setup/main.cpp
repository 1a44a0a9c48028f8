/*
 * Starts the setup window. It first installs translations, fonts and a message-box notifier, then
 * hands the form the command-line arguments without the program path. It also listens on a window
 * channel so that another process can ask the form to close.
 */
#include "common/platform/WindowChannel.h"
#include "common/ui/MessageBoxNotifier.h"
#include "common/ui/ProgramFonts.h"
#include "common/ui/Translations.h"
#include "setup/wizard/SetupWizard.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZendrikSetup"));
    zendrik::InstallChineseTranslations();
    zendrik::UseProgramFonts();
    zendrik::setNotifier(std::make_shared<zendrik::MessageBoxNotifier>());
    zendrik::TForm_ZendrikSetup form(app.arguments().mid(1));
    // The launcher closes a running setup window before it starts the main program.
    zendrik::WindowChannelServer channel([&form] { return form.close(); });
    channel.listen(zendrik::channel::Setup);
    form.show();
    return app.exec();
}
