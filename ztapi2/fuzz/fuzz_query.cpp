// The reply parsers of the query classes, fed both whole through an exchange (framed or bare)
// and in pieces of every size straight into the state machine.
#include "FeedSocket.h"

#include "ztapi2/net/ZTSocket.h"
#include "ztapi2/protocol/Scheme.h"
#include "ztapi2/query/Packet.h"
#include "ztapi2/query/Parser.h"
#include "ztapi2/query/Zeltor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Dravon;
using namespace Dravon::zeltor;

namespace
{

// A scheme whose point classes read otherwise than the fixed records: a text value with a
// field behind it, and a record of three single bytes.
std::shared_ptr<const RecordLayouts> schemeLayouts()
{
    // Built on the first call and then shared by every later input: classes 32 and 33 each get one
    // table, filled with the rows of the list below that carry its class.
    static const auto layouts = [] {
        struct F {
            int cls;
            const char *code;
            int type, offset, length;
        };
        // Class 32 lies back to back over 16 bytes (4 + 2 + 8 + 2), with its 8-byte text at offset
        // 6 and a 16-bit field after it at 14; class 33 has three one-byte fields at offsets 0, 1
        // and 2.
        const F fields[] = { { 32, "TM", kFieldInt32, 0, 4 }, { 32, "AS", kFieldInt16, 4, 2 },
            { 32, "AV", kFieldText, 6, 8 }, { 32, "MS", kFieldInt16, 14, 2 },
            { 33, "TM", kFieldInt8, 0, 1 }, { 33, "AS", kFieldInt8, 1, 1 },
            { 33, "AV", kFieldBit, 2, 1 } };
        SchemeTables tables;
        for (int cls : { 32, 33 }) {
            auto t = std::make_unique<TableInfo>(cls, 0x010000, "Point");
            for (const F &f : fields)
                if (f.cls == cls) {
                    FieldInfo info;
                    info.code = f.code;
                    info.area = 0;
                    info.type = f.type;
                    info.offset = f.offset;
                    info.length = f.length;
                    t->registerField(info);
                }
            tables.add(std::move(t));
        }
        return std::make_shared<const RecordLayouts>(tables);
    }();
    return layouts;
}

void run(ParserBase &parser, int selector, const uint8_t *data, size_t size,
    const std::shared_ptr<const ServerContext> &context)
{
    // Bit 0x10 sends the input through a socket fed with the bytes, as the reply to an empty
    // IDSelectPacket in a Zeltor exchange, with bit 0x20 choosing framed; without it the parser
    // takes the bytes directly.
    if (selector & 0x10) {
        fuzz::feed(data, size);
        ZTSocket socket;
        socket.connect("fuzz", 1, 1);
        SocketTransport transport(socket);
        const bool framed = selector & 0x20;
        Zeltor z(&transport, context, framed);
        IDSelectPacket packet;
        packet.begin(framed);
        packet.end();
        z.exchange(packet, parser);
        return;
    }
    // The context goes to the parser before start, and both come before the first parse.
    parser.prepare(context);
    parser.start();
    // With bit 0x10 clear, the piece size is 1 plus the selector's top three bits, so 1 to 8
    // bytes; selector 0x65 gives 1 + 3 = 4.
    const size_t piece = 1 + size_t(selector >> 5);
    int r = 1;
    // Stops at the first parse that returns zero or less, or when the bytes run out; the last
    // piece may be shorter than the others.
    for (size_t at = 0; at < size && r > 0; at += piece)
        r = parser.parse(data + at, std::min(piece, size - at));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int selector = data[0];
    auto context = std::make_shared<ServerContext>();
    // The second byte is a set of flags: bit 1 picks the server version, bit 2 sets the old-server
    // flag, and bit 4 swaps in the scheme layouts built above.
    context->version = data[1] & 1 ? 0x30200 : 0x20000;
    context->flags = data[1] & 2 ? ServerContext::kOldServer : 0;
    if (data[1] & 4)
        context->layouts = schemeLayouts();
    data += 2;
    size -= 2;
    // The selector's low two bits pick the parser; run reads the same byte's bits 0x10 and 0x20
    // and its top bits for the piece size.
    switch (selector & 3) {
    case 0: {
        IDSelectParse p;
        run(p, selector, data, size, context);
        break;
    }
    case 1: {
        ChildSelectParse p;
        run(p, selector, data, size, context);
        break;
    }
    case 2: {
        ValueSelectParse p;
        run(p, selector, data, size, context);
        break;
    }
    default: {
        HistorySelectParse p;
        p.setModes({ 0, 1, 15, 8 });
        run(p, selector, data, size, context);
        // Called after the run, so it sees whatever state the parse left, finished or broken off.
        p.objectStarts();
        break;
    }
    }
    return 0;
}
