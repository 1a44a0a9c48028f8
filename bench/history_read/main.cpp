// History of 20 points x 100,000 rows, read by one connection. rtdb-sim answers the request
// once; its reply is recorded and then served from memory over loopback by a small replay
// server, so that no row computing is timed. The floor is the bare receive of that reply; the
// client's receive-and-store (zt2_get_history_byname), its fetch of every row, and the two
// together are timed against it.
#include "ztapi2.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/NetWire.h"
#include "ztapi2/protocol/Request.h"

#include <rtdbsim/Server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kPoints = 20;
constexpr int kRows = 100000;
constexpr int kStart = 1767225600;
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

int sendHistoryRequest(Dravon::ZTConnection &c, const Dravon::NameList &names)
{
    std::vector<int> types(kPoints, 0);
    c.buffer.reset();
    Dravon::NetWriter w(c.buffer);
    if (Dravon::writeHistoryByName(
            w, Dravon::kTableHistory, 0, names, types.data(), { kStart, kStart + kRows - 1, 1 }))
        return -1;
    return c.buffer.flush(true);
}

// The reply exactly as it comes off the wire, chunk headers included.
bool recordReply(Dravon::ZTConnection &c, const Dravon::NameList &names, std::string &reply)
{
    if (sendHistoryRequest(c, names))
        return false;
    reply.clear();
    for (;;) {
        uint8_t head[4];
        if (c.socket.receiveAll(head, 4))
            return false;
        const size_t length = size_t(head[1]) << 16 | size_t(head[2]) << 8 | head[3];
        const size_t at = reply.size();
        reply.append(reinterpret_cast<const char *>(head), 4);
        reply.resize(at + 4 + length);
        if (length && c.socket.receiveAll(reply.data() + at + 4, length))
            return false;
        if (head[0])
            return true;
    }
}

bool receiveExactly(int fd, void *data, size_t n)
{
    auto *p = static_cast<char *>(data);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

// Answers every request message on one connection with the recorded reply.
class ReplayServer
{
public:
    explicit ReplayServer(const std::string &reply)
        : reply_(reply)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), size) != 0
            || ::listen(listener_, 1) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            // Named apart from the client's thread, for a profile of either.
            pthread_setname_np(pthread_self(), "replay");
            serve();
        });
    }
    ~ReplayServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }

