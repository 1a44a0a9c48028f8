/*
 * Turns the text point file into a PointSet and computes the synthetic values served for each
 * point. Each line is split into tokens and dispatched by its first word. A Builder accumulates
 * the set, creating databases and nodes when they are first named. Each node and point gets an id
 * made of its database number shifted left 20 and a per-database sequence. The first error throws
 * LineError, which parse_points turns into a line-numbered message while emptying the output. The
 * signal, narrowing and status functions depend only on the point and the time, so times can be
 * evaluated in any order.
 */
#include "rtdbsim/PointFile.h"

#include "FloorDiv.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iconv.h>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace rtdbsim
{

namespace
{

constexpr size_t kNameBytes = 32; // PN field width of every class
// Database numbers 0 to 4095 fill the 12 bits above an id's 20-bit sequence.
constexpr int kMaxDatabases = 4096;
constexpr int32_t kMaxObjectNumber = 0xFFFFF;

struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Only ASCII letters change; other bytes, including the high bytes of UTF-8 text, pass unchanged.
std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Blanks, tabs and carriage returns separate tokens outside quotes. Quote characters toggle
// quoting anywhere and are dropped, so a"b c"d yields the single token ab cd, and "" yields an
// empty token.
std::vector<std::string> tokens_of(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            break;
        std::string tok;
        bool quoted = false;
        while (i < line.size()) {
            char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && (c == ' ' || c == '\t' || c == '\r'))
                break;
            tok += c;
            ++i;
        }
        if (quoted)
            throw LineError("unclosed quote");
        out.push_back(tok);
    }
    return out;
}

// Empty parts are kept ("A..B" gives A, an empty part, then B) so that name checks can reject
// them.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return parts;
        start = p + 1;
    }
}

void check_name_part(const std::string &part, const std::string &whole)
{
    if (part.empty())
        throw LineError("empty part in name '" + whole + "'");
    if (part.size() > kNameBytes)
        throw LineError("name part '" + part + "' longer than 32 characters");
    if (!name_part_valid(part))
        throw LineError("name '" + whole + "' must be printable ASCII without blanks");
}

// Upper-cases before splitting, so names are stored and compared in upper case, while the message
// quotes the text as written.
std::vector<std::string> dotted_name(const std::string &text, size_t parts, const char *what)
{
    std::vector<std::string> p = split(upper(text), '.');
    if (p.size() != parts)
        throw LineError(std::string(what) + " name '" + text + "' must have "
            + std::to_string(parts) + " dotted parts");
    for (const auto &s : p)
        check_name_part(s, text);
    return p;
}

// from_chars takes forms such as 1e3 but not a leading plus sign. Leftover characters, overflow,
// inf and nan all throw, and so does an empty value.
double number(const std::string &key, const std::string &v)
{
    double d = 0;
    const char *b = v.data(), *e = v.data() + v.size();
    auto r = std::from_chars(b, e, d);
    if (v.empty() || r.ec != std::errc() || r.ptr != e || !std::isfinite(d))
        throw LineError("value of " + key + " is not a number: '" + v + "'");
    return d;
}

// Accepts decimal, or hexadecimal after 0x. A minus sign works only for decimal, and "0x" alone
// fails as decimal. Values beyond int64 and values outside lo..hi both throw.
int64_t integer(const std::string &key, const std::string &v, int64_t lo, int64_t hi)
{
    int64_t n = 0;
    const char *b = v.data(), *e = v.data() + v.size();
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        b += 2;
        base = 16;
    }
    auto r = std::from_chars(b, e, n, base);
    if (v.empty() || r.ec != std::errc() || r.ptr != e)
        throw LineError("value of " + key + " is not a whole number: '" + v + "'");
    if (n < lo || n > hi)
        throw LineError("value of " + key + " out of range " + std::to_string(lo) + ".."
            + std::to_string(hi) + ": " + v);
    return n;
}

// GBK uses at most two bytes per character and UTF-8 at least one, so twice the input plus slack
// cannot run out of room. The byte limit applies to the converted text: 20 CJK characters take 60
// bytes in UTF-8 but 40 in GBK, and so fit ED.
std::string to_gbk(const std::string &key, const std::string &utf8, size_t max_bytes)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw LineError("no UTF-8 to GBK conversion on this system");
    std::string out(utf8.size() * 2 + 4, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t in_left = utf8.size();
    char *o = out.data();
    size_t out_left = out.size();
    size_t r = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    // Invalid or truncated UTF-8 makes iconv fail, and so does a character GBK lacks.
    if (r == static_cast<size_t>(-1))
        throw LineError("text of " + key + " is not UTF-8 that GBK can hold");
    out.resize(out.size() - out_left);
    if (out.size() > max_bytes)
        throw LineError(
            "text of " + key + " longer than " + std::to_string(max_bytes) + " bytes in GBK");
    return out;
}

