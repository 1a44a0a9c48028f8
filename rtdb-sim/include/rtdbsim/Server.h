#pragma once

// rtdb-sim: a stand-in for the plant's real-time database server. It speaks the
// client's wire protocol (big-endian messages between two magic numbers, chunked
// framing with a challenge login when it greets, bare messages when it does not),
// serves the points of a small text file (see PointFile.h) with history computed
// on demand, keeps every write in memory, and can be told to misbehave. Object
// modifications (insert, update, delete, replace) change the served tree until the server
// stops; a point made that way has a constant signal of 0 until it is written.
//
// Typical test use:
//   rtdbsim::Options o;
//   o.points_text = "user sis pw\npoint W3.U1.LOAD type=0 signal=ramp from=0 to=100 period=3600\n";
//   rtdbsim::Server s(o);
//   std::string err;
//   ASSERT_TRUE(s.start(&err)) << err;
//   ... connect to 127.0.0.1:s.port() ...

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rtdbsim
{

inline constexpr int32_t kMagic = 0x10203040;

// Server versions the client tells apart.
inline constexpr uint32_t kVersion30000 = 0x30000;
inline constexpr uint32_t kVersion30100 = 0x30100;
inline constexpr uint32_t kVersion30200 = 0x30200;

struct Options {
    // Point file: a path, or the text itself (the text wins when both are set).
    std::string points_file;
    std::string points_text;

    std::string host = "127.0.0.1";
    uint16_t port = 0; // 0: any free port, read it back with Server::port()

    // Version word of the scheme reply; decides the reply forms (0x30200 and newer:
    // new-style history, database list, value-only writes; see docs/rtdb-sim.md).
    uint32_t version = kVersion30200;

    // true: the server speaks first (a 100-byte greeting in chunked framing) and
    // requires the challenge login; false: it waits silently and talks bare messages.
    bool greeting = true;

    // With greeting: answer as a network isolator in front of the server does. The
    // server's raw version byte comes instead of the greeting, one raw probe byte is
    // echoed, and no login follows; messages are chunked.
    bool isolator = false;

    // Accounts (user, password) in addition to the "user" lines of the point file.
    // With no account at all every login is accepted.
    std::vector<std::pair<std::string, std::string>> users;

    // Delay before the greeting is sent (see Fault::GreetingLate, which uses at
    // least 500 ms when this is shorter); Server::set_greeting_delay changes it.
    std::chrono::milliseconds greeting_delay { 0 };

    // Point classes describe a wider realtime part (every value a double, followed by two
    // bytes of milliseconds) and realtime values and history rows of types 0 to 2 come so:
    // only a client that reads records by the scheme reads them right.
    bool wide_values = false;

    // Server clock in seconds since 1970 UTC; unset: the machine's clock.
    std::optional<int32_t> fixed_time;
};

enum class Fault {
    None,
    Refuse, // every new connection is reset at once, before any byte
    Stall, // requests are read and never answered
    CloseMidReply, // about half of each reply is sent, then the connection is closed
    ErrorReply, // every request gets an error reply carrying the fault's code
    WrongMagic, // replies end with a wrong trailing magic
    GreetingLate, // the greeting comes after the client's 200 ms greeting wait
};

// One value that a client wrote, as decoded from the wire (narrowed as it travelled).
struct WrittenValue {
    enum class Kind { Realtime, History, Cache };
    Kind kind = Kind::Realtime;
    int32_t id = 0;
    int32_t time = 0;
    uint16_t status = 0;
    double value = 0.0;
    int value_type = 0;
};

// One history unit of a read request, as received.
struct HistoryQuery {
    int32_t id = -1; // -1 when the unit carried a name
    std::string name;
    int32_t type = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t interval = 0;
};

// Header of one request as received, with the units the tests most often check.
struct RequestRecord {
    int32_t command = 0;
    int32_t table = 0; // the whole table word (the code sits in the top byte)
    uint16_t database = 0;
    uint16_t mode = 0;
    int32_t count = 0;
    std::vector<std::string> names;
    std::vector<int32_t> ids;
    std::vector<HistoryQuery> history;
};

class Server
{
public:
    explicit Server(Options options);
    ~Server(); // stops the server
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Reads the points and starts listening; false with a readable reason otherwise.
    bool start(std::string *error);
    uint16_t port() const;
    // Closes the listener and every connection and waits for their threads; idempotent.
    void stop();

    // Applies to requests and connections from now on. error_code is the code of
    // Fault::ErrorReply (default: object not exist).
    void set_fault(Fault fault, int32_t error_code = -103);
    // The greeting of connections from now on comes this late (a loaded server).
    void set_greeting_delay(std::chrono::milliseconds delay);

    size_t connections_seen() const;
    size_t logins_accepted() const;
    // The log keeps the latest writes only (it drops its older half when full).
    std::vector<WrittenValue> writes() const;
    // The writes logged so far, which the log then forgets: a caller that takes them often
    // sees every write once.
    std::vector<WrittenValue> take_writes();
    std::vector<RequestRecord> requests() const;
    void clear_log();

    // Id of a point, node or database by its dotted name (any letter case); -1 when unknown.
    int32_t id_of(const std::string &name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace rtdbsim