private:
    void serve()
    {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        std::vector<char> scratch;
        for (bool last = false;; last = false) {
            while (!last) {
                uint8_t head[4];
                if (!receiveExactly(fd, head, 4)) {
                    ::close(fd);
                    return;
                }
                last = head[0] != 0;
                scratch.resize(size_t(head[1]) << 16 | size_t(head[2]) << 8 | head[3]);
                if (!receiveExactly(fd, scratch.data(), scratch.size())) {
                    ::close(fd);
                    return;
                }
            }
            for (size_t sent = 0; sent < reply_.size();) {
                const ssize_t n = ::send(fd, reply_.data() + sent, reply_.size() - sent, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                sent += size_t(n);
            }
        }
    }

    const std::string &reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The floor: the request, and the reply's bytes received whole into one buffer.
bool bareReceive(Dravon::ZTConnection &c, const Dravon::NameList &names, std::vector<char> &into)
{
    if (sendHistoryRequest(c, names))
        return false;
    for (size_t got = 0; got < into.size();) {
        const long n = c.socket.receiveSome(into.data() + got, into.size() - got);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

struct Timings {
    double floor = 1e30, store = 1e30, fetch = 1e30, decoded = 1e30;
};

void printLine(const char *what, double rows, double secs, double floorRate)
{
    const double rate = rows / secs;
    std::printf("%-20s %8.2f ms  %8.2f M rows/s  ratio %.2f\n", what, secs * 1e3, rate / 1e6,
        rate / floorRate);
}

} // namespace

// An optional argument sets the number of rounds (more of them for a profile of the reads).
int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kRounds;
    std::string points = "user sis bench\n";
    Dravon::NameList names;
    for (int i = 0; i < kPoints; ++i) {
        const std::string name = "W3.BENCH.P" + std::to_string(i);
        points += "point " + name + " type=0 signal=ramp from=0 to=1000 period=3600 step=1\n";
        names.push_back(name);
    }
    rtdbsim::Options o;
    o.points_text = points;
    rtdbsim::Server server(o);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "rtdb-sim: %s\n", error.c_str());
        return 1;
    }
    zt2_connection *h = zt2_init(0, "127.0.0.1", server.port(), 30, "sis", "bench", nullptr, 0);
    if (!h) {
        std::fputs("connection failed\n", stderr);
        return 1;
    }
    auto &c = *reinterpret_cast<Dravon::ZTConnection *>(h);
    std::string reply;
    if (!recordReply(c, names, reply)) {
        std::fputs("recording the reply failed\n", stderr);
        return 1;
    }
    server.stop();

    // The logged-in handle keeps its state and scheme; only its socket moves to the replay.
    ReplayServer replay(reply);
    if (!replay.port() || c.socket.connect("127.0.0.1", replay.port(), 30)) {
        std::fputs("replay server failed\n", stderr);
        return 1;
    }
    c.socket.setTimeout(30);

    zt2_group *g = zt2_new_group();
    for (const auto &n : names)
        zt2_add_group_point(g, n.c_str());
    std::vector<int> types(kPoints, 0), errors(kPoints, 0);
    std::vector<zt2_result *> results(kPoints, nullptr);
    std::vector<char> bare(reply.size());
    Timings best;
    std::vector<int> times(kRows);
    std::vector<unsigned short> statuses(kRows);
    std::vector<double> values(kRows);
    long rows = 0;
    double sum = 0;
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Clock::now();
        if (!bareReceive(c, names, bare)) {
            std::fputs("bare receive failed\n", stderr);
            return 1;
        }
        best.floor = std::min(best.floor, seconds(t0));

        t0 = Clock::now();
        if (zt2_get_history_byname(
                h, g, types.data(), kStart, kStart + kRows - 1, 1, results.data(), errors.data())
            != 0) {
            std::fputs("history read failed\n", stderr);
            return 1;
        }
        const double store = seconds(t0);
        // Each point's rows go into arrays, as a chart or a sampler keeps them; the checksum
        // over them is not timed.
        rows = 0;
        double fetch = 0;
        for (zt2_result *r : results) {
            const auto t1 = Clock::now();
            size_t n = 0;
            while (n < kRows && zt2_fetch_timed_value(r, &times[n], &statuses[n], &values[n]))
                ++n;
            fetch += seconds(t1);
            for (size_t i = 0; i < n; ++i)
                sum += values[i];
            rows += long(n);
        }
        for (zt2_result *&r : results) {
            zt2_free_result(r);
            r = nullptr;
        }
        best.store = std::min(best.store, store);
        best.fetch = std::min(best.fetch, fetch);
        best.decoded = std::min(best.decoded, store + fetch);
    }
    if (rows != long(kPoints) * kRows) {
        std::fprintf(stderr, "expected %ld rows, fetched %ld\n", long(kPoints) * kRows, rows);
        return 1;
    }
    const double floorRate = double(rows) / best.floor;
    std::printf("rows per read %ld, reply %zu bytes, checksum %.0f, best of %d\n", rows,
        reply.size(), sum, rounds);
    printLine("bare receive (floor)", double(rows), best.floor, floorRate);
    printLine("receive and store", double(rows), best.store, floorRate);
    printLine("fetch", double(rows), best.fetch, floorRate);
    printLine("decoded", double(rows), best.decoded, floorRate);
    std::printf("fetch per row        %8.2f ns\n", best.fetch * 1e9 / double(rows));
    zt2_free_group(g);
    zt2_close(h);
    return 0;
}
