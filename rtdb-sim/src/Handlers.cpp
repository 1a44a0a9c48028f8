/*
 * Decodes the header of one request, dispatches on its table code and command, and builds the
 * reply bytes for the client. Each handler reads all its units from In and checks the trailing
 * magic before it looks at State, so a short or oversized request fails as Malformed without side
 * effects. Lookups run under the tree read lock from read_tree(), and the written realtime and
 * history stores are read or changed under s.mutex, always taken after the tree lock. Ordinary
 * replies start with begin() and end with kMagic; a thrown Malformed carries the code for the
 * client's error reply.
 */
#include "Handlers.h"

#include "Scheme.h"

namespace rtdbsim
{

// Called only after the request's units and trailing magic are read, so an old server version
// rejects a fully consumed request with the unknown-command code.
void require_version(const State &s, uint32_t version)
{
    if (s.options.version < version)
        throw Malformed(kCodeUnknownCommand, "not served by this server version");
}

// Reply head: magic, a 0 result word and the unit count; error_reply puts -1 and a code there
// instead.
Out begin(int32_t count)
{
    Out o;
    o.i32(kMagic);
    o.i32(0);
    o.i32(count);
    return o;
}

void expect_end(In &in)
{
    if (in.i32() != kMagic)
        throw Malformed(kCodeFormat, "wrong trailing magic");
}

namespace
{

// kMaxRecords bounds the history records across all units of one write, kBlockRows the rows in one
// block of a history reply, kMaxRowsPerReply the rows across all units of one history read.
constexpr int32_t kMaxRecords = 10'000'000;
constexpr size_t kBlockRows = 4096;
constexpr int64_t kMaxRowsPerReply = 4'000'000;

// kModeValueOnly spans two bits and counts only when both are set.
constexpr uint16_t kModeCache = 4, kModeIsolator1 = 8, kModeValueOnly = 0xC0,
                   kModeIsolator2 = 0x100;

// Bytes of value types 0 to 4 (float32, bit, int16, int32, double); any other type counts 0 bytes
// here and its units are refused later.
int value_bytes(int vt)
{
    static const int sizes[] = { 4, 1, 2, 4, 8 };
    return vt >= 0 && vt <= 4 ? sizes[vt] : 0;
}

// Units that name a point by id or by name.
struct Target {
    int32_t id = -1;
    std::string name;
};

// Names are upper-cased as the point file's are, so lookups ignore letter case; every id or name
// read is also added to the request log.
Target read_target(In &in, bool by_name, RequestRecord *log)
{
    Target t;
    if (by_name) {
        t.name = upper_ascii(in.text());
        log->names.push_back(t.name);
    } else {
        t.id = in.i32();
        log->ids.push_back(t.id);
    }
    return t;
}

// By id only when no name was read and the id is real; otherwise by name.
const PointDef *point_of(const State &s, const Target &t)
{
    return t.name.empty() && t.id != -1 ? s.point(t.id) : s.point(t.name);
}

// A request whose units only name points, up to its trailing magic.
std::vector<Target> read_targets(const Header &h, In &in, bool by_name, RequestRecord *log)
{
    // The third argument of count is the least number of bytes one unit takes: 2 for a name, 4 for
    // an id.
    int32_t n = in.count(h.count, kMaxUnits, by_name ? 2 : 4);
    std::vector<Target> targets;
    for (int32_t i = 0; i < n; ++i)
        targets.push_back(read_target(in, by_name, log));
    expect_end(in);
    return targets;
}

// A refused change gets its error reply before anything is kept; isolator writes have no
// reply to carry it.
std::optional<Reply> refused(const State &s, const Header &h)
{
    // Isolator writes bypass State::refusal entirely and are always applied.
    if (h.mode & (kModeIsolator1 | kModeIsolator2))
        return std::nullopt;
    std::optional<int32_t> code = s.refusal();
    if (!code)
        return std::nullopt;
    Reply r;
    r.out = error_reply(*code);
    return r;
}

// Isolator mode 1 sends nothing, mode 2 only an acknowledgement; otherwise the reply holds one
// code per unit in request order, 0 for a kept unit.
Reply write_reply(const Header &h, const std::vector<int32_t> &codes)
{
    Reply r;
    if (h.mode & kModeIsolator1) {
        r.kind = Reply::Kind::None;
    } else if (h.mode & kModeIsolator2) {
        r.kind = Reply::Kind::Ack;
    } else {
        r.out = begin(static_cast<int32_t>(codes.size()));
        for (int32_t c : codes)
            r.out.i32(c);
        r.out.i32(kMagic);
    }
    return r;
}

Reply scheme(State &s, const Header &h, In &in)
{
    // The scheme takes no units; its reply has no count word, only magic, 0 and the scheme itself.
    in.count(h.count, 0, 0);
    expect_end(in);
    Reply r;
    r.out.i32(kMagic);
    r.out.i32(0);
    write_scheme(r.out, s.options.version, s.options.wide_values);
    r.out.i32(kMagic);
    return r;
}

Reply ids_by_name(State &s, const Header &h, In &in, RequestRecord *log)
{
    std::vector<Target> targets = read_targets(h, in, true, log);
    // `tree` holds the tree read lock until the handler returns, so the names resolve against one
    // consistent tree.
    auto tree = s.read_tree();
    Reply r;
    r.out = begin(static_cast<int32_t>(targets.size()));
    for (const Target &t : targets)
        r.out.i32(s.id_of(t.name));
    r.out.i32(kMagic);
    return r;
}

// The kind byte and the record of an object, or a negative kind and the code.
void write_object(const State &s, Out &out, const Target &t)
{
    // Points are tried first, then nodes, then databases; a database's id is its number << 20, so
    // database 3 answers to id 3145728.
    if (const PointDef *p = point_of(s, t)) {
        out.u8(static_cast<uint8_t>(kClassPoint + p->value_type));
        auto rec = point_record(*p);
        out.raw(rec.data(), rec.size());
        return;
    }
    const NodeDef *n = t.name.empty() ? s.node(t.id) : s.node(t.name);
    if (n) {
        out.u8(kClassNode);
        auto rec = node_record(*n, s.database(n->database)->number << 20);
        out.raw(rec.data(), rec.size());
        return;
    }
    const DatabaseDef *d = t.name.empty() ? s.database_of_id(t.id) : s.database(t.name);
    if (d) {
        out.u8(kClassDatabase);
        auto rec = database_record(*d);
        out.raw(rec.data(), rec.size());
        return;
    }
    out.u8(kNegativeKind);
    out.i32(kCodeNotExist);
}

Reply objects(State &s, const Header &h, In &in, RequestRecord *log)
{
    std::vector<Target> targets = read_targets(h, in, h.mode & kModeNames, log);
    auto tree = s.read_tree();
    Reply r;
    r.out = begin(static_cast<int32_t>(targets.size()));
    for (const Target &t : targets)
        write_object(s, r.out, t);
    r.out.i32(kMagic);
    return r;
}

// A value written by a client wins; otherwise the signal at the latest step boundary not after
// now. With step 60: now 1000 gives (40 + 60) % 60 = 40 and t = 960; now -10 gives (-10 + 60) % 60
// = 50 and t = -60, still a boundary before now.
HistRow current_value(const State &s, const PointDef &p)
{
    {
        std::lock_guard lock(s.mutex);
        auto it = s.realtime.find(p.id);
        if (it != s.realtime.end())
            return it->second;
    }
    int64_t now = s.now();
    int64_t t = now - ((now % p.step) + p.step) % p.step;
    return { static_cast<int32_t>(t), status_at(p, t),
        narrow_value(p.value_type, signal_value(p, t)) };
}

Reply read_values(State &s, const Header &h, In &in, RequestRecord *log)
{
    std::vector<Target> targets = read_targets(h, in, h.mode & kModeNames, log);
    auto tree = s.read_tree();
    Reply r;
    r.out = begin(static_cast<int32_t>(targets.size()));
    for (const Target &t : targets) {
        const PointDef *p = point_of(s, t);
        // From version 0x30100 a not-exist code follows the negative kind; older versions send the
        // kind byte alone.
        if (!p) {
            r.out.u8(kNegativeKind);
            if (s.options.version >= kVersion30100)
                r.out.i32(kCodeNotExist);
            continue;
        }
        HistRow v = current_value(s, *p);
        r.out.u8(static_cast<uint8_t>(kClassPoint + p->value_type));
        write_realtime(r.out, p->value_type, s.options.wide_values, v.time, v.status, v.value);
    }
    r.out.i32(kMagic);
    return r;
}

Reply write_values(State &s, const Header &h, In &in, RequestRecord *log)
{
    // Value-only writes carry one time for all units ahead of the type byte, and no per-unit time
    // or status; their status is stored as 0.
    const bool value_only = (h.mode & kModeValueOnly) == kModeValueOnly;
    int32_t common_time = 0;
    if (value_only)
        common_time = in.i32();
    const int vt = in.u8();
    // Least bytes per unit: 4 for the id, the value bytes, and 6 more for time and status unless
    // value-only; a double (type 4) with time and status takes 4 + 8 + 6 = 18.
    const size_t unit = 4 + static_cast<size_t>(value_bytes(vt)) + (value_only ? 0 : 6);
    int32_t n = in.count(h.count, kMaxUnits, unit);
    std::vector<WrittenValue> values;
    for (int32_t i = 0; i < n; ++i) {
        WrittenValue w;
        w.kind = WrittenValue::Kind::Realtime;
        w.value_type = vt;
        w.id = in.i32();
        w.time = value_only ? common_time : in.i32();
        w.status = value_only ? 0 : in.u16();
        w.value = in.value(vt);
        log->ids.push_back(w.id);
        values.push_back(w);
    }
    expect_end(in);
    // Checked only after the whole request is read, so the version refusal leaves the stream in
    // step.
    if (value_only)
        require_version(s, kVersion30200);
    if (auto r = refused(s, h))
        return *r;
    std::vector<int32_t> codes;
    auto tree = s.read_tree();
    // s.mutex is held across the loop because it changes both the realtime store and the write
    // log.
    std::lock_guard lock(s.mutex);
    for (const WrittenValue &w : values) {
        // An unknown id gets not-exist; a known point written with a type above 4 gets the
        // parameter code and is not kept. A kept value replaces the point's earlier realtime
        // value.
        if (!s.point(w.id) || w.value_type > 4) {
            codes.push_back(s.point(w.id) ? kCodeParam : kCodeNotExist);
            continue;
        }
        codes.push_back(0);
        s.realtime[w.id] = { w.time, w.status, w.value };
        s.log_write(w);
    }
    return write_reply(h, codes);
}

Reply write_history(State &s, const Header &h, In &in, RequestRecord *log)
{
    const bool by_name = h.mode & kModeNames;
    const auto kind = h.mode & kModeCache ? WrittenValue::Kind::Cache : WrittenValue::Kind::History;
    // Least bytes of a unit: the target (2 or 4), the type byte and the 4-byte record count, so 7
    // or 9.
    int32_t n = in.count(h.count, kMaxUnits, by_name ? 7 : 9);
    std::vector<std::pair<Target, std::vector<WrittenValue>>> units;
    int64_t records = 0;
    for (int32_t i = 0; i < n; ++i) {
        Target t = read_target(in, by_name, log);
        const int vt = in.u8();
        // Each record takes 6 bytes of time and status plus the value; the running total across
        // units is bounded by kMaxRecords, and passing it throws a limit error for the whole
        // request.
        int32_t m = in.count(in.i32(), kMaxRecords, 6 + static_cast<size_t>(value_bytes(vt)));
        if ((records += m) > kMaxRecords)
            throw Malformed(kCodeLimit, "too many records in one request");
        std::vector<WrittenValue> rows;
        for (int32_t j = 0; j < m; ++j) {
            WrittenValue w;
            w.kind = kind;
            w.value_type = vt;
            w.time = in.i32();
            w.status = in.u16();
            w.value = in.value(vt);
            rows.push_back(w);
        }
        units.emplace_back(std::move(t), std::move(rows));
    }
    expect_end(in);
    if (auto r = refused(s, h))
        return *r;
    std::vector<int32_t> codes;
    auto tree = s.read_tree();
    std::lock_guard lock(s.mutex);
    for (auto &[target, rows] : units) {
        const PointDef *p = point_of(s, target);
        // Records of a type without value bytes carry nothing worth keeping.
        if (!p || (!rows.empty() && rows.front().value_type > 4)) {
            codes.push_back(p ? kCodeParam : kCodeNotExist);
            continue;
        }
        codes.push_back(0);
        // Rows are kept by time, so a record with a time already stored replaces it; w.id is set
        // from the resolved point because a unit named by name carries no id.
        WrittenRows &stored = s.history[p->id];
        for (WrittenValue &w : rows) {
            w.id = p->id;
            stored[w.time] = { w.time, w.status, w.value };
            s.log_write(w);
        }
    }
    return write_reply(h, codes);
}

// Type 15 writes statistic rows (time, status, then averages, extremes with their times, sum,
// first and last); types 0 to 2 use the realtime record of the point's value type; other types
// write time, status and a double.
void write_rows(Out &out, int32_t type, int vt, bool wide, const std::vector<HistRow> &rows,
    const std::vector<StatRow> &stats, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i) {
        if (type == 15) {
            const StatRow &r = stats[i];
            out.i32(r.time);
            out.u16(r.status);
            out.f64(r.avg);
            out.f64(r.max);
            out.f64(r.min);
            out.i32(r.max_time);
            out.i32(r.min_time);
            out.f64(r.sum);
            out.f64(r.first);
            out.f64(r.last);
            continue;
        }
        const HistRow &r = rows[i];
        if (type <= 2) {
            write_realtime(out, vt, wide, r.time, r.status, r.value);
            continue;
        }
        out.i32(r.time);
        out.u16(r.status);
        out.f64(r.value);
    }
}

Reply read_history(State &s, const Header &h, In &in, RequestRecord *log)
{
    const bool by_name = h.mode & kModeNames;
    // Table 0x30 is the new-style history read, needing version 0x30200; it frames each block with
    // a unit index and ends the units with a 0 byte.
    const bool new_style = h.code() == 0x30;
    // A unit is its target followed by five 32-bit words, 24 bytes by id or at least 22 by name;
    // the word after the type is read and not used.
    int32_t n = in.count(h.count, kMaxUnits, by_name ? 22 : 24);
    std::vector<std::pair<Target, HistoryQuery>> units;
    for (int32_t i = 0; i < n; ++i) {
        Target t = read_target(in, by_name, log);
        HistoryQuery q;
        q.id = t.id;
        q.name = t.name;
        q.type = in.i32();
        in.i32();
        q.start = in.i32();
        q.end = in.i32();
        q.interval = in.i32();
        log->history.push_back(q);
        units.emplace_back(std::move(t), q);
    }
    expect_end(in);
    if (new_style)
        require_version(s, kVersion30200);

    auto tree = s.read_tree();
    Reply r;
    r.out = begin(n);
    std::vector<HistRow> rows;
    std::vector<StatRow> stats;
    // Both budgets span all units of the request. Once `budget` goes negative it stays so, and
    // every later found point, even with zero rows, gets kCodeInterval too.
    int64_t budget = kMaxRowsPerReply;
    int64_t work = kMaxSamplesPerRequest;
    for (int32_t i = 0; i < n; ++i) {
        const auto &[target, q] = units[static_cast<size_t>(i)];
        const PointDef *p = point_of(s, target);
        int32_t code = kCodeNotExist;
        if (p) {
            // The written rows are copied under the mutex so history_rows can run without holding
            // it.
            WrittenRows written;
            {
                std::lock_guard lock(s.mutex);
                auto it = s.history.find(p->id);
                if (it != s.history.end())
                    written = it->second;
            }
            code = history_rows(
                *p, &written, q.type, q.start, q.end, q.interval, &rows, &stats, &work);
            int64_t total = static_cast<int64_t>(q.type == 15 ? stats.size() : rows.size());
            if (code == 0 && (budget -= total) < 0)
                code = kCodeInterval;
        }
        // A failed unit sends a negative kind and its code; the new style first sends 1 and the
        // unit's index.
        if (code != 0) {
            if (new_style) {
                r.out.u8(1);
                r.out.i32(i);
            }
            r.out.u8(kNegativeKind);
            r.out.i32(code);
            continue;
        }
        const uint8_t kind = static_cast<uint8_t>(kClassPoint + p->value_type);
        const size_t total = q.type == 15 ? stats.size() : rows.size();
        // Old style sends the kind once, then blocks of at most 4096 rows, each with its count,
        // closing with a 0 count when rows came. The do-while always sends one block, so an empty
        // result is a single 0 count; 10000 rows go as 4096, 4096, 1808, then 0.
        if (!new_style)
            r.out.u8(kind);
        size_t done = 0;
        do {
            size_t m = std::min(kBlockRows, total - done);
            if (new_style) {
                r.out.u8(1);
                r.out.i32(i);
                r.out.u8(kind);
            }
            r.out.i32(static_cast<int32_t>(m));
            write_rows(r.out, q.type, p->value_type, s.options.wide_values, rows, stats, done, m);
            done += m;
        } while (done < total);
        if (!new_style && total > 0)
            r.out.i32(0);
    }
    if (new_style)
        r.out.u8(0);
    r.out.i32(kMagic);
    return r;
}

Reply children(State &s, const Header &h, In &in, RequestRecord *log)
{
    // Table 0x24 answers with ids and names, 0x25 with kind bytes and records; exactly one parent
    // id is accepted. The parent is tried as a database id first, then as a node id.
    const bool names_only = h.code() == 0x24;
    if (in.count(h.count, 1, 4) != 1)
        throw Malformed(kCodeParam, "children are asked for one parent");
    int32_t parent = in.i32();
    log->ids.push_back(parent);
    expect_end(in);
    auto tree = s.read_tree();

    Out items;
    int32_t count = 0;
    auto add
        = [&](int32_t id, const std::string &name, uint8_t kind, const std::vector<uint8_t> &rec) {
              ++count;
              if (names_only) {
                  items.i32(id);
                  items.text(name);
              } else {
                  items.u8(kind);
                  items.raw(rec.data(), rec.size());
              }
          };
    if (const DatabaseDef *d = s.database_of_id(parent)) {
        for (const NodeDef &n : s.points.nodes)
            if (n.database == d->name)
                add(n.id, n.name, kClassNode,
                    names_only ? std::vector<uint8_t> {} : node_record(n, parent));
    } else if (const NodeDef *n = s.node(parent)) {
        for (const PointDef &p : s.points.points)
            if (p.node_id == n->id)
                add(p.id, p.name, static_cast<uint8_t>(kClassPoint + p.value_type),
                    names_only ? std::vector<uint8_t> {} : point_record(p));
    } else {
        // An unknown parent still counts as one unit holding the not-exist code, with a negative
        // kind byte only in the record form.
        ++count;
        if (!names_only)
            items.u8(kNegativeKind);
        items.i32(kCodeNotExist);
    }
    Reply r;
    // Items were collected into their own buffer because the count that precedes them is known
    // only after the scan.
    r.out = begin(count);
    r.out.raw(items.bytes.data(), items.bytes.size());
    r.out.i32(kMagic);
    return r;
}

// The single unit is read and ignored; every database of the tree is listed in its stored order.
Reply database_list(State &s, const Header &h, In &in)
{
    if (in.count(h.count, 1, 4) != 1)
        throw Malformed(kCodeParam, "the database list takes one unit");
    in.i32();
    expect_end(in);
    require_version(s, kVersion30200);
    auto tree = s.read_tree();
    Reply r;
    r.out = begin(static_cast<int32_t>(s.points.databases.size()));
    for (const DatabaseDef &d : s.points.databases) {
        r.out.u8(kClassDatabaseNo);
        auto rec = database_number_record(d);
        r.out.raw(rec.data(), rec.size());
    }
    r.out.i32(kMagic);
    return r;
}

// The unit is a database number, not the number << 20 id that other requests use.
Reply database_objects(State &s, const Header &h, In &in, RequestRecord *log)
{
    if (in.count(h.count, 1, 4) != 1)
        throw Malformed(kCodeParam, "database objects are asked for one database");
    int32_t number = in.i32();
    log->ids.push_back(number);
    expect_end(in);
    require_version(s, kVersion30200);
    auto tree = s.read_tree();
    Reply r;
    r.out = begin(1);
    if (const DatabaseDef *d = s.database_number(number)) {
        r.out.u8(kClassDatabase);
        auto rec = database_record(*d);
        r.out.raw(rec.data(), rec.size());
    } else {
        r.out.u8(kNegativeKind);
        r.out.i32(kCodeNotExist);
    }
    r.out.i32(kMagic);
    return r;
}

// Table 0x45 sends the time as 32 bytes of 1 or 0, most significant bit first, reading one byte
// back after each, and returns Done with nothing in out. Other tables get the time after two zero
// words from 0x30200, before one zero word on older versions.
Reply server_time(State &s, const Header &h, In &in, RawChannel &raw)
{
    in.count(h.count, 0, 0);
    expect_end(in);
    const int32_t now = s.now();
    Reply r;
    if (h.code() == 0x45) {
        // Isolator mode 2: the time bit by bit, most significant first, each byte echoed.
        for (int bit = 31; bit >= 0; --bit) {
            raw.send_byte((static_cast<uint32_t>(now) >> bit) & 1 ? 1 : 0);
            raw.receive_byte();
        }
        r.kind = Reply::Kind::Done;
        return r;
    }
    r.out.i32(kMagic);
    r.out.i32(0);
    if (s.options.version >= kVersion30200) {
        r.out.i32(0);
        r.out.i32(0);
        r.out.i32(now);
    } else {
        r.out.i32(now);
        r.out.i32(0);
    }
    r.out.i32(kMagic);
    return r;
}

} // namespace

