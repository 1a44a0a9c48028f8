#include "WriterFixture.h"
#include "ztapi2/writer/HistoryTask.h"
#include "ztapi2/writer/RealtimeSender.h"
#include "ztapi2/writer/Writer.h"

#include <set>
#include <thread>

namespace
{

// The realtime side of a writer built from its inner classes, connected at once.
struct Inner {
    explicit Inner(Dravon::writer::WriterConfig settings)
        : config(std::move(settings))
        , realtime(config, true)
        , sender(config, status, queue, realtime, logMutex)
    {
        status.set("network_connection", 1);
    }
    Dravon::writer::WriterConfig config;
    Dravon::writer::WriterStatus status;
    Dravon::writer::SendQueue queue { nullptr };
    Dravon::writer::Transfer realtime;
    Dravon::os::Mutex logMutex;
    Dravon::writer::RealtimeSender sender;
};

TEST_F(Writer, NewWriterStatusAndArguments)
{
    startServer();
    WriterHandle w = openWriter(0);
    ASSERT_TRUE(w);
    const struct {
        const char *key;
        int expected;
    } cases[] = { { "try_connection_count", -1 }, { "has_storage_space", 1 },
        { "network_connection", 0 }, { "cache_status", -1 }, { "never set", -1 } };
    for (const auto &c : cases)
        EXPECT_EQ(zt_writer_get_status(w.get(), c.key), c.expected) << c.key;

    Values v(server->id_of("W3.U1.LOAD"), kT0, 2, 1.0);
    const struct {
        int type, n;
        const int *times;
    } bad[] = { { ZT2_DOUBLE, -1, v.times.data() }, { ZT2_DOUBLE, 2, nullptr },
        { -1, 2, v.times.data() }, { 5, 2, v.times.data() } };
    for (const auto &b : bad)
        EXPECT_EQ(zt_writer_send(w.get(), b.type, b.n, v.ids.data(), b.times, v.values.data(),
                      v.statuses.data(), v.errors.data()),
            ZT2_ERROR_REPLY)
            << b.type << " " << b.n;
    zt_writer_close(nullptr);
}

TEST_F(Writer, ReachableServerGetsTheValuesAtOnceInChunks)
{
    startServer();
    WriterHandle w = openWriter();
    ASSERT_EQ(zt_writer_get_status(w.get(), "network_connection"), 1);
    zt_writer_set_property_int(w.get(), "upload_history_per_time", 2);
    Values v(server->id_of("W3.U1.TEMP"), kT0, 5, 20.5);
    v.ids[4] = server->id_of("W3.U1.TEMP") + 999; // no such point
    ASSERT_EQ(send(w.get(), v), 0);

    const auto got = written(Kind::Realtime);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, v.ids[i]);
        EXPECT_EQ(got[i].time, v.times[i]);
        EXPECT_EQ(got[i].value, v.values[i]);
    }
    // Each chunk's server codes land at its own records.
    EXPECT_EQ(v.errors, (std::vector<int> { 0, 0, 0, 0, -103 }));
    int writes = 0;
    for (const auto &r : server->requests())
        writes += r.command == 120;
    EXPECT_EQ(writes, 3);
}

// Status lines go to the log file of the current folder when the option asks for it.
TEST_F(Writer, StatusLinesToTheLogFile)
{
    startServer();
    server->stop();
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    WriterHandle w(zt_writer_open(0, "127.0.0.1", server->port(), "sis", "secret", 2,
        folder.c_str(), 100, ZT2_OPT_WRITER_LOG, nullptr));
    quicken(w.get());
    zt_writer_set_property_int(w.get(), "net_probe_interval", 1);
    Values v(1, kT0, 1, 1.0);
    ASSERT_EQ(send(w.get(), v), 0);
    const bool probed
        = eventually([&] { return zt_writer_get_status(w.get(), "try_connection_count") >= 1; });
    w.reset();
    fs::current_path(before);
    ASSERT_TRUE(probed);
    std::ifstream log(folder + "/zt.writer.log");
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_TRUE(std::regex_match(line,
        std::regex(
            R"(status: \d{4}:\d\d:\d\d-\d\d:\d\d:\d\d zt_writer try connect        failed\.)")))
        << line;
}

