// The socket of the fuzz builds: what the peer "sends" is the fuzz input, what the client
// sends is dropped, and the end of the input is a peer that closed.
#pragma once

#include "ztapi2/net/ZTConnection.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Dravon::fuzz
{

void feed(const uint8_t *data, size_t size);

// A handle whose peer sends these bytes, its socket open and nothing said yet.
inline std::unique_ptr<ZTConnection> fedConnection(const uint8_t *data, size_t size)
{
    feed(data, size);
    auto c = std::make_unique<ZTConnection>("fuzz", 0, 1, 1, "sis", "secret");
    c->socket.connect("fuzz", 1, 1);
    return c;
}

} // namespace Dravon::fuzz
