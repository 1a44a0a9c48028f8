#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Dravon::writer
{

// Status keys of a writer, shared by the caller's thread and the background thread.
class ZT_INTERNAL_API WriterStatus
{
public:
    // -1 when absent.
    int32_t get(const std::string &key) const;
    void set(const std::string &key, int32_t value);

private:
    mutable std::mutex mutex_;
    std::map<std::string, int32_t> values_;
};

} // namespace Dravon::writer
