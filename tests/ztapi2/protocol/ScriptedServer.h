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
    // Tables of the requests received, in order, and the bytes of their units.
    std::vector<uint8_t> tables;
    std::vector<std::vector<uint8_t>> requests;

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

    static bool endsWithMagic(const std::vector<uint8_t> &b)
    {
        const size_t n = b.size();
        return b[n - 4] == 0x10 && b[n - 3] == 0x20 && b[n - 2] == 0x30 && b[n - 1] == 0x40;
    }

    void serve()
    {
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0)
            return;
        for (const auto &reply : replies_) {
            // Header, then the units up to the trailing magic (no unit of these tests holds it).
            uint8_t head[20];
            if (!readAll(fd, head, sizeof head))
                break;
            tables.push_back(head[8]);
            std::vector<uint8_t> rest(4);
            if (!readAll(fd, rest.data(), 4))
                break;
            bool broken = false;
            while (!endsWithMagic(rest)) {
                rest.push_back(0);
                if (!readAll(fd, &rest.back(), 1)) {
                    broken = true;
                    break;
                }
            }
            if (broken)
                break;
            rest.resize(rest.size() - 4);
            requests.push_back(std::move(rest));
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    std::vector<std::vector<uint8_t>> replies_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};
