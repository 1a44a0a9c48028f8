#pragma once

#include "History.h"
#include "rtdbsim/PointFile.h"
#include "rtdbsim/Server.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace rtdbsim
{

// What every connection of one server shares. The point tables and their indexes change
// only through object modifications, under the tree lock held exclusively; every other
// reader of them holds it shared. Everything below the mutex changes while it runs.
struct State {
    Options options;
    std::vector<std::pair<std::string, std::string>> users;
    mutable std::shared_mutex tree;
    PointSet points;
    std::unordered_map<std::string, const PointDef *> point_by_name;
    std::unordered_map<int32_t, const PointDef *> point_by_id;
    std::unordered_map<std::string, const NodeDef *> node_by_name;
    std::unordered_map<int32_t, const NodeDef *> node_by_id;

    bool index(std::string *error);
    // Rebuilds the lookups after the tables changed.
    void reindex();
    // The next free object id of a database; -1 when its numbers are used up.
    int32_t next_object_id(int number) const;
    const PointDef *point(const std::string &name) const;
    const PointDef *point(int32_t id) const;
    const NodeDef *node(const std::string &name) const;
    const NodeDef *node(int32_t id) const;
    const DatabaseDef *database(const std::string &name) const;
    const DatabaseDef *database_of_id(int32_t id) const; // only the database's own id
    const DatabaseDef *database_number(int32_t number) const;
    std::shared_lock<std::shared_mutex> read_tree() const { return std::shared_lock(tree); }
    // Id of a point, node or database; -1 when unknown.
    int32_t id_of(const std::string &name) const;
    int32_t now() const;

    mutable std::mutex mutex;
    std::condition_variable stopping_cv;
    bool stopping = false;
    Fault fault = Fault::None;
    int32_t fault_code = -103;
    std::map<int32_t, WrittenRows> history;
    std::map<int32_t, HistRow> realtime;
    std::vector<WrittenValue> writes;
    std::vector<RequestRecord> requests;
    size_t connections = 0;
    size_t logins = 0;

    // The code of Fault::ErrorReply while it is set: a refused request changes nothing.
    std::optional<int32_t> refusal() const;

    void log_request(RequestRecord r);
    void log_write(const WrittenValue &w);
};

std::string upper_ascii(std::string s);

} // namespace rtdbsim
