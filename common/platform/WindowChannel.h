#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace zendrik
{

// A program window that others must find or close holds a local socket, named by its channel,
// the process id and a serial, in a folder private to the user; this replaces looking windows
// up by class and title.
namespace channel
{

// The start-up window ("启动Zendrik平台系统"); no program holds it, the launcher still closes it.
inline const QString StartUp = QStringLiteral("startup");
// The setup tool's window ("安装Zendrik平台系统").
inline const QString Setup = QStringLiteral("setup");
// Zendrik's main window ("Zendrik平台系统"); the uninstall refuses while one is open.
inline const QString Main = QStringLiteral("main");

} // namespace channel

// $XDG_RUNTIME_DIR/Zendrik, else a folder of the user's own in the temporary folder; created
// with access for the user alone. Empty when no such folder can be had.
QString windowChannelFolder();
// Tests point the folder elsewhere; an empty text goes back to the default.
void setWindowChannelFolder(const QString &folder);

// Held by a window for as long as it is open. A close request runs `onClose` on the owner's
// thread; when it reports the window closed (as QWidget::close() does), the channel stops
// listening before the answer goes out, so the requester knows the window has gone.
class WindowChannelServer : public QObject
{
    Q_OBJECT
public:
    explicit WindowChannelServer(std::function<bool()> onClose, QObject *parent = nullptr);
    ~WindowChannelServer() override;

    // False when the channel folder or the socket cannot be made.
    bool listen(const QString &channel);
    QString socketPath() const;

private:
    void acceptConnections();

    QLocalServer *m_server;
    std::function<bool()> m_onClose;
};

// Asks every open window of the channel to close and waits for each (at most `timeoutMs`
// apiece, so a window that hangs cannot hang the caller). Sockets left by programs that ended
// are removed. Returns how many windows confirmed.
int closeWindows(const QString &channel, int timeoutMs = 10000);

// True while any window of the channel is open.
bool windowOpen(const QString &channel);

} // namespace zendrik
