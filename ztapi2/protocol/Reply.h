// Parsers of the reply messages shared by every request kind.
#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/protocol/Wire.h"

namespace Dravon
{

// Magic, status, count. An error reply (status -1) is followed by its trailing magic only:
// -10 when that magic is right, -97 otherwise. A count other than `expected` is -97; with
// `expected` < 0 any count of 0 or more is taken and stored in *count.
ZT_INTERNAL_API int readReplyHeader(WireReader &in, int32_t expected, int32_t *count = nullptr);
// 0 when the trailing magic is there, else -97.
ZT_INTERNAL_API int readTrailer(WireReader &in);

// A realtime value record of `valueType`; a digital value also shows in bit 0 of the status.
ZT_INTERNAL_API int readRealtimeRecord(
    WireReader &in, int valueType, int *time, unsigned short *status, double *value);
// The body of a server-time reply after magic and status; the layout depends on the version.
ZT_INTERNAL_API int readTimeReply(WireReader &in, int32_t serverVersion, int32_t *time);

} // namespace Dravon
