/*
 * Converts between calendar fields in local time and 32-bit second counts through mktime and
 * localtime_r, and copies arrays of 4-byte items.
 */
#include "ztapi2.h"

#include <cstdint>
#include <cstring>
#include <ctime>

extern "C" {

int zt2_encode_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Fields count as standard time. mktime also normalizes overflow, so month 13 of 2020 becomes
    // January 2021.
    tm.tm_isdst = 0;
    const std::time_t t = std::mktime(&tm);
    // Times that do not fit an int return -1, as mktime's own failure does.
    if (t == std::time_t(-1) || t < INT32_MIN || t > INT32_MAX)
        return -1;
    return int(t);
}

void zt2_decode_time(int time, int *year, int *month, int *day, int *hour, int *minute, int *second)
{
    const std::time_t t = time;
    std::tm tm {};
    // Without calendar parts every output reads 0 rather than whatever the caller left.
    if (!localtime_r(&t, &tm))
        tm = std::tm {};
    else
        tm.tm_year += 1900, tm.tm_mon += 1;
    if (year)
        *year = tm.tm_year;
    if (month)
        *month = tm.tm_mon;
    if (day)
        *day = tm.tm_mday;
    if (hour)
        *hour = tm.tm_hour;
    if (minute)
        *minute = tm.tm_min;
    if (second)
        *second = tm.tm_sec;
}

int zt2_pointer_to_array(const void *source, void *target, int n)
{
    if (n < 0)
        return -1;
    // n counts 4-byte items. memmove lets source and target overlap, and null pointers copy
    // nothing yet still return 0.
    if (n > 0 && source && target)
        std::memmove(target, source, size_t(n) * 4);
    return 0;
}

} // extern "C"
