// A TCP port on 127.0.0.1 in front of a server's Unix socket, for tests of a network that goes.
#pragma once

#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Frozen, it forwards nothing and closes nothing: what each side sent waits in the proxy, as
// it would in a network that went quiet, and a client killed behind it is a workstation whose
// network went (the server sees its session go on). Resumed, the held data goes on.
class FreezingProxy
{
public:
    explicit FreezingProxy(const QString &unixSocket)
        : m_target(unixSocket.toStdString())
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::listen(m_listen, 8) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~FreezingProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const Pair &p : m_pairs) {
            ::close(p.fd[0]);
            ::close(p.fd[1]);
        }
        if (m_listen >= 0)
            ::close(m_listen);
    }
    FreezingProxy(const FreezingProxy &) = delete;
    FreezingProxy &operator=(const FreezingProxy &) = delete;

    int port() const { return m_port; }
    void freeze() { m_frozen = true; }
    // A side that the other closed meanwhile hears of it as a network that comes back does: a
    // reset for whatever it sends, none of what the other sent before it went.
    void resume()
    {
        m_comingBack = true;
        m_frozen = false;
    }

private:
    struct Pair {
        int fd[2]; // client, server
        bool open[2]; // may still be read from
    };

    void run()
    {
        while (!m_stop) {
            if (!m_frozen && m_comingBack.exchange(false))
                resetClosed();
            if (m_frozen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::vector<pollfd> watched { { m_listen, POLLIN, 0 } };
            std::vector<std::pair<size_t, int>> side; // pair, end, per watched entry after 0
            for (size_t i = 0; i < m_pairs.size(); ++i) {
                for (int end = 0; end < 2; ++end) {
                    if (m_pairs[i].open[end]) {
                        watched.push_back({ m_pairs[i].fd[end], POLLIN, 0 });
                        side.emplace_back(i, end);
                    }
                }
            }
            if (::poll(watched.data(), watched.size(), 20) <= 0)
                continue;
            if (watched[0].revents & POLLIN)
                accept();
            for (size_t w = 1; w < watched.size() && !m_frozen; ++w) {
                if (!(watched[w].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                Pair &p = m_pairs[side[w - 1].first];
                const int end = side[w - 1].second;
                char buffer[16384];
                const ssize_t n = ::read(p.fd[end], buffer, sizeof buffer);
                if (n > 0) {
                    ::send(p.fd[end ^ 1], buffer, size_t(n), MSG_NOSIGNAL);
                } else {
                    // Read once to the end: the other side is told, and this one not watched.
                    p.open[end] = false;
                    ::shutdown(p.fd[end ^ 1], SHUT_WR);
                }
            }
        }
    }
    void resetClosed()
    {
        for (Pair &p : m_pairs) {
            pollfd server { p.fd[1], POLLRDHUP, 0 };
            if (!p.open[0] || ::poll(&server, 1, 0) <= 0
                || !(server.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                continue;
            const linger reset { 1, 0 };
            ::setsockopt(p.fd[0], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(p.fd[0]);
            p.fd[0] = -1;
            p.open[0] = p.open[1] = false;
        }
    }
    void accept()
    {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un u {};
        u.sun_family = AF_UNIX;
        std::strncpy(u.sun_path, m_target.c_str(), sizeof u.sun_path - 1);
        if (client < 0 || server < 0
            || ::connect(server, reinterpret_cast<sockaddr *>(&u), sizeof u) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        m_pairs.push_back({ { client, server }, { true, true } });
    }

    std::string m_target;
    int m_listen = -1;
    int m_port = 0;
    std::vector<Pair> m_pairs;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_frozen { false };
    std::atomic<bool> m_comingBack { false };
    std::thread m_thread;
};
