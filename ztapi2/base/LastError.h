#pragma once

#include "ztapi2/base/InternalApi.h"

namespace Dravon
{

// Why the last failure of this thread's calls into the library failed, in the library's own
// words (zt2_last_error). A library writes nothing on the caller's streams: what it used to
// print goes here, and the caller decides whether to show it.
ZT_INTERNAL_API void setLastError(const char *format, ...) __attribute__((format(printf, 1, 2)));
ZT_INTERNAL_API const char *lastError();
ZT_INTERNAL_API void clearLastError();

} // namespace Dravon
