// Exports against replies written out by hand, for the forms the simulated server never sends.
#include "SchemeScript.h"
#include "ScriptedServer.h"

#include "ztapi2.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/ObjectTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

constexpr int32_t kNode = (1 << 20) | 5;

struct Closer {
    void operator()(zt2_connection *h) const { zt2_close(h); }
};
using Handle = std::unique_ptr<zt2_connection, Closer>;

// A server that loads its scheme and then answers with `replies`.
struct Scripted {
    explicit Scripted(std::vector<Bytes> replies)
        : server([&] {
            auto all = script(nodeItem(16));
            for (auto &r : replies)
                all.push_back(r.v);
            return all;
        }())
        , handle(zt2_init(0, "127.0.0.1", server.port(), 5, "sis", "x", nullptr, 0))
    {
    }
    ScriptedServer server;
    Handle handle;
};

TEST(ScriptedExports, ChildIdNamesPassOverNegativeIds)
{
    Scripted s({ Bytes().header(0, 3).i32(10).text("TEN").i32(-1).i32(12).text("TWELVE").magic() });
    ASSERT_TRUE(s.handle);
    int count = 0;
    ZTObject **items = nullptr;
    ASSERT_EQ(zt2_get_child_idname(s.handle.get(), "DB1.N1", &count, &items), 0);
    ASSERT_EQ(count, 2);
    char name[16];
    EXPECT_EQ(zt2_object_get_int(items[0], "ID"), 10);
    ASSERT_EQ(zt2_object_get_string(items[1], "PN", name, sizeof name), 0);
    EXPECT_STREQ(name, "TWELVE");
    zt2_free_list(count, items);
    EXPECT_EQ(s.server.tables.back(), 0x24);
    EXPECT_EQ(s.server.requests.back(), Bytes().i32(kNode).v);
}

