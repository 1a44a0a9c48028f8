#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace Dravon
{

// Seconds since 1970-01-01 UTC and microseconds, kept as 0 <= microseconds < 1000000.
class ZT_INTERNAL_API Time
{
public:
    Time() = default;
    Time(int64_t seconds, int64_t microseconds) { addMicroseconds(seconds, microseconds); }

    static Time now();
    // Sets seconds + microseconds / 1000000 (toward zero) and normalises the remainder.
    void addMicroseconds(int64_t seconds, int64_t microseconds);
    // Local calendar of now, whole seconds.
    static std::tm nowLocal();
    // Appends "YYYY-MM-DD hh:mm:ss." and the microseconds unpadded, in local time.
    static void format(const Time &t, std::string &out);

    int64_t seconds() const { return seconds_; }
    int32_t microseconds() const { return microseconds_; }

private:
    int64_t seconds_ = 0;
    int32_t microseconds_ = 0;
};

namespace os
{

// Sleeps seconds * 1000 + microseconds / 1000 milliseconds.
ZT_INTERNAL_API void sleepFor(const Time &t);

} // namespace os
} // namespace Dravon
