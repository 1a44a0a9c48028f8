/*
 * Finds where the time, status and value of a record lie, and reads them as numbers. RecordLayouts
 * derives a layout for each of 256 classes from the first three fields of a table's realtime part.
 * fixedLayout() offers one layout per value type for connections without a scheme. readRecord()
 * applies either kind of layout to the bytes of one record.
 */
#include "ztapi2/query/RecordLayout.h"

#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/protocol/Scheme.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Dravon::zeltor
{

using details::loadDouble;
using details::loadFloat;
using details::loadI16;
using details::loadI32;

namespace
{

bool readable(int type)
{
    return (type >= kFieldInt8 && type <= kFieldBit) || type == kFieldInt32b;
}

// A field's value as the variant of its type would give it as a number.
double numberOf(const RecordField &f, const uint8_t *record)
{
    // Text is read after leading spaces and an optional '+', which from_chars does not accept, up
    // to its first NUL; "  +12.5" gives 12.5, and text that does not parse gives 0.
    const uint8_t *p = record + f.offset;
    switch (f.type) {
    case kFieldInt8:
        return int8_t(p[0]);
    case kFieldInt16:
        return loadI16(p);
    case kFieldInt32:
    case kFieldInt32b:
        return loadI32(p);
    case kFieldFloat:
        return loadFloat(p);
    case kFieldDouble:
        return loadDouble(p);
    case kFieldBit:
        return p[0] != 0 ? 1.0 : 0.0;
    case kFieldText:
    case kFieldLongText: {
        const auto *text = reinterpret_cast<const char *>(p);
        const char *end = std::find(text, text + f.length, '\0');
        while (text < end && *text == ' ')
            ++text;
        double v = 0;
        if (text < end && *text == '+')
            ++text;
        std::from_chars(text, end, v);
        return v;
    }
    default:
        return 0;
    }
}

// Integers of the time and status fields; a number out of their range reads as 0.
int64_t integerOf(const RecordField &f, const uint8_t *record)
{
    // The range admits both a signed time and an unsigned status before readRecord narrows them; a
    // NaN fails both comparisons and reads as 0.
    const double v = std::trunc(numberOf(f, record));
    return v >= -2147483648.0 && v <= 4294967295.0 ? int64_t(v) : 0;
}

// Time at 0 (4 bytes), status at 4 (2 bytes), value at 6, so a double record is 6 + 8 = 14 bytes.
RecordLayout fixed(int type, int length)
{
    RecordLayout l;
    l.time = { kFieldInt32, 0, 4 };
    l.status = { kFieldInt16, 4, 2 };
    l.value = { type, 6, length };
    l.size = size_t(6 + length);
    return l;
}

} // namespace

RecordLayouts::RecordLayouts(const SchemeTables &tables)
{
    // A class's record size is the summed length of all fields in its realtime part; a class with
    // fewer than three fields keeps size 0 and so reads as absent.
    for (int cls = 0; cls < 256; ++cls) {
        const TableInfo *t = tables.sentClassInfo(cls);
        if (!t || t->areaFields[0].size() < 3)
            continue;
        size_t size = 0;
        for (int i : t->areaFields[0])
            size += size_t(t->fields[size_t(i)].length);
        RecordLayout l;
        RecordField *parts[] = { &l.time, &l.status, &l.value };
        bool ok = true;
        for (size_t k = 0; k < 3; ++k) {
            const FieldInfo &f = t->fields[size_t(t->areaFields[0][k])];
            *parts[k] = { f.type, f.offset, f.length };
            // A class is rejected when any of its three fields has a type numberOf() cannot read
            // or reaches past the record's end.
            ok = ok && readable(f.type) && size_t(f.offset) + size_t(f.length) <= size;
        }
        if (ok) {
            l.size = size;
            classes_[size_t(cls)] = l;
        }
    }
}

const RecordLayout *RecordLayouts::of(int kind) const
{
    // Masking keeps any int, even a negative one, inside the 256 entries.
    const RecordLayout &l = classes_[size_t(kind & 0xFF)];
    return l.size ? &l : nullptr;
}

const RecordLayout *fixedLayout(int kind)
{
    // Indexed by the low four bits: 0 float, 1 bit, 2 int16, 3 int32, 4 double; 5 to 15 give null.
    static const RecordLayout layouts[] = { fixed(kFieldFloat, 4), fixed(kFieldBit, 1),
        fixed(kFieldInt16, 2), fixed(kFieldInt32, 4), fixed(kFieldDouble, 8) };
    const int vt = kind & 0x0F;
    return vt <= 4 ? &layouts[vt] : nullptr;
}

TimedValue readRecord(const RecordLayout &layout, const uint8_t *p)
{
    TimedValue v;
    v.time = int32_t(integerOf(layout.time, p));
    v.status = uint16_t(integerOf(layout.status, p));
    v.value = numberOf(layout.value, p);
    return v;
}

} // namespace Dravon::zeltor
