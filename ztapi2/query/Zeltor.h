// The connection object that the query classes talk through. Its owner connects and logs it
// in, or has zeltorConnect (ZTCmd.h) do so, and hands the query classes a pointer.
#pragma once

#include "ztapi2/base/ErrorValue.h"
#include "ztapi2/base/InternalApi.h"
#include "ztapi2/query/RecordLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Dravon
{
class ZTSocket;
}

namespace Dravon::zeltor
{

class PacketBase;
class ParserBase;

// What every connection object to one server shares.
struct ZT_INTERNAL_API ServerContext {
    enum : uint8_t { kOldServer = 1 }; // error units of realtime replies carry no code
    uint8_t flags = 0;
    int32_t version = 0; // server version word of the scheme reply
    // The records of realtime values and raw history rows as the server's scheme describes
    // them; null for a connection that has no scheme, which reads the fixed records.
    std::shared_ptr<const RecordLayouts> layouts;
};

// The bytes to and from the server.
class ZT_INTERNAL_API Transport
{
public:
    virtual ~Transport() = default;
    // 0, or the system code of the failure.
    virtual int sendAll(const uint8_t *data, size_t n) = 0;
    // The count received (> 0), or minus the system code of the failure.
    virtual long receiveSome(uint8_t *data, size_t n) = 0;
    // 0, or the system code of the failure.
    virtual int receiveAll(uint8_t *data, size_t n) = 0;
};

// A connected socket of the owner; a peer that closed is ESHUTDOWN, a silence past the
// socket's time-out ETIMEDOUT.
class ZT_INTERNAL_API SocketTransport final : public Transport
{
public:
    explicit SocketTransport(ZTSocket &socket)
        : socket_(socket)
    {
    }
    int sendAll(const uint8_t *data, size_t n) override;
    long receiveSome(uint8_t *data, size_t n) override;
    int receiveAll(uint8_t *data, size_t n) override;

private:
    ZTSocket &socket_;
};

class ZT_INTERNAL_API Zeltor : public ErrorBaseT<>
{
public:
    enum Flags : uint32_t { kFramed = 2, kOffsetKnown = 4 };
    enum : uint32_t { kModeNoReply = 8 };
    static constexpr size_t kUnframedReceive = 16388;

    Zeltor(Transport *transport, std::shared_ptr<const ServerContext> context, bool framed);

    bool framed() const { return (flags & kFramed) != 0; }
    // A mode with the no-reply bit sends requests without reading anything back.
    bool expectsReply() const { return ((mode & 0xFF) & kModeNoReply) == 0; }
    bool oldServer() const { return context && (context->flags & ServerContext::kOldServer); }

    // Sends the ended packet with the mode word ORed into its mask and, unless the mode asks
    // for no reply, parses the reply. 0, the parser's negative code, or the code of the
    // exchange's failure (also kept in error()). A failed exchange leaves the stream unusable:
    // later requests fail at once until the owner clears the error.
    int exchange(PacketBase &packet, ParserBase &parser);
    // Seconds since 1970 on the server's clock; -1 with error() set when it cannot be asked.
    int64_t serverTime();

    uint32_t flags = 0;
    uint32_t mode = 0;
    int64_t serverTimeOffset = 0;
    int64_t lastServerTime = 0;
    int64_t lastSend = 0;
    std::shared_ptr<const ServerContext> context;
    Transport *transport = nullptr;
    std::vector<uint8_t> receiveBuffer;
    // What the transport lives on when the library made this object (zeltorConnect).
    std::shared_ptr<void> owner;

private:
    int send(const uint8_t *data, size_t n);
    // One step of a reply: n bytes in receiveBuffer; *last when a framed message ended.
    int receiveStep(size_t *n, bool *last);
    int ioFailed(int systemCode);
};

} // namespace Dravon::zeltor
