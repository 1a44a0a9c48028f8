// Writes the seed corpora of the fuzz targets: what rtdb-sim sends to a client that logs in,
// loads the scheme and asks for objects, children, values and history (recorded by a relay
// between the two), and the writer's own index and data files.
#include "ztapi2.h"
#include "ztapi2/base/Bz2Stream.h"
#include "ztapi2/writer/Index.h"
#include "ztapi2/writer/ValueRecord.h"

#include <rtdbsim/Server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace
{

// The address is zeroed by the braces, so port 0 lets the system choose a port, which getsockname
// then reads back; a backlog of 1 fits because relay accepts a single connection.
int listenLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), size);
    ::listen(fd, 1);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
    *port = ntohs(a.sin_port);
    return fd;
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    // Returns -1 when connect fails.
    return ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? fd : -1;
}

// Relays one connection to the server and keeps what the server sent.
void relay(int listener, int serverPort, Bytes *fromServer)
{
    // Accepts one client, then copies bytes in both directions until poll has waited 5 s with
    // nothing to read, a side closes, or a send falls short; only the bytes from the server are
    // kept.
    const int client = ::accept(listener, nullptr, nullptr);
    const int server = connectLoopback(serverPort);
    uint8_t piece[65536];
    for (;;) {
        pollfd p[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
        if (::poll(p, 2, 5000) <= 0)
            break;
        if (p[0].revents) {
            const ssize_t n = ::recv(client, piece, sizeof piece, 0);
            if (n <= 0 || ::send(server, piece, size_t(n), MSG_NOSIGNAL) != n)
                break;
        }
        if (p[1].revents) {
            const ssize_t n = ::recv(server, piece, sizeof piece, 0);
            if (n <= 0 || ::send(client, piece, size_t(n), MSG_NOSIGNAL) != n)
                break;
            // Added after they have been forwarded, so the bytes keep their order of arrival.
            fromServer->insert(fromServer->end(), piece, piece + n);
        }
    }
    ::close(client);
    ::close(server);
}

// The server's stream cut into its messages, each with its chunk headers.
std::vector<Bytes> messages(const Bytes &stream)
{
    // Each chunk starts with a 4-byte header: byte 0 nonzero marks a message's last chunk, and
    // bytes 1 to 3 give a big-endian length, so 01 00 00 10 is a last chunk of 16 bytes. Chunks
    // gather in current until a last chunk closes them; a trailing run with no last chunk is not
    // returned.
    std::vector<Bytes> out;
    Bytes current;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const size_t length
            = size_t(stream[at + 1]) << 16 | size_t(stream[at + 2]) << 8 | stream[at + 3];
        // A chunk cut short by the end of the stream keeps only the bytes that are present.
        const size_t end = std::min(stream.size(), at + 4 + length);
        current.insert(current.end(), stream.begin() + long(at), stream.begin() + long(end));
        if (stream[at])
            out.push_back(std::move(current)), current.clear();
        at = end;
    }
    return out;
}

// The data of a message without its chunk headers.
Bytes payload(const Bytes &message)
{
    Bytes out;
    // Walks the same 4-byte headers and keeps only the bytes after each one.
    for (size_t at = 0; at + 4 <= message.size();) {
        const size_t length
            = size_t(message[at + 1]) << 16 | size_t(message[at + 2]) << 8 | message[at + 3];
        const size_t end = std::min(message.size(), at + 4 + length);
        out.insert(out.end(), message.begin() + long(at + 4), message.begin() + long(end));
        at = end;
    }
    return out;
}

// The file is head0, then head1 when it is 0 or more, then the body; these leading bytes become
// the fuzz targets' selector and flag bytes.
void write(
    const fs::path &dir, const std::string &name, uint8_t head0, const Bytes &body, int head1 = -1)
{
    fs::create_directories(dir);
    std::FILE *f = std::fopen((dir / name).c_str(), "wb");
    if (!f)
        return;
    std::fputc(head0, f);
    if (head1 >= 0)
        std::fputc(head1, f);
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
}

