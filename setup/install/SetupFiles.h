#pragma once

#include <QString>
#include <QStringList>

namespace zendrik::setup
{

// The files of an installation, each expected in the program folder. The share set makes a
// workstation that runs the main program from a file share; the local set one that runs its
// own copy. The uninstall deletes them all.
struct InstallFile {
    const char *name;
    bool share;
    bool local;
};
const QList<InstallFile> &InstallFiles();
QStringList InstallFileNames();

inline const QString kMainProgram = QStringLiteral("Zendrik");
inline const QString kLauncherProgram = QStringLiteral("ZendrikStartUp");
inline const QString kSetupProgram = QStringLiteral("ZendrikSetup");
inline const QString kSetupIni = QStringLiteral("Setup.ini");
inline const QString kHelpFile = QStringLiteral("Help.pdf");

// Files of the set (share or local) that the program folder lacks, in list order.
QStringList MissingFiles(bool localSet);

// Setup.ini of the program folder. Run/ExeFile is the program the launcher starts (the shared
// main program, or empty for the local one); Setup/ExeFile and Setup/OpenWeb are written by the
// installation package. An empty section means "Setup".
QString ReadSetupIni(const QString &section, const QString &key, const QString &def = {});
bool WriteRunExeFile(const QString &path);

} // namespace zendrik::setup
