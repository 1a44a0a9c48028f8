// Parsers of the reply messages shared by every request kind.
#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/protocol/Wire.h"

#include <string>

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
// One realtime unit: a kind byte, then the record of its value type (the low four bits), or
// for a negative kind the server's code, which servers before 0x30100 do not send (the
// outputs are then left as they were). 0 or -97.
ZT_INTERNAL_API int readRealtimeUnit(WireReader &in, int32_t serverVersion, int *time,
    unsigned short *status, double *value, int *error);
// One item of a child id-and-name reply: an id, and for an id of 0 or more its name, of which
// at most 60 bytes are kept.
ZT_INTERNAL_API int readChildIdName(WireReader &in, int32_t *id, std::string *name);
// The body of a server-time reply after magic and status; the layout depends on the version.
ZT_INTERNAL_API int readTimeReply(WireReader &in, int32_t serverVersion, int32_t *time);

} // namespace Dravon