// Joins the messages from `from` up to but not including `to`, clipped to the list's size; the
// result is empty when from >= to.
Bytes join(const std::vector<Bytes> &all, size_t from, size_t to)
{
    Bytes out;
    for (size_t i = from; i < to && i < all.size(); ++i)
        out.insert(out.end(), all[i].begin(), all[i].end());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: make_seeds <corpus folder>\n", stderr);
        return 2;
    }
    const fs::path root = argv[1];
    rtdbsim::Options o;
    // The user line has the name and password that zt2_init passes below; the three points have
    // types 0, 1 and 4.
    o.points_text = "user sis seed\n"
                    "point W3.SEED.A type=0 signal=ramp from=0 to=100 period=60 step=1\n"
                    "point W3.SEED.B type=1 signal=ramp from=0 to=1 period=60 step=1\n"
                    "point W3.SEED.C type=4 signal=ramp from=0 to=9 period=60 step=1\n";
    rtdbsim::Server server(o);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "rtdb-sim: %s\n", error.c_str());
        return 1;
    }
    int port = 0;
    const int listener = listenLoopback(&port);
    Bytes stream;
    // The client connects to the relay's port rather than the server's, so that every reply passes
    // through the relay and is recorded.
    std::thread t(relay, listener, int(server.port()), &stream);
    zt2_connection *h = zt2_init(0, "127.0.0.1", port, 5, "sis", "seed", nullptr, 0);
    if (!h) {
        std::fputs("connection failed\n", stderr);
        return 1;
    }
    // The first two messages are taken as the login: the greeting and the verdict.
    const size_t afterLogin = 2;
    zt2_group *g = zt2_new_group();
    for (const char *n : { "W3.SEED.A", "W3.SEED.B", "W3.SEED.C" })
        zt2_add_group_point(g, n);
    int ids[3] = {}, times[3], errors[3], count = 0;
    unsigned short statuses[200];
    double values[200];
    int rowTimes[200];
    ZTObject *objects[3];
    ZTObject **list = nullptr;
    zt2_get_id_byname(h, g, ids);
    // The id lookup has returned, so its reply is already recorded and is m[schemeEnd - 1].
    const size_t schemeEnd = messages(stream).size();
    zt2_get_object_byname(h, g, objects, errors);
    for (ZTObject *obj : objects)
        zt2_free_object(obj);
    if (zt2_get_child(h, "W3.SEED", &count, &list) == 0)
        zt2_free_list(count, list);
    if (zt2_get_child_idname(h, "W3.SEED", &count, &list) == 0)
        zt2_free_list(count, list);
    // Counted after the objects and both child lists: m[objectsEnd - 1] is the id-and-name child
    // reply, and m[objectsEnd] is the reply to the value request that follows.
    const size_t objectsEnd = messages(stream).size();
    zt2_get_value_byid(h, 3, ids, times, statuses, values, errors);
    zt2_get_snap_byid(h, 3, ids, 1767225600, statuses, values, errors);
    zt2_get_histroy_top_byid(
        h, ids[0], 0, 1767225600, 1767225600 + 100, 1, 50, rowTimes, statuses, values, &count);
    // Counted after values, snapshot and top history: m[valuesEnd] will be the first history reply
    // and m[valuesEnd + 1] the statistics reply.
    const size_t valuesEnd = messages(stream).size();
    const int types[3] = { 0, 0, 0 };
    zt2_result *results[3] = {};
    zt2_get_history_byid(h, 3, ids, types, 1767225600, 1767225600 + 20, 1, results, errors);
    for (zt2_result *r : results)
        zt2_free_result(r);
    const int statTypes[3] = { 15, 8, 0 };
    zt2_get_history_byid(h, 3, ids, statTypes, 1767225600, 1767225600 + 600, 60, results, errors);
    for (zt2_result *r : results)
        zt2_free_result(r);
    zt2_free_group(g);
    zt2_close(h);
    // The relay ends once zt2_close has closed the client side and recv returns 0, or after 5 s
    // with nothing to read.
    t.join();
    ::close(listener);

    const std::vector<Bytes> m = messages(stream);
    // The writes below read indices up to valuesEnd + 1, so at least valuesEnd + 2 messages are
    // needed.
    if (m.size() < valuesEnd + 2) {
        std::fprintf(stderr, "recorded %zu messages, fewer than asked for\n", m.size());
        return 1;
    }
    const fs::path net = root / "net", exports = root / "exports", query = root / "query";
    // In fuzz_net, head0 3 means login, 1 reset and framed reads, 0 a cap of 0 bytes before the
    // reset (so the drain), and 2 unchunked reads, which then take the chunk headers as data.
    write(net, "login", 3, join(m, 0, afterLogin));
    write(net, "framing", 1, join(m, afterLogin, m.size()));
    write(net, "drain", 0, join(m, afterLogin, m.size()));
    write(net, "bare", 2, join(m, valuesEnd, valuesEnd + 1));
    write(exports, "objects", 0x80, join(m, afterLogin, objectsEnd));
    write(exports, "values", 0x82, join(m, objectsEnd, valuesEnd));
    write(exports, "history", 0x81, join(m, valuesEnd, valuesEnd + 1));
    write(exports, "statistics", 0xA5, join(m, valuesEnd + 1, valuesEnd + 2));
    // Under fuzz_query, 0x30 picks IDSelectParse with bits 0x10 and 0x20 set, a framed exchange,
    // so the message keeps its headers; head1 3 sets the version and old-server bits but not the
    // layouts.
    write(query, "ids", 0x30, m[schemeEnd - 1], 3);
    write(query, "children", 0x31, m[objectsEnd - 1], 3);
    // 0x02 and 0x23 leave bit 0x10 clear, so the payload goes straight to the parser in pieces of
    // 1 + (0x02 >> 5) = 1 and 1 + (0x23 >> 5) = 2 bytes.
    write(query, "values", 0x02, payload(m[objectsEnd]), 3);
    write(query, "history", 0x23, payload(m[valuesEnd]), 3);

    using namespace Dravon;
    std::vector<unsigned char> raw;
    // Forty records: ids cycle through 1<<20 | 0, 1 and 2, times are one second apart, and values
    // step by 0.5 from 0.
    for (int i = 0; i < 40; ++i) {
        unsigned char record[writer::kValueRecordSize];
        writer::encodeValueRecord({ 1 << 20 | (i % 3), 1767225600 + i, i * 0.5, 0 }, record);
        raw.insert(raw.end(), record, record + sizeof record);
    }
    // The stream is pushed and then finished before data and size are read, and it is freed only
    // after the bytes have been copied.
    BzCompress *bz = newBzCompress();
    bz->init(5);
    bz->push(raw.data(), raw.size());
    bz->finish();
    const Bytes data(bz->data(), bz->data() + bz->size());
    deleteStream(bz);
    const fs::path stored = root / "stored";
    // Under fuzz_stored, head0 2 feeds the input as a data file marked finished; "open", with
    // head0 0, is marked unfinished and holds only the first half of the stream.
    write(stored, "finished", 2, data);
    write(stored, "open", 0, Bytes(data.begin(), data.begin() + long(data.size() / 2)));
    writer::RecordIndex index;
    writer::DataFileEntry e;
    // Uses the same file name that fuzz_stored gives its data file, so this index names the file
    // the other seeds become.
    e.name = writer::dataFileName(20260101, 1);
    e.size = data.size();
    e.finished = 1;
    index.add(e);
    const std::string json = index.toJson();
    // head0 1 makes fuzz_stored take the input as the index itself.
    write(stored, "index", 1, Bytes(json.begin(), json.end()));
    return 0;
}
