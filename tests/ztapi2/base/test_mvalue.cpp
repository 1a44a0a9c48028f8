/*
 * Checks the variant value type: short text is stored inline and longer text on the pool, wire
 * bytes convert by kind, arrays are shared between copies, and objects are cloned on copy and
 * destroyed at the end. A Counted object tracks live instances so the test can see clone and
 * destroy happen.
 */
#include "ztapi2/base/MValue.h"
#include "ztapi2/base/MemoryPool.h"

#include <gtest/gtest.h>
#include <new>
#include <string>

using Dravon::MValue;

TEST(MValue, ShortTextInlineLongTextOnThePool)
{
    MValue ten = MValue::fromString("0123456789");
    MValue eleven = MValue::fromString("0123456789A");
    // Ten characters fit inline, and the eleventh moves the text to the pool.
    EXPECT_EQ(ten.type(), MValue::InlineText);
    EXPECT_EQ(eleven.type(), MValue::Text);
    EXPECT_STREQ(ten.text(), "0123456789");
    EXPECT_EQ(eleven.textLength(), 11u);

    MValue copy = eleven;
    // A copy of pooled text gets its own buffer, so destroying the source leaves the copy
    // readable.
    EXPECT_NE(copy.text(), eleven.text());
    EXPECT_STREQ(copy.text(), "0123456789A");
    eleven.destroy();
    EXPECT_TRUE(eleven.empty());
    EXPECT_STREQ(copy.text(), "0123456789A");
}

TEST(MValue, ConvertsWireValues)
{
    const uint8_t bytes[] = { 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
    struct Case {
        int kind;
        size_t available;
        MValue::Type type;
        double value;
    } cases[] = {
        { 0, 1, MValue::Byte, 192 },
        { 1, 2, MValue::Short, -16384 },
        { 2, 4, MValue::Int, -1073741824 },
        { 3, 4, MValue::Float, -2.0 },
        { 4, 8, MValue::Double, -2.0 },
        { 5, 8, MValue::Empty, 0 },
        { 4, 7, MValue::Empty, 0 },
        { -1, 8, MValue::Empty, 0 },
    };
    for (const auto &c : cases) {
        MValue v = MValue::convert(c.kind, bytes, c.available);
        EXPECT_EQ(v.type(), c.type) << c.kind;
        EXPECT_EQ(v.toDouble(), c.value) << c.kind;
    }
}

TEST(MValue, ArraysAreSharedBetweenCopies)
{
    MValue a = MValue::makeArray(3);
    ASSERT_EQ(a.arraySize(), 3u);
    *a.at(1) = MValue::fromString("a longer text than ten");
    MValue b = a;
    *b.at(2) = MValue::fromInt(9);
    EXPECT_EQ(a.at(2)->toInt64(), 9);
    EXPECT_EQ(a.at(3), nullptr);
    // The element's text must survive the array being released from a; b still holds the array, so
    // its element is unchanged.
    a = *a.at(1); // an element of its own array replaces the array
    EXPECT_STREQ(a.text(), "a longer text than ten");
    EXPECT_STREQ(b.at(1)->text(), "a longer text than ten");
}

namespace
{

int liveObjects = 0;

// Counts live instances: clone builds a new one in pool memory, and destroy lowers the count and
// runs the destructor.
class Counted final : public Dravon::MObject
{
public:
    Counted() { ++liveObjects; }
    MObject *clone() const override
    {
        void *p = Dravon::pool_alloc(sizeof(Counted));
        return p ? new (p) Counted : nullptr;
    }
    void destroy() override
    {
        --liveObjects;
        this->~Counted();
    }
};

} // namespace

TEST(MValue, ObjectsAreClonedAndDestroyed)
{
    {
        MValue a = MValue::fromObject(new (Dravon::pool_alloc(sizeof(Counted))) Counted);
        MValue b = a;
        // Copying clones the object, so two distinct objects are live until both values leave
        // scope.
        EXPECT_NE(a.object(), b.object());
        EXPECT_EQ(liveObjects, 2);
    }
    EXPECT_EQ(liveObjects, 0);
}

TEST(MValue, ProcessWideVariantsAreFlaggedIntegers)
{
    EXPECT_EQ(MValue::processTwo.tag(), 260u);
    EXPECT_EQ(MValue::processTwo.toInt64(), 2);
    EXPECT_EQ(MValue::processThree.tag(), 260u);
    EXPECT_EQ(MValue::processThree.toInt64(), 3);
}
