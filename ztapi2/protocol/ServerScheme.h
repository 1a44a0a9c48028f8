// One entry per server (host and port), shared by every connection to it: the scheme and the
// tree of databases and nodes, loaded once under the entry's lock and kept until exit.
#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/base/Mutex.h"
#include "ztapi2/protocol/ObjectTree.h"
#include "ztapi2/protocol/Scheme.h"

#include <string>

namespace Dravon
{

class ZTConnection;

class ZT_INTERNAL_API ServerScheme
{
public:
    // The entry of (host, port), created empty when missing. Null when memory is exhausted.
    static ServerScheme *lookup(const std::string &host, int port);
    // Loads once; 0 when loaded, 1 on failure (the entry stays unloaded).
    static int load(ServerScheme *entry, ZTConnection &connection);
    // Whether this process has had a greeting from the server: such a server greets every
    // connection, later only when it is loaded.
    static bool greets(const std::string &host, int port);
    static void sawGreeting(const std::string &host, int port);

    os::CriticalSection lock;
    bool loaded = false;
    bool greeting = false;
    int32_t serverVersion = 0;
    SchemeTables *tables = nullptr;
    int tablesUse = 0;
    ZTRoot *root = nullptr;
    int rootUse = 0;

private:
    int loadTree(ZTConnection &c, SchemeTables &tables, ZTRoot &root, int32_t version);
};

} // namespace Dravon
