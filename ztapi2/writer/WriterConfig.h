#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/writer/Storage.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Dravon::writer
{

// Filter settings of one point.
struct PointProperty {
    int32_t kind = 0; // 1 boolean, 0 analog, other: no filter
    double low = 0.0;
    double high = 0.0;
    int32_t deadbandMode = 0; // 1 absolute, 2 fraction of (high - low), other: deadband 0
    double deadband = 0.0;
};

// Integer and text settings of a writer and its point properties. Keys are case-sensitive;
// the two maps are separate. The background thread reads while the caller may still set,
// so every access takes the lock.
class ZT_INTERNAL_API WriterConfig
{
public:
    WriterConfig() = default;
    WriterConfig(const WriterConfig &other);
    WriterConfig &operator=(const WriterConfig &) = delete;

    // -1 when absent.
    int32_t getInt(const std::string &key) const;
    // Empty when absent.
    std::string getString(const std::string &key) const;
    void setInt(const std::string &key, int32_t value);
    void setString(const std::string &key, const std::string &value);
    // The first property of an id stays; false when the id had one already.
    bool addPointProperty(int32_t id, const PointProperty &property);
    std::map<int32_t, PointProperty> pointProperties() const;

    // What the storage reads, as the keys stand now.
    StorageSettings storageSettings() const;

    // The defaults of every key that the caller did not give at open.
    void setDefaults();

private:
    mutable std::mutex mutex_;
    std::map<std::string, int32_t> ints_;
    std::map<std::string, std::string> strings_;
    std::map<int32_t, PointProperty> points_;
};

} // namespace Dravon::writer
