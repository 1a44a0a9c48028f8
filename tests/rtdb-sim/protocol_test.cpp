/*
 * Drives a running simulator over raw sockets and checks each exchange byte by byte. It covers the
 * login challenge and verdict, framing with and without the greeting, history, current value and
 * scheme reads, writes seen again through later reads, the isolator's one-byte handshakes, error
 * replies to malformed or mutated requests, and shutdown. The SimHelpers.h helpers start servers,
 * log clients in, build requests and units, and read replies through a Reader. Most checks end
 * with ends_well, so a reply with bytes left over or missing fails. Times and values are checked
 * against the server time of 1,000,000 s that the replies report.
 */
#include "SimHelpers.h"

#include <random>

using namespace simtest;

// A correct login answers 0, a wrong or empty password 411 and an unknown user 410. After a
// refusal the server sends nothing more and closes. Across the four connections only the one
// success counts as accepted.
TEST(Login, ChallengeDecidesAndRefusalCloses)
{
    auto server = start();
    struct Case {
        const char *user, *password;
        int32_t verdict;
    } cases[] = { { "sis", "pw1", 0 }, { "sis", "pw2", 411 }, { "root", "pw1", 410 },
        { "sis", "", 411 } };
    for (const Case &c : cases) {
        RawClient client(server->port());
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.login(c.user, c.password), c.verdict) << c.user << "/" << c.password;
        if (c.verdict == 0) {
            // The 0x44 request is a probe that a logged-in link answers, either with a header or
            // with a 24-byte reply.
            Reader r = client.ask(request(110, 0x44, 0, 0, 0));
            EXPECT_TRUE(header(r, 0) || r.b.size() == 24);
        } else {
            EXPECT_TRUE(client.receive_until_closed().empty());
            EXPECT_TRUE(client.peer_closed());
        }
    }
    EXPECT_EQ(server->logins_accepted(), 1u);
}

// Each connection first gets the four-byte head {1, 0, 0, 100}, then a 100-byte greeting whose
// bytes 64 to 83 are the challenge. Two connections must not get the same challenge.
TEST(Login, GreetingIsOneChunkWithFreshChallenge)
{
    auto server = start();
    std::vector<uint8_t> challenges[2];
    for (auto &challenge : challenges) {
        RawClient client(server->port());
        std::vector<uint8_t> head = client.receive(4);
        ASSERT_EQ(head, (std::vector<uint8_t> { 1, 0, 0, 100 }));
        std::vector<uint8_t> greeting = client.receive(100);
        ASSERT_EQ(greeting.size(), 100u);
        challenge.assign(greeting.begin() + 64, greeting.begin() + 84);
    }
    EXPECT_NE(challenges[0], challenges[1]);
}

// Started without the greeting, the server sends nothing on connect and answers a bare request
// directly. The words after magic and status differ by version: 0x30200 sends three with the time
// third, and 0x30100 sends two with the time first.
TEST(Framing, BareServerStaysSilentAndAnswersUnframed)
{
    struct Case {
        uint32_t version;
        int time_word; // position of the time among the words after magic and status
        int words;
    } cases[] = { { 0x30200, 2, 3 }, { 0x30100, 0, 2 } };
    for (const Case &c : cases) {
        auto server = start(c.version, false);
        RawClient client(server->port());
        EXPECT_FALSE(client.readable(300));
        client.send(request(110, 0, 0, 0, 0));
        Reader r { client.receive(static_cast<size_t>(12 + 4 * c.words)) };
        EXPECT_EQ(r.i32(), kMagic);
        r.i32();
        for (int w = 0; w < c.words; ++w) {
            int32_t v = r.i32();
            if (w == c.time_word) {
                EXPECT_EQ(v, 1'000'000) << std::hex << c.version;
            }
        }
        EXPECT_TRUE(ends_well(r));
    }
}

