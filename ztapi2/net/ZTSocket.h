#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/uio.h>

namespace Dravon
{

// Results of the sending and receiving calls.
enum ZTSocketResult : int {
    kSocketOk = 0,
    kSocketFailed = -1,
    kSocketTimeout = -2,
    kSocketClosed = -3,
};

// One IPv4 stream socket. With a time-out of at least 1 second the socket is non-blocking and
// every wait is bounded by it; with 0 the calls block.
class ZT_INTERNAL_API ZTSocket
{
public:
    ZTSocket() = default;
    ZTSocket(const ZTSocket &) = delete;
    ZTSocket &operator=(const ZTSocket &) = delete;
    ~ZTSocket() { close(); }

    // Closes any open socket first. The host is a dotted address or a name (first IPv4
    // address). The connect waits at most connectTimeoutSeconds (no bound when below 1).
    // 0 on success, -1 on any failure.
    int connect(const char *host, int port, int connectTimeoutSeconds);
    // Stores the time-out and switches to non-blocking mode when it is at least 1 second.
    void setTimeout(int seconds);
    int timeout() const { return timeout_; }

    // 1 when readable (or writable) within the time, else 0 (also without a socket).
    int waitReadable(int milliseconds) const;
    int waitWritable(int milliseconds) const;

    // Everything or an error (-1; -2 time-out). A send of 0 bytes counts as a failure.
    int sendAll(const void *data, size_t n);
    // Count received (> 0), or -1, -2 time-out, -3 peer closed.
    long receiveSome(void *data, size_t n);
    // As receiveSome, filling `data` first and then `more`: one call takes the end of one
    // piece and whatever has arrived of the next.
    long receiveSome(void *data, size_t n, void *more, size_t moreSize);
    // As receiveSome, filling the parts in order.
    long receiveParts(iovec *parts, int count);
    // Exactly n bytes: 0, or the codes of receiveSome.
    int receiveAll(void *data, size_t n);

    void shutdownBoth();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int waitFor(short events, int milliseconds) const;

    int port_ = 0;
    int timeout_ = 0;
    int noWait_ = 0; // a would-block condition always waits in this client
    int fd_ = -1;
    sockaddr_in address_ {};
};

} // namespace Dravon