// Keys are upper-cased and values kept as written. An empty value is allowed, but an empty key is
// not. BAD may repeat and is collected in order; any other repeated key throws.
std::map<std::string, std::string> key_values(
    const std::vector<std::string> &toks, size_t from, std::vector<std::string> *bad_list)
{
    std::map<std::string, std::string> kv;
    for (size_t i = from; i < toks.size(); ++i) {
        size_t eq = toks[i].find('=');
        if (eq == std::string::npos || eq == 0)
            throw LineError("expected key=value, got '" + toks[i] + "'");
        std::string key = upper(toks[i].substr(0, eq));
        std::string value = toks[i].substr(eq + 1);
        if (key == "BAD") {
            bad_list->push_back(value);
            continue;
        }
        if (!kv.emplace(key, value).second)
            throw LineError("key " + key + " given twice");
    }
    return kv;
}

// The index 0 to 4 is the value type that narrow_value and the point classes use.
int value_type_of(const std::string &v)
{
    static const char *const names[] = { "AX", "DX", "I2", "I4", "R8" };
    std::string u = upper(v);
    for (int i = 0; i < 5; ++i)
        if (u == names[i])
            return i;
    return static_cast<int>(integer("type", v, 0, 4));
}

// The length may not exceed the period. For example, 3600:60:0:200 gives status 200 wherever (t -
// 0) mod 3600 is below 60.
BadStretch bad_stretch(const std::string &v)
{
    std::vector<std::string> p = split(v, ':');
    if (p.size() < 2 || p.size() > 4)
        throw LineError("bad=" + v + " must be PERIOD:LENGTH[:OFFSET[:STATUS]]");
    BadStretch b;
    b.period = integer("bad period", p[0], 1, INT32_MAX);
    b.length = integer("bad length", p[1], 0, b.period);
    if (p.size() > 2)
        b.offset = integer("bad offset", p[2], INT32_MIN, INT32_MAX);
    if (p.size() > 3) {
        b.status = static_cast<uint16_t>(integer("bad status", p[3], 0, 0xFFFF));
        if (b.status == kGoodStatus)
            throw LineError("bad status must differ from the good status 100");
    }
    return b;
}

// The name indexes let repeated references reuse objects. node_index_ stores positions rather than
// pointers, so its entries stay valid as set.nodes grows.
class Builder
{
public:
    PointSet set;

    // Numbers follow the order of first mention, by whatever kind of line mentions the database
    // first.
    int database(const std::string &name)
    {
        auto it = db_index_.find(name);
        if (it != db_index_.end())
            return it->second;
        if (static_cast<int>(set.databases.size()) >= kMaxDatabases)
            throw LineError("more than 4096 databases");
        DatabaseDef d;
        d.name = name;
        d.number = static_cast<int>(set.databases.size());
        set.databases.push_back(d);
        next_number_.push_back(1);
        db_index_[name] = d.number;
        return d.number;
    }

    size_t node(const std::string &db, const std::string &name)
    {
        std::string full = db + "." + name;
        auto it = node_index_.find(full);
        if (it != node_index_.end())
            return it->second;
        int number = database(db);
        NodeDef n;
        n.database = db;
        n.name = name;
        n.full_name = full;
        n.id = allocate(number);
        set.nodes.push_back(n);
        node_index_[full] = set.nodes.size() - 1;
        return set.nodes.size() - 1;
    }

    // Nodes and points of a database share one counter that starts at 1, so database 2's third
    // object gets (2 << 20) | 3 = 2097155.
    int32_t allocate(int db_number)
    {
        int32_t &next = next_number_[static_cast<size_t>(db_number)];
        if (next > kMaxObjectNumber)
            throw LineError("more than 1048575 nodes and points in one database");
        return (db_number << 20) | next++;
    }

