// The first byte picks the parser, the rest is the reply as it would come off the wire.
#include "ztapi2/protocol/HistoryResult.h"
#include "ztapi2/protocol/ObjectTree.h"
#include "ztapi2/protocol/Reply.h"
#include "ztapi2/protocol/Scheme.h"

#include <cstddef>
#include <cstdint>

using namespace Dravon;

namespace
{

// Fetches rows until fetchTimed returns false and throws them away.
void drain(zt2_result *r)
{
    int t;
    unsigned short s;
    double v;
    while (r->fetchTimed(&t, &s, &v)) { }
}

void fuzzHistory(MemoryReader &in, int selector)
{
    // Makes 1 to 4 results to fit the four slots, with the type taken from bits 2 to 5; selector
    // 0x4D gives n = 2 and type 19 & 15 = 3, and its bit 0x40 chooses the grouped reader.
    const int n = 1 + (selector & 3);
    const int type = (selector >> 2) & 15;
    zt2_result *results[4] = {};
    int errors[4] = {};
    for (int i = 0; i < n; ++i)
        results[i] = zt2_result::create(type, 0, 100, 1);
    if (selector & 0x40) {
        readHistoryGroups(in, results, n, errors);
    } else {
        // The old format reads one unit per result and stops at the first unit that returns
        // nonzero.
        for (int i = 0; i < n; ++i)
            if (readHistoryUnitOld(in, results[i], &errors[i]))
                break;
    }
    // Every result that was created is drained and destroyed, even after a read failed.
    for (int i = 0; i < n; ++i) {
        drain(results[i]);
        zt2_result::destroy(results[i]);
    }
}

void fuzzScheme(MemoryReader &in, int selector)
{
    SchemeTables tables;
    int32_t version = 0;
    if (readSchemeReply(in, &version, tables))
        return;
    // Bit 0 decodes the objects as version 0x20000 rather than the version the scheme reply gave.
    const int32_t objectVersion = selector & 1 ? 0x20000 : version;
    // Each object is a class byte followed by its encoding; the loop stops at a failed read, at a
    // class the scheme lacks, or when no bytes remain.
    while (in.remaining() > 0) {
        uint8_t kind = 0;
        if (in.u8(kind))
            return;
        const TableInfo *t = tables.classInfo(kind);
        if (!t)
            return;
        ZTObjectImpl object(t);
        if (object.decode(in, objectVersion))
            return;
        char buffer[80];
        // Reads every field of the class both as text and as a double.
        for (const FieldInfo &f : t->fields) {
            object.getString(f.code.c_str(), buffer, sizeof buffer);
            object.getDouble(f.code.c_str());
        }
        object.name();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte, taken modulo 5, picks the parser; the second byte holds that parser's flags.
    const int parser = data[0] % 5;
    const int selector = data[1];
    MemoryReader in(data + 2, size - 2);
    switch (parser) {
    case 0: {
        int32_t count = 0;
        // Bit 0x80 passes -1, and otherwise the low three bits (0 to 7) are passed; the trailer is
        // read only when the header returns 0.
        if (readReplyHeader(in, selector & 0x80 ? -1 : selector & 7, &count) == 0)
            readTrailer(in);
        break;
    }
    case 1:
        fuzzHistory(in, selector);
        break;
    case 2:
        fuzzScheme(in, selector);
        break;
    case 3: {
        int t;
        unsigned short s;
        double v;
        int error;
        int32_t id;
        std::string name;
        // The child loop ends only when a read returns nonzero; the realtime loop also ends when
        // the input is used up.
        if (selector & 1)
            while (readChildIdName(in, &id, &name) == 0) { }
        else
            while (readRealtimeUnit(in, selector & 2 ? 0x30000 : 0x30100, &t, &s, &v, &error) == 0
                && in.remaining() > 0) { }
        break;
    }
    case 4: {
        int32_t t;
        readTimeReply(in, selector & 1 ? 0x30200 : 0x30100, &t);
        break;
    }
    }
    return 0;
}