// Each case asks for four units in one request: the ramp by a lower-case name, an unknown point, a
// type-11 read of the ramp, and the digital RUN point. Table 0x30 is read as the new reply form
// and 0x29 as the old, and version 0x30200 answers both.
TEST(History, RowsArriveNewestFirstInBothReplyForms)
{
    struct Case {
        uint32_t version;
        int table;
    } cases[] = { { 0x30100, 0x29 }, { 0x30200, 0x30 }, { 0x30200, 0x29 } };
    for (const Case &c : cases) {
        auto l = logged_in(c.version);
        Bytes units;
        units.raw(history_unit("w3.u1.load", 0, 0, 600, 1).b);
        units.raw(history_unit("W3.U1.NONE", 0, 0, 600, 1).b);
        units.raw(history_unit("W3.U1.LOAD", 11, 0, 480, 120).b);
        units.raw(history_unit("W3.U1.RUN", 1, 30, 150, 60).b);
        Reader r = l.client->ask(request(110, c.table, 0, 1, 4, units));
        auto points = read_history(r, c.table == 0x30, { 0, 0, 11, 1 });
        ASSERT_EQ(points.size(), 4u) << std::hex << c.version;

        // The range 0 to 600 on the ramp's 60 s raw grid gives 11 rows, newest first: 600, 540,
        // down to 0.
        ASSERT_EQ(points[0].rows.size(), 11u);
        EXPECT_EQ(points[0].kind, 0x20);
        for (size_t i = 0; i < 11; ++i) {
            const Row &row = points[0].rows[i];
            EXPECT_EQ(row.time, 600 - 60 * static_cast<int32_t>(i));
            EXPECT_EQ(row.value, row.time); // the ramp climbs one unit a second
            EXPECT_EQ(row.status, 100);
        }
        // The unknown point gets code -103 and no rows without failing the other units.
        EXPECT_EQ(points[1].code, -103);
        EXPECT_TRUE(points[1].rows.empty());
        // RUN over 30 to 150 with step 60 gives three digital rows, starting at 150.
        EXPECT_EQ(points[3].kind, 0x21);
        ASSERT_EQ(points[3].rows.size(), 3u);
        EXPECT_EQ(points[3].rows[0].time, 150);
        EXPECT_EQ(points[3].rows[0].value, 0); // 150 s lies in the third minute: value 0
        EXPECT_EQ(points[3].rows[1].value, 1);
        EXPECT_EQ(points[3].rows[2].value, 0);
    }
}

// The type-11 read of LOAD over 0 to 480 with step 120 gives 5 rows, 480 down to 0. The type-0
// read of BIG over 1 to 10000 gives one row a second, 10000 rows split over more than one block.
TEST(History, AveragesAndLongRangesComeInBlocks)
{
    auto l = logged_in();
    Bytes units;
    units.raw(history_unit("W3.U1.LOAD", 11, 0, 480, 120).b);
    units.raw(history_unit("W3.U2.BIG", 0, 1, 10000, 1).b);
    Reader r = l.client->ask(request(110, 0x30, 0, 1, 2, units));
    // parse the two points with their own record forms
    ASSERT_TRUE(header(r, 2));
    std::map<int32_t, std::vector<Row>> rows;
    std::map<int32_t, int> groups;
    // Each block starts with a nonzero byte, followed by the point's index, its record kind and a
    // row count. A zero byte ends the list, and a failed read also stops the loop.
    while (r.u8() != 0 && !r.failed) {
        int32_t index = r.i32();
        int kind = r.u8();
        ++groups[index];
        for (int32_t m = r.i32(); m > 0 && !r.failed; --m)
            rows[index].push_back(read_row(r, kind, index == 0 ? 11 : 0));
    }
    ASSERT_TRUE(ends_well(r));
    ASSERT_EQ(rows[0].size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[0][i].time, 480 - 120 * static_cast<int32_t>(i));
        EXPECT_DOUBLE_EQ(rows[0][i].value, rows[0][i].time + 30); // raw rows at g and g + 60
    }
    ASSERT_EQ(rows[1].size(), 10000u);
    EXPECT_GT(groups[1], 1);
    for (size_t i = 0; i < rows[1].size(); ++i) {
        ASSERT_EQ(rows[1][i].time, 10000 - static_cast<int32_t>(i));
        // BIG's status is 0x8000 in the first 10 s of every 100 s and 100 otherwise. For example,
        // 9910 is bad and 9920 is good.
        EXPECT_EQ(rows[1][i].status, rows[1][i].time % 100 < 10 ? 0x8000 : 100);
    }
}

