/*
 * Holds a writer's integer and text settings and per-point filter properties behind one mutex,
 * which every accessor takes so that the caller's thread and background threads can read and set
 * at once. Absent keys read as -1 or an empty string. setDefaults writes through setInt, which
 * overwrites, so it must run before the caller's own values are set or it replaces them.
 */
#include "ztapi2/writer/WriterConfig.h"

#include "ztapi2/writer/Storage.h"

namespace Dravon::writer
{

WriterConfig::WriterConfig(const WriterConfig &other)
{
    // Only the source is locked, because this object's mutex is newly constructed and no other
    // thread can reach it yet.
    std::lock_guard lock(other.mutex_);
    ints_ = other.ints_;
    strings_ = other.strings_;
    points_ = other.points_;
}

int32_t WriterConfig::getInt(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    const auto it = ints_.find(key);
    // A stored -1 reads the same as an absent key.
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
    // emplace leaves an existing entry untouched and returns false in that case.
    return points_.emplace(id, property).second;
}

std::map<int32_t, PointProperty> WriterConfig::pointProperties() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can iterate it without holding the lock.
    return points_;
}

StorageSettings WriterConfig::storageSettings() const
{
    StorageSettings s;
    // Each getter locks on its own, so a set from another thread between two reads can mix old and
    // new values.
    s.location = getString("storage_location");
    s.recordFilename = getString("record_filename");
    s.storageCapacity = getInt("storage_capacity");
    s.singleFileCapacity = getInt("single_file_capacity");
    s.storageFileQuantity = getInt("storage_file_quantity");
    s.storageTimeLimit = getInt("storage_time_limit");
    s.sizeForEachUpload = getInt("size_for_each_upload");
    return s;
}

void WriterConfig::setDefaults()
{
    setInt("realtime_filter_enabled", 0);
    setInt("net_probe_interval", 5);
    setInt("filter_bool_upload_interval", 30);
    setInt("filter_bool_storage_interval", 900);
    setInt("upload_history_interval", 100);
    setInt("upload_history_per_time", 50000);
    setInt("size_for_each_upload", 10);
    setInt("single_file_capacity", 1024);
    setInt("history_task_interval", 1000);
    setInt("storage_flush_interval", kDefaultFlushInterval);
    setString("record_filename", "zt.writer.json");
    // Limits that keep data; an absent key would refuse every file.
    setInt("storage_file_quantity", kDefaultStorageFileQuantity);
    setInt("storage_time_limit", kDefaultStorageTimeLimit);
}

} // namespace Dravon::writer
