#include "tests/main/core/ui/QtPrinters.h"
#include "tests/main/core/ui/Workstation.h"

#include "common/ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace zendrik;
using zendrik::testing::Workstation;

namespace
{

struct ProgramRun {
    int exitCode = -1;
    QString errors;
};

// Runs a copy of the program from the workstation's program folder, so that it finds that
// folder's Config.ini.
ProgramRun runProgram(Workstation &ws, const QStringList &arguments)
{
    const QDir bin(ZENDRIK_BIN_DIR);
    for (const QString &name : bin.entryList({ "Zendrik", "*.so*" }, QDir::Files))
        QFile::copy(bin.filePath(name), ws.programFolder + "/" + name);
    QFile::setPermissions(
        ws.programFolder + "/Zendrik", QFile::permissions(bin.filePath("Zendrik")));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
    p.setProcessEnvironment(env);
    p.start(ws.programFolder + "/Zendrik", arguments);
    ProgramRun run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

} // namespace

TEST(Program, AnUnattendedQuitRunLogsOpenAndCloseAndStoresThePlacement)
{
    Workstation ws;
    const ProgramRun run = runProgram(ws, { "/A", "/q" });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(
        ws.column("select Operate from OperateLog order by ID"), QStringList({ "Open", "Close" }));
    EXPECT_EQ(ws.userValue("MainFormState"), "0");
    EXPECT_EQ(ws.userValue("MainFormWidth"), "1178");
}

TEST(Program, TheMaintenanceFlagEndsItBeforeAnyWindow)
{
    for (const char *flag : { "1", "True" }) {
        Workstation ws;
        IniFile(ws.programIni()).writeString("Maintain", "Maintain", flag);
        const ProgramRun run = runProgram(ws, { "/a", "/q" });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.errors.contains("程序维护中，请退出！")) << run.errors.toStdString();
        EXPECT_TRUE(ws.column("select Operate from OperateLog").isEmpty());
        EXPECT_FALSE(QFileInfo::exists(ws.userIni()));
    }
}

TEST(Program, WithoutConfigurationAnUnattendedRunEndsWithItsMessage)
{
    Workstation ws(false);
    const ProgramRun run = runProgram(ws, { "/a", "/q" });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains("系统配置错误！将启动系统配置管理程序。"))
        << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ws.userIni()));
}
