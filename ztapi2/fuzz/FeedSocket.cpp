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
    if (n == 0)
        return 0;
    if (left == 0)
        return kSocketClosed;
    const size_t k = std::min(n, left);
    std::memcpy(data, fed, k);
    fed += k;
    left -= k;
    if (k < n || moreSize == 0)
        return long(k);
    // With an odd count left the rest comes in a later call, so that a header cut across two
    // receives is fuzzed too.
    const bool split = left % 2 != 0;
    const size_t m = std::min(split ? moreSize / 2 : moreSize, left);
    std::memcpy(more, fed, m);
    fed += m;
    left -= m;
    return long(k + m);
}

int ZTSocket::receiveAll(void *data, size_t n)
{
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
