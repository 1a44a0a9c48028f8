// A simulated server, a storage folder and writers opened on them.
#pragma once

#include "../api/SimFixture.h"
#include "ztapi2/writer/Storage.h"
#include "ztapi2/writer/WriterConfig.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using Kind = rtdbsim::WrittenValue::Kind;

// Waits for a condition with a generous bound; never a timed assertion of speed.
inline bool eventually(
    const std::function<bool()> &condition, std::chrono::seconds bound = std::chrono::seconds(60))
{
    // Polls every 10 ms. The condition is checked before each look at the clock, so one that turns
    // true just at the bound still counts; returns false once the bound has passed.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Lets a unique_ptr close the writer; unique_ptr never passes a null handle to it.
struct WriterCloser {
    void operator()(zt_writer *w) const { zt_writer_close(w); }
};
using WriterHandle = std::unique_ptr<zt_writer, WriterCloser>;

// n values of one point: Values(7, kT0, 3, 1.5) gives times kT0 to kT0+2 and values 1.5, 2.5 and
// 3.5, all with status 0. Errors start at -5, so a test can tell which entries a send filled in.
struct Values {
    std::vector<int> ids, times;
    std::vector<double> values;
    std::vector<unsigned short> statuses;
    std::vector<int> errors;

    Values(int id, int firstTime, int n, double base)
    {
        for (int i = 0; i < n; ++i) {
            ids.push_back(id);
            times.push_back(firstTime + i);
            values.push_back(base + i);
            statuses.push_back(0);
        }
        errors.assign(size_t(n), -5);
    }
    int size() const { return int(ids.size()); }
};

// Sends every entry as ZT2_DOUBLE, and the writer fills in v.errors.
inline int send(zt_writer *w, Values &v)
{
    return zt_writer_send(w, ZT2_DOUBLE, v.size(), v.ids.data(), v.times.data(), v.values.data(),
        v.statuses.data(), v.errors.data());
}

// Shortens the writer's task intervals so tests don't wait on the defaults.
inline void quicken(zt_writer *w)
{
    zt_writer_set_property_int(w, "history_task_interval", 5);
    zt_writer_set_property_int(w, "net_probe_interval", 2);
    zt_writer_set_property_int(w, "upload_history_interval", 0);
}

class Writer : public Sim
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place and creates the folder, which TearDown removes.
        char pattern[] = "/tmp/zt-writer-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Opens on the simulated server's port with the fixture's folder, and makes the writer's tasks
    // run often.
    WriterHandle openWriter(int protocol = 1)
    {
        WriterHandle w(zt_writer_open(protocol, "127.0.0.1", server->port(), "sis", "secret", 5,
            folder.c_str(), 100, 0, nullptr));
        quicken(w.get());
        return w;
    }

    // The same server again on the same port, after stop().
    void restartServer()
    {
        // The port is read before the reset, since it goes with the server. The new server binds
        // the same port again, so writers reconnect to the same address.
        const uint16_t port = server->port();
        server.reset();
        options.port = port;
        server = std::make_unique<rtdbsim::Server>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }

    // Filters what server->writes() holds by kind.
    std::vector<rtdbsim::WrittenValue> written(Kind kind) const
    {
        std::vector<rtdbsim::WrittenValue> out;
        for (const auto &w : server->writes())
            if (w.kind == kind)
                out.push_back(w);
        return out;
    }

    Dravon::writer::RecordIndex index() const
    {
        // Builds a fresh index on each call, loaded from the folder's zt.writer.json.
        Dravon::writer::RecordIndex i(folder + "/zt.writer.json");
        i.load();
        return i;
    }

    // Settings for the writer's inner classes, connecting to the simulated server.
    Dravon::writer::WriterConfig innerConfig(int timeout) const
    {
        Dravon::writer::WriterConfig config;
        config.setString("server_address", "127.0.0.1");
        config.setInt("server_port", server->port());
        config.setString("client_name", "sis");
        config.setString("client_password", "secret");
        config.setInt("timeout", timeout);
        config.setInt("option", 0);
        config.setString("storage_location", folder);
        config.setDefaults();
        return config;
    }

    // Every value the server took so far, of any kind. Taken often, the server's bounded log
    // loses none.
    const std::vector<rtdbsim::WrittenValue> &arrived()
    {
        // Moves the server's log into arrivals, which keeps everything across calls.
        const auto taken = server->take_writes();
        arrivals.insert(arrivals.end(), taken.begin(), taken.end());
        return arrivals;
    }

    // Opens a writer on the folder with the server up and waits until everything stored is
    // uploaded; its status lines are returned.
    std::string uploadStored()
    {
        // Stdout is captured before the writer opens, so its status lines are part of the result.
        testing::internal::CaptureStdout();
        WriterHandle w = openWriter();
        Values none(1, kT0, 0, 0.0);
        send(w.get(), none); // starts the upload
        // Calls arrived() on each poll so the server's log is drained while waiting. An index with
        // no entries counts as all uploaded.
        const bool done = eventually([&] {
            arrived();
            const auto entries = index().entries();
            return zt_writer_get_status(w.get(), "upload_status") == 0
                && std::all_of(entries.begin(), entries.end(),
                    [](const Dravon::writer::DataFileEntry &e) { return e.uploaded == 1; });
        });
        // Closed before the last drain and before the capture ends, so values and lines that come
        // out during the close are included.
        w.reset();
        arrived();
        const std::string lines = testing::internal::GetCapturedStdout();
        // EXPECT rather than ASSERT, so the lines are still returned on a timeout.
        EXPECT_TRUE(done) << lines;
        return lines;
    }

    std::string folder;
    std::vector<rtdbsim::WrittenValue> arrivals;
};
