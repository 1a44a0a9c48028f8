/*
 * Lets one process find, test and close another process's windows through local sockets named
 * "<channel>.<pid>.<serial>" in a folder private to the user. windowChannelFolder picks that
 * folder and makes it private; WindowChannelServer listens under such a name and answers a close
 * line by running the owner's callback. closeWindows and windowOpen list the matching sockets
 * through channelSockets and connect to each one, removing the files of programs that have ended.
 * The exchange is one line each way: "close\n" in, then "closed\n" or "open\n" back.
 */
#include "common/platform/WindowChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zendrik
{

namespace
{

// Lines are compared whole, newline included, so the server ignores any other line.
const QByteArray closeRequest = "close\n";
const QByteArray closeAnswer = "closed\n";
const QByteArray stayAnswer = "open\n";

// Guards folderOverride, which setWindowChannelFolder writes and windowChannelFolder reads,
// possibly from different threads.
QMutex folderMutex;
QString folderOverride;

// The folder must be a real folder of this user that nobody else may enter; a socket in it can
// then only be reached by the same user.
bool privateFolder(const QString &folder)
{
    // mkpath also succeeds for a folder that already exists, so the checks below cover existing
    // folders too.
    if (!QDir().mkpath(folder))
        return false;
    struct stat st {
    };
    const QByteArray path = QFile::encodeName(folder);
    // lstat does not follow a symbolic link, so a link at this path fails S_ISDIR instead of
    // leading into someone else's folder.
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // Any group or other permission bit is taken away; a folder already at 0700 skips chmod.
    if ((st.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

bool processAlive(qint64 pid)
{
    // Signal 0 only tests whether the process exists; EPERM means it exists under another user,
    // which still counts as alive.
    return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

struct ChannelSocket {
    QString path;
    qint64 pid;
};

QList<ChannelSocket> channelSockets(const QString &channel)
{
    const QString folder = windowChannelFolder();
    if (folder.isEmpty() || channel.isEmpty())
        return {};
    // For channel "main", "main.4321.2" matches and captures 4321, while "mainx.1.1" and "main.1"
    // do not match.
    const QRegularExpression name(
        QStringLiteral("^%1\\.(\\d+)\\.\\d+$").arg(QRegularExpression::escape(channel)));
    QList<ChannelSocket> sockets;
    // System is needed because QDir lists sockets only with that filter.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &entry : entries) {
        const auto m = name.match(entry);
        if (m.hasMatch())
            sockets.append({ folder + u'/' + entry, m.captured(1).toLongLong() });
    }
    return sockets;
}

// A socket that nobody answers is removed only when its program has ended, so that a window
// still setting itself up keeps its name.
bool connectOrForget(QLocalSocket &socket, const ChannelSocket &entry, int timeoutMs)
{
    socket.connectToServer(entry.path);
    if (socket.waitForConnected(timeoutMs))
        return true;
    if (!processAlive(entry.pid))
        QFile::remove(entry.path);
    return false;
}

} // namespace

QString windowChannelFolder()
{
    QString folder;
    {
        QMutexLocker lock(&folderMutex);
        folder = folderOverride;
    }
    if (folder.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists())
            folder = runtime + QStringLiteral("/Zendrik");
        else
            folder = QDir::tempPath() + QStringLiteral("/zendrik-%1").arg(geteuid());
    }
    // cleanPath drops a trailing separator, so callers can append "/name".
    return privateFolder(folder) ? QDir::cleanPath(folder) : QString();
}

void setWindowChannelFolder(const QString &folder)
{
    QMutexLocker lock(&folderMutex);
    folderOverride = folder;
}

WindowChannelServer::WindowChannelServer(std::function<bool()> onClose, QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
    , m_onClose(std::move(onClose))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &WindowChannelServer::acceptConnections);
}

WindowChannelServer::~WindowChannelServer()
{
    m_server->close();
}

bool WindowChannelServer::listen(const QString &channel)
{
    const QString folder = windowChannelFolder();
    if (folder.isEmpty() || channel.isEmpty())
        return false;
    // A second listen on the same object gives up its earlier name first.
    m_server->close();
    // The serial is shared by every server in the process, so two servers of one channel get
    // different names, e.g. main.4321.1 and main.4321.2.
    static std::atomic<int> serial { 0 };
    const QString path = folder + u'/' + channel + u'.'
        + QString::number(QCoreApplication::applicationPid()) + u'.' + QString::number(++serial);
    // A file of this process id can only be left by an earlier process that had the same id.
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString WindowChannelServer::socketPath() const
{
    return m_server->fullServerName();
}

void WindowChannelServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The socket deletes itself once the requester disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only complete lines are read; a partial line waits for the next readyRead.
            while (socket->canReadLine()) {
                if (socket->readLine() != closeRequest)
                    continue;
                // onClose may destroy this server or the socket, so both are checked through
                // QPointer before use.
                QPointer<WindowChannelServer> self(this);
                QPointer<QLocalSocket> alive(socket);
                // Without a callback the answer is "open".
                const bool closed = m_onClose && m_onClose();
                if (self && closed)
                    m_server->close();
                // When closing took the server with it, the requester sees the socket close.
                if (alive) {
                    alive->write(closed ? closeAnswer : stayAnswer);
                    alive->flush();
                    alive->disconnectFromServer();
                }
                // Only the first close request on a connection is handled; the connection is then
                // ended.
                return;
            }
        });
    }
}

int closeWindows(const QString &channel, int timeoutMs)
{
    int closed = 0;
    for (const ChannelSocket &entry : channelSockets(channel)) {
        QLocalSocket socket;
        if (!connectOrForget(socket, entry, timeoutMs))
            continue;
        socket.write(closeRequest);
        // A request that could not be written in time skips that window, which is then not
        // counted.
        if (!socket.waitForBytesWritten(timeoutMs))
            continue;
        // The answer says whether the window closed; a window that went away without one
        // closed too.
        const QDeadlineTimer deadline(timeoutMs);
        // Waits for a full line, a disconnect or the deadline; passing the remaining time keeps
        // the total wait for one window within timeoutMs.
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
            && !deadline.hasExpired())
            socket.waitForReadyRead(int(deadline.remainingTime()));
        // Counted on "closed\n", or when no line came and the socket is unconnected; "open\n" or a
        // timeout while still connected is not counted.
        if (socket.canReadLine() ? socket.readLine() == closeAnswer
                                 : socket.state() == QLocalSocket::UnconnectedState)
            ++closed;
    }
    return closed;
}

bool windowOpen(const QString &channel)
{
    for (const ChannelSocket &entry : channelSockets(channel)) {
        QLocalSocket socket;
        // The first socket that connects within 2000 ms gives true; stale sockets met before it
        // are removed.
        if (connectOrForget(socket, entry, 2000)) {
            socket.disconnectFromServer();
            return true;
        }
    }
    return false;
}

} // namespace zendrik
