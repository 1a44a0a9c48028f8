/*
 * Tests for the launcher. programToStart picks the program from the ExeFile key of the [Run]
 * section in Setup.ini. Section and key match in any case, the value is trimmed, relative paths
 * resolve against the folder and absolute ones are kept. Otherwise it falls back to the folder's
 * own Zendrik. runStartUp asks the setup window, over its window channel, to close, then starts
 * that program and reports failures through the notifier. The fixture points the program folder,
 * the channel folder and the notifier at a temporary folder and a recorder, and TearDown resets
 * all three.
 */
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "launcher/StartUp.h"
#include "common/platform/WindowChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed ASSERT here returns only from this helper, so the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

bool waitForFile(const QString &path)
{
    // The started script runs on its own, so its mark is polled every 20 ms for up to 30 s.
    const QDeadlineTimer deadline(30000);
    while (!QFile::exists(path) && !deadline.hasExpired())
        QThread::msleep(20);
    return QFile::exists(path);
}

class StartUpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::setProgramFolder(dir.path());
        setWindowChannelFolder(dir.filePath(QStringLiteral("channels")));
        setNotifier(recorder);
    }
    void TearDown() override
    {
        platform::setProgramFolder(QString());
        setWindowChannelFolder(QString());
        setNotifier(nullptr);
    }
    // A program that leaves a mark in the folder when it runs.
    QString makeProgram(const QString &name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The mark's absolute path is written into the script, so the mark lands in the test
        // folder whatever the script's working directory is.
        writeFile(path, "#!/bin/sh\necho started > \"" + dir.filePath("started").toUtf8() + "\"\n");
        // Without the owner's execute bit the launcher could not run the script.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir dir;
    std::shared_ptr<RecordingNotifier> recorder = std::make_shared<RecordingNotifier>();
};

} // namespace

TEST_F(StartUpTest, ProgramComesFromSetupIniOrIsTheLocalMainProgram)
{
    const QString folder = dir.path();
    EXPECT_EQ(programToStart(folder), folder + "/Zendrik") << "no Setup.ini";
    const struct {
        QByteArray ini;
        QString expected;
    } cases[] = {
        { "[Setup]\nExeFile=/media/x\n", folder + "/Zendrik" },
        { "[Run]\nExeFile=   \n", folder + "/Zendrik" },
        { "[Run]\nExeFile=  bin/Zendrik  \n", folder + "/bin/Zendrik" },
        { "[run]\nexefile=/srv/share/Zendrik\n", "/srv/share/Zendrik" },
    };
    // Case by case: a [Setup] section is ignored, a blank value falls back, padding is trimmed and
    // a relative path joins the folder, and lower-case names still match.
    for (const auto &c : cases) {
        writeFile(dir.filePath("Setup.ini"), c.ini);
        EXPECT_EQ(programToStart(folder), c.expected) << c.ini.constData();
    }
}

TEST_F(StartUpTest, ClosesTheSetupWindowAndStartsTheProgramNamedInSetupIni)
{
    makeProgram("Zendrik");
    const QString shared = makeProgram("share/Zendrik");
    // With the local program gone, a started mark can only come from the program Setup.ini names.
    QFile::remove(dir.filePath("Zendrik"));
    writeFile(dir.filePath("Setup.ini"), "[Run]\nExeFile=" + shared.toUtf8() + "\n");
    bool setupClosed = false;
    // Returning true answers the close request that runStartUp sends.
    WindowChannelServer setupWindow([&] { return setupClosed = true; });
    ASSERT_TRUE(setupWindow.listen(channel::Setup));

    // The setup window answers on this thread, so the launcher's wait runs on another one.
    bool started = false;
    std::unique_ptr<QThread> launcher(QThread::create([&] { started = runStartUp(); }));
    launcher->start();
    // Pumping events here lets setupWindow answer. Blocking in wait() instead would leave the
    // launcher's request unanswered.
    while (!launcher->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    launcher->wait();

    EXPECT_TRUE(started);
    EXPECT_TRUE(setupClosed);
    EXPECT_TRUE(waitForFile(dir.filePath("started")));
    // A successful start shows no message.
    EXPECT_TRUE(recorder->texts().isEmpty());
}

TEST_F(StartUpTest, MissingOrUnrunnableProgramIsReported)
{
    // This file exists but is neither executable nor a script.
    writeFile(dir.filePath("NotAProgram"), "data");
    const struct {
        QByteArray exeFile;
        QString shown;
    } cases[] = {
        { "", dir.filePath("Zendrik") },
        { "gone/Zendrik", dir.filePath("gone/Zendrik") },
        { "NotAProgram", dir.filePath("NotAProgram") },
    };
    for (const auto &c : cases) {
        writeFile(dir.filePath("Setup.ini"), "[Run]\nExeFile=" + c.exeFile + "\n");
        // Clearing per case means each failure must give exactly one message.
        recorder->clear();
        EXPECT_FALSE(runStartUp()) << c.exeFile.constData();
        EXPECT_EQ(recorder->texts(),
            QStringList { "找不到程序（" + c.shown + "）！请运行ZendrikSetup重新安装或设置。" });
        EXPECT_EQ(recorder->entries.at(0).icon, MsgIcon::Error);
    }
    // No case may start anything.
    EXPECT_FALSE(QFile::exists(dir.filePath("started")));
}
