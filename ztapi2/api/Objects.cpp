/*
 * Exports for reading objects and their fields: by id or name group, as children of a node, as
 * cached databases, or as fresh objects built from the scheme's class tables. Each object is a
 * ZTObjectImpl handed out through a released unique_ptr as an opaque ZTObject pointer. Single
 * objects are freed with zt2_free_object; lists are freed with zt2_free_list, whose array comes
 * from malloc. Reads keep decoded objects locally until the reply's trailer arrives, so a failed
 * read hands out nothing. Field getters and setters never throw, because quiet turns any exception
 * into a neutral value.
 */
#include "ztapi2/api/Exchange.h"
#include "ztapi2/api/ObjectFactory.h"
#include "ztapi2/protocol/ObjectTree.h"
#include "ztapi2/protocol/Reply.h"

#include <cstdlib>
#include <memory>
#include <vector>

using namespace Dravon;

namespace Dravon
{

std::unique_ptr<ZTObjectImpl> makeObject(const TableInfo *table, int classNumber)
{
    std::unique_ptr<ZTObjectImpl> o;
    // Only classes 1 and 16 get subclasses; every other class number shares the base type, with
    // the number kept in classNumber.
    if (classNumber == 1)
        o = std::make_unique<ZTDatabase>(table);
    else if (classNumber == 16)
        o = std::make_unique<ZTAbstractNode>(table);
    else
        o = std::make_unique<ZTObjectImpl>(table);
    o->classNumber = classNumber;
    return o;
}

int readObjectOfKind(
    const ZTConnection &c, int kind, WireReader &in, std::unique_ptr<ZTObjectImpl> &out)
{
    // A kind with no class table, or no scheme at all, counts as a broken stream rather than as a
    // server code.
    const TableInfo *table = c.schemeTables ? c.schemeTables->classInfo(kind) : nullptr;
    if (!table)
        return ZT2_SOCKET_ERROR;
    auto o = makeObject(table, kind);
    ZT_TRY(o->decode(in, c.serverVersion));
    // out is written only after a full decode, so a failed read leaves it unchanged.
    out = std::move(o);
    return 0;
}

} // namespace Dravon