    bool has_point(const std::string &full) const { return point_names_.count(full) != 0; }
    void add_point(PointDef p)
    {
        point_names_[p.full_name] = true;
        set.points.push_back(std::move(p));
    }

private:
    std::map<std::string, int> db_index_;
    std::map<std::string, size_t> node_index_;
    std::map<std::string, bool> point_names_;
    std::vector<int32_t> next_number_;
};

// Removing each key it reads means whatever is left afterwards names an unknown key.
std::string take(std::map<std::string, std::string> &kv, const char *key, const std::string &dflt)
{
    auto it = kv.find(key);
    if (it == kv.end())
        return dflt;
    std::string v = it->second;
    kv.erase(it);
    return v;
}

bool present(const std::map<std::string, std::string> &kv, const char *key)
{
    return kv.count(key) != 0;
}

// Defaults to a constant signal, and PHASE is read for every kind. RAMP needs FROM, TO and PERIOD;
// SINE needs PERIOD; STEPS needs VALUES and PERIOD, and an empty list element fails as a number.
// WALK clamps only when MIN or MAX is given.
Signal parse_signal(std::map<std::string, std::string> &kv)
{
    Signal s;
    std::string kind = upper(take(kv, "SIGNAL", "constant"));
    auto require = [&](const char *key) {
        if (!present(kv, key))
            throw LineError("signal " + kind + " needs " + key);
    };
    auto period = [&] {
        require("PERIOD");
        s.period = integer("period", take(kv, "PERIOD", ""), 1, INT32_MAX);
    };
    s.phase = integer("phase", take(kv, "PHASE", "0"), INT32_MIN, INT32_MAX);
    if (kind == "CONSTANT") {
        s.kind = SignalKind::Constant;
        s.value = number("value", take(kv, "VALUE", "0"));
    } else if (kind == "RAMP") {
        s.kind = SignalKind::Ramp;
        require("FROM");
        require("TO");
        s.from = number("from", take(kv, "FROM", ""));
        s.to = number("to", take(kv, "TO", ""));
        period();
    } else if (kind == "SINE") {
        s.kind = SignalKind::Sine;
        s.base = number("base", take(kv, "BASE", "0"));
        s.amp = number("amp", take(kv, "AMP", "1"));
        period();
    } else if (kind == "STEPS") {
        s.kind = SignalKind::Steps;
        require("VALUES");
        for (const auto &v : split(take(kv, "VALUES", ""), ','))
            s.values.push_back(number("values", v));
        period();
    } else if (kind == "WALK") {
        s.kind = SignalKind::Walk;
        s.base = number("base", take(kv, "BASE", "0"));
        s.sigma = number("sigma", take(kv, "SIGMA", "1"));
        if (s.sigma < 0)
            throw LineError("sigma must not be negative");
        s.seed = static_cast<uint64_t>(integer("seed", take(kv, "SEED", "0"), 0, INT64_MAX));
        if ((s.has_min = present(kv, "MIN")))
            s.min = number("min", take(kv, "MIN", ""));
        if ((s.has_max = present(kv, "MAX")))
            s.max = number("max", take(kv, "MAX", ""));
        if (s.has_min && s.has_max && s.min > s.max)
            throw LineError("min above max");
    } else {
        throw LineError("unknown signal '" + kind + "'");
    }
    return s;
}

// Defaults are type 0, a 60 s step within 1..86400, TV 100 and the other limits 0. Text limits
// count GBK bytes: 60 for ED, 16 for EU and 32 for AN.
void parse_point(Builder &b, const std::vector<std::string> &toks)
{
    if (toks.size() < 2)
        throw LineError("point needs a name");
    std::vector<std::string> parts = dotted_name(toks[1], 3, "point");
    PointDef p;
    p.database = parts[0];
    p.node = parts[1];
    p.name = parts[2];
    p.full_name = parts[0] + "." + parts[1] + "." + parts[2];
    if (b.has_point(p.full_name))
        throw LineError("point " + p.full_name + " given twice");
    std::vector<std::string> bad;
    auto kv = key_values(toks, 2, &bad);
    p.value_type = value_type_of(take(kv, "TYPE", "0"));
    p.ed = to_gbk("ED", take(kv, "ED", ""), 60);
    p.eu = to_gbk("EU", take(kv, "EU", ""), 16);
    p.an = to_gbk("AN", take(kv, "AN", ""), 32);
    p.ll = number("LL", take(kv, "LL", "0"));
    p.hl = number("HL", take(kv, "HL", "0"));
    p.bv = number("BV", take(kv, "BV", "0"));
    p.tv = number("TV", take(kv, "TV", "100"));
    p.step = integer("step", take(kv, "STEP", "60"), 1, 86400);
    p.signal = parse_signal(kv);
    for (const auto &v : bad)
        p.bad.push_back(bad_stretch(v));
    // Checked after parse_signal has taken its keys, so signal keys count as known.
    if (!kv.empty())
        throw LineError("unknown key " + kv.begin()->first);
    // The node and its database are made before the point's id is taken, so a node first named by
    // a point gets the lower sequence.
    size_t node = b.node(p.database, p.node);
    p.node_id = b.set.nodes[node].id;
    p.id = b.allocate(b.database(p.database));
    b.add_point(std::move(p));
}