// With filtering on, only what passes the point's deadband is sent.
TEST_F(Writer, RealtimeFilterSendsWhatPassesTheDeadband)
{
    startServer();
    WriterHandle w = openWriter();
    const int id = server->id_of("W3.U1.TEMP");
    zt_writer_set_property_int(w.get(), "realtime_filter_enabled", 1);
    zt_writer_set_point_property(w.get(), id, 0, 0.0, 0.0, 1, 0.5);
    zt_writer_set_point_property(w.get(), id, 0, 0.0, 0.0, 1, 100.0); // the first one stays
    Values v(id, kT0, 4, 10.0);
    v.values = { 10.0, 10.3, 10.6, 10.7 };
    ASSERT_EQ(send(w.get(), v), 0);
    std::vector<double> sent;
    for (const auto &x : written(Kind::Realtime))
        sent.push_back(x.value);
    EXPECT_EQ(sent, (std::vector<double> { 10.0, 10.6 }));
    EXPECT_EQ(v.errors, std::vector<int>(4, 0));
}

// A storage folder that cannot be made refuses the values; the next storing that works clears
// the mark.
TEST_F(Writer, StorageRefusalIsReportedAndClears)
{
    startServer();
    server->stop();
    const std::string blocked = folder + "/blocked";
    std::ofstream(blocked) << "a file where the folder should be";
    WriterHandle w(zt_writer_open(
        1, "127.0.0.1", server->port(), "sis", "secret", 2, blocked.c_str(), 100, 0, nullptr));
    quicken(w.get());
    zt_writer_set_property_int(w.get(), "net_probe_interval", 1000000);
    Values v(1, kT0, 3, 1.0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(send(w.get(), v), 0);
    ASSERT_TRUE(
        eventually([&] { return zt_writer_get_status(w.get(), "has_storage_space") == 0; }));

    fs::remove(blocked);
    ASSERT_EQ(send(w.get(), v), 0);
    ASSERT_TRUE(
        eventually([&] { return zt_writer_get_status(w.get(), "has_storage_space") == 1; }));
    w.reset();
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find(" zt_writer storage refused, 3 values dropped;"), std::string::npos)
        << lines;
    EXPECT_NE(
        lines.find(" zt_writer storage works again, 3 values were dropped."), std::string::npos)
        << lines;
    Dravon::writer::RecordIndex i(blocked + "/zt.writer.json");
    i.load();
    EXPECT_EQ(i.count(), 1u);
}