// Error form: magic, -1 in place of the result word, the code, and the trailing magic.
Out error_reply(int32_t code)
{
    Out o;
    o.i32(kMagic);
    o.i32(-1);
    o.i32(code);
    o.i32(kMagic);
    return o;
}

// The 16-byte header is copied into the log before dispatch, so the record holds it even when the
// handler then throws.
Reply serve_request(State &s, In &in, RawChannel &raw, RequestRecord *log)
{
    Header h;
    h.command = in.i32();
    h.table = in.i32();
    h.database = in.u16();
    h.mode = in.u16();
    h.count = in.i32();
    log->command = h.command;
    log->table = h.table;
    log->database = h.database;
    log->mode = h.mode;
    log->count = h.count;

    const int cmd = h.command;
    // The code is the top byte of the table word; the command then chooses between reading,
    // writing and object changes, and a table and command pair with no match falls through to the
    // unknown-command error.
    switch (h.code()) {
    case 0x20:
        return scheme(s, h, in);
    case 0x21:
        return ids_by_name(s, h, in, log);
    case 0x22:
        if (cmd == kSelect)
            return objects(s, h, in, log);
        if (cmd >= kUpdate && cmd <= kFifth)
            return modify_objects(s, h, in, log);
        break;
    case 0x43:
        if (cmd >= kSelect && cmd <= kFifth) {
            require_version(s, kVersion30200);
            return modify_objects(s, h, in, log);
        }
        break;
    case 0x23:
        if (cmd == kSelect)
            return read_values(s, h, in, log);
        if (cmd == kUpdate)
            return write_values(s, h, in, log);
        break;
    case 0x29:
        if (cmd == kSelect)
            return read_history(s, h, in, log);
        if (cmd == kInsert)
            return write_history(s, h, in, log);
        break;
    case 0x30:
        if (cmd == kSelect)
            return read_history(s, h, in, log);
        break;
    case 0x24:
    case 0x25:
        if (cmd == kSelect)
            return children(s, h, in, log);
        break;
    case 0x40:
        if (cmd == kSelect)
            return database_list(s, h, in);
        break;
    case 0x42:
        if (cmd == kSelect)
            return database_objects(s, h, in, log);
        break;
    case 0x00:
    case 0x44:
    case 0x45:
        if (cmd == kSelect)
            return server_time(s, h, in, raw);
        break;
    default:
        break;
    }
    throw Malformed(kCodeUnknownCommand, "unknown command or table");
}

} // namespace rtdbsim