// From 0x30100 on, an unknown point's 0xFF marker is followed by code -103, while 0x30000 sends
// the marker alone. LOAD then reports its latest 60 s row: 1,000,000 - 40 = 999,960. Its value is
// 1,000,000 mod 3600 minus 40, which is 2800 - 40 = 2760.
TEST(Values, UnknownPointCarriesCodeOnlyFromVersion30100)
{
    struct Case {
        uint32_t version;
        bool code;
    } cases[] = { { 0x30000, false }, { 0x30100, true }, { 0x30200, true } };
    for (const Case &c : cases) {
        auto l = logged_in(c.version);
        Bytes units;
        units.text("W3.U1.NONE").text("W3.U1.LOAD");
        Reader r = l.client->ask(request(110, 0x23, 0, 1, 2, units));
        ASSERT_TRUE(header(r, 2));
        EXPECT_EQ(r.u8(), 0xFF);
        if (c.code) {
            EXPECT_EQ(r.i32(), -103);
        }
        EXPECT_EQ(r.u8(), 0x20);
        EXPECT_EQ(r.i32(), 1'000'000 - 1'000'000 % 60);
        EXPECT_EQ(r.u16(), 100);
        EXPECT_EQ(r.f32(), static_cast<float>(1'000'000 % 3600 - 1'000'000 % 60));
        EXPECT_TRUE(ends_well(r)) << std::hex << c.version;
    }
}

// Writes a history pair by name (mode 1), a snapshot by id (mode 0) whose second id is unknown,
// and a realtime digital value, then reads each back. The snapshot's raw float word is the value
// later read back as 10 at 60 s.
TEST(Writes, AreKeptAndReadBack)
{
    auto l = logged_in();
    const int32_t load = l.server->id_of("w3.u1.load");
    Bytes hist;
    hist.text("W3.U1.LOAD").u8(4).i32(2).i32(120).u16(101).f64(-7.5).i32(125).u16(100).f64(8);
    Reader r = l.client->ask(request(130, 0x29, 0, 1, 1, hist));
    ASSERT_TRUE(header(r, 1));
    EXPECT_EQ(r.i32(), 0);
    EXPECT_TRUE(ends_well(r));

    Bytes snap; // snapshot form: one record per id; the second id is unknown
    snap.i32(load).u8(0).i32(1).i32(60).u16(100).raw(Bytes {}.i32(0x41200000).b);
    snap.i32(load + 999).u8(0).i32(1).i32(60).u16(100).i32(0);
    r = l.client->ask(request(130, 0x29, 0, 0, 2, snap));
    ASSERT_TRUE(header(r, 2));
    EXPECT_EQ(r.i32(), 0);
    EXPECT_EQ(r.i32(), -103);
    EXPECT_TRUE(ends_well(r));

    // Reading 60 to 130 shows the written values in place of the ramp's rows at 60 and 120, plus
    // the written 125 off the grid, newest first.
    r = l.client->ask(request(110, 0x30, 0, 1, 1, history_unit("W3.U1.LOAD", 0, 60, 130, 1)));
    auto points = read_history(r, true, { 0 });
    ASSERT_EQ(points.size(), 1u);
    std::vector<std::pair<int32_t, double>> got;
    for (const Row &row : points[0].rows)
        got.emplace_back(row.time, row.value);
    EXPECT_EQ(
        got, (std::vector<std::pair<int32_t, double>> { { 125, 8 }, { 120, -7.5 }, { 60, 10 } }));

    Bytes digital; // realtime write of a digital value, then read it as the current value
    digital.u8(1).i32(l.server->id_of("W3.U1.RUN")).i32(500).u16(100).u8(1);
    r = l.client->ask(request(120, 0x23, 0, 0, 1, digital));
    ASSERT_TRUE(header(r, 1));
    EXPECT_EQ(r.i32(), 0);
    r = l.client->ask(request(110, 0x23, 0, 1, 1, Bytes {}.text("W3.U1.RUN")));
    ASSERT_TRUE(header(r, 1));
    EXPECT_EQ(r.u8(), 0x21);
    EXPECT_EQ(r.i32(), 500);
    EXPECT_EQ(r.u16(), 100);
    EXPECT_EQ(r.u8(), 1);

    // Four writes are kept: the two history records, the snapshot at index 2 and the realtime one.
    // The unknown id leaves no record.
    auto writes = l.server->writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].kind, rtdbsim::WrittenValue::Kind::History);
    EXPECT_EQ(writes[0].status, 101);
    EXPECT_EQ(writes[2].value, 10.0);
    EXPECT_EQ(writes[3].kind, rtdbsim::WrittenValue::Kind::Realtime);
}