// A refusal that lasts to the end: the last line tells every value dropped, not only the first
// refusal's count.
TEST_F(Writer, DroppedValueLinesCarryTheRunningTotal)
{
    startServer();
    server->stop();
    const std::string blocked = folder + "/blocked";
    std::ofstream(blocked) << "a file where the folder should be";
    WriterHandle w(zt_writer_open(
        1, "127.0.0.1", server->port(), "sis", "secret", 2, blocked.c_str(), 100, 0, nullptr));
    quicken(w.get());
    zt_writer_set_property_int(w.get(), "net_probe_interval", 1000000);
    testing::internal::CaptureStdout();
    for (int round = 0; round < 3; ++round) {
        Values v(1, kT0 + round * 10, 3, 1.0);
        ASSERT_EQ(send(w.get(), v), 0);
        ASSERT_TRUE(
            eventually([&] { return zt_writer_get_status(w.get(), "has_storage_space") == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    w.reset();
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find(" zt_writer storage refused, 3 values dropped;"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find(" zt_writer storage refused, 9 values dropped in all so far."),
        std::string::npos)
        << lines;
}

// The server goes away: values are stored; it comes back: they go up as history, the stored
// files are marked uploaded, and new values go out at once again.
TEST_F(Writer, StoresWhileDownAndUploadsWhenBack)
{
    startServer();
    WriterHandle w = openWriter();
    const int id = server->id_of("W3.U1.TEMP");
    Values before(id, kT0, 3, 1.0);
    ASSERT_EQ(send(w.get(), before), 0);
    ASSERT_EQ(written(Kind::Realtime).size(), 3u);

    server->stop();
    Values during(id, kT0 + 100, 25, 100.0);
    ASSERT_EQ(send(w.get(), during), 0);
    EXPECT_EQ(zt_writer_get_status(w.get(), "network_connection"), 0);
    EXPECT_EQ(during.errors, std::vector<int>(25, 0));
    ASSERT_TRUE(eventually([&] { return zt_writer_get_status(w.get(), "cache_status") == 1; }));
    ASSERT_TRUE(
        eventually([&] { return zt_writer_get_status(w.get(), "try_connection_count") >= 1; }));

    restartServer();
    ASSERT_TRUE(
        eventually([&] { return zt_writer_get_status(w.get(), "network_connection") == 1; }));
    ASSERT_TRUE(eventually([&] { return written(Kind::Cache).size() == 25u; }));
    ASSERT_TRUE(eventually([&] { return zt_writer_get_status(w.get(), "upload_status") == 0; }));
    // Whichever thread sees the server back first, storing ends (it stayed shown when the
    // upload had stopped it first).
    EXPECT_TRUE(eventually([&] { return zt_writer_get_status(w.get(), "cache_status") == 0; }));
    const auto up = written(Kind::Cache);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(up[size_t(i)].id, id);
        EXPECT_EQ(up[size_t(i)].time, during.times[size_t(i)]);
        EXPECT_EQ(up[size_t(i)].value, during.values[size_t(i)]);
    }
    ASSERT_TRUE(eventually([&] {
        const auto entries = index().entries();
        return !entries.empty() && entries.back().uploaded == 1;
    }));
    const auto entries = index().entries();
    for (const auto &e : entries)
        EXPECT_EQ(e.uploaded, 1) << e.name;

    Values after(id, kT0 + 200, 2, 7.0);
    ASSERT_EQ(send(w.get(), after), 0);
    EXPECT_EQ(written(Kind::Realtime).size(), 2u); // on the restarted server
}

// Values handed over while the server is away are on the disk, readable, within the flush
// interval, however long the background steps pause: a killed process loses no more.
TEST_F(Writer, StoredValuesReachTheDiskWithinTheFlushInterval)
{
    startServer();
    server->stop();
    WriterHandle w = openWriter();
    zt_writer_set_property_int(w.get(), "history_task_interval", 3600000);
    zt_writer_set_property_int(w.get(), "storage_flush_interval", 20);
    Values first(1, kT0, 3, 1.0), second(2, kT0, 4, 5.0);
    ASSERT_EQ(send(w.get(), first), 0);
    ASSERT_TRUE(eventually([&] { return zt_writer_get_status(w.get(), "cache_status") == 1; }));
    ASSERT_EQ(send(w.get(), second), 0);

    const std::string copy = folder + ".copy";
    const auto onDisk = [&] {
        fs::remove_all(copy);
        // The writer renames its index into place while we copy; try again when a file
        // goes between listing and copying.
        std::error_code ec;
        fs::copy(folder, copy, ec);
        if (ec)
            return size_t(0);
        const char *error = nullptr;
        zt2_buffer_reader *r = zt2_buffer_open(copy.c_str(), 0, 0x7fffffff, &error);
        size_t n = 0;
        while (zt2_buffer_batch *b = zt2_buffer_next(r)) {
            while (zt2_buffer_get_from_result(b, nullptr, nullptr, nullptr, nullptr) == 1)
                ++n;
            zt2_buffer_free_result(b);
        }
        zt2_buffer_close(r);
        return n;
    };
    EXPECT_TRUE(eventually([&] { return onDisk() == 7u; }));
    fs::remove_all(copy);
}

// With the timing option each history chunk puts out one timing line.
TEST_F(Writer, HistoryChunksAreTimedOnRequest)
{
    startServer();
    const int id = server->id_of("W3.U1.TEMP");
    server->stop();
    WriterHandle w(zt_writer_open(1, "127.0.0.1", server->port(), "sis", "secret", 2,
        folder.c_str(), 100, ZT2_OPT_PRINT_CONNECT, nullptr));
    quicken(w.get());
    zt_writer_set_property_int(w.get(), "upload_history_per_time", 5);
    Values v(id, kT0, 12, 1.0);
    ASSERT_EQ(send(w.get(), v), 0);
    ASSERT_TRUE(eventually([&] { return zt_writer_get_status(w.get(), "cache_status") == 1; }));
    testing::internal::CaptureStdout();
    restartServer();
    const bool uploaded = eventually([&] { return written(Kind::Cache).size() == 12u; });
    w.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(uploaded);
    std::vector<std::string> chunks;
    const std::regex line(R"(send (\d+) history record take time \d+ ms\n)");
    for (std::sregex_iterator m(out.begin(), out.end(), line), end; m != end; ++m)
        chunks.push_back((*m)[1]);
    EXPECT_EQ(chunks, (std::vector<std::string> { "5", "5", "2" })) << out;
}

// Upload of two points together reaches the server ordered by point id.
TEST_F(Writer, UploadOrdersByPointId)
{
    startServer();
    const int low = server->id_of("W3.U1.LOAD"), high = server->id_of("W3.U1.TEMP");
    ASSERT_LT(low, high);
    server->stop();
    WriterHandle w = openWriter();
    ASSERT_EQ(zt_writer_get_status(w.get(), "network_connection"), 0);
    Values a(high, kT0, 12, 1.0), b(low, kT0, 12, 50.0);
    ASSERT_EQ(send(w.get(), a), 0);
    ASSERT_EQ(send(w.get(), b), 0);
    ASSERT_TRUE(eventually([&] { return zt_writer_get_status(w.get(), "cache_status") == 1; }));
    restartServer();
    ASSERT_TRUE(eventually([&] { return written(Kind::Cache).size() == 24u; }));
    const auto up = written(Kind::Cache);
    for (size_t i = 0; i < up.size(); ++i)
        EXPECT_EQ(up[i].id, i < 12 ? low : high) << i;
}

// Batches that waited in the queue go out as the value type they were handed over with, not as
// that of the latest send, which would convert their values.
TEST_F(Writer, QueuedBatchesKeepTheirValueType)
{
    using namespace Dravon::writer;
    startServer();
    Inner w(innerConfig(5));
    ASSERT_TRUE(w.realtime.connected());
    const int id = server->id_of("W3.U1.TEMP");
    const auto batch = [&](int type, double value) {
        auto b = std::make_unique<ValueBatch>();
        b->valueType = type;
        b->records.push_back(ValueRecord { id, kT0, value, 0 });
        return b;
    };
    w.queue.push(batch(ZT2_INT32, 7.0), nullptr, 1, ZT2_INT32);
    w.queue.push(batch(ZT2_FLOAT32, 2.5), nullptr, 1, ZT2_FLOAT32);
    ASSERT_EQ(w.sender.run(), 0);
    const auto got = written(Kind::Realtime);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].value_type, ZT2_INT32);
    EXPECT_EQ(got[0].value, 7.0);
    EXPECT_EQ(got[1].value_type, ZT2_FLOAT32);
    EXPECT_EQ(got[1].value, 2.5);
}

// The upload finds the network down and a reconnect succeeds while the caller's realtime send
// is failing (the server took the values but never answered). The switch to connected waits for
// that send to put its values back and then leaves them to be stored: sent as realtime again
// they would reach the server twice and behind newer values.
TEST_F(Writer, ReconnectDuringAFailingRealtimeSendLeavesItsValuesToStorage)
{
    using namespace Dravon::writer;
    startServer();
    Inner w(innerConfig(1));
    ASSERT_TRUE(w.realtime.connected());
    Transfer history(w.config);
    std::mutex storageMutex;
    HistoryTask task(w.config, w.status, w.queue, history, w.logMutex, storageMutex);
    const int id = server->id_of("W3.U1.TEMP");
    const auto push = [&](int time) {
        auto b = std::make_unique<ValueBatch>();
        b->records.push_back(ValueRecord { id, time, double(time - kT0), 0 });
        w.queue.push(std::move(b), nullptr, 1, ZT2_DOUBLE);
    };

    push(kT0);
    server->set_fault(rtdbsim::Fault::Stall);
    std::thread caller([&] { w.sender.run(); });
    EXPECT_TRUE(eventually([&] { return written(Kind::Realtime).size() == 1u; }));
    w.status.set("network_connection", 0);
    // The server keeps the write before it looks at the fault: lifted now, it could still answer.
    EXPECT_FALSE(task.switchToConnected());
    EXPECT_TRUE(w.queue.awaitingStorage());
    EXPECT_EQ(w.status.get("network_connection"), 0);
    caller.join();
    server->set_fault(rtdbsim::Fault::None);

    const BatchQueue stored = w.queue.takeAll(); // what the storing thread does next
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->records.front().time, kT0);
    ASSERT_TRUE(task.switchToConnected());
    push(kT0 + 1);
    EXPECT_EQ(w.sender.run(), 0);
    const auto sent = written(Kind::Realtime);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, kT0);
    EXPECT_EQ(sent[1].time, kT0 + 1);
}

