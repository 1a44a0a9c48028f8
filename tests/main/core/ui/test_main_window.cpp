/*
 * Drives whole start-ups and shut-downs of the main window. It covers switch parsing, the operate
 * log written on open and close, how the window's placement is stored and restored, and what
 * happens when the configuration database is missing or unusable. run builds data, window and
 * FormCreate anew each time and fixes the server clock to kNow, so logged times can be compared
 * exactly. startUpThatEnds covers starts where FormCreate must fail, and records the setup tool
 * instead of launching it. Each test builds its own Workstation and reads its tables and ini
 * values back.
 */
#include "Workstation.h"
#include "support/QtPrinters.h"

#include "common/seams/Notifier.h"
#include "core/Switches.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <gtest/gtest.h>

using namespace zendrik;
using zendrik::testing::Workstation;

namespace
{

// A fixed server time, so every logged DateTime can be compared as a string.
const QDateTime kNow(QDate(2026, 12, 14), QTime(10, 0, 0));

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A new recorder for each test. The user name is cleared because Session is shared across
        // tests.
        messages = std::make_shared<RecordingNotifier>();
        setNotifier(messages);
        Session::instance().setUserName(QString());
    }
    void TearDown() override { setNotifier(std::make_shared<UnattendedNotifier>()); }

    // Starts the program in-process with `arguments`; `whileOpen` runs once it is shown, then
    // the window is closed unless it closed itself ("/q").
    void run(const QStringList &arguments, const std::function<void(TForm_Main &)> &whileOpen = {})
    {
        TDataModule_Data data(Session::instance());
        // Fixing the clock makes the Open and Close rows carry kNow.
        data.SetServerClock([] { return kNow; });
        TForm_Main form(data, arguments);
        ASSERT_TRUE(form.FormCreate());
        form.show();
        QApplication::processEvents();
        if (whileOpen)
            whileOpen(form);
        // Up to 100 event passes let a "/q" start close itself. If the window is still open after
        // them, it is closed here, which also logs its "Close".
        for (int i = 0; i < 100 && form.isVisible(); ++i)
            QApplication::processEvents();
        if (form.isVisible())
            form.close();
        ASSERT_FALSE(form.isVisible());
    }

    // Runs a start-up that must end with the configuration message; what it started.
    QStringList startUpThatEnds()
    {
        TDataModule_Data data(Session::instance());
        TForm_Main form(data, { "Zendrik" });
        QStringList started;
        // Records the program and arguments instead of starting anything, and reports success.
        form.startProgram = [&](const QString &program, const QStringList &args) {
            started << program << args;
            return true;
        };
        EXPECT_FALSE(form.FormCreate());
        // value(0) yields an empty string when no message came, so this check fails instead of
        // crashing.
        EXPECT_EQ(messages->texts().value(0),
            "系统配置错误！将启动系统配置管理程序。\r配置正确后再次启动系统。");
        return started;
    }

    std::shared_ptr<RecordingNotifier> messages;
};

} // namespace

