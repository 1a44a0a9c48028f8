/*
 * Sends select, update, insert, delete or modify requests for a batch of objects and applies the
 * reply. findTarget decides where the objects sit, and the request encodes each object or, for
 * deletes, only its name. The whole reply is read before any caller object or cached tree node
 * changes. Accepted objects then take the server's record, texts and class, and followInTree
 * mirrors them under the target parent in the cached tree.
 */
#include "ztapi2/api/Exchange.h"
#include "ztapi2/api/ObjectFactory.h"
#include "ztapi2/protocol/Reply.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Dravon;

namespace
{

// Indexed by the mode argument: 0 select, 1 update, 2 insert, 3 delete, 4 modify.
constexpr int32_t kCommands[] = { kCmdSelect, kCmdUpdate, kCmdInsert, kCmdDelete, kCmdModify };

struct Target {
    ZTObjectImpl *parent;
    uint8_t table;
    uint16_t database;
    int32_t parentId;
};

// Where the objects go: classes 0 to 15 under the root, the others under `parentPath`.
int findTarget(const ZTConnection &c, ZTObjectImpl &first, const char *parentPath, Target &t)
{
    // Root-level objects name their database by their own name, and the server's version picks the
    // table. parentId -1 marks the root.
    if (first.classNumber / 16 == 0) {
        t.parent = c.root;
        t.table = c.serverVersion >= kVersionNewHistory ? kTableModifyObjects : kTableObject;
        t.database = uint16_t(c.databaseIndexOfName(first.name().c_str()));
        t.parentId = -1;
        return 0;
    }
    // Deeper objects take their database and parent id from the node found at parentPath.
    t.parent = c.findObjectByPath(parentPath);
    if (!t.parent)
        return ZT2_ERROR_REPLY;
    t.table = kTableObject;
    t.database = uint16_t(t.parent->databaseId());
    t.parentId = t.parent->id();
    return 0;
}

// The cached tree follows what the server accepted of databases and nodes. A database or
// node that is replaced keeps its children and its stored number: the caller's object
// carries neither, and the tree is never loaded again.
void followInTree(ZTObjectImpl &parent, int32_t command, const ZTObjectImpl &o)
{
    // Only classes 0 to 31 enter the tree, since class 32 and up give classNumber / 16 above 1.
    if (o.classNumber / 16 > 1)
        return;
    std::unique_ptr<ZTObjectImpl> old;
    if (command == kCmdUpdate || command == kCmdDelete || command == kCmdModify)
        old = parent.removeChild(o.name());
    if (command == kCmdDelete)
        return;
    // The tree gets its own clone, so later edits to the caller's object do not reach it.
    auto copy = o.clone();
    if (old) {
        std::vector<ZTObjectImpl *> children;
        old->listChildren(children);
        for (const ZTObjectImpl *child : children)
            copy->addChild(old->removeChild(child->name()));
        copy->storedNumber = old->storedNumber;
    }
    parent.addChild(std::move(copy));
}

} // namespace

extern "C" {

int zt2_modify_object(zt2_connection *handle, int mode, const char *parent_path, int n,
    ZTObject **objects, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        if (n < 1)
            return 0;
        if (!c || !c->isConnected())
            return int(ZT2_NOT_CONNECTED);
        if (!c->root)
            return int(ZT2_NOT_SUPPORTED);
        if (mode < 0 || mode > 4 || !objects || !errors)
            return int(ZT2_ERROR_REPLY);
        for (int i = 0; i < n; ++i)
            if (!objects[i])
                return int(ZT2_ERROR_REPLY);
        const int32_t command = kCommands[mode];
        Target target {};
        ZT_TRY(findTarget(*c, *impl(objects[0]), parent_path, target));
        // Deletes below the root send the dotted path parent_path + "." + name; at the root the
        // bare name is sent.
        const bool grouped = impl(objects[0])->classNumber / 16 != 0;

        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            ZT_TRY(writeRequestHeader(w, command, target.table, target.database, kModeNames, n));
            for (int i = 0; i < n; ++i) {
                ZTObjectImpl &o = *impl(objects[i]);
                if (command == kCmdDelete) {
                    const std::string full
                        = grouped ? std::string(parent_path) + "." + o.name() : o.name();
                    ZT_TRY(w.text(full));
                } else {
                    // Every encoded object carries its parent id in field ND, which is -1 at the
                    // root.
                    o.setInt("ND", target.parentId);
                    ZT_TRY(o.encode(w, c->serverVersion));
                }
            }
            return writeTrailer(w);
        }));

        NetReader in(c->buffer);
        if (int r = readReplyHeader(in, n))
            return failRead(*c, "modify_object: read head error\n", r);
        // Nothing reaches the caller's objects or the tree until the whole reply was read.
        std::vector<int32_t> codes(static_cast<size_t>(n), 0);
        std::vector<bool> accepted(static_cast<size_t>(n), false);
        std::vector<std::unique_ptr<ZTObjectImpl>> answers(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            int8_t kind = 0;
            if (in.i8(kind))
                return c->failRequest();
            // A negative kind byte is followed by the server's code for a refused object.
            if (kind < 0) {
                if (in.i32(codes[size_t(i)]))
                    return c->failRequest();
                continue;
            }
            accepted[size_t(i)] = true;
            if (command == kCmdDelete)
                continue;
            // The answer must be of the object's own class, or its record would not fit.
            const ZTObjectImpl &o = *impl(objects[i]);
            if (readObjectOfKind(*c, kind, in, answers[size_t(i)])
                || answers[size_t(i)]->table != o.table)
                return c->failRequest();
        }
        if (readTrailer(in))
            return c->failRequest();

        // The return value counts accepted objects. errors[i] holds the server code, which is 0
        // for accepted ones.
        int count = 0;
        for (int i = 0; i < n; ++i) {
            errors[i] = codes[size_t(i)];
            if (!accepted[size_t(i)])
                continue;
            ++count;
            ZTObjectImpl &o = *impl(objects[i]);
            // Deletes bring no answer, so the caller's object is left as it was sent.
            if (const auto &answer = answers[size_t(i)]) {
                o.record = answer->record;
                o.texts = answer->texts;
                o.classNumber = answer->classNumber;
            }
            followInTree(*target.parent, command, o);
        }
        return count;
    });
}

} // extern "C"
