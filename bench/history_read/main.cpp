// One connection reads the history of 20 points x 100,000 rows from rtdb-sim, decoding every
// row, and then receives the same reply bytes from the same server without decoding them.
// The ratio of the two rates tells what the client's decoding costs.
#include "ztapi2.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/NetWire.h"
#include "ztapi2/protocol/Request.h"

#include <rtdbsim/Server.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int kPoints = 20;
constexpr int kRows = 100000;
constexpr int kStart = 1767225600;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Decoded: the export reads, every row is fetched. Returns the rows seen, or -1.
long decodedRead(zt2_connection *h, zt2_group *g, double *sum)
{
    std::vector<int> types(kPoints, 0), errors(kPoints, 0);
    std::vector<zt2_result *> results(kPoints, nullptr);
    if (zt2_get_history_byname(
            h, g, types.data(), kStart, kStart + kRows - 1, 1, results.data(), errors.data())
        != 0)
        return -1;
    long rows = 0;
    int t;
    unsigned short s;
    double v;
    for (zt2_result *r : results) {
        while (zt2_fetch_timed_value(r, &t, &s, &v)) {
            *sum += v;
            ++rows;
        }
        zt2_free_result(r);
    }
    return rows;
}

// Raw: the same request, and the reply's chunks received and dropped. Returns the bytes, or -1.
long rawRead(Dravon::ZTConnection &c, const Dravon::NameList &names)
{
    std::vector<int> types(kPoints, 0);
    c.buffer.reset();
    Dravon::NetWriter w(c.buffer);
    if (Dravon::writeHistoryByName(
            w, Dravon::kTableHistory, 0, names, types.data(), { kStart, kStart + kRows - 1, 1 })
        || c.buffer.flush(true))
        return -1;
    std::vector<uint8_t> chunk(1 << 16);
    long bytes = 0;
    for (;;) {
        uint8_t head[4];
        if (c.socket.receiveAll(head, 4))
            return -1;
        const size_t length = size_t(head[1]) << 16 | size_t(head[2]) << 8 | head[3];
        if (chunk.size() < length)
            chunk.resize(length);
        if (length && c.socket.receiveAll(chunk.data(), length))
            return -1;
        bytes += long(length);
        if (head[0])
            return bytes;
    }
}

} // namespace

int main()
{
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
    zt2_group *g = zt2_new_group();
    for (const auto &n : names)
        zt2_add_group_point(g, n.c_str());

    double bestDecoded = 1e30, bestRaw = 1e30, sum = 0;
    long rows = 0, bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        rows = decodedRead(h, g, &sum);
        bestDecoded = std::min(bestDecoded, seconds(t0));
        t0 = Clock::now();
        bytes = rawRead(*reinterpret_cast<Dravon::ZTConnection *>(h), names);
        bestRaw = std::min(bestRaw, seconds(t0));
        if (rows < 0 || bytes < 0) {
            std::fputs("read failed\n", stderr);
            return 1;
        }
    }
    const double decodedRate = double(rows) / bestDecoded;
    const double rawRate = double(rows) / bestRaw;
    std::printf("rows per read:         %ld (%ld bytes, checksum %.0f)\n", rows, bytes, sum);
    std::printf("decoded:               %.2f million rows/s\n", decodedRate / 1e6);
    std::printf("received, not decoded: %.2f million rows/s\n", rawRate / 1e6);
    std::printf("ratio:                 %.2f\n", decodedRate / rawRate);
    zt2_free_group(g);
    zt2_close(h);
    return 0;
}