// Closing while the server is away keeps what was handed over.
TEST_F(Writer, CloseKeepsValuesNotYetStored)
{
    startServer();
    const int id = server->id_of("W3.U1.TEMP");
    server->stop();
    WriterHandle w = openWriter();
    zt_writer_set_property_int(w.get(), "history_task_interval", 60000);
    zt_writer_set_property_string(w.get(), "record_filename", "other.json"); // read at open only
    Values v(id, kT0, 7, 3.0);
    ASSERT_EQ(send(w.get(), v), 0);
    w.reset();

    const auto entries = index().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].finished, 1);
    Dravon::writer::StorageReader reader(
        [this] {
            Dravon::writer::StorageSettings s;
            s.location = folder;
            return s;
        },
        [](const std::string &) {});
    reader.loadIndexOnce();
    std::vector<Dravon::writer::ValueRecord> back;
    for (;;) {
        const auto &batch = reader.readNext();
        if (batch.empty() && reader.currentFileName().empty())
            break;
        back.insert(back.end(), batch.begin(), batch.end());
        reader.commit();
    }
    ASSERT_EQ(back.size(), 7u);
    EXPECT_EQ(back[6].value, 9.0);
}

// A batch still queued when the writer closes after the server came back goes out then.
TEST_F(Writer, CloseSendsWhatWaitedForTheServer)
{
    startServer();
    const int id = server->id_of("W3.U1.TEMP");
    Dravon::writer::WriterArguments a;
    a.serverAddress = "127.0.0.1";
    a.serverPort = server->port();
    a.clientName = "sis";
    a.clientPassword = "secret";
    a.timeout = 5;
    a.storageLocation = folder;
    a.storageCapacity = 100;
    auto w = std::make_unique<Dravon::writer::Writer>(a);
    w->config().setInt("history_task_interval", 60000);
    Values first(id, kT0, 1, 1.0), waiting(id, kT0 + 1, 2, 5.0);
    ASSERT_EQ(w->send(ZT2_DOUBLE, 1, first.ids.data(), first.times.data(), first.values.data(),
                  first.statuses.data(), first.errors.data()),
        0);
    // The thread's first step is done once it found nothing to upload; it then pauses.
    ASSERT_TRUE(eventually([&] { return w->status().get("upload_status") == 0; }));
    w->status().set("network_connection", 0);
    ASSERT_EQ(w->send(ZT2_DOUBLE, 2, waiting.ids.data(), waiting.times.data(),
                  waiting.values.data(), waiting.statuses.data(), waiting.errors.data()),
        0);
    w->status().set("network_connection", 1); // as a probe would
    w.reset();
    const auto got = written(Kind::Realtime);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].value, 6.0);
}

