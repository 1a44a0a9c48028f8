/*
 * Keeps the last failure text and its kind for each thread, so calls on one thread never overwrite
 * another thread's message.
 */
#include "ztapi2/base/LastError.h"

#include "ztapi2.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Dravon
{

namespace
{

thread_local char tLastError[256];
thread_local int tLastKind = ZT2_FAILED_NONE;

void setText(const char *format, va_list args)
{
    // vsnprintf cuts text longer than 255 characters and always ends the buffer with a NUL.
    std::vsnprintf(tLastError, sizeof tLastError, format, args);
    // The old diagnostic lines end in a newline; the text is one line without it.
    for (char *end = tLastError + std::strlen(tLastError);
         end > tLastError && (end[-1] == '\n' || end[-1] == '\r');)
        *--end = '\0';
}

} // namespace

void setLastError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    setText(format, args);
    va_end(args);
    tLastKind = ZT2_FAILED_OTHER;
}

void setLastFailure(int kind, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    setText(format, args);
    va_end(args);
    tLastKind = kind;
}

int lastErrorKind()
{
    return tLastKind;
}

const char *lastError()
{
    return tLastError;
}

void clearLastError()
{
    // An empty first character is enough for lastError() to return an empty string.
    tLastError[0] = '\0';
    tLastKind = ZT2_FAILED_NONE;
}

} // namespace Dravon