// A DATABASE or NODE line may follow the points that created the object, in which case it only
// sets ED; a repeated line overwrites ED. USER needs exactly a name and a password, and only the
// name's length is checked.
void parse_line(Builder &b, const std::vector<std::string> &toks)
{
    const std::string what = upper(toks[0]);
    if (what == "USER") {
        if (toks.size() != 3)
            throw LineError("user needs a name and a password");
        if (toks[1].empty() || toks[1].size() > 16)
            throw LineError("user name must have 1 to 16 characters");
        b.set.users.emplace_back(toks[1], toks[2]);
    } else if (what == "DATABASE") {
        if (toks.size() < 2)
            throw LineError("database needs a name");
        std::string name = dotted_name(toks[1], 1, "database")[0];
        std::vector<std::string> bad;
        auto kv = key_values(toks, 2, &bad);
        std::string ed = to_gbk("ED", take(kv, "ED", ""), 60);
        if (!kv.empty() || !bad.empty())
            throw LineError("database takes only ED");
        b.set.databases[static_cast<size_t>(b.database(name))].ed = ed;
    } else if (what == "NODE") {
        if (toks.size() < 2)
            throw LineError("node needs a name");
        std::vector<std::string> parts = dotted_name(toks[1], 2, "node");
        std::vector<std::string> bad;
        auto kv = key_values(toks, 2, &bad);
        std::string ed = to_gbk("ED", take(kv, "ED", ""), 60);
        if (!kv.empty() || !bad.empty())
            throw LineError("node takes only ED");
        b.set.nodes[b.node(parts[0], parts[1])].ed = ed;
    } else if (what == "POINT") {
        parse_point(b, toks);
    } else {
        throw LineError("unknown line kind '" + toks[0] + "'");
    }
}

// This is the SplitMix64 finalizer, a fixed bijection on 64-bit values, so equal inputs always
// give equal draws.
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Box–Muller turns two uniforms hashed from seed, k and salt into one standard normal value. u1
// takes 53 bits plus one over 2^53 + 1, so it lies strictly between 0 and 1 and log never sees 0;
// u2 lies in [0, 1).
double gauss(uint64_t seed, int64_t k, uint64_t salt)
{
    uint64_t h = mix(seed ^ mix(static_cast<uint64_t>(k) ^ mix(salt)));
    double u1 = (static_cast<double>(mix(h) >> 11) + 1.0) / 9007199254740993.0;
    double u2 = static_cast<double>(mix(h ^ 0x5555) >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// A random walk that can be read at any step without summing from the origin:
// anchors every 4096 steps lie near the base and a Brownian bridge joins them.
double walk_at(const Signal &s, int64_t k)
{
    constexpr int64_t kSpan = 4096;
    // Salt 1 draws the anchors and salt 2 the midpoints, so the two never share a draw at the same
    // index.
    auto anchor = [&](int64_t a) { return s.base + s.sigma * 32.0 * gauss(s.seed, a, 1); };
    int64_t lo = floor_div(k, kSpan) * kSpan, hi = lo + kSpan;
    double vlo = anchor(lo), vhi = anchor(hi);
    double v = vlo;
    // Bisects toward k. Each midpoint is the mean of its ends plus noise scaled by the square root
    // of the span, and depends only on the seed and the path from the anchors, so every k passing
    // through it sees the same value. For k = 5000 the span starts at 4096..8192 and the midpoints
    // go 6144, 5120, 4608 and on.
    while (k != lo) {
        int64_t mid = lo + (hi - lo) / 2;
        double vm = (vlo + vhi) / 2
            + s.sigma * std::sqrt(static_cast<double>(hi - lo)) / 2 * gauss(s.seed, mid, 2);
        if (k == mid) {
            v = vm;
            break;
        }
        if (k < mid) {
            hi = mid;
            vhi = vm;
        } else {
            lo = mid;
            vlo = vm;
        }
    }
    // Clamping applies only to the returned value; the midpoints used to reach it stay unclamped.
    if (s.has_min && v < s.min)
        v = s.min;
    if (s.has_max && v > s.max)
        v = s.max;
    return v;
}

} // namespace

// Allows 1 to 32 bytes of printable ASCII without blank, quote, = or dot, the characters to which
// the file syntax and dotted names give meaning.
bool name_part_valid(const std::string &part)
{
    if (part.empty() || part.size() > kNameBytes)
        return false;
    for (unsigned char c : part)
        if (c <= ' ' || c >= 127 || c == '"' || c == '=' || c == '.')
            return false;
    return true;
}

bool parse_points(const std::string &text, PointSet *out, std::string *error)
{
    Builder b;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            // Counts every line, blank and comment lines included, so messages point at the right
            // file line. A comment line is one whose first token starts with #.
            ++number;
            std::vector<std::string> toks = tokens_of(line);
            if (toks.empty() || toks[0][0] == '#')
                continue;
            parse_line(b, toks);
        }
    } catch (const LineError &e) {
        if (error)
            *error = "line " + std::to_string(number) + ": " + e.what();
        *out = PointSet {};
        return false;
    }
    *out = std::move(b.set);
    return true;
}

