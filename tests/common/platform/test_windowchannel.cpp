/*
 * Checks the window channel from both sides. Each FakeWindow stands in for another program's
 * window by running a WindowChannelServer on its own thread, while the test thread acts as the
 * client through windowOpen and closeWindows. The fixture points the channel folder at a temporary
 * folder before each test and clears it afterwards. A plain file named after a process that has
 * ended checks that leftovers are dropped.
 */
#include "common/platform/WindowChannel.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace zendrik;

namespace
{

// A window of another program: it holds its channel on a thread of its own and, unless it
// refuses, goes away when asked to close.
class FakeWindow
{
public:
    // The constructor waits on m_ready until the thread has tried to listen, so listening() is
    // settled as soon as construction returns.
    explicit FakeWindow(const QString &channel, bool refuses = false)
    {
        m_thread.reset(QThread::create([this, channel, refuses] {
            // Answers a close request: a refusing window returns false, and any other marks itself
            // closed and stops its thread's event loop.
            WindowChannelServer server([this, refuses] {
                if (refuses)
                    return false;
                m_closed = true;
                QThread::currentThread()->quit();
                return true;
            });
            m_listening = server.listen(channel);
            m_ready.release();
            // Only a server that is listening runs an event loop; otherwise the thread ends at
            // once.
            if (m_listening)
                QEventLoop().exec();
        }));
        m_thread->start();
        m_ready.acquire();
    }
    ~FakeWindow()
    {
        // quit stops a loop that is still running, and wait joins the thread; a window that has
        // closed has already ended its loop.
        m_thread->quit();
        m_thread->wait();
    }
    bool listening() const { return m_listening; }
    bool closed() const { return m_closed; }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    // These flags are atomic because the window thread writes them and the test thread reads them.
    std::atomic<bool> m_listening { false };
    std::atomic<bool> m_closed { false };
};

class WindowChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setWindowChannelFolder(dir.path());
    }
    void TearDown() override { setWindowChannelFolder(QString()); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(WindowChannelTest, ClosesEveryWindowOfTheChannelAndLeavesOthersOpen)
{
    FakeWindow setup1(channel::Setup), setup2(channel::Setup), main(channel::Main);
    ASSERT_TRUE(setup1.listening() && setup2.listening() && main.listening());
    EXPECT_TRUE(windowOpen(channel::Setup));

    // The count is the number of windows that agreed to close: both Setup windows, and never the
    // Main one.
    EXPECT_EQ(closeWindows(channel::Setup), 2);
    EXPECT_TRUE(setup1.closed());
    EXPECT_TRUE(setup2.closed());
    EXPECT_FALSE(main.closed());
    EXPECT_FALSE(windowOpen(channel::Setup));
    EXPECT_TRUE(windowOpen(channel::Main));
    EXPECT_EQ(closeWindows(channel::StartUp), 0);
}

TEST_F(WindowChannelTest, WindowThatStaysOpenIsNotCountedAsClosed)
{
    FakeWindow stubborn(channel::Setup, true);
    ASSERT_TRUE(stubborn.listening());
    // A refusing window is not counted, and its channel still reports open.
    EXPECT_EQ(closeWindows(channel::Setup), 0);
    EXPECT_TRUE(windowOpen(channel::Setup));
}

TEST_F(WindowChannelTest, SocketOfAnEndedProgramIsForgotten)
{
    // The child exits at once and waitpid reaps it, so its pid names no running process.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    // The name follows the channel.pid.number pattern, but the entry is a plain file, not a
    // socket.
    const QString stale = dir.filePath(QStringLiteral("setup.%1.1").arg(child));
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_FALSE(windowOpen(channel::Setup));
    EXPECT_EQ(closeWindows(channel::Setup), 0);
    // After these calls the leftover file for the ended process is gone.
    EXPECT_FALSE(QFile::exists(stale));
}

TEST_F(WindowChannelTest, FolderIsPrivateToTheUser)
{
    const QString folder = dir.filePath(QStringLiteral("channels"));
    setWindowChannelFolder(folder);
    ASSERT_EQ(windowChannelFolder(), folder);
    // Group and others get no read bit, and others get no execute bit.
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
        QFile::Permissions());
}