namespace
{

using ObjectList = std::vector<std::unique_ptr<ZTObjectImpl>>;

// Ownership passes to the caller, and impl later casts the pointer back.
ZTObject *handed(std::unique_ptr<ZTObjectImpl> o)
{
    return reinterpret_cast<ZTObject *>(o.release());
}

// Field access runs on the caller's thread with no code to report; a failure gives the
// export's neutral answer.
template <typename T, typename Body> T quiet(T fallback, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// One object or server code per requested unit; the objects reach the caller only when the
// whole reply was read.
int readObjectUnits(ZTConnection &c, int n, ZTObject **objects, int *errors)
{
    NetReader in(c.buffer);
    if (int r = readReplyHeader(in, n))
        return failRead(c, "get_object: read head error\n", r);
    ObjectList made(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        int8_t kind = 0;
        int r = in.i8(kind);
        // A negative kind means the server refused this unit and sends its code; otherwise an
        // object of that class follows.
        if (!r && kind < 0) {
            int32_t code = 0;
            r = in.i32(code);
            errors[i] = code;
        } else if (!r) {
            r = readObjectOfKind(c, kind, in, made[size_t(i)]);
            if (!r)
                errors[i] = 0;
        }
        // Any broken unit aborts the read. made is destroyed on return, so objects keep the nulls
        // set by presetObjects, while errors may already hold codes of earlier units.
        if (r)
            return failRead(c, "get_object: read end error\n", ZT2_SOCKET_ERROR);
    }
    if (readTrailer(in))
        return failRead(c, "get_object: read end error\n", ZT2_SOCKET_ERROR);
    for (int i = 0; i < n; ++i)
        objects[i] = handed(std::move(made[size_t(i)]));
    return 0;
}

// Every slot starts null with error -1, so units never reached read as failed.
void presetObjects(int n, ZTObject **objects, int *errors)
{
    for (int i = 0; i < n; ++i) {
        objects[i] = nullptr;
        errors[i] = -1;
    }
}

// An array for zt2_free_list holding the objects; null when memory is exhausted.
ZTObject **handedList(ObjectList &list)
{
    // Allocated with malloc to pair with the std::free in zt2_free_list. If allocation fails, the
    // objects stay in list and are destroyed with it.
    auto **array = static_cast<ZTObject **>(std::malloc(sizeof(ZTObject *) * list.size()));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < list.size(); ++i)
        array[i] = handed(std::move(list[i]));
    return array;
}

// The children of the node at `path`, as objects (table 0x25) or as ids and names (0x24).
int readChildren(ZTConnection *c, const char *path, bool idName, int *count, ZTObject ***out)
{
    if (!c || !c->isConnected())
        return ZT2_NOT_CONNECTED;
    if (!count || !out)
        return ZT2_ERROR_REPLY;
    *count = 0;
    const ZTObjectImpl *parent = c->findObjectByPath(path);
    if (!parent)
        return ZT2_ERROR_REPLY;
    // The id-name form builds each entry as a class 14 object, so it needs that class's table.
    const TableInfo *idNameTable = c->schemeTables ? c->schemeTables->classInfo(14) : nullptr;
    if (idName && !idNameTable)
        return ZT2_ERROR_REPLY;
    ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
        return writeSingleUnit(w, idName ? kTableChildIdName : kTableChildren,
            uint16_t(parent->databaseId()), parent->id());
    }));
    NetReader in(c->buffer);
    int32_t items = 0;
    if (int r = readReplyHeader(in, -1, &items))
        return c->failRequest(r);
    // The announced count only bounds the loop: the list grows with what really arrives.
    ObjectList list;
    for (int32_t k = 0; k < items; ++k) {
        int r = 0;
        if (idName) {
            int32_t id = 0;
            std::string name;
            r = readChildIdName(in, &id, &name);
            // Entries with a negative id are read but left out of the list.
            if (!r && id >= 0) {
                auto o = makeObject(idNameTable, 14);
                o->setInt("ID", id);
                o->setString("PN", name.c_str());
                list.push_back(std::move(o));
            }
        } else {
            int8_t kind = 0;
            int32_t code = 0;
            r = in.i8(kind);
            // A refused entry's code is read and dropped, and nothing is added to the list.
            if (!r && kind < 0) {
                r = in.i32(code);
            } else if (!r) {
                list.emplace_back();
                r = readObjectOfKind(*c, kind, in, list.back());
            }
        }
        // A read error drops every object gathered so far.
        if (r)
            return c->failRequest();
    }
    if (readTrailer(in))
        return c->failRequest();
    // zt2_free_list frees nothing for a count of 0, so an empty list hands out no array.
    if (list.empty()) {
        *out = nullptr;
        return 0;
    }
    ZTObject **array = handedList(list);
    if (!array)
        return c->failRequest(ZT2_NO_MEMORY);
    *count = int(list.size());
    *out = array;
    return 0;
}

} // namespace

extern "C" {

// Outputs are preset before the connection check, so every failure past the argument checks leaves
// null objects. All names go under the database of the first name.
int zt2_get_object_byname(zt2_connection *handle, zt2_group *group, ZTObject **objects, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        const int n = group ? int(group->names.size()) : 0;
        if (n == 0)
            return 0;
        if (!objects || !errors)
            return int(ZT2_ERROR_REPLY);
        presetObjects(n, objects, errors);
        if (!c)
            return int(ZT2_NOT_CONNECTED);
        const auto database = uint16_t(c->databaseOfName(group->names[0].c_str()));
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            return writeSelectByName(w, kTableObject, database, group->names);
        }));
        return readObjectUnits(*c, n, objects, errors);
    });
}

// All ids are sent under the database in bits 20 to 31 of ids[0].
int zt2_get_object_byid(
    zt2_connection *handle, int n, const int *ids, ZTObject **objects, int *errors)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] {
        if (n < 1)
            return 0;
        if (!ids || !objects || !errors)
            return int(ZT2_ERROR_REPLY);
        presetObjects(n, objects, errors);
        if (!c)
            return int(ZT2_NOT_CONNECTED);
        ZT_TRY(sendRequest(*c, [&](WireWriter &w) {
            return writeSelectById(w, kTableObject, uint16_t((ids[0] >> 20) & 0xFFF), n, ids);
        }));
        return readObjectUnits(*c, n, objects, errors);
    });
}

