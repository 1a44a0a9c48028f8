// A simulated server per test and handles opened on it.
#pragma once

#include "ztapi2.h"

#include <rtdbsim/PointFile.h>
#include <rtdbsim/Server.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

inline const char *kPoints
    = "user sis secret\n"
      "point W3.U1.LOAD type=0 signal=ramp from=0 to=3600 period=3600 step=60\n"
      "point W3.U1.FLAG type=1 signal=steps values=0,1 period=600 step=60\n"
      "point W3.U1.TEMP type=4 signal=sine base=50 amp=10 period=1800 step=60 "
      "bad=3600:600\n"
      "point W3.U2.COUNT type=3 signal=walk base=1000 sigma=5 seed=7 step=30\n";

// 2026-01-01 00:00:00 UTC, on a step boundary of every point.
constexpr int kT0 = 1767225600;

struct HandleCloser {
    void operator()(zt2_connection *h) const { zt2_close(h); }
};
using Handle = std::unique_ptr<zt2_connection, HandleCloser>;

struct GroupFree {
    void operator()(zt2_group *g) const { zt2_free_group(g); }
};
using Group = std::unique_ptr<zt2_group, GroupFree>;

inline Group makeGroup(const std::vector<std::string> &names)
{
    Group g(zt2_new_group());
    for (const auto &n : names)
        zt2_add_group_point(g.get(), n.c_str());
    return g;
}

// The client keeps the scheme of a server, found by host and port, for the life of the
// process; a simulated server that got the port of an earlier one in this process would be
// read with the earlier one's scheme and version. Each one therefore gets a port of its own.
inline std::unique_ptr<rtdbsim::Server> startOnFreshPort(
    const rtdbsim::Options &options, std::string *error)
{
    static std::mutex mutex;
    static std::set<uint16_t> used;
    // Servers on used ports stay open meanwhile, so that their ports are not handed out again.
    std::vector<std::unique_ptr<rtdbsim::Server>> refused;
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto server = std::make_unique<rtdbsim::Server>(options);
        if (!server->start(error))
            return nullptr;
        std::lock_guard lock(mutex);
        if (used.insert(server->port()).second)
            return server;
        refused.push_back(std::move(server));
    }
    *error = "no port left that this process has not used";
    return nullptr;
}

struct Row {
    int time;
    unsigned short status;
    double value;
};

inline std::vector<Row> fetchAll(zt2_result *r)
{
    std::vector<Row> rows;
    Row row {};
    while (zt2_fetch_timed_value(r, &row.time, &row.status, &row.value))
        rows.push_back(row);
    return rows;
}

class Sim : public ::testing::Test
{
protected:
    void startServer(uint32_t version = rtdbsim::kVersion30200, bool greeting = true,
        const char *points = kPoints)
    {
        options.points_text = points;
        options.version = version;
        options.greeting = greeting;
        std::string error;
        server = startOnFreshPort(options, &error);
        ASSERT_TRUE(server) << error;
        std::string parseError;
        ASSERT_TRUE(rtdbsim::parse_points(points, &pointSet, &parseError)) << parseError;
    }

    Handle open(const char *password = "secret", int options = 0, int timeout = 5)
    {
        return Handle(
            zt2_init(options, "127.0.0.1", server->port(), timeout, "sis", password, nullptr, 0));
    }

    const rtdbsim::PointDef &point(const std::string &name) const
    {
        for (const auto &p : pointSet.points)
            if (p.full_name == name)
                return p;
        throw std::runtime_error("no point " + name);
    }

    rtdbsim::Options options;
    std::unique_ptr<rtdbsim::Server> server;
    rtdbsim::PointSet pointSet;
};