// In isolator mode the server first sends one byte and echoes the 255 probe. A write sent with
// mode 8 gets no reply within 200 ms, while mode 0x100 gets a one-byte acknowledgement, yet both
// writes are kept. The 0x45 request then sends the fixed time one bit per byte, highest bit first,
// and the client echoes each byte before reading the next.
TEST(Isolator, ProbeAcknowledgementsAndTimeBitByBit)
{
    Options o;
    o.points_text = kPoints;
    o.isolator = true;
    o.fixed_time = 0x5A5A0F0F;
    Server server(o);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    RawClient client(server.port());
    EXPECT_EQ(client.receive(1), std::vector<uint8_t> { 3 }); // the version's major byte
    client.send({ 255 });
    EXPECT_EQ(client.receive(1), std::vector<uint8_t> { 255 });

    const int32_t id = server.id_of("W3.U2.BIG");
    Bytes unit;
    unit.u8(4).i32(id).i32(10).u16(100).f64(1);
    client.send_chunked(request(120, 0x23, 0, 8, 1, unit));
    EXPECT_FALSE(client.readable(200));
    client.send_chunked(request(120, 0x23, 0, 0x100, 1, unit));
    EXPECT_EQ(client.receive(1).size(), 1u);
    EXPECT_EQ(server.writes().size(), 2u);

    client.send_chunked(request(110, 0x45, 0, 0x100, 0));
    uint32_t time = 0;
    for (int bit = 0; bit < 32; ++bit) {
        std::vector<uint8_t> b = client.receive(1);
        ASSERT_EQ(b.size(), 1u);
        time = time << 1 | (b[0] ? 1 : 0);
        client.send(b);
    }
    EXPECT_EQ(time, 0x5A5A0F0Fu);
}

