#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

// One accepted connection of the test peer; every wait gives up after a few seconds so that a
// client fault fails the test instead of hanging it.
struct PeerConn {
    int fd = -1;

    bool send(const Bytes &b) const
    {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    bool chunk(uint8_t last, const Bytes &data) const
    {
        Bytes b
            = { last, uint8_t(data.size() >> 16), uint8_t(data.size() >> 8), uint8_t(data.size()) };
        b.insert(b.end(), data.begin(), data.end());
        return send(b);
    }
    // Exactly n bytes, or fewer when the client closes or stays silent for waitMs.
    Bytes receive(size_t n, int waitMs = 5000) const
    {
        Bytes out(n);
        size_t done = 0;
        while (done < n) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, waitMs) != 1)
                break;
            ssize_t got = ::recv(fd, out.data() + done, n - done, 0);
            if (got <= 0)
                break;
            done += size_t(got);
        }
        out.resize(done);
        return out;
    }
    // Chunks of one message: (flag, length) of each and the joined data.
    bool receiveMessage(std::vector<std::pair<int, size_t>> &chunks, Bytes &data) const
    {
        for (;;) {
            Bytes h = receive(4);
            if (h.size() != 4)
                return false;
            size_t len = (size_t(h[1]) << 16) | (size_t(h[2]) << 8) | h[3];
            Bytes d = receive(len);
            if (d.size() != len)
                return false;
            chunks.emplace_back(h[0], len);
            data.insert(data.end(), d.begin(), d.end());
            if (h[0] != 0)
                return true;
        }
    }
};

// A listening socket on 127.0.0.1 with a free port; serve() runs a script per accepted
// connection on its own thread.
class Peer
{
public:
    explicit Peer(int backlog = 8)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, backlog);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Peer()
    {
        join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int fd() const { return fd_; }

    void serve(std::function<void(const PeerConn &, int index)> script, int connections = 1)
    {
        thread_ = std::thread([this, script, connections] {
            for (int i = 0; i < connections; ++i) {
                pollfd p { fd_, POLLIN, 0 };
                if (::poll(&p, 1, 5000) != 1)
                    return;
                PeerConn c { ::accept(fd_, nullptr, nullptr) };
                if (c.fd < 0)
                    return;
                script(c, i);
                ::close(c.fd);
            }
        });
    }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};
