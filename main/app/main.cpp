#include "common/ini/Config.h"
#include "common/platform/WindowChannel.h"
#include "common/seams/Notifier.h"
#include "common/ui/MessageBoxNotifier.h"
#include "common/ui/ProgramFonts.h"
#include "common/ui/Translations.h"
#include "core/Switches.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/queries/OperateLog.h"
#include "core/ui/mainwindow/MainWindow.h"

#include <QApplication>
#include <cstdio>
#include <memory>

using namespace zendrik;

namespace
{

// An unattended run's standard error holds its own lines only: one per group and one per
// failure. Qt's remarks about the headless platform ("does not support raise()") are no
// failure of the run.
void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // A library's own words never stand alone on the run's standard error. Straight to the
    // stream, not through the notifier: after a run without "/q" that shows message boxes.
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const QString line = QStringLiteral("程序运行库报告错误：") + text.simplified();
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Before the application: the platform plugin speaks while it starts.
    for (int i = 1; i < argc; ++i)
        if (qstricmp(argv[i], "/a") == 0)
            qInstallMessageHandler(quietQtMessages);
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

    // A scheduled run that could not start must not look like one that did its work.
    if (programconfig::maintain()) {
        notifier().error(QStringLiteral("程序维护中，请退出！"));
        return unattended ? 1 : 0;
    }
    // Before anything reads it: a damaged file would cost every read and be written back.
    userconfig::SetAsideDamagedFile();

    TDataModule_Data data(Session::instance());
    TForm_Main form(data);
    if (!form.FormCreate())
        return unattended ? 1 : 0;
    if (unattended && !closeAfterStart)
        QObject::connect(&form, &TForm_Main::unattendedRunFinished, &form,
            [] { setNotifier(std::make_shared<MessageBoxNotifier>()); });
    // The launcher and the uninstall find a running Zendrik through this channel.
    WindowChannelServer channel([&form] { return form.close(); });
    channel.listen(channel::Main);
    // A scheduled run shows no window at all.
    if (unattended && closeAfterStart)
        return form.RunUnattended();
    form.show();
    const int status = app.exec();
    return status != 0 ? status : form.autoGenerateStatus();
}