// The 0x20 reply carries the version, and layout_of then gives each class's record layout. field
// cuts a named field out of a reply record at the offset and length the layout gives, and text_of
// stops at the first zero byte.
TEST(Scheme, DescribesTheRecordsOfTheTree)
{
    auto l = logged_in();
    Reader r = l.client->ask(request(110, 0x20, 0, 1, 0));
    ASSERT_EQ(r.i32(), kMagic);
    r.i32();
    EXPECT_EQ(r.i32(), 0x30200);
    const Layout layout = layout_of(*l.client);
    for (int cls : { 0, 1, 15, 16, 32, 33, 34, 35, 36 })
        EXPECT_EQ(layout.classes.count(cls), 1u) << cls;

    auto field = [&](const std::vector<uint8_t> &rec, size_t at, int cls, const char *code) {
        auto [offset, length, type] = layout.field(cls, code);
        return std::vector<uint8_t>(rec.begin() + static_cast<long>(at + offset),
            rec.begin() + static_cast<long>(at + offset + length));
    };
    auto text_of = [](std::vector<uint8_t> bytes) {
        return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    };
    auto int_of = [](const std::vector<uint8_t> &bytes) {
        Reader rd { bytes };
        return rd.i32();
    };

    // 0x40 with -1 yields a class-15 record with ID 0, and 0x42 with 0 yields the class-1 record
    // named W3.
    r = l.client->ask(request(110, 0x40, 0, 0, 1, Bytes {}.i32(-1)));
    ASSERT_TRUE(header(r, 1));
    ASSERT_EQ(r.u8(), 15);
    EXPECT_EQ(int_of(field(r.b, r.pos, 15, "ID")), 0);

    r = l.client->ask(request(110, 0x42, 0, 0, 1, Bytes {}.i32(0)));
    ASSERT_TRUE(header(r, 1));
    ASSERT_EQ(r.u8(), 1);
    EXPECT_EQ(text_of(field(r.b, r.pos, 1, "PN")), "W3");

    r = l.client->ask(request(110, 0x25, 0, 0, 1, Bytes {}.i32(0)));
    // 0x25 under id 0 lists W3's two nodes. Each record follows its class byte back to back, so
    // pos moves on by the class-16 record size after each one.
    ASSERT_TRUE(header(r, 2));
    const size_t node_size = layout.size(16);
    std::vector<std::string> nodes;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.u8(), 16);
        nodes.push_back(text_of(field(r.b, r.pos, 16, "PN")));
        EXPECT_EQ(int_of(field(r.b, r.pos, 16, "ID")), l.server->id_of("W3." + nodes.back()));
        r.pos += node_size;
    }
    EXPECT_EQ(nodes, (std::vector<std::string> { "U1", "U2" }));
    EXPECT_TRUE(ends_well(r));

    // By name, the class-32 record holds the GBK description, the unit, the id and HL as a double.
    // 0x21 then maps names to ids regardless of case and gives -1 for an unknown name.
    r = l.client->ask(request(110, 0x22, 0, 1, 2, Bytes {}.text("W3.U1.LOAD").text("W3.X.Y")));
    ASSERT_TRUE(header(r, 2));
    ASSERT_EQ(r.u8(), 32);
    EXPECT_EQ(text_of(field(r.b, r.pos, 32, "ED")), "\xB8\xBA\xBA\xC9");
    EXPECT_EQ(text_of(field(r.b, r.pos, 32, "EU")), "MW");
    EXPECT_EQ(int_of(field(r.b, r.pos, 32, "ID")), l.server->id_of("W3.U1.LOAD"));
    Reader hl { field(r.b, r.pos, 32, "HL") };
    EXPECT_EQ(hl.f64(), 95.0);

    r = l.client->ask(request(110, 0x21, 0, 1, 2, Bytes {}.text("w3.u1.run").text("W3.X.Y")));
    ASSERT_TRUE(header(r, 2));
    EXPECT_EQ(r.i32(), l.server->id_of("W3.U1.RUN"));
    EXPECT_EQ(r.i32(), -1);
    EXPECT_TRUE(ends_well(r));
}

// Each malformed request gets an error reply of magic, -1 and a code, and the link stays open. The
// code is -100 for a count or length beyond the message, a wrong magic or an empty request, -113
// for a negative count, and -101 for an unknown table. The well-formed case only needs a reply,
// and the final probe shows the link still answers.
TEST(Requests, MalformedOnesGetAnErrorReplyAndTheLinkGoesOn)
{
    auto l = logged_in();
    struct Case {
        std::vector<uint8_t> request;
        int32_t code;
    } cases[] = {
        { request(110, 0x21, 0, 1, 100000, Bytes {}.text("A")), -100 }, // count beyond the message
        { request(110, 0x21, 0, 1, -1), -113 },
        { request(110, 0x77, 0, 0, 0), -101 },
        { request(110, 0x30, 0, 1, 1, history_unit("A.B.C", 0, 0, 1, 1)), 0 }, // well formed
        { Bytes {}.i32(kMagic).i32(110).i32(0x44 << 24).u16(0).u16(0).i32(0).i32(7).b, -100 },
        { Bytes {}.i32(0x11111111).b, -100 },
        { {}, -100 },
    };
    for (const Case &c : cases) {
        Reader r = l.client->ask(c.request);
        ASSERT_FALSE(r.failed);
        if (c.code == 0)
            continue;
        EXPECT_EQ(r.i32(), kMagic);
        EXPECT_EQ(r.i32(), -1);
        EXPECT_EQ(r.i32(), c.code);
        EXPECT_TRUE(ends_well(r));
    }
    Reader r = l.client->ask(request(110, 0x44, 0, 0, 0));
    EXPECT_EQ(r.b.size(), 24u);
}

