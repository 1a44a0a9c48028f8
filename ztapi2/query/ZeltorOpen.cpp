// The exported way for a program to get a connection object: it logs in as zt2_init does and
// lends the socket of that connection to the query classes, together with the server's
// scheme that the login loaded, by which they read values and history rows.
#include "ZTCmd.h"

#include "ztapi2/base/LastError.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/ServerScheme.h"
#include "ztapi2/protocol/Wire.h"
#include "ztapi2/query/Zeltor.h"

#include <cstdio>
#include <memory>

namespace Dravon::zeltor
{

namespace
{

// What a connection object made here owns besides itself.
struct Owned {
    std::unique_ptr<ZTConnection> connection;
    std::unique_ptr<SocketTransport> transport;
};

} // namespace

Zeltor *zeltorConnect(
    const char *host, int port, int timeout_s, const char *user, const char *password)
try {
    if (!host || port < 1024 || port > 65535) {
        setLastError("zeltorConnect: invalid host or port");
        return nullptr;
    }
    ServerScheme::lookup(host, port);
    auto owned = std::make_shared<Owned>();
    owned->connection = std::make_unique<ZTConnection>(host, 0, port, timeout_s, user, password);
    ZTConnection &c = *owned->connection;
    if (c.open() != 0) {
        if (!*lastError())
            setLastError("zeltorConnect: cannot log in to %s:%d", host, port);
        return nullptr;
    }
    auto context = std::make_shared<ServerContext>();
    context->version = c.serverVersion;
    if (c.serverVersion < kVersionUnitCodes)
        context->flags |= ServerContext::kOldServer;
    if (c.schemeTables)
        context->layouts = std::make_shared<RecordLayouts>(*c.schemeTables);
    owned->transport = std::make_unique<SocketTransport>(c.socket);
    auto z = std::make_unique<Zeltor>(owned->transport.get(), context, c.greeted != 0);
    z->owner = owned;
    return z.release();
} catch (...) {
    return nullptr;
}

void zeltorClose(Zeltor *connection)
{
    delete connection;
}

} // namespace Dravon::zeltor
