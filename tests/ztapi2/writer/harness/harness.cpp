// Durability harness of the buffered writer. A writer process sends numbered values of a few
// points as fast as a plant would; this process runs the server, kills the writer (SIGKILL) and
// stops the server at random moments, restarts both, and at the end lets a last writer upload
// everything. It then counts per point what the server acknowledged against what was handed to
// the writer: lost, duplicated, reordered and foreign values. A loss is excused only when it
// was handed over within one flush interval before a kill, plus the time that flush takes to
// reach the disk.
//
//   ztapi2_writer_harness [--seconds N] [--seed S] [--rate BATCHES_PER_SECOND] [--verbose]
//
// Exit status 0 when the goals hold.

#include "ztapi2.h"
#include "ztapi2/writer/Index.h"

#include <rtdbsim/Server.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kPoints = 4;
constexpr int kBaseTime = 1767225600;
constexpr int kFlushMs = 1000;
constexpr int kTimeoutSeconds = 2;
// A kill may come while a flush is on its way to the disk; the values of the interval before it
// are then still lost. Storing never waits on a connection attempt or an upload.
constexpr double kFlushWriteSeconds = 0.25;
constexpr double kExcuseSeconds = kFlushMs / 1000.0 + kFlushWriteSeconds;

std::atomic<bool> finishing { false };

void onFinish(int)
{
    finishing = true;
}

