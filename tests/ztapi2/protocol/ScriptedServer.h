// A server that does not greet and answers each request with the next reply of a script.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

class ScriptedServer
{
public:
    explicit ScriptedServer(std::vector<std::vector<uint8_t>> replies)
        : replies_(std::move(replies))
    {
        // The client keeps a server's scheme by host and port for the life of the process,
        // so a port that an earlier server of this process had is passed over (and held
        // meanwhile, so that it is not handed out again).
        static std::set<int> used;
        std::vector<int> passed;
        for (;;) {
            listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
            ::listen(listen_, 1);
            socklen_t len = sizeof a;
            ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
            port_ = ntohs(a.sin_port);
            if (used.insert(port_).second)
                break;
            passed.push_back(listen_);
        }
        for (int fd : passed)
            ::close(fd);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
    }
    int port() const { return port_; }
    // Tables of the requests received, in order.
    std::vector<uint8_t> tables;

private:
    bool readAll(int fd, uint8_t *p, size_t n)
    {
        while (n) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }

    void serve()
    {
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0)
            return;
        for (const auto &reply : replies_) {
            // Header, then the units of the loader's requests: none or one int32, and the magic.
            uint8_t head[20];
            if (!readAll(fd, head, sizeof head))
                break;
            tables.push_back(head[8]);
            const bool oneUnit = head[19] == 1;
            uint8_t rest[8];
            if (!readAll(fd, rest, oneUnit ? 8 : 4))
                break;
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    std::vector<std::vector<uint8_t>> replies_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};
