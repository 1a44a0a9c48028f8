/*
 * Wraps one IPv4 TCP descriptor. connect resolves the host and, when given a time-out, bounds the
 * attempt with a non-blocking connect and poll before returning the socket to blocking mode.
 * connect calls close first, so the stored time-out is back to 0 and setTimeout must be called
 * after connecting. With a time-out of at least 1, sendAll and receiveParts wait through pollFor
 * whenever the kernel reports would-block. receiveSome and receiveAll both end in receiveParts.
 */
#include "ztapi2/net/ZTSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Dravon
{

namespace
{

// A dotted address is parsed directly; otherwise getaddrinfo, limited to IPv4 stream results,
// supplies its first entry's address. The port in `out` is left as the caller set it.
bool resolve(const char *host, sockaddr_in &out)
{
    if (inet_pton(AF_INET, host, &out.sin_addr) == 1)
        return true;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr)
        return false;
    out.sin_addr = reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}

// Reads the current flags first so that only O_NONBLOCK changes and the other status flags are
// kept.
bool setNonBlocking(int fd, bool on)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

// poll() that resumes after signals with the time still left; negative waits without limit.
int pollFor(int fd, short events, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so each retry after EINTR polls only for the time still left.
    // For a negative wait it is never used.
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        pollfd p { fd, events, 0 };
        int left = milliseconds < 0
            ? -1
            : static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
        // Once the deadline has passed, poll still runs once with 0 for a last check. A negative
        // value here would instead wait without limit.
        if (milliseconds >= 0 && left < 0)
            left = 0;
        int rc = ::poll(&p, 1, left);
        if (rc >= 0)
            return rc;
        // rc 0 means the time ran out. Any failure other than EINTR gives -1.
        if (errno != EINTR)
            return -1;
    }
}

int toMilliseconds(int seconds)
{
    // 3 seconds gives 3000. Anything above INT_MAX / 1000 (2147483) is clamped to INT_MAX instead
    // of overflowing. A negative count stays negative, which pollFor takes as no limit.
    return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

} // namespace

int ZTSocket::connect(const char *host, int port, int connectTimeoutSeconds)
{
    // Closing first means a failed connect leaves the object closed with a time-out of 0.
    close();
    if (host == nullptr || port < 0 || port > 65535)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!resolve(host, address))
        return -1;
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Bounded by the time-out: a blocking connect to a peer that never answers hangs the caller.
    bool bounded = connectTimeoutSeconds >= 1;
    if (bounded && !setNonBlocking(fd, true)) {
        ::close(fd);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // A non-blocking connect reports EINPROGRESS. Writability then marks its end, and SO_ERROR
    // tells whether it succeeded. Any other errno leaves rc non-zero and fails.
    if (rc != 0 && bounded && errno == EINPROGRESS) {
        int ready = pollFor(fd, POLLOUT, toMilliseconds(connectTimeoutSeconds));
        int err = 0;
        socklen_t len = sizeof err;
        // A poll time-out (ready 0) or a non-zero SO_ERROR leaves rc at -1.
        if (ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            rc = 0;
    } else if (rc != 0 && !bounded && errno == EINTR) {
        // An interrupted blocking connect goes on in the background; wait for its end.
        int err = 0;
        socklen_t len = sizeof err;
        if (pollFor(fd, POLLOUT, -1) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0
            && err == 0)
            rc = 0;
    }
    // Blocking mode is restored because later calls take their mode from setTimeout alone.
    if (rc != 0 || (bounded && !setNonBlocking(fd, false))) {
        ::close(fd);
        return -1;
    }
    // The members change only on success, so after a failure fd_ stays -1 from the earlier close.
    fd_ = fd;
    port_ = port;
    address_ = address;
    return 0;
}

void ZTSocket::setTimeout(int seconds)
{
    timeout_ = seconds;
    // With no open socket only the value is stored. connect does not apply it later, because close
    // resets it to 0.
    if (fd_ >= 0)
        setNonBlocking(fd_, seconds >= 1);
}

int ZTSocket::waitFor(short events, int milliseconds) const
{
    if (fd_ < 0)
        return 0;
    // Poll errors and time-outs both become 0, so callers cannot tell them apart.
    return pollFor(fd_, events, milliseconds) == 1 ? 1 : 0;
}

int ZTSocket::waitReadable(int milliseconds) const
{
    return waitFor(POLLIN, milliseconds);
}

int ZTSocket::waitWritable(int milliseconds) const
{
    return waitFor(POLLOUT, milliseconds);
}

int ZTSocket::sendAll(const void *data, size_t n)
{
    if (fd_ < 0)
        return kSocketFailed;
    const auto *p = static_cast<const char *>(data);
    while (n > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t sent = ::send(fd_, p, n, MSG_NOSIGNAL);
        if (sent > 0) {
            p += sent;
            n -= static_cast<size_t>(sent);
            continue;
        }
        if (sent == 0)
            return kSocketFailed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return kSocketFailed;
        // Each would-block waits up to the full time-out for buffer space and then retries. The
        // whole send has no overall bound.
        if (waitWritable(toMilliseconds(timeout_)) == 0)
            return kSocketTimeout;
    }
    return kSocketOk;
}

long ZTSocket::receiveSome(void *data, size_t n)
{
    return receiveSome(data, n, nullptr, 0);
}

long ZTSocket::receiveSome(void *data, size_t n, void *more, size_t moreSize)
{
    iovec parts[2] = { { data, n }, { more, moreSize } };
    // The second part is passed only when moreSize is non-zero. recvmsg fills the parts in order.
    return receiveParts(parts, moreSize ? 2 : 1);
}

long ZTSocket::receiveParts(iovec *parts, int count)
{
    if (fd_ < 0)
        return kSocketFailed;
    // An empty first part returns 0 without reading. receiveAll never asks for this, because its
    // loop stops at n == 0.
    if (count < 1 || parts[0].iov_len == 0)
        return 0;
    msghdr message {};
    message.msg_iov = parts;
    message.msg_iovlen = size_t(count);
    for (;;) {
        ssize_t got = ::recvmsg(fd_, &message, 0);
        if (got > 0)
            return static_cast<long>(got);
        // A return of 0 from recvmsg is the peer's orderly close.
        if (got == 0)
            return kSocketClosed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return kSocketFailed;
        // As in sendAll, every would-block gets the whole time-out again.
        if (waitReadable(toMilliseconds(timeout_)) == 0)
            return kSocketTimeout;
    }
}

int ZTSocket::receiveAll(void *data, size_t n)
{
    auto *p = static_cast<char *>(data);
    while (n > 0) {
        // Error codes are returned as they are, leaving the bytes already read in the buffer.
        // Positive counts advance until all n bytes are in.
        long got = receiveSome(p, n);
        if (got < 0)
            return static_cast<int>(got);
        p += got;
        n -= static_cast<size_t>(got);
    }
    return kSocketOk;
}

void ZTSocket::shutdownBoth()
{
    // The descriptor stays open; the peer sees end of stream on both directions.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void ZTSocket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // fd_ is reset every time, so a second close or the destructor does nothing more.
    fd_ = -1;
    timeout_ = 0;
}

} // namespace Dravon
