/*
 * Declares sha1(), which returns the 20-byte digest of n bytes by value.
 */
#pragma once

#include "ztapi2/base/InternalApi.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Dravon::os
{

using Sha1Digest = std::array<uint8_t, 20>;

ZT_INTERNAL_API Sha1Digest sha1(const void *data, size_t n);

} // namespace Dravon::os
