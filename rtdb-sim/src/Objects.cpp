/*
 * Serves object requests (select, update, insert, the fifth kind that replaces or makes, and
 * delete) against the database, node and point tables. modify_objects first reads every unit and
 * the trailing magic, so a malformed request throws before anything changes. It then holds the
 * tree lock exclusively while one Editor applies the units in order, so later units see objects
 * made by earlier ones. Each unit gets its own slot in the reply: the class byte with the current
 * record, the class byte alone for a delete, or kNegativeKind followed by a server code.
 */
#include "Handlers.h"
#include "Scheme.h"

#include <algorithm>

namespace rtdbsim
{

namespace
{

constexpr int32_t kCodeExisted = -102;
constexpr int32_t kCodeParent = -107;
constexpr int32_t kCodeName = -110;
// Each unit may rebuild the lookups, so one request changes a bounded number of objects.
constexpr int32_t kMaxObjectsPerRequest = 10'000;
// Given to in.count, with one added for the class byte, as the size of one non-delete unit.
constexpr size_t kSmallestRecord = 104;

// Deletes carry only a name. Other commands carry a class and a record whose size comes from the
// class definition.
struct Unit {
    std::string full_name; // delete only
    int cls = -1;
    std::vector<uint8_t> record;
};

// A nonzero code means the unit was refused; kind and record are then not sent.
struct Outcome {
    int32_t code = 0;
    uint8_t kind = 0;
    std::vector<uint8_t> record; // empty for a delete
};

Outcome refused(int32_t code)
{
    Outcome o;
    o.code = code;
    return o;
}

bool is_point_class(int cls)
{
    // Five consecutive classes, one for each value type 0 to 4, so kClassPoint + value_type is a
    // point's class byte.
    return cls >= kClassPoint && cls < kClassPoint + 5;
}

// Empty parts are kept, so "DB..P" gives three parts. create reads parts[0] to parts[2] as the
// database, node and point names.
std::vector<std::string> split_name(const std::string &name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

class Editor
{
public:
    explicit Editor(State &s)
        : s_(s)
    {
    }

    // The name comes from the upper-cased PN field and is joined to the parent's full name. ND
    // holds the parent's id: a database id for a node, a node id for a point, and it is unused for
    // a database. number is the database number handed to next_object_id; for a point it is the
    // bits of the node id above bit 20.
    Outcome apply(int command, const Unit &u)
    {
        if (command == kDelete)
            return remove(u.full_name);
        if (u.cls != kClassDatabase && u.cls != kClassNode && !is_point_class(u.cls))
            return refused(kCodeNotPermitted);
        const ClassDef &def = *class_def(u.cls);
        const std::string name = upper_ascii(record_text(def, u.record, "PN"));
        if (!name_part_valid(name))
            return refused(kCodeName);
        const auto parent = static_cast<int32_t>(record_int(def, u.record, "ND"));
        std::string full = name;
        int number = -1;
        if (u.cls == kClassNode) {
            const DatabaseDef *d = s_.database_of_id(parent);
            if (!d)
                return refused(kCodeParent);
            full = d->name + "." + name;
            number = d->number;
        } else if (is_point_class(u.cls)) {
            const NodeDef *n = s_.node(parent);
            if (!n)
                return refused(kCodeParent);
            full = n->full_name + "." + name;
            number = n->id >> 20;
        }

        const bool exists = s_.id_of(full) != -1;
        // Select answers without changing anything. Update needs the object and insert needs its
        // absence, while the fifth command takes either and creates the object when absent. Every
        // non-select path then overwrites the fields through take_fields.
        switch (command) {
        case kSelect:
            return exists ? current(full) : refused(kCodeNotExist);
        case kUpdate:
            if (!exists)
                return refused(kCodeNotExist);
            break;
        case kInsert:
            if (exists)
                return refused(kCodeExisted);
            break;
        default: // the fifth kind replaces the object or makes it
            break;
        }
        // A failed create leaves the tables untouched and only this unit is refused.
        if (!exists) {
            int32_t code = create(u.cls, full, parent, number);
            if (code != 0)
                return refused(code);
        }
        take_fields(u, full);
        return current(full);
    }

private:
    // Tries the name as a point, then as a node, then as a database. The last branch assumes the
    // database exists, which holds because apply calls this only for an existing or just-created
    // object.
    Outcome current(const std::string &full)
    {
        Outcome o;
        if (const PointDef *p = s_.point(full)) {
            o.kind = static_cast<uint8_t>(kClassPoint + p->value_type);
            o.record = point_record(*p);
        } else if (const NodeDef *n = s_.node(full)) {
            o.kind = kClassNode;
            o.record = node_record(*n, s_.database(n->database)->number << 20);
        } else {
            o.kind = kClassDatabase;
            o.record = database_record(*s_.database(full));
        }
        return o;
    }

    // A new database takes one above the highest number in use, so a deleted top number is handed
    // out again. Above 0xFFF the unit gets kCodeLimit. Nodes and points take their id from
    // next_object_id, where a negative result means none is left.
    int32_t create(int cls, const std::string &full, int32_t parent, int number)
    {
        std::vector<std::string> parts = split_name(full);
        if (cls == kClassDatabase) {
            int next = 0;
            for (const DatabaseDef &d : s_.points.databases)
                next = std::max(next, d.number + 1);
            if (next > 0xFFF)
                return kCodeLimit;
            DatabaseDef d;
            d.name = full;
            d.number = next;
            s_.points.databases.push_back(d);
            return 0;
        }
        const int32_t id = s_.next_object_id(number);
        if (id < 0)
            return kCodeLimit;
        if (cls == kClassNode) {
            NodeDef n;
            n.database = parts[0];
            n.name = parts[1];
            n.full_name = full;
            n.id = id;
            add(s_.points.nodes, std::move(n), s_.node_by_name, s_.node_by_id);
            return 0;
        }
        PointDef p;
        p.database = parts[0];
        p.node = parts[1];
        p.name = parts[2];
        p.full_name = full;
        p.id = id;
        p.node_id = parent;
        add(s_.points.points, std::move(p), s_.point_by_name, s_.point_by_id);
        return 0;
    }

    // Appends an object; the lookups are rebuilt only when the table moved.
    template <typename T, typename ByName, typename ById>
    void add(std::vector<T> &table, T item, ByName &by_name, ById &by_id)
    {
        const T *before = table.data();
        table.push_back(std::move(item));
        // A reallocation moves every element and leaves the stored pointers dangling, so all
        // lookups are rebuilt. Otherwise only the new entry is added.
        if (table.data() != before) {
            s_.reindex();
            return;
        }
        by_name[table.back().full_name] = &table.back();
        by_id[table.back().id] = &table.back();
    }

    // The object must already exist. For a point, the unit's class also sets the value type, so an
    // update sent with another point class changes it.
    void take_fields(const Unit &u, const std::string &full)
    {
        const ClassDef &def = *class_def(u.cls);
        const std::string ed = record_text(def, u.record, "ED");
        if (u.cls == kClassDatabase) {
            find(s_.points.databases, [&](const DatabaseDef &d) { return d.name == full; })->ed
                = ed;
            return;
        }
        if (u.cls == kClassNode) {
            find(s_.points.nodes, [&](const NodeDef &n) { return n.full_name == full; })->ed = ed;
            return;
        }
        PointDef &p
            = *find(s_.points.points, [&](const PointDef &x) { return x.full_name == full; });
        p.value_type = u.cls - kClassPoint;
        p.ed = ed;
        p.eu = record_text(def, u.record, "EU");
        p.an = record_text(def, u.record, "AN");
        p.ll = record_double(def, u.record, "LL");
        p.hl = record_double(def, u.record, "HL");
        p.bv = record_double(def, u.record, "BV");
        p.tv = record_double(def, u.record, "TV");
    }

    // Names are matched upper-cased. A node or database is refused with kCodeNotPermitted while
    // any node or point name starts with its name and a dot; for example, DB stays while DB.N1
    // exists. A point's history and realtime entries are erased with it while s_.mutex is held.
    Outcome remove(const std::string &name)
    {
        const std::string full = upper_ascii(name);
        Outcome o;
        auto has_child = [&](const std::string &prefix) {
            auto under = [&](const std::string &f) { return f.rfind(prefix + ".", 0) == 0; };
            return std::any_of(s_.points.nodes.begin(), s_.points.nodes.end(),
                       [&](const NodeDef &n) { return under(n.full_name); })
                || std::any_of(s_.points.points.begin(), s_.points.points.end(),
                    [&](const PointDef &p) { return under(p.full_name); });
        };
        if (const PointDef *p = s_.point(full)) {
            o.kind = static_cast<uint8_t>(kClassPoint + p->value_type);
            const int32_t id = p->id;
            erase_if(s_.points.points, [&](const PointDef &x) { return x.id == id; });
            std::lock_guard lock(s_.mutex);
            s_.history.erase(id);
            s_.realtime.erase(id);
        } else if (const NodeDef *n = s_.node(full)) {
            if (has_child(full))
                return refused(kCodeNotPermitted);
            o.kind = kClassNode;
            const int32_t id = n->id;
            erase_if(s_.points.nodes, [&](const NodeDef &x) { return x.id == id; });
        } else if (s_.database(full)) {
            if (has_child(full))
                return refused(kCodeNotPermitted);
            o.kind = kClassDatabase;
            erase_if(s_.points.databases, [&](const DatabaseDef &d) { return d.name == full; });
        } else {
            return refused(kCodeNotExist);
        }
        // Erasing shifts later elements, so the lookups are rebuilt after every delete.
        s_.reindex();
        return o;
    }

    // The predicate must match some element, because the result is dereferenced without an end
    // check.
    template <typename T, typename F> static T *find(std::vector<T> &v, F pred)
    {
        return &*std::find_if(v.begin(), v.end(), pred);
    }
    template <typename T, typename F> static void erase_if(std::vector<T> &v, F pred)
    {
        v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
    }

    State &s_;
};

} // namespace

Reply modify_objects(State &s, const Header &h, In &in, RequestRecord *log)
{
    const bool by_name = h.command == kDelete;
    // Before 0x30000 an object travels without its class byte, which the server would need.
    if (!by_name)
        require_version(s, kVersion30000);
    const int32_t n = in.count(h.count, kMaxObjectsPerRequest, by_name ? 2 : 1 + kSmallestRecord);
    std::vector<Unit> units(static_cast<size_t>(n));
    for (Unit &u : units) {
        if (by_name) {
            u.full_name = in.text();
            log->names.push_back(upper_ascii(u.full_name));
            continue;
        }
        // The class byte picks the definition, which fixes how many record bytes follow. An
        // unknown class throws before any object changes.
        u.cls = in.u8();
        const ClassDef *def = class_def(u.cls);
        if (!def)
            throw Malformed(kCodeFormat, "object of an unknown class");
        u.record.resize(static_cast<size_t>(def->size));
        in.read(u.record.data(), u.record.size());
        log->names.push_back(upper_ascii(record_text(*def, u.record, "PN")));
    }
    expect_end(in);
    // A refusal from the state answers the whole request with one error code and applies no unit.
    if (std::optional<int32_t> code = s.refusal()) {
        Reply r;
        r.out = error_reply(*code);
        return r;
    }

    std::unique_lock tree(s.tree);
    Editor editor(s);
    Reply r;
    r.out = begin(n);
    for (const Unit &u : units) {
        Outcome o = editor.apply(h.command, u);
        // A refused unit does not stop the ones after it.
        if (o.code != 0) {
            r.out.u8(kNegativeKind);
            r.out.i32(o.code);
            continue;
        }
        r.out.u8(o.kind);
        if (h.command != kDelete)
            r.out.raw(o.record.data(), o.record.size());
    }
    r.out.i32(kMagic);
    return r;
}

} // namespace rtdbsim
