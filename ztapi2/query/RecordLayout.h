// Where time, status and value lie in a realtime record or a raw history row of one class:
// taken from the realtime part of the class's table in the server's scheme, or, for a
// connection that has no scheme, from the fixed record of the kind's value type.
#pragma once

#include "ztapi2/base/InternalApi.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Dravon
{
class SchemeTables;
}

namespace Dravon::zeltor
{

struct ZT_INTERNAL_API RecordField {
    int type = 0; // a field type of the scheme
    int offset = 0;
    int length = 0;
};

struct ZT_INTERNAL_API RecordLayout {
    size_t size = 0; // 0: a record of the class cannot be read
    RecordField time, status, value;
};

struct ZT_INTERNAL_API TimedValue {
    int32_t time = 0;
    uint16_t status = 0;
    double value = 0;
};

class ZT_INTERNAL_API RecordLayouts
{
public:
    // The first three fields of each class's realtime part are its time, status and value;
    // the record holds the whole part, so fields the server adds behind them are skipped.
    explicit RecordLayouts(const SchemeTables &tables);
    // Null when the class has no readable realtime part.
    const RecordLayout *of(int kind) const;

private:
    std::array<RecordLayout, 256> classes_ {};
};

// The fixed record of the value type in the kind's low four bits, or null.
ZT_INTERNAL_API const RecordLayout *fixedLayout(int kind);
// p holds layout.size bytes.
ZT_INTERNAL_API TimedValue readRecord(const RecordLayout &layout, const uint8_t *p);

} // namespace Dravon::zeltor
