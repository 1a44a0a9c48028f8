#pragma once

#include "ztapi2/base/InternalApi.h"

namespace Dravon
{

// Why the last failure of this thread's calls into the library failed, in the library's own
// words (zt2_last_error). A library writes nothing on the caller's streams: what it used to
// print goes here, and the caller decides whether to show it.
// The words of a failure; its kind (zt2_last_error_kind) becomes ZT2_FAILED_OTHER.
ZT_INTERNAL_API void setLastError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The words of a failure to connect or log in, with its kind (ZT2_FAILED_*), so that a caller
// can say in its own language what failed.
ZT_INTERNAL_API void setLastFailure(int kind, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
ZT_INTERNAL_API int lastErrorKind();
ZT_INTERNAL_API const char *lastError();
ZT_INTERNAL_API void clearLastError();

} // namespace Dravon