// The writer process: sends batch after batch, reports each number handed over on reportFd,
// and on SIGUSR1 waits until everything stored went up, then closes.
int runWriter(int port, const std::string &folder, long first, int rate, int reportFd,
    const std::vector<int> &ids)
{
    std::signal(SIGUSR1, onFinish);
    zt_writer *w = zt_writer_open(
        1, "127.0.0.1", port, "sis", "secret", kTimeoutSeconds, folder.c_str(), 1000, 0, nullptr);
    if (w == nullptr)
        return 2;
    zt_writer_set_property_int(w, "history_task_interval", 100);
    zt_writer_set_property_int(w, "net_probe_interval", 3);
    zt_writer_set_property_int(w, "upload_history_interval", 0);
    zt_writer_set_property_int(w, "storage_flush_interval", kFlushMs);
    const auto period = std::chrono::microseconds(1000000 / rate);
    auto next = Clock::now();
    std::vector<int> times(kPoints), errors(kPoints);
    std::vector<double> values(kPoints);
    std::vector<unsigned short> statuses(kPoints, 0);
    for (long seq = first; !finishing; ++seq) {
        for (int k = 0; k < kPoints; ++k) {
            times[size_t(k)] = kBaseTime + int(seq);
            values[size_t(k)] = double(seq);
        }
        if (zt_writer_send(w, ZT2_DOUBLE, kPoints, ids.data(), times.data(), values.data(),
                statuses.data(), errors.data())
            != 0)
            return 3;
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%ld\n", seq);
        if (::write(reportFd, line, size_t(n)) != n)
            return 4;
        next += period;
        std::this_thread::sleep_until(next);
    }
    // The status keys alone may be read between the two tasks of a step; the index tells.
    const auto allUploaded = [&folder] {
        Dravon::writer::RecordIndex index(Dravon::writer::storagePath(folder, "zt.writer.json"));
        index.load();
        return index.firstNotUploaded().name.empty();
    };
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < until
        && !(zt_writer_get_status(w, "network_connection") == 1
            && zt_writer_get_status(w, "upload_status") == 0
            && zt_writer_get_status(w, "cache_status") != 1 && allUploaded()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zt_writer_close(w);
    return 0;
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
    long first = 0;
    long last = -1; // last number reported
    std::string partial;
    std::map<long, Clock::time_point> reportedAt;
};

struct Incarnation {
    long first = 0, last = -1;
    bool killed = false;
    Clock::time_point killedAt;
    std::map<long, Clock::time_point> reportedAt;
};

class Harness
{
public:
    Harness(double seconds, unsigned seed, int rate, bool verbose)
        : seconds_(seconds)
        , random_(seed)
        , rate_(rate)
        , verbose_(verbose)
    {
        char pattern[] = "/tmp/zt-harness-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::exit(2);
        folder_ = pattern;
        options_.points_text = "user sis secret\n";
        for (int k = 0; k < kPoints; ++k)
            options_.points_text += "point W3.U1.P" + std::to_string(k) + " type=4\n";
    }
    ~Harness()
    {
        if (verbose_)
            std::fprintf(stderr, "storage folder kept: %s\n", folder_.c_str());
        else
            std::filesystem::remove_all(folder_);
    }

    int run()
    {
        startServer();
        for (int k = 0; k < kPoints; ++k)
            ids_.push_back(server_->id_of("W3.U1.P" + std::to_string(k)));
        spawn(0);
        const auto end = Clock::now() + Seconds(seconds_);
        auto nextEvent = Clock::now() + randomGap();
        while (Clock::now() < end) {
            drain(std::chrono::milliseconds(20));
            if (server_)
                takeWrites();
            if (Clock::now() < nextEvent)
                continue;
            nextEvent = Clock::now() + randomGap();
            if (std::uniform_int_distribution<int>(0, 1)(random_) == 0)
                killAndRestart();
            else
                toggleServer();
        }
        if (!server_)
            startServer();
        return finish();
    }

private:
    Seconds randomGap()
    {
        return Seconds(std::uniform_real_distribution<double>(0.3, 2.5)(random_));
    }

    void startServer()
    {
        if (port_ != 0)
            options_.port = port_;
        server_ = std::make_unique<rtdbsim::Server>(options_);
        std::string error;
        for (int attempt = 0; !server_->start(&error); ++attempt) {
            if (attempt == 50) {
                std::fprintf(stderr, "server does not start: %s\n", error.c_str());
                std::exit(2);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            server_ = std::make_unique<rtdbsim::Server>(options_);
        }
        port_ = server_->port();
    }

    void stopServer()
    {
        // Stopped first: a write acknowledged after the log was read would count as lost.
        server_->stop();
        takeWrites();
        server_.reset();
        ++outages_;
    }

    // The server's log is bounded: taken often, it loses nothing.
    void takeWrites()
    {
        const auto w = server_->take_writes();
        acked_.insert(acked_.end(), w.begin(), w.end());
    }

    void toggleServer()
    {
        note(server_ ? "server stopped" : "server started");
        if (server_)
            stopServer();
        else
            startServer();
    }

    void note(const char *what)
    {
        if (verbose_)
            std::fprintf(stderr, "event: %s after number %ld\n", what, child_.last);
    }

    void spawn(long first)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            std::exit(2);
        // Made before the fork: the child of a process with the server's threads may only exec.
        std::vector<std::string> args = { "/proc/self/exe", "--writer", std::to_string(port_),
            folder_, std::to_string(first), std::to_string(rate_), std::to_string(fds[1]) };
        for (int id : ids_)
            args.push_back(std::to_string(id));
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::execv("/proc/self/exe", argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        child_ = Child {};
        child_.pid = pid;
        child_.fd = fds[0];
        child_.first = first;
        child_.last = first - 1;
    }

    // Reads what the writer reported for up to the given time, and all of it that waits. A
    // report left in the pipe at a kill would have the next writer hand its numbers over again.
    void drain(std::chrono::milliseconds wait)
    {
        pollfd p { child_.fd, POLLIN, 0 };
        for (int timeout = int(wait.count()); ::poll(&p, 1, timeout) > 0; timeout = 0) {
            char buffer[4096];
            const ssize_t n = ::read(child_.fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            const auto now = Clock::now();
            child_.partial.append(buffer, size_t(n));
            size_t at;
            while ((at = child_.partial.find('\n')) != std::string::npos) {
                child_.last = std::atol(child_.partial.substr(0, at).c_str());
                child_.reportedAt[child_.last] = now;
                child_.partial.erase(0, at + 1);
            }
        }
    }

    void retire(bool killed)
    {
        Incarnation i;
        i.first = child_.first;
        i.last = child_.last;
        i.killed = killed;
        i.killedAt = Clock::now();
        i.reportedAt = std::move(child_.reportedAt);
        incarnations_.push_back(std::move(i));
        ::close(child_.fd);
    }

    void killAndRestart()
    {
        note("writer killed");
        int status = 0;
        // A writer that ended by itself before the kill is a fault of its own.
        if (::waitpid(child_.pid, &status, WNOHANG) == child_.pid) {
            ++deaths_;
            std::fprintf(stderr, "writer %ld.. ended by itself: status %d\n", child_.first, status);
        } else {
            ::kill(child_.pid, SIGKILL);
            ::waitpid(child_.pid, &status, 0);
        }
        drain(std::chrono::milliseconds(0));
        retire(true);
        ++kills_;
        // The number after the last one reported may or may not have been handed over.
        spawn(incarnations_.back().last + 2);
    }

    int finish()
    {
        // Its first report says the writer listens for the signal.
        while (child_.last < child_.first)
            drain(std::chrono::milliseconds(50));
        ::kill(child_.pid, SIGUSR1);
        int status = 0;
        while (::waitpid(child_.pid, &status, WNOHANG) == 0) {
            drain(std::chrono::milliseconds(50));
            takeWrites();
        }
        drain(std::chrono::milliseconds(0));
        retire(false);
        stopServer();
        --outages_;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "the last writer failed (status %d)\n", status);
            return 1;
        }
        return count();
    }

    int count()
    {
        // acknowledged copies per point and number, and realtime arrival order per point
        std::map<int, std::map<long, int>> copies;
        std::map<int, long> lastRealtime;
        long foreign = 0, reordered = 0, duplicates = 0, realtimeTwice = 0;
        std::map<int, std::map<long, int>> realtimeCopies;
        for (const auto &v : acked_) {
            const long seq = long(v.time) - kBaseTime;
            if (std::find(ids_.begin(), ids_.end(), v.id) == ids_.end() || v.value != double(seq)
                || v.status != 0) {
                ++foreign;
                continue;
            }
            if (++copies[v.id][seq] > 1)
                ++duplicates;
            if (v.kind == rtdbsim::WrittenValue::Kind::Realtime) {
                if (++realtimeCopies[v.id][seq] > 1)
                    ++realtimeTwice;
                auto last = lastRealtime.find(v.id);
                if (last != lastRealtime.end() && seq <= last->second)
                    ++reordered;
                lastRealtime[v.id] = seq;
            }
        }
        long handed = 0, lostAtKills = 0, lostUnexcused = 0, worstKill = 0, beyondInterval = 0;
        double worstSeconds = 0;
        for (const auto &inc : incarnations_) {
            long lostHere = 0, unexcusedHere = 0;
            long firstUnexcused = inc.last, lastUnexcused = inc.first;
            for (long seq = inc.first; seq <= inc.last; ++seq) {
                for (int id : ids_) {
                    ++handed;
                    if (copies[id].count(seq) != 0)
                        continue;
                    const auto at = inc.reportedAt.find(seq);
                    const double before = at == inc.reportedAt.end()
                        ? 1e9
                        : Seconds(inc.killedAt - at->second).count();
                    if (inc.killed && before <= kExcuseSeconds) {
                        ++lostHere;
                        beyondInterval += before > kFlushMs / 1000.0 ? 1 : 0;
                        worstSeconds = std::max(worstSeconds, before);
                    } else {
                        ++lostUnexcused;
                        ++unexcusedHere;
                        firstUnexcused = std::min(firstUnexcused, seq);
                        lastUnexcused = std::max(lastUnexcused, seq);
                    }
                }
            }
            if (unexcusedHere > 0)
                std::fprintf(stderr,
                    "lost: %ld values of numbers %ld..%ld of writer %ld..%ld (%s)\n", unexcusedHere,
                    firstUnexcused, lastUnexcused, inc.first, inc.last,
                    inc.killed ? "killed" : "closed");
            if (verbose_ && lostHere > 0)
                std::fprintf(stderr, "lost at kill: %ld values of writer %ld..%ld\n", lostHere,
                    inc.first, inc.last);
            lostAtKills += lostHere;
            worstKill = std::max(worstKill, lostHere);
        }
        std::printf("harness: %.0f s, %d kills, %d outages, %ld values handed over, %zu "
                    "acknowledged\n",
            seconds_, kills_, outages_, handed, acked_.size());
        std::printf("lost at kills %ld (worst kill %ld values, handed at most %.2f s before it; "
                    "%ld handed more than one flush interval before), lost otherwise %ld, "
                    "duplicated %ld (realtime twice %ld), reordered realtime %ld, foreign %ld\n",
            lostAtKills, worstKill, worstSeconds, beyondInterval, lostUnexcused, duplicates,
            realtimeTwice, reordered, foreign);
        if (deaths_ > 0)
            std::printf("writers that ended by themselves: %d\n", deaths_);
        return lostUnexcused == 0 && foreign == 0 && reordered == 0 && realtimeTwice == 0
                && deaths_ == 0
            ? 0
            : 1;
    }

    double seconds_;
    std::mt19937 random_;
    int rate_;
    bool verbose_;
    std::string folder_;
    rtdbsim::Options options_;
    std::unique_ptr<rtdbsim::Server> server_;
    uint16_t port_ = 0;
    std::vector<int> ids_;
    Child child_;
    std::vector<Incarnation> incarnations_;
    std::vector<rtdbsim::WrittenValue> acked_;
    int kills_ = 0, outages_ = 0, deaths_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 7 && std::strcmp(argv[1], "--writer") == 0) {
        std::vector<int> ids;
        for (int i = 7; i < argc; ++i)
            ids.push_back(std::atoi(argv[i]));
        return runWriter(std::atoi(argv[2]), argv[3], std::atol(argv[4]), std::atoi(argv[5]),
            std::atoi(argv[6]), ids);
    }
    double seconds = 20;
    unsigned seed = std::random_device {}();
    int rate = 1000;
    bool verbose = false;
    for (int i = 1; i < argc; ++i)
        verbose = verbose || std::strcmp(argv[i], "--verbose") == 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("harness seed %u\n", seed);
    Harness h(seconds, seed, rate, verbose);
    return h.run();
}
