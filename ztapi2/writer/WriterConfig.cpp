#include "ztapi2/writer/WriterConfig.h"

#include <limits>

namespace Dravon::writer
{

int32_t WriterConfig::getInt(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    const auto it = ints_.find(key);
    return it == ints_.end() ? -1 : it->second;
}

std::string WriterConfig::getString(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    const auto it = strings_.find(key);
    return it == strings_.end() ? std::string() : it->second;
}

void WriterConfig::setInt(const std::string &key, int32_t value)
{
    std::lock_guard lock(mutex_);
    ints_[key] = value;
}

void WriterConfig::setString(const std::string &key, const std::string &value)
{
    std::lock_guard lock(mutex_);
    strings_[key] = value;
}

bool WriterConfig::addPointProperty(int32_t id, const PointProperty &property)
{
    std::lock_guard lock(mutex_);
    return points_.emplace(id, property).second;
}

std::map<int32_t, PointProperty> WriterConfig::pointProperties() const
{
    std::lock_guard lock(mutex_);
    return points_;
}

void WriterConfig::setDefaults()
{
    // Without a count or age limit of their own, the files are bounded by the capacity alone,
    // so no value is dropped before the space runs out.
    constexpr int32_t kUnlimited = std::numeric_limits<int32_t>::max();
    setInt("realtime_filter_enabled", 0);
    setInt("net_probe_interval", 5);
    setInt("filter_bool_upload_interval", 30);
    setInt("filter_bool_storage_interval", 900);
    setInt("upload_history_interval", 100);
    setInt("upload_history_per_time", 50000);
    setInt("size_for_each_upload", 10);
    setInt("single_file_capacity", 1024);
    setInt("history_task_interval", 1000);
    setString("record_filename", "zt.writer.json");
    setInt("storage_file_quantity", kUnlimited);
    setInt("storage_time_limit", kUnlimited);
}

} // namespace Dravon::writer
