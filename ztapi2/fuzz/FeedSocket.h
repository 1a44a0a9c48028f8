// The socket of the fuzz builds: what the peer "sends" is the fuzz input, what the client
// sends is dropped, and the end of the input is a peer that closed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dravon::fuzz
{

void feed(const uint8_t *data, size_t size);
size_t fedRemaining();

} // namespace Dravon::fuzz
