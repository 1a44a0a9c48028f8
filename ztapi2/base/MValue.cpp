/*
 * Implements MValue, a tag plus a fixed payload. The payload holds a scalar, a short inline text,
 * or a pointer to a pool block: a length-prefixed text owned by one value, an array shared by
 * reference count, or an owned MObject. The factories fill the tag and payload. copyFrom and
 * assign give each copy its own text and object while sharing arrays, and destroy releases
 * whatever the tag says is held.
 */
#include "ztapi2/base/MValue.h"

#include "ztapi2/base/ByteOrder.h"
#include "ztapi2/base/MemoryPool.h"

#include <cstring>
#include <new>

namespace Dravon
{

namespace
{

// Texts of up to 10 bytes live in the payload: the length in byte 0, the characters from byte 1,
// and a NUL after them, so writes reach byte 11.
constexpr size_t kInlineText = 10;

// Shared array block: reference count and element count, then the elements.
struct ArrayHeader {
    int32_t refs;
    uint32_t count;
};
// Elements start at byte 16, not right after the 8-byte header.
constexpr size_t kArrayHeader = 16;

MValue *elements(ArrayHeader *h)
{
    return reinterpret_cast<MValue *>(reinterpret_cast<char *>(h) + kArrayHeader);
}

// memcpy reads and writes payload bytes that need not be aligned for T.
template <typename T> T load(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> void store(unsigned char *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace

#define ZT_MVALUE_SCALAR(name, T, type)                                                            \
    MValue MValue::name(T v)                                                                       \
    {                                                                                              \
        MValue m;                                                                                  \
        m.tag_ = type;                                                                             \
        store(m.payload_, v);                                                                      \
        return m;                                                                                  \
    }

ZT_MVALUE_SCALAR(fromByte, uint8_t, Byte)
ZT_MVALUE_SCALAR(fromShort, int16_t, Short)
ZT_MVALUE_SCALAR(fromInt, int32_t, Int)
ZT_MVALUE_SCALAR(fromInt64, int64_t, Int64)
ZT_MVALUE_SCALAR(fromFloat, float, Float)
ZT_MVALUE_SCALAR(fromDouble, double, Double)
#undef ZT_MVALUE_SCALAR

namespace
{
MValue flaggedInt(int32_t v)
{
    MValue m = MValue::fromInt(v);
    m.setFlags(1);
    return m;
}
} // namespace

// Int values 2 and 3 with their flags set to 1.
const MValue MValue::processTwo = flaggedInt(2);
const MValue MValue::processThree = flaggedInt(3);

MValue MValue::fromBool(bool v)
{
    MValue m;
    m.tag_ = Bool;
    m.payload_[0] = v ? 1 : 0;
    return m;
}

MValue MValue::fromString(const char *text)
{
    return fromString(text, text ? std::strlen(text) : 0);
}

MValue MValue::fromString(const char *text, size_t n)
{
    MValue m;
    if (text == nullptr)
        n = 0;
    if (n <= kInlineText) {
        m.tag_ = InlineText;
        m.payload_[0] = static_cast<unsigned char>(n);
        if (n != 0)
            std::memcpy(m.payload_ + 1, text, n);
        m.payload_[1 + n] = 0;
        return m;
    }
    // A length too large for the 32-bit prefix, or a failed allocation, yields an empty value.
    if (n > UINT32_MAX - 5)
        return m;
    // The block holds a 4-byte length, the characters and a NUL; example: 12 bytes need 17. The
    // payload points past the length, so text() needs no offset.
    auto *block = static_cast<char *>(pool_alloc(n + 5));
    if (block == nullptr)
        return m;
    store(reinterpret_cast<unsigned char *>(block), static_cast<uint32_t>(n));
    std::memcpy(block + 4, text, n);
    block[4 + n] = 0;
    m.tag_ = Text;
    store(m.payload_, block + 4);
    return m;
}

MValue MValue::makeArray(size_t n, bool ofArrays)
{
    MValue m;
    // Keeps header plus elements within 32 bits, so the size computed below cannot overflow.
    if (n > (UINT32_MAX - kArrayHeader) / sizeof(MValue))
        return m;
    void *raw = pool_alloc(kArrayHeader + n * sizeof(MValue));
    if (raw == nullptr)
        return m;
    auto *h = static_cast<ArrayHeader *>(raw);
    h->refs = 1;
    h->count = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; ++i)
        new (elements(h) + i) MValue;
    m.tag_ = ofArrays ? ArrayOfArrays : Array;
    store(m.payload_, h);
    return m;
}

MValue MValue::fromObject(MObject *object)
{
    MValue m;
    // A null object gives an empty value; otherwise the value owns the object, and destroy() tears
    // it down and returns it to the pool.
    if (object != nullptr) {
        m.tag_ = Object;
        store(m.payload_, object);
    }
    return m;
}

// Kinds 0 to 4 take 1, 2, 4, 4 and 8 bytes; any other kind gives 0, which convert() treats as
// unknown.
size_t MValue::wireSize(int kind)
{
    switch (kind) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 0;
    }
}

MValue MValue::convert(int kind, const uint8_t *wire, size_t available)
{
    size_t need = wireSize(kind);
    // An unknown kind, null input, or too few bytes gives an empty value.
    if (need == 0 || wire == nullptr || available < need)
        return MValue();
    switch (kind) {
    case 0:
        return fromByte(wire[0]);
    case 1:
        return fromShort(details::loadI16(wire));
    case 2:
        return fromInt(details::loadI32(wire));
    case 3:
        return fromFloat(details::loadFloat(wire));
    default:
        return fromDouble(details::loadDouble(wire));
    }
}

void MValue::copy(const MValue &other)
{
    assign(other);
}

void MValue::copyFrom(const MValue &other)
{
    tag_ = other.tag_;
    std::memcpy(payload_, other.payload_, sizeof payload_);
    switch (type()) {
    case Text: {
        size_t n = other.textLength();
        const char *src = other.text();
        tag_ = 0;
        std::memset(payload_, 0, sizeof payload_);
        // The text is duplicated into a fresh block and the flags are carried over; if that fails,
        // this value stays empty. Zeroing dup's tag moves the block into this value.
        MValue dup = fromString(src, n);
        if (!dup.empty()) {
            dup.setFlags(other.flags());
            tag_ = dup.tag_;
            std::memcpy(payload_, dup.payload_, sizeof payload_);
            dup.tag_ = 0;
        }
        break;
    }
    case Array:
    case ArrayOfArrays:
        // Arrays are shared, so every copy sees and changes the same elements.
        load<ArrayHeader *>(payload_)->refs += 1;
        break;
    case Object: {
        MObject *clone = load<MObject *>(payload_)->clone();
        // A failed clone leaves this value empty.
        if (clone == nullptr) {
            tag_ = 0;
            std::memset(payload_, 0, sizeof payload_);
        } else {
            store(payload_, clone);
        }
        break;
    }
    default:
        break;
    }
}

void MValue::assign(const MValue &other)
{
    if (&other == this)
        return;
    MValue keep(other); // other may live inside this value's own array
    destroy();
    tag_ = keep.tag_;
    std::memcpy(payload_, keep.payload_, sizeof payload_);
    // Zeroing keep's tag moves what it held into this value without another copy.
    keep.tag_ = 0;
}

void MValue::destroy()
{
    switch (type()) {
    case Text:
        pool_free(load<char *>(payload_) - 4);
        break;
    case Array:
    case ArrayOfArrays: {
        auto *h = load<ArrayHeader *>(payload_);
        // Only the last share destroys the elements, and that may in turn release nested arrays,
        // texts and objects.
        if (--h->refs == 0) {
            for (uint32_t i = 0; i < h->count; ++i)
                elements(h)[i].~MValue();
            pool_free(h);
        }
        break;
    }
    case Object: {
        MObject *o = load<MObject *>(payload_);
        o->destroy();
        pool_free(o);
        break;
    }
    default:
        break;
    }
    tag_ = 0;
    std::memset(payload_, 0, sizeof payload_);
}

int64_t MValue::toInt64() const
{
    switch (type()) {
    case Bool:
    case Byte:
        return payload_[0];
    case Short:
    case Short2:
        return load<int16_t>(payload_);
    case Int:
    case Int2:
        return load<int32_t>(payload_);
    case Int64:
        return load<int64_t>(payload_);
    case Float:
    case Double: {
        double d = toDouble();
        // NaN and values beyond about ±9.2e18 give 0; other values truncate toward zero, so 3.9
        // gives 3 and -3.9 gives -3.
        if (!(d > -9.2e18 && d < 9.2e18))
            return 0;
        return static_cast<int64_t>(d);
    }
    default:
        return 0;
    }
}

double MValue::toDouble() const
{
    switch (type()) {
    case Float:
        return load<float>(payload_);
    case Double:
        return load<double>(payload_);
    default:
        // Float and Double are handled here, so this and toInt64 never call each other in a loop;
        // texts, arrays and objects give 0.0.
        return static_cast<double>(toInt64());
    }
}

const char *MValue::text() const
{
    if (type() == InlineText)
        return reinterpret_cast<const char *>(payload_ + 1);
    if (type() == Text)
        return load<const char *>(payload_);
    // Values that are not text give an empty string, never null.
    return "";
}

size_t MValue::textLength() const
{
    if (type() == InlineText)
        return payload_[0];
    // The length sits in the 4 bytes just before the characters.
    if (type() == Text)
        return load<uint32_t>(
            reinterpret_cast<const unsigned char *>(load<const char *>(payload_) - 4));
    return 0;
}

size_t MValue::arraySize() const
{
    if (type() != Array && type() != ArrayOfArrays)
        return 0;
    return load<ArrayHeader *>(payload_)->count;
}

MValue *MValue::at(size_t i)
{
    // Null for an index past the end, and for any value that is not an array.
    if (i >= arraySize())
        return nullptr;
    return elements(load<ArrayHeader *>(payload_)) + i;
}

const MValue *MValue::at(size_t i) const
{
    return const_cast<MValue *>(this)->at(i);
}

MObject *MValue::object() const
{
    // The value keeps ownership; the pointer lasts only while this value holds the object.
    return type() == Object ? load<MObject *>(payload_) : nullptr;
}

} // namespace Dravon
