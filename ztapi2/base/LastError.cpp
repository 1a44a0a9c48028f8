#include "ztapi2/base/LastError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Dravon
{

namespace
{

thread_local char tLastError[256];

} // namespace

void setLastError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(tLastError, sizeof tLastError, format, args);
    va_end(args);
    // The old diagnostic lines end in a newline; the text is one line without it.
    for (char *end = tLastError + std::strlen(tLastError);
         end > tLastError && (end[-1] == '\n' || end[-1] == '\r');)
        *--end = '\0';
}

const char *lastError()
{
    return tLastError;
}

void clearLastError()
{
    tLastError[0] = '\0';
}

} // namespace Dravon
