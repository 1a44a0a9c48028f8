// What every export shares: the handle behind the C types, the request send, and the guard
// that keeps exceptions inside the library.
#pragma once

#include "ztapi2.h"
#include "ztapi2/base/LastError.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/NetWire.h"
#include "ztapi2/protocol/Request.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct zt2_group {
    Dravon::NameList names;
};

namespace Dravon
{

inline ZTConnection *connectionOf(zt2_connection *h)
{
    return reinterpret_cast<ZTConnection *>(h);
}
inline zt2_connection *handleOf(ZTConnection *c)
{
    return reinterpret_cast<zt2_connection *>(c);
}

// The writer a handle opened with the writer option owns; null for other handles.
inline zt_writer *ownedWriter(zt2_connection *h)
{
    const ZTConnection *c = connectionOf(h);
    return c ? reinterpret_cast<zt_writer *>(c->writer) : nullptr;
}

// -98 when not connected; otherwise the request is built, sent as one message, and the
// buffer made ready for the reply. A send failure closes the socket: -97.
template <typename Build> int sendRequest(ZTConnection &c, Build build)
{
    ZT_TRY(c.beginRequest());
    NetWriter w(c.buffer);
    if (build(w) || c.buffer.flush(true))
        return c.failRequest(ZT2_SOCKET_ERROR);
    c.buffer.reset();
    return 0;
}

// A failed read: the diagnostic kept for zt2_last_error, the socket closed, the code returned.
inline int failRead(ZTConnection &c, const char *line, int code)
{
    setLastError("%s", line);
    return c.failRequest(code);
}

// Mode bits that tell the server whether, and how, a write is answered.
inline uint16_t isolatorBits(const ZTConnection &c)
{
    switch (c.isolatorMode()) {
    case 1:
        return kModeIsolator1;
    case 2:
        return kModeIsolator2;
    default:
        return 0;
    }
}

// sendRequest, with the diagnostic of a failed send kept for zt2_last_error.
template <typename Build> int sendRequestOrSay(ZTConnection &c, const char *line, Build build)
{
    const int r = sendRequest(c, build);
    if (r == ZT2_SOCKET_ERROR)
        setLastError("%s", line);
    return r;
}

inline uint8_t historyTable(const ZTConnection &c)
{
    return c.serverVersion >= kVersionNewHistory ? kTableHistory : kTableHistoryOld;
}

void freeResults(zt2_result **results, int n);
// The reply of a history read for n points into freshly made results, one per point; `what`
// names the export in the diagnostic lines. On a broken unit every result is freed.
int readHistoryReply(ZTConnection &c, const char *what, int n, const int *types, HistoryRange range,
    zt2_result **results, int *errors);

// Runs an export body; exhausted memory becomes -96 and nothing else escapes either. A
// request cut short by an exception leaves the stream unusable, so the socket is closed.
// Holds the handle's request lock (none for a null handle): the writer's reconnect takes it too.
inline std::unique_lock<std::recursive_mutex> serialized(ZTConnection *c)
{
    return c ? std::unique_lock(c->requestMutex) : std::unique_lock<std::recursive_mutex>();
}

template <typename Body> int guarded(ZTConnection *c, Body body) noexcept
{
    const auto serial = serialized(c);
    try {
        return body();
    } catch (const std::bad_alloc &) {
        if (c)
            c->closeSocket();
        return ZT2_NO_MEMORY;
    } catch (...) {
        if (c)
            c->closeSocket();
        return ZT2_SOCKET_ERROR;
    }
}

} // namespace Dravon
