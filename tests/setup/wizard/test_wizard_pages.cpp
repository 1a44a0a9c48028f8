/*
 * Drives the setup wizard form through its pages inside the fixture's sandbox. The first argument
 * picks the start page, and the task page reflects an earlier installation. The run-mode page
 * chooses share or local mode from Setup.ini and the files present. The data-source page lists
 * missing files and runs the database checks. Tests click buttons and read widgets, page(),
 * result() and problems() instead of calling the installer. ConfiguredWorkstation adds a
 * configuration database made on each engine that AllEngines yields, and is skipped where that
 * engine's sandbox cannot be set up.
 */
#include "SetupFixture.h"

#include "common/db/ConnectionString.h"
#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "setup/install/DesktopEntries.h"
#include "setup/wizard/SetupWizard.h"
#include "support/TestEngines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

class WizardPages : public SetupFixture
{
protected:
    QString runExeFile() const
    {
        return IniFile(program("Setup.ini")).readString("Run", "ExeFile", "<none>");
    }
};

TEST_F(WizardPages, FirstParameterChoosesThePage)
{
    installAllFiles();
    // Only the first argument counts, matched without regard to case: "/S" "/u" opens the
    // data-source page. "/sx" and "-s" are not flags and fall back to the task page. The uninstall
    // panel shows only on the uninstall page, and the Setup button only on the data-source page.
    const struct {
        QStringList args;
        int page;
    } cases[] = {
        { {}, TForm_ZendrikSetup::PageSelect },
        { { "/u" }, TForm_ZendrikSetup::PageUninstall },
        { { "/U" }, TForm_ZendrikSetup::PageUninstall },
        { { "/s" }, TForm_ZendrikSetup::PageDataSource },
        { { "/S", "/u" }, TForm_ZendrikSetup::PageDataSource },
        { { "/i" }, TForm_ZendrikSetup::PageRunMode },
        { { "/sx" }, TForm_ZendrikSetup::PageSelect },
        { { "-s" }, TForm_ZendrikSetup::PageSelect },
    };
    for (const auto &c : cases) {
        TForm_ZendrikSetup form(c.args);
        EXPECT_EQ(form.page(), c.page) << c.args.join(' ').toStdString();
        EXPECT_EQ(
            form.Panel_Unset->isVisibleTo(&form), c.page == TForm_ZendrikSetup::PageUninstall);
        EXPECT_EQ(
            form.Button_Setup->isVisibleTo(&form), c.page == TForm_ZendrikSetup::PageDataSource);
    }
}

TEST_F(WizardPages, BuildFolderIsALocalInstallationSource)
{
    // With the build output as program folder nothing is missing, so local (client) mode can be
    // chosen.
    platform::setProgramFolder(QStringLiteral(ZENDRIK_BIN_DIR));
    EXPECT_EQ(setup::MissingFiles(true), QStringList());
    TForm_ZendrikSetup form({ "/i" });
    ASSERT_EQ(form.page(), TForm_ZendrikSetup::PageRunMode);
    EXPECT_TRUE(form.RadioButton_Client->isEnabled());
}

TEST_F(WizardPages, TaskPageOffersUninstallOnlyWhenInstalled)
{
    {
        TForm_ZendrikSetup fresh({});
        EXPECT_EQ(fresh.RadioButton_Inset->text(), "安装");
        EXPECT_EQ(fresh.Label_Old->text(), "准备安装Zendrik平台系统...");
        EXPECT_FALSE(fresh.RadioButton_UnSet->isEnabled());
    }
    ASSERT_TRUE(setup::WriteUrlProtocol());
    TForm_ZendrikSetup installed({});
    EXPECT_EQ(installed.RadioButton_Inset->text(), "重新安装");
    EXPECT_TRUE(installed.RadioButton_UnSet->isEnabled());
    installed.RadioButton_UnSet->setChecked(true);
    installed.Button_Next->click();
    EXPECT_EQ(installed.page(), TForm_ZendrikSetup::PageUninstall);
}

TEST_F(WizardPages, MissingLauncherLeavesNoRunModeAndEndsWithFileError)
{
    installAllFiles();
    QFile::remove(program("ZendrikStartUp"));
    // Without the launcher, "/i" skips run mode and ends at once with result 4 and the error
    // image.
    TForm_ZendrikSetup form({ "/i" });
    EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageEnd);
    EXPECT_EQ(form.result(), 4);
    EXPECT_EQ(form.Label_End->text(), "安装文件错误或不完整！\n请重新下载安装文件，再次安装。");
    EXPECT_TRUE(form.Image_Error->isVisibleTo(&form));
    EXPECT_FALSE(form.Image_OK->isVisibleTo(&form));
}

