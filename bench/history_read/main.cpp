// History of 20 points x 100,000 rows, read by one connection. rtdb-sim answers the request
// once; its reply is recorded and then served from memory over loopback by a small replay
// server, so that no row computing is timed. The floor is the bare receive of that reply, the
// faster of one before and one after the library's read in each round; the client's
// receive-and-store (zt2_get_history_byname), its fetch of every row, the freeing of the
// results, and the three together are timed against it.
//
// The library's heap must see what a program's would: the server runs in a child process and
// the reply and the floor's buffer are mapped straight from the system, because a large
// malloc'd buffer, once freed, raises glibc's mmap and trim thresholds for the whole process.
#include "ztapi2.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/NetWire.h"
#include "ztapi2/protocol/Request.h"

#include <rtdbsim/Server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// Bytes mapped from the system, outside the heap.
struct Mapped {
    explicit Mapped(size_t capacity)
        : capacity(capacity)
    {
        void *p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
    }
    ~Mapped()
    {
        if (data)
            ::munmap(data, capacity);
    }
    Mapped(const Mapped &) = delete;
    Mapped &operator=(const Mapped &) = delete;
    char *data = nullptr;
    size_t size = 0;
    size_t capacity;
};

// The reply exactly as it comes off the wire, chunk headers included.
bool recordReply(Dravon::ZTConnection &c, const Dravon::NameList &names, Mapped &reply)
{
    if (!reply.data || sendHistoryRequest(c, names))
        return false;
    reply.size = 0;
    for (;;) {
        uint8_t head[4];
        if (c.socket.receiveAll(head, 4))
            return false;
        const size_t length = size_t(head[1]) << 16 | size_t(head[2]) << 8 | head[3];
        if (reply.size + 4 + length > reply.capacity)
            return false;
        std::copy(head, head + 4, reply.data + reply.size);
        reply.size += 4;
        if (length && c.socket.receiveAll(reply.data + reply.size, length))
            return false;
        reply.size += length;
        if (head[0])
            return true;
    }
}

// rtdb-sim in a child process, so that computing the reply leaves this process's heap alone.
class ServerProcess
{
public:
    explicit ServerProcess(const std::string &points)
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            rtdbsim::Options o;
            o.points_text = points;
            rtdbsim::Server server(o);
            std::string error;
            uint16_t port = 0;
            if (server.start(&error))
                port = server.port();
            else
                std::fprintf(stderr, "rtdb-sim: %s\n", error.c_str());
            if (::write(up[1], &port, sizeof port) != sizeof port)
                ::_exit(1);
            char c;
            while (::read(down[0], &c, 1) > 0) { }
            server.stop();
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        stop_ = down[1];
        uint16_t port = 0;
        if (pid_ > 0 && ::read(up[0], &port, sizeof port) == sizeof port)
            port_ = port;
        ::close(up[0]);
    }
    ~ServerProcess() { stop(); }
    void stop()
    {
        if (stop_ >= 0)
            ::close(stop_);
        stop_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    int port_ = 0;
};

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
    explicit ReplayServer(const Mapped &reply)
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
            for (size_t sent = 0; sent < reply_.size;) {
                const ssize_t n = ::send(fd, reply_.data + sent, reply_.size - sent, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                sent += size_t(n);
            }
        }
    }

    const Mapped &reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The floor: the request, and the reply's bytes received whole into one buffer.
