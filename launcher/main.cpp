/*
 * Entry point of the launcher. With message boxes built in and a display likely, it builds a GUI
 * application whose notifier shows message boxes; otherwise it builds a console application with
 * an unattended notifier. The notifier is set before runStartUp, which reports through it, and the
 * start-up result becomes the exit status: 0 when started, 1 when not.
 */
#include "common/seams/Notifier.h"
#include "launcher/StartUp.h"

#include <QCoreApplication>
#include <memory>

#ifdef ZENDRIK_WITH_MESSAGE_BOX
#include "common/ui/MessageBoxNotifier.h"
#include "common/ui/ProgramFonts.h"
#include "common/ui/Translations.h"
#include <QApplication>
#endif

int main(int argc, char **argv)
{
    // No window of its own: a message box only when starting fails and there is a desktop.
    std::unique_ptr<QCoreApplication> app;
#ifdef ZENDRIK_WITH_MESSAGE_BOX
    // Any one of the three variables counts as a desktop, so a platform chosen by hand also gets
    // message boxes.
    const bool desktop = !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (desktop) {
        app = std::make_unique<QApplication>(argc, argv);
        zendrik::InstallChineseTranslations();
        zendrik::UseProgramFonts();
        zendrik::setNotifier(std::make_shared<zendrik::MessageBoxNotifier>());
    }
#endif
    if (!app) {
        app = std::make_unique<QCoreApplication>(argc, argv);
        zendrik::setNotifier(std::make_shared<zendrik::UnattendedNotifier>());
    }
    QCoreApplication::setApplicationName(zendrik::kStartUpCaption);
    return zendrik::runStartUp() ? 0 : 1;
}
