// A simulated real-time database server in-process, and the program folder's DataSource
// settings pointing at it.
#pragma once

#include "common/ini/Config.h"

#include <rtdbsim/Server.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The client keeps a server's scheme by host and port for the life of the process, so every
// simulated server of a test program gets a port no earlier one had. Without `greeting` the
// server talks bare messages and asks for no login. A greeting that a busy machine sends after
// the client's 200 ms wait costs the first connection a second try; later ones wait for it.
inline std::unique_ptr<rtdbsim::Server> StartSisServer(
    const std::string &points, bool greeting = true)
{
    static std::mutex mutex;
    static std::set<uint16_t> used;
    rtdbsim::Options options;
    options.points_text = points;
    options.greeting = greeting;
    std::vector<std::unique_ptr<rtdbsim::Server>> refused;
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto server = std::make_unique<rtdbsim::Server>(options);
        std::string error;
        if (!server->start(&error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        std::lock_guard lock(mutex);
        if (used.insert(server->port()).second)
            return server;
        refused.push_back(std::move(server));
    }
    ADD_FAILURE() << "no fresh port";
    return nullptr;
}

// The client waits up to 30 s for each answer: the server in the test's own process answers at
// once, but on a loaded machine its thread may wait seconds for a core.
inline void PointDataSourceAt(
    uint16_t port, const QString &user = "sis", const QString &password = "pw")
{
    ASSERT_TRUE(zendrik::programconfig::setDataSource("127.0.0.1", port, 30, user, password));
}