TEST_F(WizardPages, RunModeChoice)
{
    // Which mode the page checks from the files present, Setup.ini and an earlier installation.
    enum Source { NoShareFile, RunExeFile, PackageSource };
    const struct {
        const char *name;
        Source source;
        bool installed;
        bool removeLocalFile;
        // Expected state: which radio is checked, and whether share mode may be chosen at all.
        bool share, client, shareEnabled;
    } cases[] = {
        { "share file present wins", RunExeFile, false, false, true, false, true },
        { "share file present wins on reinstall", RunExeFile, true, false, true, false, true },
        { "no share file, local", NoShareFile, false, false, false, true, false },
        { "share only", RunExeFile, true, true, true, false, true },
        { "package source on first install", PackageSource, false, false, true, false, true },
        { "local installation stays local", PackageSource, true, false, false, true, true },
    };
    // Each case rebuilds the program and share folders and starts from an empty Setup.ini, so
    // nothing carries over from the previous case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("program")).removeRecursively();
        QDir(path("share")).removeRecursively();
        QDir().mkpath(path("program"));
        installAllFiles();
        QFile::remove(program("Setup.ini"));
        touch(program("Setup.ini"));
        touch(path("data/Zendrik"));
        if (c.source == RunExeFile)
            IniFile(program("Setup.ini")).writeString("Run", "ExeFile", " " + path("data/Zendrik"));
        if (c.source == PackageSource)
            IniFile(program("Setup.ini")).writeString("Setup", "ExeFile", path("data/Zendrik"));
        if (c.installed) {
            ASSERT_TRUE(setup::WriteUrlProtocol());
        }
        // With a local file gone, an installed workstation can only run in share mode.
        if (c.removeLocalFile)
            QFile::remove(program("Help.pdf"));
        TForm_ZendrikSetup form({ "/i" });
        ASSERT_EQ(form.page(), TForm_ZendrikSetup::PageRunMode);
        EXPECT_EQ(form.RadioButton_Share->isChecked(), c.share);
        EXPECT_EQ(form.RadioButton_Client->isChecked(), c.client);
        EXPECT_EQ(form.RadioButton_Share->isEnabled(), c.shareEnabled);
        // Share mode enables the share-file edit and the Setup button, and local mode shows
        // TypeNext instead.
        EXPECT_EQ(form.Edit_ShareFile->isEnabled(), c.share);
        EXPECT_EQ(form.Button_Setup->isVisibleTo(&form), c.share);
        EXPECT_EQ(form.Button_TypeNext->isVisibleTo(&form), !c.share);
    }
}

TEST_F(WizardPages, ShareModeInstallsWithoutTestingDataSources)
{
    installAllFiles();
    // Config.ini is removed so the last check proves share mode does not create it.
    QFile::remove(program("Config.ini"));
    touch(path("data/Zendrik"));
    IniFile(program("Setup.ini")).writeString("Run", "ExeFile", path("data/Zendrik"));
    TForm_ZendrikSetup form({});
    form.Button_Next->click();
    ASSERT_EQ(form.page(), TForm_ZendrikSetup::PageRunMode);
    ASSERT_TRUE(form.RadioButton_Share->isChecked());

    // A share file that does not exist gives one note and installs nothing.
    form.Edit_ShareFile->setText(path("data/missing"));
    form.Button_Setup->click();
    EXPECT_EQ(notes->texts(), QStringList { "共享文件不存在或未共享！" });
    EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageRunMode);
    EXPECT_FALSE(setup::IsInstalled());

    // Trailing spaces are trimmed before the path is checked, saved to Run/ExeFile and shown back
    // in the edit. Result 1 marks a finished installation.
    form.Edit_ShareFile->setText(path("data/Zendrik") + "  ");
    form.Button_Setup->click();
    EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageEnd);
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(form.Label_End->text(), "安装成功！");
    EXPECT_EQ(runExeFile(), path("data/Zendrik"));
    EXPECT_EQ(form.Edit_ShareFile->text(), path("data/Zendrik"));
    EXPECT_EQ(form.Label_Share->text(), "ok");
    EXPECT_TRUE(setup::IsInstalled());
    EXPECT_TRUE(QFileInfo::exists(setup::DesktopLink()));
    EXPECT_FALSE(QFileInfo::exists(program("Config.ini")));
}