TEST(Switches, MatchWholeParametersOfAnyCaseAfterTheProgramName)
{
    struct Case {
        QStringList arguments;
        const char *sw;
        bool expected;
    } cases[] = {
        { { "Zendrik", "/q" }, "/q", true },
        { { "Zendrik", "/Q" }, "/q", true },
        { { "Zendrik", "x", "/A" }, "/a", true },
        { { "Zendrik", "/a", "/q" }, "/q", true },
        { { "Zendrik", "/qq" }, "/q", false },
        { { "Zendrik", "q" }, "/q", false },
        { { "/q" }, "/q", false },
        { { "Zendrik" }, "/a", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasSwitch(c.arguments, c.sw), c.expected) << c.arguments.join(' ').toStdString();
}

TEST_F(MainWindowTest, QuitSwitchLogsOpenAndCloseAndStoresThePlacement)
{
    Workstation ws;
    QRect shown;
    // "/q" makes the window close itself. The geometry is captured while it is still open, to
    // compare with what is stored.
    run({ "Zendrik", "/q" }, [&](TForm_Main &form) {
        EXPECT_TRUE(form.opened());
        shown = form.geometry();
    });
    EXPECT_EQ(
        ws.column("select Operate from OperateLog order by ID"), QStringList({ "Open", "Close" }));
    // Both rows carry the project, the platform identity and kNow formatted as date and time.
    EXPECT_EQ(ws.column("select Project || '|' || UserName || '|' || DateTime from OperateLog"),
        QStringList(2, "Zendrik|" + platform::windowsIdentity() + "|2026-12-14 10:00:00"));
    EXPECT_EQ(ws.column("select Computer from OperateLog").value(0), platform::computerName());
    // State 0 is the normal window. SelectGroup is empty because no group was chosen.
    EXPECT_EQ(ws.userValue("MainFormState"), "0");
    EXPECT_EQ(ws.userValue("MainFormWidth").toInt(), shown.width());
    EXPECT_EQ(ws.userValue("MainFormHeight").toInt(), shown.height());
    EXPECT_EQ(ws.userValue("SelectGroup"), "");
    EXPECT_TRUE(messages->entries.empty());
}

TEST_F(MainWindowTest, NextStartRestoresTheNormalBoundsThenMaximises)
{
    Workstation ws;
    // The stored placement: normal state, left 30, top 40, size 800×500, no group.
    userconfig::saveMainForm(0, 30, 40, 800, 500, "");
    run({ "Zendrik" }, [](TForm_Main &form) {
        EXPECT_EQ(form.geometry(), QRect(30, 40, 800, 500));
        form.setWindowState(Qt::WindowMaximized);
        QApplication::processEvents();
    });
    // State 2 means maximised. Width and height stay 800 and 500, the normal bounds, not the
    // maximised size.
    EXPECT_EQ(ws.userValue("MainFormState"), "2");
    EXPECT_EQ(ws.userValue("MainFormWidth"), "800");
    EXPECT_EQ(ws.userValue("MainFormHeight"), "500");

    run({ "Zendrik" }, [](TForm_Main &form) {
        EXPECT_TRUE(form.isMaximized());
        // The second start restores the normal bounds first and then maximises, so un-maximising
        // returns to 30, 40, 800×500.
        EXPECT_EQ(form.normalGeometry(), QRect(30, 40, 800, 500));
    });
    // Two runs, each logging Open and Close, give four rows.
    EXPECT_EQ(ws.column("select count(*) from OperateLog").value(0), "4");
}

TEST_F(MainWindowTest, WithoutConfigurationTheSetupToolIsStartedAndTheProgramEnds)
{
    for (const bool setupPresent : { true, false }) {
        messages->clear();
        // false gives a workstation without the configuration this test's name refers to.
        Workstation ws(false);
        if (setupPresent) {
            QFile setup(ws.programFolder + "/ZendrikSetup");
            ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
        }
        const QStringList started = startUpThatEnds();
        // The configuration message comes first and is shown as an error.
        EXPECT_EQ(messages->entries.at(0).icon, MsgIcon::Error);
        if (setupPresent) {
            EXPECT_EQ(started, QStringList({ ws.programFolder + "/ZendrikSetup", "/s" }));
            EXPECT_EQ(messages->texts().size(), 1);
        } else {
            // The promised setup tool is not there: where to put it is said too.
            EXPECT_TRUE(started.isEmpty());
            // When the setup file is absent, nothing starts and a second message says where to
            // install it.
            ASSERT_EQ(messages->texts().size(), 2);
            EXPECT_TRUE(
                messages->texts()[1].startsWith("找不到系统配置管理程序（ZendrikSetup）！"));
        }
    }
}

TEST_F(MainWindowTest, AnUnusableConfigurationDatabaseIsTreatedAsNoConfiguration)
{
    struct Case {
        const char *name;
        std::function<void(Workstation &)> spoil;
    };
    // Three ways the configuration database becomes unusable. Each must lead to the same end as
    // having no configuration.
    const Case cases[] = {
        { "missing", [](Workstation &ws) { QFile::remove(ws.dataFolder + "/Zendrik.sqlite"); } },
        { "not a database",
            [](Workstation &ws) {
                QFile f(ws.dataFolder + "/Zendrik.sqlite");
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // 4096 bytes of 'x' replace the file, so it is not a database.
                f.write(QByteArray(4096, 'x'));
            } },
        { "unknown engine",
            [](Workstation &ws) {
                // The engine named in the program ini is one the start-up does not handle.
                IniFile(ws.programIni()).writeString("SQLServerLogin", "Engine", "Oracle");
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        Workstation ws;
        c.spoil(ws);
        // The setup tool is present, so the start-up launches it and gives only the one
        // configuration message.
        QFile(ws.programFolder + "/ZendrikSetup").open(QIODevice::WriteOnly);
        EXPECT_EQ(startUpThatEnds(), QStringList({ ws.programFolder + "/ZendrikSetup", "/s" }));
        EXPECT_EQ(messages->texts().size(), 1);
    }
}

TEST_F(MainWindowTest, AFailedOpenLeavesTheStartUpMenusAsDesigned)
{
    Workstation ws;
    // Without OperateLog, the "Open" entry cannot be written.
    ASSERT_TRUE(ws.exec("drop table OperateLog"));
    TDataModule_Data data(Session::instance());
    TForm_Main form(data, { "Zendrik" });
    ASSERT_TRUE(form.FormCreate());
    // The start itself succeeds but is not counted as opened, and the configured-function submenu
    // is not put into the function menu.
    EXPECT_FALSE(form.opened());
    EXPECT_FALSE(form.N_UseFunction->actions().contains(form.PopupMenu_OldFunction->menuAction()));

    // The table is recreated from the fixture's SQL, after which a new window opens fully and puts
    // the submenu first.
    ASSERT_TRUE(ws.exec(QString::fromUtf8([] {
        QFile f(ZENDRIK_SOURCE_DIR "/tests/fixtures/operatelog.sql");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }())));
    TForm_Main again(data, { "Zendrik" });
    ASSERT_TRUE(again.FormCreate());
    EXPECT_TRUE(again.opened());
    EXPECT_EQ(again.N_UseFunction->actions().value(0), again.PopupMenu_OldFunction->menuAction());
    EXPECT_EQ(again.PopupMenu_OldFunction->title(), "已配置功能");
}

TEST_F(MainWindowTest, LoginIsLoggedOnlyWithAUserName)
{
    Workstation ws;
    TDataModule_Data data(Session::instance());
    data.SetServerClock([] { return kNow; });
    // Only the configuration connection is reset and FormCreate is not run, so WriteOperateLog is
    // tested on its own.
    data.ResetConfigConnection();
    TForm_Main form(data, { "Zendrik" });
    // With no user name, nothing is logged and the call reports false.
    EXPECT_FALSE(form.WriteOperateLog("Login"));
    Session::instance().setUserName("张三");
    EXPECT_TRUE(form.WriteOperateLog("Login"));
    EXPECT_EQ(
        ws.column("select Operate || ':' || UserName from OperateLog"), QStringList("Login:张三"));
    // The name is cleared because Session is shared by later tests.
    Session::instance().setUserName(QString());
}

TEST_F(MainWindowTest, MissingHelpDocumentIsReported)
{
    Workstation ws;
    TDataModule_Data data(Session::instance());
    TForm_Main form(data, { "Zendrik" });
    form.N_Help->trigger();
    // No Help.pdf exists in the program folder, so the only message names the missing document.
    EXPECT_EQ(messages->texts(), QStringList("找不到帮助文档（Help.pdf）！"));
}

TEST_F(MainWindowTest, StoredPlacementThatIsNoWholeNumberKeepsTheWindowsOwn)
{
    Workstation ws;
    IniFile ini(ws.userIni());
    // "12.5", "800px" and "x" are none of them whole numbers, so every stored placement value is
    // ignored.
    for (const char *key : { "MainFormLeft", "MainFormTop", "MainFormWidth", "MainFormHeight" })
        ini.writeString("ProgramSet", key, "12.5");
    ini.writeString("ProgramSet", "MainFormWidth", "800px");
    ini.writeString("ProgramSet", "MainFormState", "x");
    run({ "Zendrik" }, [](TForm_Main &form) {
        // The window keeps its own default size of 1178×612 and is not maximised. On close, that
        // width is what gets stored.
        EXPECT_EQ(form.size(), QSize(1178, 612));
        EXPECT_FALSE(form.isMaximized());
    });
    EXPECT_EQ(ws.userValue("MainFormWidth"), "1178");
}