bool bareReceive(Dravon::ZTConnection &c, const Dravon::NameList &names, Mapped &into)
{
    if (!into.data || sendHistoryRequest(c, names))
        return false;
    for (size_t got = 0; got < into.capacity;) {
        const long n = c.socket.receiveSome(into.data + got, into.capacity - got);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool timeBareReceive(
    Dravon::ZTConnection &c, const Dravon::NameList &names, Mapped &into, double &secs)
{
    const auto t0 = Clock::now();
    if (!bareReceive(c, names, into)) {
        std::fputs("bare receive failed\n", stderr);
        return false;
    }
    secs = seconds(t0);
    return true;
}

// Best time over the rounds, and the lowest and highest ratio to the floor of the same round.
struct Measure {
    double best = 1e30, low = 1e30, high = 0;
    void add(double secs, double floorSecs)
    {
        best = std::min(best, secs);
        low = std::min(low, floorSecs / secs);
        high = std::max(high, floorSecs / secs);
    }
};

void printLine(const char *what, double rows, const Measure &m, double floorBest)
{
    std::printf("%-20s %8.2f ms  %8.2f M rows/s  ratio %.2f (rounds %.2f-%.2f)\n", what,
        m.best * 1e3, rows / m.best / 1e6, floorBest / m.best, m.low, m.high);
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
    ServerProcess server(points);
    if (!server.port()) {
        std::fputs("rtdb-sim did not start\n", stderr);
        return 1;
    }
    zt2_connection *h = zt2_init(0, "127.0.0.1", server.port(), 30, "sis", "bench", nullptr, 0);
    if (!h) {
        std::fputs("connection failed\n", stderr);
        return 1;
    }
    auto &c = *reinterpret_cast<Dravon::ZTConnection *>(h);
    Mapped reply(size_t(64) << 20);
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
    Mapped bare(reply.size);
    std::vector<double> floors;
    Measure store, fetch, release, decoded;
    std::vector<int> times(kRows);
    std::vector<unsigned short> statuses(kRows);
    std::vector<double> values(kRows);
    long rows = 0;
    double sum = 0;
    for (int round = 0; round < rounds; ++round) {
        double before = 0;
        if (!timeBareReceive(c, names, bare, before)) {
            zt2_close(h);
            return 1;
        }

        auto t0 = Clock::now();
        if (zt2_get_history_byname(
                h, g, types.data(), kStart, kStart + kRows - 1, 1, results.data(), errors.data())
            != 0) {
            std::fputs("history read failed\n", stderr);
            zt2_close(h);
            return 1;
        }
        const double stored = seconds(t0);
        // Each point's rows go into arrays, as a chart or a sampler keeps them; the checksum
        // over them is not timed.
        rows = 0;
        double fetched = 0;
        for (zt2_result *r : results) {
            const auto t1 = Clock::now();
            size_t n = 0;
            while (n < kRows && zt2_fetch_timed_value(r, &times[n], &statuses[n], &values[n]))
                ++n;
            fetched += seconds(t1);
            for (size_t i = 0; i < n; ++i)
                sum += values[i];
            rows += long(n);
        }
        t0 = Clock::now();
        for (zt2_result *&r : results) {
            zt2_free_result(r);
            r = nullptr;
        }
        const double freed = seconds(t0);
        // The floor is also taken after the read, and the faster of the two counts, so that
        // neither the read's nor the floor's place in the round favours the library.
        double after = 0;
        if (!timeBareReceive(c, names, bare, after)) {
            zt2_close(h);
            return 1;
        }
        const double floor = std::min(before, after);
        floors.push_back(floor);
        store.add(stored, floor);
        fetch.add(fetched, floor);
        release.add(freed, floor);
        decoded.add(stored + fetched + freed, floor);
    }
    if (rows != long(kPoints) * kRows) {
        std::fprintf(stderr, "expected %ld rows, fetched %ld\n", long(kPoints) * kRows, rows);
        zt2_close(h);
        return 1;
    }
    Measure floor;
    for (double f : floors)
        floor.add(f, f);
    std::printf("rows per read %ld, reply %zu bytes, checksum %.0f, best of %d\n", rows, reply.size,
        sum, rounds);
    printLine("bare receive (floor)", double(rows), floor, floor.best);
    printLine("receive and store", double(rows), store, floor.best);
    printLine("fetch", double(rows), fetch, floor.best);
    printLine("free", double(rows), release, floor.best);
    printLine("decoded", double(rows), decoded, floor.best);
    std::printf("fetch per row        %8.2f ns\n", fetch.best * 1e9 / double(rows));
    zt2_free_group(g);
    zt2_close(h);
    return 0;
}
