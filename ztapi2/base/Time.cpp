/*
 * Implements Time with gettimeofday and localtime_r. The constructor normalises so microseconds
 * stay in 0..999999, and sleepFor converts to whole milliseconds.
 */
#include "ztapi2/base/Time.h"

#include <cstdio>
#include <sys/time.h>
#include <thread>

namespace Dravon
{

Time Time::now()
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    return Time(tv.tv_sec, tv.tv_usec);
}

void Time::addMicroseconds(int64_t seconds, int64_t microseconds)
{
    int64_t s = seconds + microseconds / 1000000;
    int64_t us = microseconds % 1000000;
    // The C++ % operator keeps the dividend's sign, so (0, -1) first gives s 0 and us -1, then s
    // -1 and us 999999.
    if (us < 0) {
        us += 1000000;
        s -= 1;
    }
    seconds_ = s;
    microseconds_ = static_cast<int32_t>(us);
}

std::tm Time::nowLocal()
{
    time_t t = ::time(nullptr);
    std::tm out {};
    localtime_r(&t, &out);
    return out;
}

void Time::format(const Time &t, std::string &out)
{
    time_t secs = static_cast<time_t>(t.seconds_);
    std::tm tm {};
    localtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%d", tm.tm_year + 1900,
        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, t.microseconds_);
    out += buf;
}

namespace os
{

void sleepFor(const Time &t)
{
    // For 0 s and 999 µs this gives 0 ms, so the thread yields instead of sleeping.
    int64_t ms = t.seconds() * 1000 + t.microseconds() / 1000;
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else
        std::this_thread::yield();
}

} // namespace os
} // namespace Dravon