// A handle opened with the writer option lives while the server is away, hands its writes to
// its writer, and is itself connected again when the server returns.
TEST_F(Writer, HandleWithWriterOptionSurvivesAndReconnects)
{
    startServer();
    const int id = server->id_of("W3.U1.TEMP");
    server->stop();
    zt2_connection *h = zt2_init(
        ZT2_OPT_WRITER, "127.0.0.1", server->port(), 2, "sis", "secret", folder.c_str(), 100);
    ASSERT_TRUE(h);
    EXPECT_EQ(zt2_status(h), -1);
    EXPECT_EQ(zt2_buffer_get_status(h, "has_storage_space"), 1);
    zt2_buffer_set_int(h, "history_task_interval", 5);
    zt2_buffer_set_int(h, "net_probe_interval", 2);
    zt2_buffer_set_int(h, "upload_history_interval", 0);

    Values v(id, kT0, 12, 4.0);
    ASSERT_EQ(zt2_write_value_tm(h, ZT2_DOUBLE, v.size(), v.ids.data(), v.times.data(),
                  v.statuses.data(), v.values.data(), v.errors.data()),
        0);
    restartServer();
    // The caller keeps using the handle, also through exports that send nothing, while the
    // writer's thread reconnects it: under ThreadSanitizer, one that skips the lock shows here.
    int now = 0;
    ASSERT_TRUE(eventually([&] {
        int count = 0;
        ZTObject **databases = nullptr;
        if (zt2_get_database(h, &count, &databases) == 0)
            zt2_free_list(count, databases);
        zt2_free_object(zt2_new_object(h, "probe", 0));
        return zt2_get_system_time(h, &now) == 0;
    }));
    EXPECT_EQ(zt2_status(h), 0);
    ASSERT_TRUE(eventually([&] { return written(Kind::Cache).size() == 12u; }));

    Values more(id, kT0 + 50, 1, 8.0);
    ASSERT_EQ(zt2_write_value(h, ZT2_DOUBLE, 1, more.ids.data(), kT0 + 50, more.statuses.data(),
                  more.values.data(), more.errors.data()),
        0);
    EXPECT_EQ(written(Kind::Realtime).size(), 1u);
    zt2_close(h);
}

