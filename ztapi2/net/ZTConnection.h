#pragma once

#include "ztapi2.h"
#include "ztapi2/base/BlockPool.h"
#include "ztapi2/base/InternalApi.h"
#include "ztapi2/net/ZTNetBuffer.h"
#include "ztapi2/net/ZTSocket.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Dravon
{

class SchemeTables;
class ZTRoot;
class ZTObjectImpl;
namespace writer
{
class Writer;
}

// Option bits of zt2_init.
enum ZTOption : int {
    kOptIsolator1 = ZT2_OPT_ISOLATOR1,
    kOptIsolator2 = ZT2_OPT_ISOLATOR2,
    kOptWriter = ZT2_OPT_WRITER,
    kOptPrintConnect = ZT2_OPT_PRINT_CONNECT,
    kOptWriterLog = ZT2_OPT_WRITER_LOG,
};

// Client return codes.
enum ZTResultCode : int {
    kZtOk = ZT2_OK,
    kZtNotConnected = ZT2_NOT_CONNECTED,
    kZtSocketError = ZT2_SOCKET_ERROR,
    kZtNoMemory = ZT2_NO_MEMORY,
    kZtNotSupported = ZT2_NOT_SUPPORTED,
    kZtErrorReply = ZT2_ERROR_REPLY,
    kZtNull = ZT2_NULL_OBJECT,
};

constexpr int32_t kZtMagic = 0x10203040;

// One handle of zt2_init: a TCP connection to the server, its settings and its framed buffer.
class ZT_INTERNAL_API ZTConnection
{
public:
    // user null -> "sis"; password null -> defaultPassword().
    ZTConnection(const char *host, int options, int port, int timeout, const char *user,
        const char *password);
    ZTConnection(const ZTConnection &) = delete;
    ZTConnection &operator=(const ZTConnection &) = delete;
    ~ZTConnection();

    // The password used when the caller gives none: ZTAPI2_DEFAULT_PASSWORD from the
    // environment, else the build setting of that name.
    static std::string defaultPassword();

    // Handshake and attach the scheme; 0 when the handle can work. A first connection that took
    // a late greeting for silence is made again as a greeting one.
    int open();
    // Connect, decide the framing by the greeting wait, then probe the isolator or log in. A
    // server this process has had a greeting from is waited for up to the time-out.
    int handshake();
    int connectSocket();
    // Normal mode, greeted: challenge login; 0 accepted, -97 on a broken exchange, else the
    // server's verdict.
    int login();
    int probeIsolator();
    // State -1, socket shut down and closed.
    void closeSocket();
    // State -1, socket closed, input and texts freed. The buffered writer is closed by its
    // owner (zt2_close) before the connection goes.
    void destroy();

    // Defined with the scheme registry: handshake again and, on success, attachScheme.
    int reconnect();
    static int reconnectIfOpen(ZTConnection *connection);
    // 0 attached, 1 failed, kGreetedLate when the scheme request met a late greeting.
    int attachScheme(bool connected);
    static constexpr int kGreetedLate = 2;
    int databaseOfName(const char *name) const;
    int databaseIndexOfName(const char *name) const;
    ZTObjectImpl *findObjectByPath(const char *path) const;

    // Request helpers: -98 when not connected, else the buffer is reset and 0 returned.
    int beginRequest();
    // Closes the socket (state -1) and returns code (-97 by default, -10 for error replies).
    int failRequest(int code = kZtSocketError);
    bool isConnected() const { return state == 0; }
    // Isolator mode 1 wins when both bits are set; 0 in normal mode.
    int isolatorMode() const
    {
        return (options & kOptIsolator1) ? 1 : (options & kOptIsolator2) ? 2 : 0;
    }

    int options;
    int timeout;
    int serverVersion = 0;
    int state = -1;
    int greeted = 1;
    std::string user;
    std::string password;
    std::string host;
    int port;
    ZTSocket socket;
    ZTNetBuffer buffer;
    SchemeTables *schemeTables = nullptr;
    int *schemeTablesUse = nullptr;
    ZTRoot *root = nullptr;
    int *rootUse = nullptr;
    writer::Writer *writer = nullptr;
    // Held by every request and by a writer's reconnect of this handle from its thread.
    std::recursive_mutex requestMutex;
    // Blocks of this connection's history results; closed with the connection, while results
    // still held keep it until they are freed.
    std::shared_ptr<BlockPool> blockPool = std::make_shared<BlockPool>();

private:
    int receiveVersionByte();
    int probeWith(uint8_t byte);
};

} // namespace Dravon
