/*
 * Runs the simulator's TCP listener. start loads and indexes the points into the shared State,
 * binds an IPv4 socket and launches an acceptor thread that polls the listener together with a
 * wake pipe. Each accepted socket gets a Connection entry and its own thread running a Session
 * over the shared State, and finished threads are joined during later accepts. stop marks the
 * State as stopping, wakes the acceptor, shuts down live sockets and joins every thread. The other
 * methods read or change State under state.mutex.
 */
#include "rtdbsim/Server.h"

#include "Session.h"
#include "State.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace rtdbsim
{

struct Server::Impl {
    // Connections live in a std::list, so each element keeps its address through emplace_back and
    // splice. Its session thread holds a pointer to it.
    struct Connection {
        int fd = -1; // -1 once its session has closed it
        std::thread thread;
        // The session thread sets this as its very last step, so reap_finished can join that
        // thread without waiting long.
        std::atomic<bool> done { false };
    };

    State state;
    int listen_fd = -1;
    // Writing a byte to wake[1] makes the acceptor's poll on wake[0] return, which ends
    // accept_loop.
    int wake[2] = { -1, -1 };
    uint16_t port = 0;
    std::thread acceptor;
    std::list<Connection> connections; // guarded by state.mutex
    bool started = false;
    bool used = false; // a server starts once

    void accept_loop();
    void reap_finished();
    void run_session(Connection *c);
};

Server::Server(Options options)
    : impl_(std::make_unique<Impl>())
{
    impl_->state.options = std::move(options);
}

Server::~Server()
{
    stop();
}

bool Server::start(std::string *error)
{
    Impl &m = *impl_;
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m.used)
        return fail("a server can be started only once");
    m.used = true;
    State &s = m.state;
    // Inline point text takes precedence over a points file. With neither, the server starts with
    // no points, and the points are indexed in either case.
    bool ok = !s.options.points_text.empty()
        ? parse_points(s.options.points_text, &s.points, error)
        : (!s.options.points_file.empty() ? load_points(s.options.points_file, &s.points, error)
                                          : true);
    if (!ok || !s.index(error))
        return false;

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *res = nullptr;
    // An empty host becomes a null pointer, and with AI_PASSIVE that resolves to the wildcard
    // address.
    const char *host = s.options.host.empty() ? nullptr : s.options.host.c_str();
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
        return fail("cannot resolve host " + s.options.host);
    sockaddr_in addr {};
    std::memcpy(&addr, res->ai_addr, sizeof addr);
    freeaddrinfo(res);
    // A port of 0 lets the kernel choose one. getsockname below reads the actual port back for
    // port().
    addr.sin_port = htons(s.options.port);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(fd, 64) != 0) {
        std::string why = std::string("cannot listen on ") + s.options.host + ":"
            + std::to_string(s.options.port) + ": " + std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (::pipe2(m.wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    m.listen_fd = fd;
    m.port = ntohs(addr.sin_port);
    m.started = true;
    // The thread holds a reference to m, so the Impl must outlive it. stop, which the destructor
    // also calls, joins this thread.
    m.acceptor = std::thread([&m] { m.accept_loop(); });
    return true;
}

void Server::Impl::accept_loop()
{
    for (;;) {
        pollfd p[2] = { { listen_fd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe ends the loop before another accept is tried.
        if (p[1].revents)
            return;
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A persistent error such as running out of descriptors keeps poll reporting the
            // listener ready. The pause stops that from spinning the loop.
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(50)); // e.g. out of files
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Finished sessions are joined here, before a new one is added, so the list does not keep
        // growing with dead entries.
        reap_finished();
        std::lock_guard lock(state.mutex);
        ++state.connections;
        // Under the Refuse fault the connection is still counted, then reset. A zero linger time
        // makes close send a reset.
        if (state.fault == Fault::Refuse) {
            linger l { 1, 0 }; // a reset, not an orderly close
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(fd);
            continue;
        }
        Connection &c = connections.emplace_back();
        c.fd = fd;
        c.thread = std::thread([this, &c] { run_session(&c); });
    }
}

void Server::Impl::run_session(Connection *c)
{
    // Once the session returns, fd is swapped to -1 under the mutex. This keeps stop from shutting
    // down a descriptor that has already been closed here.
    Session(state, c->fd).run();
    int fd;
    {
        std::lock_guard lock(state.mutex);
        fd = c->fd;
        c->fd = -1;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    // done is set only after the socket is closed.
    c->done = true;
}

// Finished entries are moved out under the mutex but joined after it is released, so other threads
// are not held up while joining.
void Server::Impl::reap_finished()
{
    std::list<Connection> finished;
    {
        std::lock_guard lock(state.mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), connections, it);
            it = next;
        }
    }
    for (Connection &c : finished)
        c.thread.join();
}

void Server::stop()
{
    Impl &m = *impl_;
    if (!m.started)
        return;
    {
        std::lock_guard lock(m.state.mutex);
        // Setting the flag under the mutex, then notifying stopping_cv, lets any session waiting
        // on it see the stop.
        m.state.stopping = true;
    }
    m.state.stopping_cv.notify_all();
    char b = 1;
    if (::write(m.wake[1], &b, 1) < 0) {
        // the acceptor also ends when the listener is shut down below
    }
    ::shutdown(m.listen_fd, SHUT_RDWR);
    m.acceptor.join();
    {
        std::lock_guard lock(m.state.mutex);
        // Only sockets whose sessions are still running are shut down here. Shutting one down ends
        // a session blocked in I/O on it.
        for (auto &c : m.connections)
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
    }
    // These joins run without the mutex, because each session thread must take it to clear its fd
    // before it can end.
    for (auto &c : m.connections)
        c.thread.join();
    m.connections.clear();
    ::close(m.listen_fd);
    ::close(m.wake[0]);
    ::close(m.wake[1]);
    // With started false, a second stop does nothing. used stays true, so the server cannot be
    // started again.
    m.listen_fd = m.wake[0] = m.wake[1] = -1;
    m.started = false;
}

uint16_t Server::port() const
{
    return impl_->port;
}

void Server::set_fault(Fault fault, int32_t error_code)
{
    std::lock_guard lock(impl_->state.mutex);
    impl_->state.fault = fault;
    impl_->state.fault_code = error_code;
}

void Server::set_greeting_delay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(impl_->state.mutex);
    impl_->state.options.greeting_delay = delay;
}

size_t Server::connections_seen() const
{
    std::lock_guard lock(impl_->state.mutex);
    return impl_->state.connections;
}

size_t Server::logins_accepted() const
{
    std::lock_guard lock(impl_->state.mutex);
    return impl_->state.logins;
}

std::vector<WrittenValue> Server::writes() const
{
    std::lock_guard lock(impl_->state.mutex);
    return impl_->state.writes;
}

// The log is handed over and left empty in a single step under the mutex, so no write from a
// session can fall between the two.
std::vector<WrittenValue> Server::take_writes()
{
    std::lock_guard lock(impl_->state.mutex);
    std::vector<WrittenValue> taken;
    taken.swap(impl_->state.writes);
    return taken;
}

std::vector<RequestRecord> Server::requests() const
{
    std::lock_guard lock(impl_->state.mutex);
    return impl_->state.requests;
}

void Server::clear_log()
{
    std::lock_guard lock(impl_->state.mutex);
    impl_->state.writes.clear();
    impl_->state.requests.clear();
}

int32_t Server::id_of(const std::string &name) const
{
    auto lock = impl_->state.read_tree();
    return impl_->state.id_of(name);
}

} // namespace rtdbsim
