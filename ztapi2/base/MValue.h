#pragma once

#include "ztapi2/base/InternalApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Dravon
{

// An object held by a variant of type 14: cloned on copy, destroyed with the variant. Its
// storage comes from pool_alloc; destroy() ends its life and the variant frees the storage.
class MObject
{
public:
    virtual MObject *clone() const = 0;
    virtual void destroy() = 0;

protected:
    ~MObject() = default;
};

// A 16-byte variant: a tag word (low byte the type, second byte a flag byte) and 12 bytes of
// payload. A fresh variant is empty (type 0).
class ZT_INTERNAL_API MValue
{
public:
    enum Type : uint8_t {
        Empty = 0,
        Bool = 1,
        Byte = 2,
        Short = 3,
        Int = 4,
        Int64 = 5,
        Float = 6,
        Double = 7,
        InlineText = 8,
        Short2 = 9,
        Int2 = 10,
        Text = 11,
        Array = 12,
        ArrayOfArrays = 13,
        Object = 14,
    };

    MValue() = default;
    MValue(const MValue &other) { copyFrom(other); }
    MValue &operator=(const MValue &other)
    {
        assign(other);
        return *this;
    }
    MValue(MValue &&other) noexcept
        : tag_(other.tag_)
    {
        std::memcpy(payload_, other.payload_, sizeof payload_);
        other.tag_ = 0;
    }
    MValue &operator=(MValue &&other) noexcept
    {
        if (&other != this) {
            MValue keep(static_cast<MValue &&>(other));
            destroy();
            tag_ = keep.tag_;
            std::memcpy(payload_, keep.payload_, sizeof payload_);
            keep.tag_ = 0;
        }
        return *this;
    }
    ~MValue() { destroy(); }

    static MValue fromBool(bool v);
    static MValue fromByte(uint8_t v);
    static MValue fromShort(int16_t v);
    static MValue fromInt(int32_t v);
    static MValue fromInt64(int64_t v);
    static MValue fromFloat(float v);
    static MValue fromDouble(double v);
    // Up to 10 characters inline (type 8), longer on the pool (type 11). Empty on no memory.
    static MValue fromString(const char *text, size_t n);
    static MValue fromString(const char *text);
    // An array of n empty variants (type 12 or 13), shared between copies.
    static MValue makeArray(size_t n, bool ofArrays = false);
    // Takes ownership of an object allocated on the pool.
    static MValue fromObject(MObject *object);

    // A big-endian wire value of kind 0 byte, 1 16-bit, 2 32-bit, 3 float32, 4 double; any
    // other kind, or fewer than wireSize(kind) bytes available, gives an empty variant.
    static MValue convert(int kind, const uint8_t *wire, size_t available);
    static size_t wireSize(int kind);

    // Text is duplicated, arrays shared, objects cloned.
    void copy(const MValue &other);
    void assign(const MValue &other);
    void destroy();

    Type type() const { return static_cast<Type>(tag_ & 0xff); }
    uint8_t flags() const { return static_cast<uint8_t>(tag_ >> 8); }
    void setFlags(uint8_t f) { tag_ = (tag_ & ~0xff00u) | (uint32_t(f) << 8); }
    uint32_t tag() const { return tag_; }
    bool empty() const { return type() == Empty; }

    // Numeric value of the numeric types (0 for others); integers truncate toward zero.
    int64_t toInt64() const;
    double toDouble() const;
    // Characters of the text types (empty text for others); never null.
    const char *text() const;
    size_t textLength() const;
    // Elements of the array types.
    size_t arraySize() const;
    MValue *at(size_t i);
    const MValue *at(size_t i) const;
    MObject *object() const;

    // Built when the library is loaded: integers 2 and 3 with tag word 260 (type 4, flag 1).
    static const MValue processTwo;
    static const MValue processThree;

private:
    void copyFrom(const MValue &other);

    uint32_t tag_ = 0;
    alignas(4) unsigned char payload_[12] = {};
};

static_assert(sizeof(MValue) == 16);

} // namespace Dravon
