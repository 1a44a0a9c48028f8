/*
 * Keeps one scheme entry per host and port in a process-wide registry and fills it once: a select
 * of the scheme table, then the database numbers, the databases and their nodes, which are built
 * into a ZTRoot. ZTConnection::open runs the handshake, then attachScheme, which loads the entry
 * unless an isolator option is set, and then copies the shared tables, root and server version
 * into the connection and bumps their use counts under the entry's lock. If the load fails because
 * a late greeting came back instead of the reply, the server is marked as greeting and open
 * retries once on a new socket. Name lookups then walk the shared tree part by part between dots.
 */
#include "ztapi2/protocol/ServerScheme.h"

#include "ztapi2.h"
#include "ztapi2/base/LastError.h"
#include "ztapi2/net/ZTConnection.h"
#include "ztapi2/protocol/NetWire.h"
#include "ztapi2/protocol/Reply.h"
#include "ztapi2/protocol/Request.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace Dravon
{

namespace
{

// The registry lock guards only the map; each entry's contents are guarded by the entry's own
// lock.
struct Registry {
    os::CriticalSection lock;
    std::map<std::pair<std::string, int>, std::unique_ptr<ServerScheme>> entries;
};

// Never destroyed: connections, objects handed out and other threads may still use the
// scheme and the tree while the process exits.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

// One select with a single int32 unit, sent while the connection is still being set up.
int sendSingleUnit(ZTConnection &c, uint8_t table, uint16_t database, int32_t unit)
{
    c.buffer.reset();
    NetWriter w(c.buffer);
    ZT_TRY(writeSingleUnit(w, table, database, unit));
    ZT_TRY(c.buffer.flush(true));
    c.buffer.reset();
    return 0;
}

// Reads the objects of a list reply; `take` gets each item's kind and decides what becomes
// of it. Items with a negative kind carry a server code and are passed over, unless
// `codesFail`.
template <typename Take> int readObjectList(ZTConnection &c, Take take, bool codesFail = false)
{
    // Reads the item count from the reply header, then one kind byte per item before handing the
    // rest of the item to `take`. For example, count 3 with kinds 5, -1 and 16 calls `take` twice,
    // and the -1 item's int32 code is skipped.
    NetReader in(c.buffer);
    int32_t count = 0;
    ZT_TRY(readReplyHeader(in, -1, &count));
    for (int32_t i = 0; i < count; ++i) {
        int8_t kind = 0;
        if (in.i8(kind))
            return ZT2_SOCKET_ERROR;
        if (kind < 0) {
            if (codesFail)
                return ZT2_SOCKET_ERROR;
            int32_t code;
            // The code is read even though it is unused, so that the next item's kind byte lines
            // up.
            if (in.i32(code))
                return ZT2_SOCKET_ERROR;
            continue;
        }
        ZT_TRY(take(kind, in));
    }
    return readTrailer(in);
}

} // namespace

ServerScheme *ServerScheme::lookup(const std::string &host, int port)
{
    Registry &r = registry();
    os::CriticalSectionLock l(r.lock);
    // operator[] inserts an empty pointer for a new key, which is filled here, so every caller
    // asking for the same server gets the same entry.
    auto &slot = r.entries[{ host, port }];
    if (!slot)
        slot = std::make_unique<ServerScheme>();
    return slot.get();
}

bool ServerScheme::greets(const std::string &host, int port)
{
    ServerScheme *e = lookup(host, port);
    os::CriticalSectionLock l(e->lock);
    return e->greeting;
}

void ServerScheme::sawGreeting(const std::string &host, int port)
{
    ServerScheme *e = lookup(host, port);
    os::CriticalSectionLock l(e->lock);
    e->greeting = true;
}

int ServerScheme::load(ServerScheme *e, ZTConnection &c)
{
    // The whole load runs under the entry's lock, so connections to the same server wait here and
    // then find `loaded` set, and the scheme is fetched only once.
    os::CriticalSectionLock l(e->lock);
    if (e->loaded)
        return 0;
    // Tables and root stay in locals and go to the entry only after every step succeeds, so after
    // a failure the entry stays unloaded and the next connection tries again.
    auto tables = std::make_unique<SchemeTables>();
    int32_t version = 0;
    int r = 0;
    {
        c.buffer.reset();
        NetWriter w(c.buffer);
        r = writeRequestHeader(w, kCmdSelect, kTableScheme, 0, kModeNames, 0);
        if (!r)
            r = writeTrailer(w);
        if (!r)
            r = c.buffer.flush(true);
        c.buffer.reset();
    }
    if (!r) {
        NetReader in(c.buffer);
        r = readSchemeReply(in, &version, *tables);
    }
    // Both the root and the database objects are built from these two tables, so a scheme without
    // either of them counts as a failure.
    if (r || !tables->server || !tables->database) {
        setLastFailure(ZT2_FAILED_SCHEME, "load scheme error");
        return 1;
    }
    auto root = std::make_unique<ZTRoot>(tables->server);
    if (e->loadTree(c, *tables, *root, version)) {
        // Keeps the more specific error that loadTree may already have set.
        if (!*lastError())
            setLastFailure(ZT2_FAILED_SCHEME, "load server error");
        return 1;
    }
    e->serverVersion = version;
    e->tables = tables.release();
    e->root = root.release();
    e->loaded = true;
    return 0;
}

// Works in three steps: the database numbers (newer servers only; older ones use the single number
// 0), the database objects for each number, then the children of each database.
int ServerScheme::loadTree(ZTConnection &c, SchemeTables &tables, ZTRoot &root, int32_t version)
{
    std::vector<int32_t> numbers;
    if (version >= kVersionNewHistory) {
        int r = sendSingleUnit(c, kTableDatabases, 0, -1);
        if (!r)
            r = readObjectList(c, [&](int kind, WireReader &in) {
                const TableInfo *t = tables.classInfo(kind);
                if (!t)
                    return int(ZT2_SOCKET_ERROR);
                ZTObjectImpl item(t);
                ZT_TRY(item.decode(in, version));
                numbers.push_back(item.id());
                return 0;
            });
        if (r) {
            setLastFailure(ZT2_FAILED_SCHEME, "load database error");
            return 1;
        }
    } else {
        numbers.push_back(0);
    }

    std::vector<ZTObjectImpl *> databases;
    for (int32_t number : numbers) {
        const bool newer = version >= kVersionNewHistory;
        int r = sendSingleUnit(
            c, newer ? kTableDatabaseObjects : kTableObject, uint16_t(number), newer ? number : 0);
        if (!r)
            r = readObjectList(c, [&](int, WireReader &in) {
                auto db = std::make_unique<ZTDatabase>(tables.database);
                ZT_TRY(db->decode(in, version));
                db->storedNumber = number;
                if (version < kVersionUnitCodes)
                    db->setName("W3");
                databases.push_back(db.get());
                // A database whose name is already in the root is not queried for nodes, but it is
                // still passed to addChild.
                if (root.childByName(db->name()))
                    databases.pop_back();
                root.addChild(std::move(db));
                return 0;
            });
        if (r) {
            setLastFailure(ZT2_FAILED_SCHEME, "load database error");
            return 1;
        }
    }

    for (ZTObjectImpl *db : databases) {
        const int32_t id = db->id();
        // The database part of the request is id >> 20 cut to 16 bits; for id 0x00300005 it is 3.
        int r = sendSingleUnit(c, kTableChildren, uint16_t(id >> 20), id);
        if (!r)
            r = readObjectList(
                c,
                [&](int kind, WireReader &in) {
                    // Kind 17 items are decoded, so the stream stays aligned, and then dropped.
                    // Any other kind, and also any server code because codesFail is set, fails the
                    // whole load.
                    const TableInfo *t = kind == 16 ? tables.node
                        : kind == 17                ? tables.classInfo(17)
                                                    : nullptr;
                    if (!t)
                        return int(ZT2_SOCKET_ERROR);
                    auto node = std::make_unique<ZTAbstractNode>(t);
                    ZT_TRY(node->decode(in, version));
                    if (kind == 16)
                        db->addChild(std::move(node));
                    return 0;
                },
                true);
        if (r) {
            setLastFailure(ZT2_FAILED_SCHEME, "load node error");
            return 1;
        }
    }
    return 0;
}

int ZTConnection::attachScheme(bool connected)
{
    if (!connected) {
        state = -1;
        return 1;
    }
    ServerScheme *e = ServerScheme::lookup(host, port);
    int r = 0;
    // With an isolator option nothing is loaded, but the connection still takes whatever the entry
    // holds and counts a use.
    if (!(options & (kOptIsolator1 | kOptIsolator2)))
        r = ServerScheme::load(e, *this);
    {
        os::CriticalSectionLock l(e->lock);
        serverVersion = e->serverVersion;
        schemeTables = e->tables;
        schemeTablesUse = &e->tablesUse;
        ++e->tablesUse;
        root = e->root;
        rootUse = &e->rootUse;
        ++e->rootUse;
    }
    state = r ? -1 : 0;
    // A server that greeted after the greeting wait sends its greeting where the first reply
    // should be: the reply to the bare scheme request was a last chunk of 100 bytes.
    static const uint8_t kGreetingChunk[] = { 1, 0, 0, 100 };
    if (r && !greeted && isolatorMode() == 0 && buffer.fetchedBeginsWith(kGreetingChunk, 4)) {
        ServerScheme::sawGreeting(host, port);
        return kGreetedLate;
    }
    return r;
}

int ZTConnection::open()
{
    int shaken = handshake();
    int attached = attachScheme(shaken == 0);
    // At most one retry; a second late greeting is returned as it is.
    if (shaken == 0 && attached == kGreetedLate) {
        closeSocket();
        shaken = handshake();
        attached = attachScheme(shaken == 0);
    }
    // A handshake failure takes precedence over the attach result.
    return shaken != 0 ? shaken : attached;
}

static ZTObjectImpl *databaseNamed(const ZTRoot *root, const char *name)
{
    if (!root || !name)
        return nullptr;
    const char *dot = std::strchr(name, '.');
    // Only the part before the first dot counts, so "Plant.Node" finds the database "Plant".
    return root->childByName(dot ? std::string(name, size_t(dot - name)) : std::string(name));
}

int ZTConnection::databaseOfName(const char *name) const
{
    const ZTObjectImpl *db = databaseNamed(root, name);
    // Bits 20 to 31 of the id; for id 0x00300005 it gives 3. It gives 4095 when there is no such
    // database.
    return db ? (db->id() >> 20) & 0xFFF : 4095;
}

int ZTConnection::databaseIndexOfName(const char *name) const
{
    const ZTObjectImpl *db = databaseNamed(root, name);
    // This is the number stored during loadTree; it is 0 when the database is unknown.
    return db ? db->storedNumber : 0;
}

ZTObjectImpl *ZTConnection::findObjectByPath(const char *path) const
{
    if (!root || !path)
        return nullptr;
    // Each part is looked up among the children of the previous match; "A.B.C" makes three
    // lookups, and the first part that is missing gives null.
    ZTObjectImpl *at = root;
    const char *p = path;
    for (;;) {
        const char *dot = std::strchr(p, '.');
        const std::string part = dot ? std::string(p, size_t(dot - p)) : std::string(p);
        at = at->childByName(part);
        if (!at || !dot)
            return at;
        p = dot + 1;
    }
}

int ZTConnection::reconnect()
{
    // A reconnect that fails leaves the handle not connected: it cannot work.
    closeSocket();
    return open();
}

int ZTConnection::reconnectIfOpen(ZTConnection *connection)
{
    return connection ? connection->reconnect() : -1;
}

} // namespace Dravon