int zt2_get_child(zt2_connection *handle, const char *parent_path, int *count, ZTObject ***children)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] { return readChildren(c, parent_path, false, count, children); });
}

int zt2_get_child_idname(
    zt2_connection *handle, const char *parent_path, int *count, ZTObject ***items)
{
    ZTConnection *c = connectionOf(handle);
    return guarded(c, [&] { return readChildren(c, parent_path, true, count, items); });
}

int zt2_get_database(zt2_connection *handle, int *count, ZTObject ***databases)
{
    ZTConnection *c = connectionOf(handle);
    // Nothing is sent, so a failure here must not close the socket: only the lock is taken.
    const auto serial = serialized(c);
    return guarded(nullptr, [&] {
        if (!count || !databases)
            return int(ZT2_ERROR_REPLY);
        *count = 0;
        if (!c || !c->isConnected())
            return int(ZT2_NOT_CONNECTED);
        if (!c->root)
            return int(ZT2_NOT_SUPPORTED);
        std::vector<ZTObjectImpl *> cached;
        c->root->listChildren(cached, true);
        if (cached.empty()) {
            *databases = nullptr;
            return 0;
        }
        ObjectList copies;
        // Clones are handed out, so the caller may edit or free them without touching the cached
        // tree.
        for (const ZTObjectImpl *db : cached)
            copies.push_back(db->clone());
        ZTObject **array = handedList(copies);
        if (!array)
            return int(ZT2_NO_MEMORY);
        *count = int(copies.size());
        *databases = array;
        return 0;
    });
}

ZTObject *zt2_new_object(zt2_connection *handle, const char *name, int class_number)
try {
    ZTConnection *c = connectionOf(handle);
    const auto serial = serialized(c);
    if (!c || !c->schemeTables || class_number < 0 || class_number > 255)
        return nullptr;
    const TableInfo *table = c->schemeTables->classInfo(class_number);
    if (!table)
        return nullptr;
    auto o = makeObject(table, class_number);
    // Field PN is set only when a name is given.
    if (name)
        o->setString("PN", name);
    return handed(std::move(o));
} catch (...) {
    return nullptr;
}

int zt2_object_get_string(ZTObject *object, const char *code, char *buffer, int length)
{
    if (!buffer || length < 1)
        return ZT2_NULL_OBJECT;
    // The buffer is emptied first, so every later failure leaves an empty string rather than old
    // text.
    buffer[0] = 0;
    if (!object || !code)
        return ZT2_NULL_OBJECT;
    // A negative result from getString and an exception both map to ZT2_NULL_OBJECT.
    return quiet(int(ZT2_NULL_OBJECT),
        [&] { return impl(object)->getString(code, buffer, length) < 0 ? ZT2_NULL_OBJECT : 0; });
}

int zt2_object_get_int(ZTObject *object, const char *code)
{
    if (!object || !code)
        return 0;
    // A missing object or code and a throwing lookup all read as 0.
    return quiet(0, [&] { return impl(object)->getInt(code); });
}

double zt2_object_get_double(ZTObject *object, const char *code)
{
    if (!object || !code)
        return 0.0;
    return quiet(0.0, [&] { return impl(object)->getDouble(code); });
}

void zt2_object_set_string(ZTObject *object, const char *code, const char *text)
{
    if (object && code && text)
        quiet(0, [&] { return impl(object)->setString(code, text), 0; });
}

void zt2_object_set_int(ZTObject *object, const char *code, int value)
{
    if (object && code)
        quiet(0, [&] { return impl(object)->setInt(code, value), 0; });
}

void zt2_object_set_double(ZTObject *object, const char *code, double value)
{
    if (object && code)
        quiet(0, [&] { return impl(object)->setDouble(code, value), 0; });
}

void zt2_free_object(ZTObject *object)
{
    delete impl(object);
}

void zt2_free_list(int n, ZTObject **array)
{
    if (n == 0 || !array)
        return;
    // Each element is deleted before the array goes to std::free; deleting a null element does
    // nothing.
    for (int i = 0; i < n; ++i)
        delete impl(array[i]);
    std::free(array);
}

} // extern "C"