// Of two rows at exactly the asked time the one that arrived first stands.
TEST(ScriptedExports, SnapshotKeepsTheFirstRowAtTheTime)
{
    const int t = 1000;
    Scripted s({ Bytes()
                     .header(0, 1)
                     .u8(1)
                     .i32(0)
                     .u8(4)
                     .i32(3)
                     .i32(t + 1)
                     .be16(3)
                     .f64(33.0)
                     .i32(t)
                     .be16(1)
                     .f64(11.0)
                     .i32(t)
                     .be16(2)
                     .f64(22.0)
                     .u8(0)
                     .magic() });
    ASSERT_TRUE(s.handle);
    const int ids[] = { kNode };
    unsigned short status = 0;
    double value = 0;
    int error = 9;
    ASSERT_EQ(zt2_get_snap_byid(s.handle.get(), 1, ids, t, &status, &value, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(value, 11.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(s.server.tables.back(), 0x30);
    EXPECT_EQ(
        s.server.requests.back(), Bytes().i32(kNode).i32(0).i32(0).i32(t).i32(t + 2).i32(1).v);
}

// A reply whose rows came in whole but whose end mark is wrong fails and leaves the rows to
// the caller; a reply cut inside its rows fails and hands out nothing.
TEST(ScriptedExports, HistoryWithABrokenEndLeavesItsRowsToTheCaller)
{
    struct Case {
        const char *what;
        Bytes reply;
        int rows; // -1: no result
    };
    const Case cases[] = {
        { "wrong end mark",
            Bytes().header(0, 1).u8(1).i32(0).u8(4).i32(1).i32(1000).be16(0).f64(1.0).u8(0).i32(
                0x01020304),
            1 },
        { "cut inside the rows", Bytes().header(0, 1).u8(1).i32(0).u8(4).i32(2).i32(1000), -1 },
    };
    for (const Case &c : cases) {
        Scripted s({ c.reply });
        ASSERT_TRUE(s.handle);
        const int ids[] = { kNode };
        const int types[] = { 0 };
        zt2_result *result = nullptr;
        int error = 0;
        EXPECT_EQ(
            zt2_get_history_byid(s.handle.get(), 1, ids, types, 1000, 1010, 1, &result, &error),
            ZT2_SOCKET_ERROR)
            << c.what;
        if (c.rows < 0) {
            EXPECT_EQ(result, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ(zt2_num_rows(result), c.rows) << c.what;
        int t = 0;
        unsigned short st = 0;
        double v = 0;
        ASSERT_EQ(zt2_fetch_timed_value(result, &t, &st, &v), 1) << c.what;
        EXPECT_EQ(t, 1000) << c.what;
        EXPECT_EQ(v, 1.0) << c.what;
        s.handle.reset(); // the rows outlive the connection
        zt2_free_result(result);
    }
}

// A point the reply never mentions keeps the caller's error value: zero means rows were read.
TEST(ScriptedExports, HistoryErrorIsClearedOnlyForPointsWithRows)
{
    Scripted s({ Bytes()
                     .header(0, 2)
                     .u8(1)
                     .i32(1)
                     .u8(4)
                     .i32(1)
                     .i32(1000)
                     .be16(0)
                     .f64(1.0)
                     .u8(0)
                     .magic() });
    ASSERT_TRUE(s.handle);
    const int ids[] = { kNode, kNode + 1 };
    const int types[] = { 0, 0 };
    zt2_result *results[2] = {};
    int errors[2] = { 77, 77 };
    ASSERT_EQ(
        zt2_get_history_byid(s.handle.get(), 2, ids, types, 1000, 1010, 1, results, errors), 0);
    EXPECT_EQ(errors[0], 77);
    EXPECT_EQ(errors[1], 0);
    EXPECT_EQ(zt2_num_rows(results[0]), 0);
    EXPECT_EQ(zt2_num_rows(results[1]), 1);
    zt2_free_result(results[0]);
    zt2_free_result(results[1]);
}

// A node inserted under DB1: the server's answer must be a node record.
TEST(ScriptedExports, ModificationAnswersOfAnotherClassAreRefused)
{
    const Bytes stored = record((1 << 20) | 9, "N9");
    Bytes asNode = Bytes().header(0, 1).u8(16);
    asNode.v.insert(asNode.v.end(), stored.v.begin(), stored.v.end());
    Bytes asDatabase = Bytes().header(0, 1).u8(1);
    asDatabase.v.insert(asDatabase.v.end(), stored.v.begin(), stored.v.end());
    struct Case {
        Bytes reply;
        int result;
        int32_t id;
    };
    const Case cases[]
        = { { asNode.magic(), 1, (1 << 20) | 9 }, { asDatabase.magic(), ZT2_SOCKET_ERROR, 0 } };
    for (const Case &c : cases) {
        Scripted s({ c.reply });
        ASSERT_TRUE(s.handle);
        ZTObject *node = zt2_new_object(s.handle.get(), "N9", 16);
        ASSERT_TRUE(node);
        int error = 5;
        EXPECT_EQ(zt2_modify_object(s.handle.get(), 2, "DB1", 1, &node, &error), c.result);
        EXPECT_EQ(zt2_object_get_int(node, "ID"), c.id);
        auto *conn = reinterpret_cast<Dravon::ZTConnection *>(s.handle.get());
        EXPECT_EQ(conn->findObjectByPath("DB1.N9") != nullptr, c.result == 1);
        EXPECT_EQ(s.server.tables.back(), 0x22);
        zt2_free_object(node);
    }
}

// Behind an isolator of mode 2 a write waits for one raw byte. A realtime write that misses it
// fails as any request does; the other writes hand back how the receive ended and leave the
// connection as it is.
TEST(ScriptedExports, IsolatorAcknowledgementDecidesTheWrite)
{
    using Write = int (*)(zt2_connection *);
    static const int id = kNode;
    static const int time = 1000;
    static const unsigned short status = 0;
    static const double value = 1.0;
    static int error = 0;
    struct Case {
        const char *what;
        Write write;
        bool acknowledged;
        int result;
        int state;
    };
    const Case cases[] = {
        { "value",
            [](zt2_connection *h) {
                return zt2_write_value(h, ZT2_DOUBLE, 1, &id, time, &status, &value, &error);
            },
            true, 0, 0 },
        { "value",
            [](zt2_connection *h) {
                return zt2_write_value(h, ZT2_DOUBLE, 1, &id, time, &status, &value, &error);
            },
            false, ZT2_SOCKET_ERROR, -1 },
        { "history",
            [](zt2_connection *h) {
                return zt2_write_histroy_byid(h, ZT2_DOUBLE, id, 1, &time, &status, &value, &error);
            },
            false, -3, 0 },
        { "snap",
            [](zt2_connection *h) {
                return zt2_write_snap(h, ZT2_DOUBLE, 1, &id, time, &status, &value, &error);
            },
            false, -3, 0 },
        { "cache",
            [](zt2_connection *h) {
                return zt2_write_cache(h, ZT2_DOUBLE, 1, &id, &time, &status, &value, &error);
            },
            false, -3, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << (c.acknowledged ? " acknowledged" : ""));
        // One request is read; the server then sends the byte or nothing, and closes.
        ScriptedServer server(
            { c.acknowledged ? std::vector<uint8_t> { 1 } : std::vector<uint8_t> {} });
        Handle h(
            zt2_init(ZT2_OPT_ISOLATOR2, "127.0.0.1", server.port(), 5, "sis", "x", nullptr, 0));
        ASSERT_TRUE(h);
        EXPECT_EQ(c.write(h.get()), c.result);
        EXPECT_EQ(zt2_status(h.get()), c.state);
    }
}

} // namespace
