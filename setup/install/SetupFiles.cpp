/*
 * Holds the fixed list of files that an installation expects in the program folder, each flagged
 * for the share set and for the local set. The name list and the missing-file check are both
 * derived from that list. The Setup.ini helpers read and write that file in the program folder
 * through IniFile. The list is built once, on first use, and returned by reference, so every
 * caller walks the same entries in the same order.
 */
#include "setup/install/SetupFiles.h"

#include "common/ini/IniFile.h"
#include "common/platform/Platform.h"

#include <QFileInfo>

namespace zendrik::setup
{

const QList<InstallFile> &InstallFiles()
{
    // A function-local static, built on the first call and kept for the life of the program. The
    // fields are name, share and local. So the first entry is needed only by the share set and the
    // fourth only by the local set. Entries with both flags false are checked by neither set but
    // still appear in InstallFileNames.
    static const QList<InstallFile> files {
        { "Setup.ini", true, false },
        { "ZendrikStartUp", true, true },
        { "ZendrikSetup", true, true },
        { "libztapi2.so", false, true },
        { "Config.ini", false, false },
        { "Zendrik", false, true },
        { "Help.pdf", false, true },
        { "功能配置示例.xlsx", false, true },
        { "SQLCode.zdr", false, false },
        { "ZendrikPack", false, false },
        { "ZendrikPack.ico", false, false },
        { "Setup.zdr", false, false },
        { "List.zdr", false, false },
        // What else the build puts into the program folder, so that nothing keeps it alive.
        { "postgresql/SQLCode.zdr", false, false },
        { "rtdb-sim", false, false },
        { "demo-points.txt", false, false },
        { "zendrik-makedemo", false, false },
        { "zendrik-makeexample", false, false },
        { "zendrik-makehelp", false, false },
        { "bench_chart_load", false, false },
        { "bench_history_read", false, false },
        { "bench_report_generation", false, false },
        { "bench_statement_check", false, false },
    };
    return files;
}

QStringList InstallFileNames()
{
    QStringList names;
    for (const InstallFile &f : InstallFiles())
        names << QString::fromUtf8(f.name);
    return names;
}

QStringList MissingFiles(bool localSet)
{
    QStringList missing;
    for (const InstallFile &f : InstallFiles()) {
        const QString name = QString::fromUtf8(f.name);
        // localSet picks which flag counts. A name is missing when no regular file of that name is
        // in the program folder, so a folder with that name also counts as missing.
        if ((localSet ? f.local : f.share) && !QFileInfo(platform::programFile(name)).isFile())
            missing << name;
    }
    return missing;
}

QString ReadSetupIni(const QString &section, const QString &key, const QString &def)
{
    // An empty section falls back to Setup, so ReadSetupIni({}, "ExeFile") reads Setup/ExeFile.
    return IniFile(platform::programFile(kSetupIni))
        .readString(section.isEmpty() ? QStringLiteral("Setup") : section, key, def);
}

bool WriteRunExeFile(const QString &path)
{
    return IniFile(platform::programFile(kSetupIni))
        .writeString(QStringLiteral("Run"), QStringLiteral("ExeFile"), path);
}

} // namespace zendrik::setup
