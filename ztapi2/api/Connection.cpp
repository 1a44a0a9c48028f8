/*
 * Opens and closes connection handles, reports their state and last error, and reads the server's
 * time. With the writer option, a handle owns a writer that gets the handle itself and reconnects
 * it while the server is away, so such a handle is returned even when its first connect failed.
 * Closing stops that writer before the connection goes away. The time read runs under guarded,
 * which holds the handle's request lock and closes the socket on a failed read.
 */
#include "ztapi2/api/Exchange.h"
#include "ztapi2/protocol/Reply.h"
#include "ztapi2/protocol/ServerScheme.h"

#include <chrono>
#include <cstdio>
#include <memory>

using namespace Dravon;

extern "C" {

zt2_connection *zt2_init(int options, const char *host, int port, int timeout_s, const char *user,
    const char *password, const char *storage_location, int storage_capacity)
try {
    clearLastError();
    // Without the writer option, a null return here or at a failed open lets the unique_ptr delete
    // the connection.
    if (!host) {
        setLastError("host invalid.");
        return nullptr;
    }
    if (port < 1024) {
        setLastError("invalid port: %d", port);
        return nullptr;
    }
    ServerScheme::lookup(host, port);
    auto c = std::make_unique<ZTConnection>(host, options, port, timeout_s, user, password);
    const int opened = c->open();
    if (options & kOptWriter) {
        // The handle is kept while the server is away: its writer stores and reconnects it.
        c->writer = reinterpret_cast<writer::Writer *>(
            zt_writer_open(1, host, port, c->user.c_str(), c->password.c_str(), c->timeout,
                storage_location, storage_capacity, options & ~kOptWriter, handleOf(c.get())));
        if (!c->writer) {
            setLastError("open zt_writer failed");
            return nullptr;
        }
        return handleOf(c.release());
    }
    if (opened != 0)
        return nullptr;
    return handleOf(c.release());
} catch (...) {
    return nullptr;
}

void zt2_close(zt2_connection *handle)
{
    ZTConnection *c = connectionOf(handle);
    if (zt_writer *w = ownedWriter(handle)) {
        // Its thread may be reconnecting the handle: the writer goes first.
        zt_writer_close(w);
        c->writer = nullptr;
    }
    delete c;
}

const char *zt2_last_error(void)
{
    return lastError();
}

int zt2_last_error_kind(void)
{
    return lastErrorKind();
}

int zt2_status(zt2_connection *handle)
{
    ZTConnection *c = connectionOf(handle);
    if (!c)
        return -1;
    // A writer's handle counts as connected when the writer reports its network connection as 1.
    if (zt_writer *w = ownedWriter(handle))
        return zt_writer_get_status(w, "network_connection") == 1 ? 0 : -1;
    return c->state == 0 ? 0 : -1;
}

// The time arrives as 32 raw bytes, most significant bit first, each non-zero for a 1 bit;
// every byte is echoed so that the isolator lets the next one through.
static int receiveBitwiseTime(ZTConnection &c, int *time)
{
    // The seconds spent in the byte exchange are added to the received time: bits of 1000 and 2
    // seconds passed give 1002.
    const auto begun = std::chrono::steady_clock::now();
    uint32_t bits = 0;
    for (int i = 0; i < 32; ++i) {
        uint8_t b = 0;
        if (c.buffer.receiveRawByte(b) || c.buffer.sendRawByte(b))
            return ZT2_SOCKET_ERROR;
        // Shifted in most significant bit first: any non-zero byte is a 1 bit, a zero byte a 0
        // bit.
        bits = bits << 1 | (b ? 1u : 0u);
    }
    const auto passed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - begun);
    *time = int32_t(bits) + int32_t(passed.count());
    return 0;
}

int zt2_get_system_time(zt2_connection *handle, int *time)
{
    ZTConnection *c = connectionOf(handle);
    if (!c)
        return ZT2_NOT_CONNECTED;
    return guarded(c, [&] {
        // Isolator mode 2 sends the time bit by bit; otherwise the table depends on whether the
        // connection was greeted.
        const bool bitwise = c->isolatorMode() == 2;
        const uint8_t table = bitwise ? kTableTimeIsolator
            : c->greeted              ? kTableTime
                                      : kTableTimeBare;
        const uint16_t mode = bitwise ? kModeIsolator2 : kModeIds;
        int r = sendRequest(*c, [&](WireWriter &w) { return writeTimeRequest(w, table, mode); });
        // Not connected is returned as it is, without a diagnostic and without closing a socket.
        if (r == ZT2_NOT_CONNECTED)
            return r;
        int32_t t = 0;
        if (r == 0) {
            if (bitwise) {
                r = receiveBitwiseTime(*c, &t);
            } else {
                NetReader in(c->buffer);
                int32_t magic = 0, status = 0;
                // Each read returns non-zero on failure, and the chain stops at the first failure;
                // a wrong magic also makes r 1.
                r = in.i32(magic) || magic != kMagic || in.i32(status)
                    || readTimeReply(in, c->serverVersion, &t);
            }
        }
        // Any failed read closes the socket and returns a socket error, keeping the line for
        // zt2_last_error.
        if (r)
            return failRead(*c, "get_system_time: read end error\n", ZT2_SOCKET_ERROR);
        // The output pointer is optional; the request is made even when it is null.
        if (time)
            *time = t;
        return 0;
    });
}

} // extern "C"
