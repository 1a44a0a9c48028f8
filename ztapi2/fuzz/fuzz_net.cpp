// Bytes from the peer before any reply parser sees them: chunk framing with the drain of
// over-long messages, unchunked reads, and the greeting and verdict of the login.
#include "FeedSocket.h"

#include "ztapi2/net/ZTConnection.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace Dravon;

namespace
{

// Cycles through six kinds of read, picking each by (selector + step) % 6, and returns at the
// first read that gives nonzero; the loop has no other exit, so it ends only when a read fails,
// for example once the fed bytes run out.
void readAll(ZTNetBuffer &b, int selector)
{
    uint8_t bytes[300];
    char text[40];
    std::string line;
    for (int step = 0;; ++step) {
        int r = 0;
        switch ((selector + step) % 6) {
        case 0:
            // Lengths stay below the 300-byte array: step 10 asks for 370 % 300 = 70 bytes, and
            // step 0 asks for none.
            r = b.read(bytes, size_t(step * 37 % sizeof bytes));
            break;
        case 1: {
            int32_t v;
            r = b.readI32(v);
            break;
        }
        case 2: {
            size_t n = 0;
            r = b.readString(text, sizeof text, &n);
            break;
        }
        case 3:
            r = b.readStdString(line);
            break;
        case 4:
            // Skip lengths run from 0 to 39999; step 4 skips 4036 bytes.
            r = b.skip(size_t(step * 1009 % 40000));
            break;
        default: {
            double d;
            r = b.readDouble(d);
            break;
        }
        }
        if (r)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int selector = data[0];
    const auto connection = fuzz::fedConnection(data + 1, size - 1);
    ZTConnection &c = *connection;
    // The low two bits pick the mode; the remaining six bits become readAll's starting read.
    switch (selector & 3) {
    case 0:
        // Caps messages at selector × 256 bytes before the reset of case 1; selector 4 gives 1024,
        // and selector 0 gives a cap of 0.
        c.buffer.setMaxMessage(uint64_t(selector) << 8);
        [[fallthrough]];
    case 1:
        c.buffer.reset();
        readAll(c.buffer, selector >> 2);
        break;
    case 2:
        c.buffer.setChunked(false);
        readAll(c.buffer, selector >> 2);
        break;
    default:
        c.login();
        break;
    }
    return 0;
}
