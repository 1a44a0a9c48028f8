/*
 * Carries request packets and their replies over a Transport. exchange() sends a packet and, when
 * a reply is expected, feeds it to the parser chunk by chunk. Unframed replies arrive as whatever
 * one read returns. Framed ones arrive as chunks behind a 4-byte header, whose low 24 bits give
 * the length and whose first byte marks the last chunk. A failure is stored in the connection's
 * error and sticks, since send() refuses to run once it is set.
 */
#include "ztapi2/query/Zeltor.h"

#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/base/Time.h"
#include "ztapi2/net/ZTSocket.h"
#include "ztapi2/protocol/Reply.h"
#include "ztapi2/query/Packet.h"
#include "ztapi2/query/Parser.h"

#include <array>
#include <cerrno>

namespace Dravon::zeltor
{

namespace
{

int socketCode(long result, int savedErrno)
{
    switch (result) {
    case kSocketTimeout:
        return ETIMEDOUT;
    case kSocketClosed:
        return ESHUTDOWN;
    default:
        // A failure that left errno at 0 still reports EIO, never success.
        return savedErrno ? savedErrno : EIO;
    }
}

int64_t localNow()
{
    return Time::now().seconds();
}

constexpr uint32_t kLengthMask = 0x00FFFFFF;

} // namespace

int SocketTransport::sendAll(const uint8_t *data, size_t n)
{
    errno = 0;
    const int r = socket_.sendAll(data, n);
    return r == kSocketOk ? 0 : socketCode(r, errno);
}

long SocketTransport::receiveSome(uint8_t *data, size_t n)
{
    errno = 0;
    const long r = socket_.receiveSome(data, n);
    // A byte count is positive, and a failure comes back negated, so the sign tells them apart.
    return r > 0 ? r : -socketCode(r, errno);
}

int SocketTransport::receiveAll(uint8_t *data, size_t n)
{
    errno = 0;
    const int r = socket_.receiveAll(data, n);
    return r == kSocketOk ? 0 : socketCode(r, errno);
}

Zeltor::Zeltor(Transport *t, std::shared_ptr<const ServerContext> c, bool isFramed)
    : flags(isFramed ? uint32_t(kFramed) : 0u)
    , context(std::move(c))
    , transport(t)
{
}

int Zeltor::ioFailed(int systemCode)
{
    setError(ErrorValue(kOsErrorBase + systemCode, "PacketIOError: "));
    return error().code();
}

int Zeltor::send(const uint8_t *data, size_t n)
{
    // A stored failure blocks all later sends until the error is reset.
    if (error().failed())
        return error().code();
    if (!transport)
        return ioFailed(ENOTCONN);
    if (int code = transport->sendAll(data, n))
        return ioFailed(code);
    lastSend = localNow();
    return 0;
}

int Zeltor::receiveStep(size_t *n, bool *last)
{
    *last = false;
    if (!framed()) {
        receiveBuffer.resize(kUnframedReceive);
        const long r = transport->receiveSome(receiveBuffer.data(), receiveBuffer.size());
        if (r <= 0)
            return ioFailed(r < 0 ? int(-r) : EIO);
        *n = size_t(r);
        return 0;
    }
    uint8_t head[4];
    if (int code = transport->receiveAll(head, sizeof head))
        return ioFailed(code);
    const size_t length = details::loadU32(head) & kLengthMask;
    // An empty chunk still gets one byte of buffer so data() can be passed on, while n stays 0.
    receiveBuffer.resize(length ? length : 1);
    if (length)
        if (int code = transport->receiveAll(receiveBuffer.data(), length))
            return ioFailed(code);
    *n = length;
    *last = head[0] != 0;
    return 0;
}

int Zeltor::exchange(PacketBase &packet, ParserBase &parser)
{
    packet.setMask(mode);
    if (int r = send(packet.bytes().data(), packet.bytes().size()))
        return r;
    // Without a reply the parser is never prepared and keeps whatever state it had.
    if (!expectsReply())
        return 0;
    parser.prepare(context);
    for (;;) {
        size_t n = 0;
        bool last = false;
        if (int r = receiveStep(&n, &last)) {
            // Marking the parser done keeps later parse() calls from reading a reply cut off
            // mid-stream.
            parser.markDone();
            return r;
        }
        const int r = parser.parse(receiveBuffer.data(), n);
        if (r <= 0)
            return r;
        // Waiting for bytes that the server will never send would hang a blocking socket.
        if (last) {
            parser.setError(ErrorValue(kParseTruncated, nullptr));
            parser.markDone();
            return kParseTruncated;
        }
    }
}

int64_t Zeltor::serverTime()
{
    if (flags & kOffsetKnown)
        return localNow() + serverTimeOffset;
    static const std::array<uint8_t, 24> request = [] {
        std::array<uint8_t, 24> b {};
        details::storeI32(b.data(), kMagic);
        details::storeI32(b.data() + 4, kCmdSelect);
        details::storeI32(b.data() + 20, kMagic);
        return b;
    }();
    // The framed request carries its own header: first byte 1 marks it as the last chunk, and the
    // length 24 sits in the last byte.
    const uint8_t lastChunk[4] = { 1, 0, 0, uint8_t(request.size()) };
    std::array<uint8_t, 28> framedRequest {};
    std::copy(lastChunk, lastChunk + 4, framedRequest.begin());
    std::copy(request.begin(), request.end(), framedRequest.begin() + 4);
    if (framed() ? send(framedRequest.data(), framedRequest.size())
                 : send(request.data(), request.size()))
        return -1;

    // Newer servers put two words in front of the time, older ones one behind it.
    const int32_t version = context ? context->version : 0;
    const size_t body = version >= kVersionNewHistory ? 24 : 20;
    size_t length = body;
    if (framed()) {
        uint8_t head[4];
        if (int code = transport->receiveAll(head, sizeof head)) {
            ioFailed(code);
            return -1;
        }
        length = details::loadU32(head) & kLengthMask;
    }
    std::vector<uint8_t> reply(length);
    if (length)
        if (int code = transport->receiveAll(reply.data(), length)) {
            ioFailed(code);
            return -1;
        }
    MemoryReader in(reply.data(), reply.size());
    int32_t magic = 0, status = 0, now = 0;
    // The reply must be exactly the size that the server's version implies; any other length
    // counts as truncated.
    if (length != body || in.i32(magic) || magic != kMagic || in.i32(status)
        || readTimeReply(in, version, &now)) {
        setError(ErrorValue(kParseTruncated, nullptr));
        return -1;
    }
    // The offset lets later calls add it to the local clock instead of asking the server again.
    serverTimeOffset = int64_t(now) - localNow();
    lastServerTime = now;
    flags |= kOffsetKnown;
    return now;
}

} // namespace Dravon::zeltor