// Each of the 300 rounds takes the next seed request and overwrites one to four random bytes. In
// about a quarter of rounds it also cuts the request to a random shorter length. It is sent on a
// new connection: logged in and chunked with the greeting, or whole without it. The fixed seed
// makes the rounds repeatable, and afterwards a fresh client must still get the 24-byte reply.
TEST(Requests, MutatedRequestsNeverBringTheServerDown)
{
    Bytes hist;
    hist.text("W3.U1.LOAD").u8(4).i32(2).i32(120).u16(101).f64(-7.5).i32(125).u16(100).f64(8);
    Bytes reads;
    reads.raw(history_unit("W3.U1.LOAD", 11, 0, 480, 120).b);
    reads.raw(history_unit("W3.U2.BIG", 15, 0, 1000, 100).b);
    const std::vector<std::vector<uint8_t>> seeds = {
        request(110, 0x30, 0, 1, 2, reads),
        request(110, 0x29, 0, 1, 2, reads),
        request(130, 0x29, 0, 1, 1, hist),
        request(120, 0x23, 0, 0xC0, 1, Bytes {}.i32(5).u8(0).i32(1).i32(0)),
        request(110, 0x22, 0, 1, 2, Bytes {}.text("W3.U1.LOAD").text("W3")),
        request(130, 0x43, 0, 1, 1, Bytes {}.u8(1).raw(std::vector<uint8_t>(104, 0))),
        request(110, 0x24, 0, 0, 1, Bytes {}.i32(0)),
        request(150, 0x22, 0, 1, 1, Bytes {}.u8(32).raw(std::vector<uint8_t>(186, 0x31))),
        request(140, 0x22, 0, 1, 2, Bytes {}.text("W3.U1.LOAD").text("W3.U1")),
    };
    std::mt19937 rng(20261214);
    for (bool greeting : { true, false }) {
        auto server = start(0x30200, greeting);
        for (int i = 0; i < 300; ++i) {
            std::vector<uint8_t> req = seeds[static_cast<size_t>(i) % seeds.size()];
            for (unsigned f = rng() % 4; f < 4; ++f)
                req[rng() % req.size()] = static_cast<uint8_t>(rng());
            if (rng() % 4 == 0)
                req.resize(rng() % req.size());
            RawClient client(server->port());
            if (greeting) {
                ASSERT_EQ(client.login("sis", "pw1"), 0);
                client.send_chunked(req);
            } else {
                client.send(req);
            }
            // Gives the server a moment with the request before the client is dropped.
            client.readable(20);
        }
        RawClient client(server->port());
        if (greeting) {
            ASSERT_EQ(client.login("sis", "pw1"), 0);
            EXPECT_EQ(client.ask(request(110, 0x44, 0, 0, 0)).b.size(), 24u);
        } else {
            client.send(request(110, 0x44, 0, 0, 0));
            EXPECT_EQ(client.receive(24).size(), 24u);
        }
    }
}

// Without the greeting, the error reply is followed by the server closing the connection, unlike
// the logged-in link above.
TEST(Requests, BareLinkClosesAfterAMalformedRequest)
{
    auto server = start(0x30200, false);
    RawClient client(server->port());
    client.send(request(110, 0x77, 0, 0, 0));
    Reader r { client.receive_until_closed() };
    EXPECT_TRUE(client.peer_closed());
    EXPECT_EQ(r.i32(), kMagic);
    EXPECT_EQ(r.i32(), -1);
    EXPECT_EQ(r.i32(), -101);
    EXPECT_TRUE(ends_well(r));
}

// waiting is still at the login and is readable because its greeting arrived. stop must close it
// and the logged-in link, and both count as seen.
TEST(Server, StopEndsEveryConnection)
{
    auto server = start();
    RawClient waiting(server->port()); // at the login
    RawClient in(server->port());
    ASSERT_EQ(in.login("sis", "pw1"), 0);
    ASSERT_TRUE(waiting.readable(2000));
    server->stop();
    in.receive_until_closed();
    waiting.receive_until_closed();
    EXPECT_TRUE(in.peer_closed());
    EXPECT_TRUE(waiting.peer_closed());
    EXPECT_EQ(server->connections_seen(), 2u);
}

// A bad point file makes start fail with the parser's line number in the error.
TEST(Server, RefusesABadPointFileAtStart)
{
    Options o;
    o.points_text = "point A.B\n";
    Server s(o);
    std::string error;
    EXPECT_FALSE(s.start(&error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
}
