/*
 * Tests the setup program's desktop integration inside the fixture's sandbox folders. It checks
 * how DesktopExec quotes a program for an entry's Exec key, and which URL handler, mimeapps
 * default and shortcut files WriteUrlProtocol and CreateShortcuts write. It also checks what
 * uninstalling removes, whether through the wizard form or through setup::Uninstall directly.
 * Every check reads the written files back through IniFile. Each uninstall test installs first,
 * and IsInstalled turns true after WriteUrlProtocol alone.
 */
#include "SetupFixture.h"

#include "common/ini/IniFile.h"
#include "setup/install/DesktopEntries.h"
#include "setup/wizard/SetupWizard.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

using namespace zendrik;

namespace
{

using DesktopEntries = SetupFixture;

QString entryValue(const QString &file, const QString &key)
{
    return IniFile(file).readString("Desktop Entry", key, "<none>");
}

// A plain path is left unquoted, with its arguments joined by spaces, and a space forces double
// quotes. Inside quotes, $, backtick, double quote and backslash are escaped, and the expected
// text carries two backslashes per reserved character. % is doubled to %%. A newline cannot be
// written at all, so the result is empty.
TEST(DesktopExec, QuotesWhatTheEntryFormatReserves)
{
    const struct {
        QString program;
        QStringList args;
        QString exec;
    } cases[] = {
        { "/opt/zendrik/ZendrikSetup", { "/u" }, "/opt/zendrik/ZendrikSetup /u" },
        { "/home/a b/ZendrikStartUp", {}, "\"/home/a b/ZendrikStartUp\"" },
        { "/x/$HOME`id`/p", {}, "\"/x/\\\\$HOME\\\\`id\\\\`/p\"" },
        { "/x/50%/p", {}, "/x/50%%/p" },
        { "/x/a\"b\\c", {}, "\"/x/a\\\\\"b\\\\\\\\c\"" },
        { "/x/line\nbreak", {}, "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(setup::DesktopExec(c.program, c.args), c.exec) << c.program.toStdString();
}

TEST_F(DesktopEntries, InstallWritesHandlerAndLinksThatStartTheLauncher)
{
    ASSERT_TRUE(setup::WriteUrlProtocol());
    EXPECT_TRUE(setup::IsInstalled());
    // The handler's Exec adds %u so the launcher is given the opened URL.
    EXPECT_EQ(entryValue(setup::UrlHandlerFile(), "Exec"), program("ZendrikStartUp") + " %u");
    EXPECT_EQ(entryValue(setup::UrlHandlerFile(), "MimeType"), "x-scheme-handler/zendrik;");
    // mimeapps.list under the sandbox config folder maps the scheme to the handler file's name.
    EXPECT_EQ(IniFile(path("config/mimeapps.list"))
                  .readString("Default Applications", "x-scheme-handler/zendrik", ""),
        "zendrik.desktop");

    // CreateShortcuts returns its problems, so an empty list means every shortcut was written.
    EXPECT_TRUE(setup::CreateShortcuts().isEmpty());
    // The desktop link is named after the display name, and the uninstall link lives inside the
    // menu folder.
    EXPECT_EQ(setup::DesktopLink(), path("home/Desktop/Zendrik平台系统.desktop"));
    EXPECT_EQ(setup::UninstallLink(),
        path("share/applications/Zendrik平台系统/卸载Zendrik平台系统.desktop"));
    EXPECT_EQ(entryValue(setup::DesktopLink(), "Exec"), program("ZendrikStartUp"));
    EXPECT_EQ(entryValue(setup::ProgramLink(), "Exec"), program("ZendrikStartUp"));
    EXPECT_EQ(entryValue(setup::UninstallLink(), "Exec"), program("ZendrikSetup") + " /u");
    EXPECT_EQ(entryValue(setup::ProgramLink(), "Path"), path("program"));
    EXPECT_EQ(entryValue(setup::DesktopLink(), "Name"), "Zendrik平台系统");
}

TEST_F(DesktopEntries, ShortcutThatCannotBeWrittenIsListed)
{
    // A file where the menu folder should be.
    touch(path("share/applications/Zendrik平台系统"));
    const QStringList problems = setup::CreateShortcuts();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(
        problems[0], "无法创建快捷方式：" + setup::ProgramLink() + "，可能被360或其他软件拦截！");
    EXPECT_TRUE(QFileInfo::exists(setup::DesktopLink()));
}

TEST_F(DesktopEntries, UninstallRemovesEntriesAndOnRequestSettingsAndFiles)
{
    installAllFiles();
    // The file is not among those installAllFiles places, so uninstall must leave it.
    touch(program("notes.txt")); // the user's own file keeps the folder
    ASSERT_TRUE(setup::WriteUrlProtocol());
    ASSERT_TRUE(setup::CreateShortcuts().isEmpty());
    touch(path("config/Zendrik/Config.ini"));

    TForm_ZendrikSetup form({ "/u" });
    form.CheckBox_DelSet->setChecked(true);
    form.CheckBox_DelFile->setChecked(true);
    form.Button_UnLoad->click();
    EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageEnd);
    EXPECT_EQ(form.result(), 0);
    // The program folder cannot go while notes.txt stays in it, so it is the only problem listed
    // and the result is still 0.
    EXPECT_EQ(form.problems(), QStringList { "待删除：" + path("program") });
    EXPECT_FALSE(setup::IsInstalled());
    EXPECT_FALSE(QFileInfo::exists(setup::UrlHandlerFile()));
    EXPECT_EQ(IniFile(path("config/mimeapps.list"))
                  .readString("Default Applications", "x-scheme-handler/zendrik", "-"),
        "-");
    for (const QString &gone : { setup::DesktopLink(), setup::MenuFolder(), path("config/Zendrik"),
             program("Zendrik"), program("Config.ini"), program("Setup.ini") })
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    EXPECT_TRUE(QFileInfo::exists(program("notes.txt")));
}

TEST_F(DesktopEntries, UninstallLeavesNothingOfWhatTheBuildPutsInTheProgramFolder)
{
    // Copies every file the build put under ZENDRIK_BIN_DIR into the sandbox program folder,
    // keeping subfolders. Any build output the uninstaller does not remove leaves the folder
    // behind and fails the last check.
    const QDir built(ZENDRIK_BIN_DIR);
    QDirIterator it(built.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = program(built.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }
    TForm_ZendrikSetup form({ "/u" });
    form.CheckBox_DelFile->setChecked(true);
    form.Button_UnLoad->click();
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(form.problems(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(path("program")));
}

TEST_F(DesktopEntries, UninstallKeepsSettingsAndFilesUnlessAsked)
{
    installAllFiles();
    ASSERT_TRUE(setup::WriteUrlProtocol());
    touch(path("config/Zendrik/Config.ini"));
    // With both flags false, the settings file and the program files must survive.
    const setup::UninstallResult r = setup::Uninstall(false, false);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.problems.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path("config/Zendrik/Config.ini")));
    EXPECT_TRUE(QFileInfo::exists(program("Zendrik")));
}

TEST_F(DesktopEntries, UninstallIsRefusedWhileZendrikRuns)
{
    installAllFiles();
    ASSERT_TRUE(setup::WriteUrlProtocol());
    ASSERT_TRUE(setup::CreateShortcuts().isEmpty());
    {
        // A server listening on the main channel makes the setup see a running main program.
        // Uninstall is then refused with one note, the form stays on its page and nothing is
        // removed.
        WindowChannelServer mainWindow([] { return false; });
        ASSERT_TRUE(mainWindow.listen(channel::Main));
        TForm_ZendrikSetup form({ "/u" });
        form.CheckBox_DelFile->setChecked(true);
        form.Button_UnLoad->click();
        EXPECT_EQ(notes->texts(), QStringList { "Zendrik平台系统正在运行，卸载前请退出！" });
        EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageUninstall);
        EXPECT_TRUE(setup::IsInstalled());
        EXPECT_TRUE(QFileInfo::exists(setup::DesktopLink()));
        EXPECT_TRUE(QFileInfo::exists(program("Zendrik")));
    }
    // Once the scope has closed the server, the same uninstall goes through.
    TForm_ZendrikSetup form({ "/u" });
    form.Button_UnLoad->click();
    EXPECT_EQ(form.result(), 0);
    EXPECT_FALSE(setup::IsInstalled());
}

} // namespace