TEST_F(WizardPages, LocalModeGoesToDataSourcesAndListsMissingFiles)
{
    installAllFiles();
    QFile::remove(program("Setup.ini"));
    // Neither file is needed in local mode, so the data-source page starts with no problems.
    QFile::remove(program("SQLCode.zdr"));
    TForm_ZendrikSetup form({ "/i" });
    ASSERT_TRUE(form.RadioButton_Client->isChecked());
    form.Button_TypeNext->click();
    EXPECT_EQ(form.page(), TForm_ZendrikSetup::PageDataSource);
    // SQLCode.zdr and Setup.ini are in neither the local set's list of needs.
    EXPECT_TRUE(form.problems().isEmpty()) << form.problems().join('|').toStdString();

    QFile::remove(program("Help.pdf"));
    // "/s" checks the files again and reports the removed Help.pdf by name.
    TForm_ZendrikSetup configOnly({ "/s" });
    EXPECT_EQ(configOnly.problems(), QStringList { "文件缺失：Help.pdf" });
}

TEST_F(WizardPages, SavedProblemListHoldsTheLinesShown)
{
    TForm_ZendrikSetup form({ "/s" });
    ASSERT_GT(form.problems().size(), 1);
    const QString file = path("list");
    // Replacing the file question avoids a dialog. The save appends ".txt" and writes one problem
    // per line, and SkipEmptyParts drops the final newline.
    form.askProblemListFile = [&] { return file; };
    form.Button_SaveClick();
    QFile saved(file + ".txt");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts), form.problems());
}

TEST_F(WizardPages, HelpThatCannotBeFoundIsReported)
{
    // No Help.pdf in the program folder, nor where the installation came from.
    for (const QString &source : { QString(), QString("ZendrikPack"), path("data/ZendrikPack") }) {
        SCOPED_TRACE(source.toStdString());
        notes->clear();
        IniFile(program("Setup.ini")).writeString("Setup", "ExeFile", source);
        TForm_ZendrikSetup form({});
        form.Button_Help->click();
        EXPECT_EQ(notes->texts(), QStringList { "找不到帮助文档（Help.pdf）！" });
    }
}

// An installed workstation whose Config.ini names a configuration database made on the engine
// of the test's parameter.
class ConfiguredWorkstation : public WizardPages, public ::testing::WithParamInterface<QString>
{
protected:
    void SetUp() override
    {
        WizardPages::SetUp();
        installAllFiles();
        // A non-empty reason from the sandbox means the engine is not available here, so the test
        // is skipped, not failed.
        if (const QString why = sandbox.setUp(GetParam(), path("data")); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(programconfig::setSQLServerLogin(GetParam(), sandbox.serverName(), "Zendrik",
            kTestAdminPassword, kTestUserPassword, path("data") + "/"));
        // An empty QString means the database was made. On failure the notes collected so far are
        // printed.
        ASSERT_EQ(CreateConfigDatabase(ComposeConnectionString(sandbox.server()),
                      TemplateFileOf(GetParam()), path("data") + "/", "Zendrik"),
            QString())
            << notes->texts().join('\n').toStdString();
        // Clears the notes so the test sees only those it causes itself.
        notes->clear();
    }

    EngineSandbox sandbox;
};

// One instance of each test per engine, each named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, ConfiguredWorkstation, AllEngines(), EngineName());

// The data-source page is prefilled from the configuration, and all seven checks must show "ok"
// without any note.
TEST_P(ConfiguredWorkstation, LocalModeShowsTheConfiguredDatabaseAndEveryCheckPasses)
{
    QFile::remove(program("Setup.ini"));
    TForm_ZendrikSetup form({ "/i" });
    ASSERT_TRUE(form.RadioButton_Client->isChecked());
    form.Button_TypeNext->click();
    ASSERT_EQ(form.page(), TForm_ZendrikSetup::PageDataSource);
    EXPECT_EQ(form.ComboBox_Engine->currentText(), GetParam());
    EXPECT_EQ(form.Edit_ServerName->text(), sandbox.serverName());
    form.Button_TestSQL->click();
    QStringList labels;
    for (const QLabel *label : form.Label_SQL)
        labels << label->text();
    EXPECT_EQ(labels, QStringList(7, "ok"));
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join('\n').toStdString();
}

} // namespace
