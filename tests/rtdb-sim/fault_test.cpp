/*
 * Starts a one-point server and checks that each of its fault switches shows at the socket as a
 * client sees it: refused connections, error replies, a wrong trailing magic, a stall, a close in
 * mid-reply and a late greeting. set_fault() switches faults on a live server, so one link can see
 * several faults in turn.
 */
#include "RawClient.h"
#include "rtdbsim/Server.h"

#include <gtest/gtest.h>
#include <memory>

using namespace rawclient;
using rtdbsim::Fault;
using rtdbsim::Options;
using rtdbsim::Server;

namespace
{

std::unique_ptr<Server> start()
{
    Options o;
    o.points_text = "user sis pw1\npoint W3.U1.LOAD signal=constant value=1\n";
    auto s = std::make_unique<Server>(o);
    std::string error;
    EXPECT_TRUE(s->start(&error)) << error;
    return s;
}

// The time request: its reply is 24 bytes, 28 with its chunk header.
std::vector<uint8_t> time_request()
{
    // Carries no units, so the reply has a fixed size and a short one is easy to spot.
    return request(110, 0x44, 0, 0, 0);
}

} // namespace

TEST(Faults, RefuseResetsNewConnections)
{
    auto server = start();
    server->set_fault(Fault::Refuse);
    RawClient client(server->port());
    // No bytes at all, then a close: the connection is reset before any greeting.
    EXPECT_TRUE(client.receive_until_closed().empty());
    EXPECT_TRUE(client.peer_closed());
    server->set_fault(Fault::None);
    RawClient again(server->port());
    EXPECT_EQ(again.login("sis", "pw1"), 0);
    // Both connections count as seen, the refused one included.
    EXPECT_EQ(server->connections_seen(), 2u);
}

TEST(Faults, EachReplyFaultShowsAtTheSocket)
{
    auto server = start();
    RawClient client(server->port());
    ASSERT_EQ(client.login("sis", "pw1"), 0);
    // a well-behaved exchange first, so the faults below are the only change
    Reader good = client.ask(time_request());
    ASSERT_EQ(good.b.size(), 24u);

    server->set_fault(Fault::ErrorReply, -110);
    Reader r = client.ask(time_request());
    EXPECT_EQ(r.i32(), kMagic);
    EXPECT_EQ(r.i32(), -1);
    EXPECT_EQ(r.i32(), -110);
    EXPECT_EQ(r.i32(), kMagic);
    EXPECT_EQ(r.left(), 0u);

    server->set_fault(Fault::WrongMagic);
    r = client.ask(time_request());
    ASSERT_EQ(r.b.size(), 24u);
    // The leading magic is intact, but the trailing word at offset 20 is changed.
    EXPECT_EQ(r.i32(), kMagic);
    r.pos = 20;
    EXPECT_NE(r.i32(), kMagic);

    server->set_fault(Fault::Stall);
    client.send_chunked(time_request());
    // Nothing arrives, yet the link stays open.
    EXPECT_FALSE(client.readable(300));
    EXPECT_FALSE(client.peer_closed());

    server->set_fault(Fault::CloseMidReply);
    client.send_chunked(time_request());
    std::vector<uint8_t> part = client.receive_until_closed();
    EXPECT_TRUE(client.peer_closed());
    EXPECT_GT(part.size(), 0u);
    // Some bytes arrive, but fewer than the 28 of the full chunked reply.
    EXPECT_LT(part.size(), 28u);
}

TEST(Faults, LateGreetingMissesTheClientsWait)
{
    auto server = start();
    server->set_fault(Fault::GreetingLate);
    RawClient patient(server->port());
    // The greeting is held back past 200 ms.
    EXPECT_FALSE(patient.readable(200));
    EXPECT_EQ(patient.login("sis", "pw1"), 0); // it does come

    // A client that took the silence for a bare server sends a request at once.
    RawClient hasty(server->port());
    // Sent without chunk framing, before any greeting has arrived.
    hasty.send(time_request());
    std::vector<uint8_t> got = hasty.receive_until_closed();
    EXPECT_TRUE(hasty.peer_closed());
    // Only the 100-byte greeting and its 4-byte chunk header arrive before the close.
    EXPECT_EQ(got.size(), 104u); // the greeting, and nothing for the request
}