// Each write of a handle with the writer option reaches its writer with its own arguments in
// the writer's order.
TEST_F(Writer, HandleWritesGoThroughTheWriter)
{
    startServer();
    const int id = server->id_of("W3.U1.TEMP");
    zt2_connection *h = zt2_init(
        ZT2_OPT_WRITER, "127.0.0.1", server->port(), 5, "sis", "secret", folder.c_str(), 100);
    ASSERT_TRUE(h);
    ASSERT_EQ(zt2_status(h), 0);
    const int ids[2] = { id, id };
    const int times[2] = { kT0 + 1, kT0 + 2 };
    const unsigned short statuses[2] = { 3, 4 };
    const double values[2] = { 1.5, 2.5 };
    int errors[2] = { -5, -5 };
    const struct {
        const char *name;
        std::function<int()> write;
        int time0, time1;
        unsigned short status0, status1;
    } cases[] = {
        { "tm",
            [&] {
                return zt2_write_value_tm(h, ZT2_DOUBLE, 2, ids, times, statuses, values, errors);
            },
            kT0 + 1, kT0 + 2, 3, 4 },
        { "value",
            [&] {
                return zt2_write_value(h, ZT2_DOUBLE, 2, ids, kT0 + 7, statuses, values, errors);
            },
            kT0 + 7, kT0 + 7, 3, 4 },
        { "value only",
            [&] {
                return zt2_write_value_only(h, ZT2_DOUBLE, 2, ids, kT0 + 9, 77, values, errors);
            },
            kT0 + 9, kT0 + 9, 0, 0 },
    };
    for (const auto &c : cases) {
        server->clear_log();
        ASSERT_EQ(c.write(), 0) << c.name;
        const auto got = written(Kind::Realtime);
        ASSERT_EQ(got.size(), 2u) << c.name;
        EXPECT_EQ(got[0].time, c.time0) << c.name;
        EXPECT_EQ(got[1].time, c.time1) << c.name;
        EXPECT_EQ(got[0].status, c.status0) << c.name;
        EXPECT_EQ(got[1].status, c.status1) << c.name;
        EXPECT_EQ(got[0].value, 1.5) << c.name;
        EXPECT_EQ(got[1].value, 2.5) << c.name;
    }
    zt2_close(h);
}

TEST_F(Writer, HandleWithoutWriterOptionHasNoWriter)
{
    startServer();
    Handle h = open();
    ASSERT_TRUE(h);
    zt2_buffer_set_int(h.get(), "net_probe_interval", 1);
    EXPECT_EQ(zt2_buffer_get_status(h.get(), "network_connection"), -1);
    EXPECT_EQ(zt2_status(h.get()), 0);
}

// A caller's array belongs to the caller once the send returns, even when its batch is still
// queued and goes out at close: the server came back before the batch was stored.
TEST_F(Writer, ArraysAreNotWrittenAfterTheSendReturns)
{
    startServer();
    const int id = server->id_of("W3.U1.TEMP");
    constexpr int kRounds = 5, kValues = 20000;
    for (int round = 0; round < kRounds; ++round) {
        WriterHandle w = openWriter(0);
        zt_writer_set_property_int(w.get(), "history_task_interval", 50);
        zt_writer_set_property_int(w.get(), "net_probe_interval", 1);
        Values v(id, kT0 + round * kValues, kValues, 1.0);
        auto errors = std::make_unique<int[]>(size_t(kValues));
        ASSERT_EQ(zt_writer_send(w.get(), ZT2_DOUBLE, v.size(), v.ids.data(), v.times.data(),
                      v.values.data(), v.statuses.data(), errors.get()),
            0);
        errors.reset();
        ASSERT_TRUE(
            eventually([&] { return zt_writer_get_status(w.get(), "network_connection") == 1; }));
        w.reset();
        arrived();
    }
    uploadStored();
    std::set<int> times;
    for (const auto &x : arrivals)
        times.insert(x.time);
    EXPECT_EQ(times.size(), size_t(kRounds * kValues));
}

} // namespace
