/*
 * Replaces ZTSocket's network calls with reads from a buffer set by fuzz::feed and kept in two
 * file-scope variables. Connecting always succeeds with fd 1000, and a send succeeds for any
 * nonzero length. Readiness reports readable while input remains, and reads copy from the buffer
 * and advance it. An exhausted buffer reads as a peer that closed.
 */
#include "FeedSocket.h"

#include "ztapi2/net/ZTSocket.h"

#include <algorithm>
#include <cstring>

namespace Dravon
{

namespace
{
const uint8_t *fed = nullptr;
size_t left = 0;
} // namespace

void fuzz::feed(const uint8_t *data, size_t size)
{
    fed = data;
    left = size;
}

int ZTSocket::connect(const char *, int port, int)
{
    fd_ = 1000;
    port_ = port;
    return 0;
}

void ZTSocket::setTimeout(int seconds)
{
    timeout_ = seconds;
}

int ZTSocket::waitFor(short, int) const
{
    return left > 0 ? 1 : 0;
}

int ZTSocket::waitReadable(int milliseconds) const
{
    return waitFor(0, milliseconds);
}

int ZTSocket::waitWritable(int) const
{
    return 1;
}

int ZTSocket::sendAll(const void *, size_t n)
{
    return n == 0 ? kSocketFailed : kSocketOk;
}

long ZTSocket::receiveSome(void *data, size_t n)
{
    return receiveSome(data, n, nullptr, 0);
}

long ZTSocket::receiveSome(void *data, size_t n, void *more, size_t moreSize)
{
    iovec parts[2] = { { data, n }, { more, moreSize } };
    return receiveParts(parts, moreSize ? 2 : 1);
}

long ZTSocket::receiveParts(iovec *parts, int count)
{
    // A zero-length first part returns 0 before the closed check.
    if (count < 1 || parts[0].iov_len == 0)
        return 0;
    if (left == 0)
        return kSocketClosed;
    size_t total = 0;
    for (int i = 0; i < count && left > 0; ++i) {
        // With an odd count left a later part is only half filled and the rest comes in a
        // later call, so that headers and data cut across two receives are fuzzed too.
        const bool split = i > 0 && left % 2 != 0;
        // The first part is never split; with 7 bytes left and a 10-byte second part, 5 are copied
        // and the loop stops because 5 < 10.
        const size_t want = split ? parts[i].iov_len / 2 : parts[i].iov_len;
        const size_t k = std::min(want, left);
        std::memcpy(parts[i].iov_base, fed, k);
        fed += k;
        left -= k;
        total += k;
        if (k < parts[i].iov_len)
            break;
    }
    return long(total);
}

int ZTSocket::receiveAll(void *data, size_t n)
{
    // Asking for more than remains drains the input and reports closed instead of a partial read.
    if (n > left) {
        left = 0;
        return kSocketClosed;
    }
    return receiveSome(data, n) < 0 ? kSocketClosed : kSocketOk;
}

void ZTSocket::shutdownBoth() { }

void ZTSocket::close()
{
    fd_ = -1;
}

} // namespace Dravon