bool load_points(const std::string &path, PointSet *out, std::string *error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error)
            *error = "cannot read point file " + path;
        *out = PointSet {};
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    if (!parse_points(ss.str(), out, error)) {
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

// The phase shifts t for every kind except walk. Ramp climbs linearly from `from` toward `to` over
// each period and restarts, so 0 to 100 over 60 gives 50 at tp = 30. Steps picks one value per
// period and wraps both ways: values 1,2,3 with period 10 give 3 at tp = 25 and at tp = -5.
double signal_value(const PointDef &point, int64_t t)
{
    const Signal &s = point.signal;
    const int64_t tp = t + s.phase;
    switch (s.kind) {
    case SignalKind::Constant:
        return s.value;
    case SignalKind::Ramp:
        return s.from
            + (s.to - s.from) * static_cast<double>(floor_mod(tp, s.period))
            / static_cast<double>(s.period);
    case SignalKind::Sine:
        return s.base
            + s.amp
            * std::sin(2.0 * std::numbers::pi * static_cast<double>(floor_mod(tp, s.period))
                / static_cast<double>(s.period));
    case SignalKind::Steps:
        return s.values[static_cast<size_t>(
            floor_mod(floor_div(tp, s.period), static_cast<int64_t>(s.values.size())))];
    // The walk advances one index per point step, and times in between are interpolated linearly.
    // With step 60, t = 90 lies halfway between indexes 1 and 2.
    case SignalKind::Walk: {
        int64_t k = floor_div(t, point.step);
        int64_t off = t - k * point.step;
        double a = walk_at(s, k);
        if (off == 0)
            return a;
        double b = walk_at(s, k + 1);
        return a + (b - a) * static_cast<double>(off) / static_cast<double>(point.step);
    }
    }
    return 0.0;
}

// Type 0 rounds through float, and type 1 keeps the lowest bit of the truncated value (3.7 gives
// 1, 2.9 gives 0). Types 2 and 3 truncate into the int16 or int32 range, so 40000.5 becomes 32767
// as type 2. Type 4 passes unchanged.
double narrow_value(int value_type, double v)
{
    switch (value_type) {
    case 0:
        return static_cast<double>(static_cast<float>(v));
    case 1:
        return static_cast<double>(static_cast<int64_t>(std::trunc(v)) & 1);
    case 2:
        return std::trunc(std::clamp(v, -32768.0, 32767.0));
    case 3:
        return std::trunc(std::clamp(v, -2147483648.0, 2147483647.0));
    default:
        return v;
    }
}

// The first stretch in file order that covers t gives the status. floor_mod keeps stretches
// periodic for times before the offset.
uint16_t status_at(const PointDef &point, int64_t t)
{
    for (const BadStretch &b : point.bad)
        if (floor_mod(t - b.offset, b.period) < b.length)
            return b.status;
    return kGoodStatus;
}

} // namespace rtdbsim
