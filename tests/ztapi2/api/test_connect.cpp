#include "SimFixture.h"

#include <chrono>
#include <thread>

namespace
{

int readOneHistory(zt2_connection *h, int *error = nullptr)
{
    Group g = makeGroup({ "W3.U1.LOAD" });
    const int types[] = { 0 };
    zt2_result *r = nullptr;
    int e = 0;
    const int code = zt2_get_history_byname(h, g.get(), types, kT0, kT0 + 3600, 1, &r, &e);
    zt2_free_result(r);
    if (error)
        *error = e;
    return code;
}

TEST_F(Sim, LoginAcceptedAndRefused)
{
    startServer();
    Handle good = open("secret");
    ASSERT_TRUE(good);
    EXPECT_EQ(zt2_status(good.get()), 0);
    EXPECT_EQ(server->logins_accepted(), 1u);
    EXPECT_FALSE(open("wrong"));
    EXPECT_EQ(zt2_last_error_kind(), ZT2_FAILED_LOGIN);
    EXPECT_EQ(server->logins_accepted(), 1u);
}

// A server that never greets gets bare requests and no login, also once its scheme is loaded.
TEST_F(Sim, BareServerNeedsNoLogin)
{
    startServer(rtdbsim::kVersion30200, false);
    for (int i = 0; i < 2; ++i) {
        Handle h = open("whatever");
        ASSERT_TRUE(h) << i;
        EXPECT_EQ(readOneHistory(h.get()), 0) << i;
    }
    EXPECT_EQ(server->logins_accepted(), 0u);
}

// A loaded server greets after the client's first short wait, whether or not this process has
// loaded its scheme already: the handle works from its first request.
TEST_F(Sim, ALateGreetingIsWaitedFor)
{
    for (const bool schemeLoaded : { false, true }) {
        SCOPED_TRACE(schemeLoaded ? "scheme loaded" : "first connection");
        startServer();
        if (schemeLoaded) {
            ASSERT_TRUE(open());
        }
        server->set_greeting_delay(std::chrono::milliseconds(300));
        Handle h = open();
        ASSERT_TRUE(h) << zt2_last_error();
        EXPECT_EQ(readOneHistory(h.get()), 0) << zt2_last_error();
        EXPECT_EQ(zt2_status(h.get()), 0);
    }
}

// A server that has greeted this process and then does not within the time-out gives no handle
// (a bare one would fail its first request), and says why.
TEST_F(Sim, NoGreetingWithinTheTimeOutGivesNoHandle)
{
    startServer();
    ASSERT_TRUE(open());
    server->set_greeting_delay(std::chrono::seconds(30));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open("secret", 0, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zt2_last_error_kind(), ZT2_FAILED_GREETING);
    EXPECT_STRNE(zt2_last_error(), "");
    EXPECT_EQ(server->logins_accepted(), 1u);
}

TEST_F(Sim, ConnectionsToOneServerShareOneScheme)
{
    startServer();
    auto schemeRequests = [](const rtdbsim::Server &s) {
        int n = 0;
        for (const auto &r : s.requests())
            n += (uint32_t(r.table) >> 24) == 0x20;
        return n;
    };
    // First connections that arrive together load the scheme once; the others wait for it.
    std::vector<Handle> handles(4);
    std::vector<std::thread> threads;
    for (auto &h : handles)
        threads.emplace_back([&] { h = open(); });
    for (auto &t : threads)
        t.join();
    for (const auto &h : handles)
        ASSERT_TRUE(h);
    EXPECT_EQ(schemeRequests(*server), 1);
    Handle late = open();
    ASSERT_TRUE(late);
    EXPECT_EQ(schemeRequests(*server), 1);

    std::string error;
    auto other = startOnFreshPort(options, &error);
    ASSERT_TRUE(other) << error;
    Handle elsewhere(zt2_init(0, "127.0.0.1", other->port(), 5, "sis", "secret", nullptr, 0));
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(schemeRequests(*other), 1);
}

TEST_F(Sim, ArgumentsOfInit)
{
    EXPECT_EQ(zt2_init(0, nullptr, 8200, 5, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(zt2_init(0, "127.0.0.1", 1023, 5, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(zt2_status(nullptr), -1);
    zt2_close(nullptr);
}

TEST_F(Sim, FailedRequestLeavesTheHandleNotConnected)
{
    startServer();
    Handle h = open();
    ASSERT_TRUE(h);
    server->set_fault(rtdbsim::Fault::ErrorReply, -103);
    EXPECT_EQ(readOneHistory(h.get()), ZT2_ERROR_REPLY);
    EXPECT_EQ(zt2_status(h.get()), -1);
    server->set_fault(rtdbsim::Fault::None);
    server->clear_log();
    EXPECT_EQ(readOneHistory(h.get()), ZT2_NOT_CONNECTED);
    int t = 0;
    EXPECT_EQ(zt2_get_system_time(h.get(), &t), ZT2_NOT_CONNECTED);
    EXPECT_TRUE(server->requests().empty());
    // A new handle works again.
    Handle again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(readOneHistory(again.get()), 0);
}

struct FaultCase {
    rtdbsim::Fault fault;
    int expected;
    const char *name;
};

class Faults : public Sim, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(Faults, RequestFailsAndClosesTheHandle)
{
    startServer();
    Handle h = open("secret", 0, 1);
    ASSERT_TRUE(h);
    server->set_fault(GetParam().fault);
    // A library says why through its codes and zt2_last_error, never on the caller's streams.
    testing::internal::CaptureStderr();
    EXPECT_EQ(readOneHistory(h.get()), GetParam().expected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STRNE(zt2_last_error(), "");
    EXPECT_EQ(zt2_status(h.get()), -1);
}

INSTANTIATE_TEST_SUITE_P(Sim, Faults,
    ::testing::Values(FaultCase { rtdbsim::Fault::Stall, ZT2_SOCKET_ERROR, "stall" },
        FaultCase { rtdbsim::Fault::CloseMidReply, ZT2_SOCKET_ERROR, "close_mid_reply" },
        FaultCase { rtdbsim::Fault::ErrorReply, ZT2_ERROR_REPLY, "error_reply" },
        FaultCase { rtdbsim::Fault::WrongMagic, ZT2_SOCKET_ERROR, "wrong_magic" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Sim, InitFailsWhenTheServerMisbehavesFromTheStart)
{
    // A reset at once meets the connect, the greeting wait or the first request, as the
    // machine's load has it: any kind but none says so.
    const std::pair<rtdbsim::Fault, int> faults[] = {
        { rtdbsim::Fault::Refuse, ZT2_FAILED_NONE },
        { rtdbsim::Fault::ErrorReply, ZT2_FAILED_SCHEME },
        { rtdbsim::Fault::WrongMagic, ZT2_FAILED_SCHEME },
        { rtdbsim::Fault::CloseMidReply, ZT2_FAILED_SCHEME },
    };
    startServer();
    for (const auto &[f, kind] : faults) {
        server->set_fault(f);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(open()) << int(f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << int(f);
        EXPECT_STRNE(zt2_last_error(), "") << int(f);
        EXPECT_NE(zt2_last_error_kind(), ZT2_FAILED_NONE) << int(f);
        if (kind != ZT2_FAILED_NONE) {
            EXPECT_EQ(zt2_last_error_kind(), kind) << int(f);
        }
    }
}

TEST_F(Sim, IsolatorModesLoadNoSchemeAndReadTheTime)
{
    options.isolator = true;
    options.fixed_time = kT0 + 77;
    startServer(rtdbsim::kVersion30100);
    // Mode 1 gets a framed time reply; mode 2 the time bit by bit, which the server sends
    // only for its own table, and to which the client adds the whole seconds it took.
    for (const int option : { ZT2_OPT_ISOLATOR1, ZT2_OPT_ISOLATOR2 }) {
        server->clear_log();
        Handle h = open("secret", option);
        ASSERT_TRUE(h) << option;
        int t = 0;
        ASSERT_EQ(zt2_get_system_time(h.get(), &t), 0) << option;
        EXPECT_GE(t, kT0 + 77);
        EXPECT_LE(t, kT0 + 78);
        EXPECT_EQ(zt2_status(h.get()), 0);
        if (option == ZT2_OPT_ISOLATOR1) {
            const auto requests = server->requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(uint32_t(requests[0].table) >> 24, 0x44u);
        }
    }
}

TEST_F(Sim, NothingListening)
{
    startServer();
    const int port = server->port();
    server->stop();
    EXPECT_EQ(zt2_init(0, "127.0.0.1", port, 1, "sis", "secret", nullptr, 0), nullptr);
    EXPECT_EQ(zt2_last_error_kind(), ZT2_FAILED_CONNECT);
}

} // namespace
