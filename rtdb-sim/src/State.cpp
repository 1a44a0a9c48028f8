/*
 * Holds what all connections of one server share and how it is looked up. index merges the users
 * from the options and from the point file, then reindex builds maps from names and ids to the
 * point and node definitions. Name lookups uppercase the query. Object ids keep the database
 * number above bit 20 and a serial number in the low 20 bits, which next_object_id, database_of_id
 * and id_of rely on. The request and write logs are capped in size.
 */
#include "State.h"

#include <algorithm>
#include <ctime>

namespace rtdbsim
{

namespace
{
// Logs of a long-running demo server must not grow without end.
constexpr size_t kMaxLogged = 100000;

// Once a log holds 100000 entries, the oldest 50000 are dropped before the append, so a log never
// exceeds 100000 entries.
template <typename T> void append_bounded(std::vector<T> &v, T item)
{
    if (v.size() >= kMaxLogged)
        v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(kMaxLogged / 2));
    v.push_back(std::move(item));
}
} // namespace

// Only ASCII a to z change; other bytes, including the bytes of multibyte UTF-8 characters, pass
// through unchanged.
std::string upper_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Users from the options come first, so verify finds them before a point-file user with the same
// name. The 16-character limit matches the 16-byte user field of the login answer. A second call
// appends both lists again.
bool State::index(std::string *error)
{
    for (const auto &u : options.users)
        users.push_back(u);
    for (const auto &u : points.users)
        users.push_back(u);
    for (const auto &u : users) {
        if (u.first.empty() || u.first.size() > 16) {
            if (error)
                *error = "user name '" + u.first + "' must have 1 to 16 characters";
            return false;
        }
    }
    reindex();
    return true;
}

// The maps hold pointers into the points vectors, so this must run after any change that can move
// or remove their elements. When two entries share a name or id, the later one wins.
void State::reindex()
{
    point_by_name.clear();
    point_by_id.clear();
    node_by_name.clear();
    node_by_id.clear();
    for (const PointDef &p : points.points) {
        point_by_name[p.full_name] = &p;
        point_by_id[p.id] = &p;
    }
    for (const NodeDef &n : points.nodes) {
        node_by_name[n.full_name] = &n;
        node_by_id[n.id] = &n;
    }
}

// Example: database 2 whose highest object serial is 5 gets (2 << 20) | 6 = 2097158. A database
// with no objects gets serial 1. Ids whose serial is 0xFFFFF exhaust the database, and the call
// returns -1.
int32_t State::next_object_id(int number) const
{
    int32_t last = 0;
    for (const NodeDef &n : points.nodes)
        if (n.id >> 20 == number)
            last = std::max(last, n.id & 0xFFFFF);
    for (const PointDef &p : points.points)
        if (p.id >> 20 == number)
            last = std::max(last, p.id & 0xFFFFF);
    return last >= 0xFFFFF ? -1 : (number << 20) | (last + 1);
}

const PointDef *State::point(const std::string &name) const
{
    // The query is uppercased but the map keys are stored as written, so only full names kept in
    // upper case can be found.
    auto it = point_by_name.find(upper_ascii(name));
    return it == point_by_name.end() ? nullptr : it->second;
}

const PointDef *State::point(int32_t id) const
{
    auto it = point_by_id.find(id);
    return it == point_by_id.end() ? nullptr : it->second;
}

const NodeDef *State::node(const std::string &name) const
{
    auto it = node_by_name.find(upper_ascii(name));
    return it == node_by_name.end() ? nullptr : it->second;
}

const NodeDef *State::node(int32_t id) const
{
    auto it = node_by_id.find(id);
    return it == node_by_id.end() ? nullptr : it->second;
}

const DatabaseDef *State::database(const std::string &name) const
{
    std::string u = upper_ascii(name);
    for (const DatabaseDef &d : points.databases)
        if (d.name == u)
            return &d;
    return nullptr;
}

const DatabaseDef *State::database_of_id(int32_t id) const
{
    // A database's own id has zero in its low 20 bits; the id of any object inside it does not.
    if (id < 0 || (id & 0xFFFFF) != 0)
        return nullptr;
    return database_number(id >> 20);
}

const DatabaseDef *State::database_number(int32_t number) const
{
    for (const DatabaseDef &d : points.databases)
        if (d.number == number)
            return &d;
    return nullptr;
}

// Points are tried first, then nodes, then databases, so a name shared by two kinds resolves to
// the first one found.
int32_t State::id_of(const std::string &name) const
{
    if (const PointDef *p = point(name))
        return p->id;
    if (const NodeDef *n = node(name))
        return n->id;
    if (const DatabaseDef *d = database(name))
        return d->number << 20;
    return -1;
}

int32_t State::now() const
{
    if (options.fixed_time)
        return *options.fixed_time;
    return static_cast<int32_t>(std::time(nullptr));
}

// Takes the mutex itself, so a caller that already holds it would deadlock on the non-recursive
// std::mutex.
std::optional<int32_t> State::refusal() const
{
    std::lock_guard lock(mutex);
    if (fault == Fault::ErrorReply)
        return fault_code;
    return std::nullopt;
}

// No locking here; callers hold the mutex, as serve does.
void State::log_request(RequestRecord r)
{
    append_bounded(requests, std::move(r));
}

void State::log_write(const WrittenValue &w)
{
    append_bounded(writes, w);
}

} // namespace rtdbsim
