/*
 * Checks the text helpers with tables of inputs and expected results: case-folding lookup,
 * splitting, variant conversions, parsing a leading number and a day-time, general and
 * significant-digit float formatting, strict number parsing, and choosing between UTF-8 and GBK
 * decoding.
 */
#include "common/text/Encoding.h"
#include "common/text/NumberText.h"
#include "common/text/TextRoutines.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace zendrik;

TEST(TextRoutines, IndexOfTextFoldsOnlyAsciiLetters)
{
    const QStringList items
        = { QStringLiteral("AN"), QStringLiteral("ED"), QStringLiteral("甲班a") };
    // ASCII letters fold: "ed" finds "ED" at index 1, and "甲班A" finds "甲班a" at 2.
    EXPECT_EQ(IndexOfText(QStringLiteral("ed"), items), 1);
    EXPECT_EQ(IndexOfText(QStringLiteral("甲班A"), items), 2);
    EXPECT_EQ(IndexOfText(QStringLiteral("x"), items), -1);
    // Non-ASCII letters keep their case: Ä is not ä.
    EXPECT_EQ(IndexOfText(QStringLiteral("ä"), { QStringLiteral("Ä") }), -1);
}

TEST(TextRoutines, SplitTextAppendsPiecesKeepingInnerEmptyOnes)
{
    struct Case {
        const char *text;
        const char *separator;
        QStringList parts;
    } cases[] = {
        { ",a,,b,", ",", { "a", "", "b" } }, { "a||b", "||", { "a", "b" } },
        { ";;;", ";", { QString() } }, { "", ",", { QString() } },
        { "ab", "", { "ab" } }, // no separator: one piece, no endless loop
    };
    for (const Case &c : cases) {
        QStringList parts = { QStringLiteral("kept") };
        SplitText(QString::fromUtf8(c.text), QString::fromUtf8(c.separator), parts);
        EXPECT_EQ(parts, QStringList { QStringLiteral("kept") } + c.parts) << c.text;
    }
}

TEST(TextRoutines, VariantConversions)
{
    // A null variant becomes the number 0, and a number passes through unchanged.
    EXPECT_EQ(VariantToNumber(QVariant()), QVariant(0));
    EXPECT_EQ(VariantToNumber(QVariant(2.5)), QVariant(2.5));

    struct Case {
        QVariant value;
        bool result;
        bool ok;
    } cases[] = {
        { QVariant(), false, true },
        { QVariant(QStringLiteral("True")), true, true },
        { QVariant(QStringLiteral("fALSE")), false, true },
        { QVariant(QStringLiteral("0")), false, true },
        { QVariant(QStringLiteral("-2")), true, true },
        { QVariant(true), true, true },
        { QVariant(QStringLiteral("yes")), false, false },
    };
    for (const Case &c : cases) {
        // ok starts opposite to the expected flag, which proves VariantToBool sets it both on
        // success and on failure.
        bool ok = !c.ok;
        EXPECT_EQ(VariantToBool(c.value, &ok), c.result) << c.value.toString().toStdString();
        EXPECT_EQ(ok, c.ok) << c.value.toString().toStdString();
    }
}

TEST(TextRoutines, LeadingNumber)
{
    struct Case {
        const char *text;
        double result;
    } cases[] = {
        { "12.5abc", 12.5 },
        { "-3x", -3 },
        { "abc", 99 },
        { "", 99 },
        { "  7 ", 7 },
        { ".5m", 0.5 },
        { "-", 99 },
        { "1e5", 1 },
        { "+4.", 4 },
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromUtf8(c.text), 99), c.result) << c.text;
}

TEST(TextRoutines, ParseDayTime)
{
    struct Case {
        const char *text;
        double days;
    } cases[] = {
        { "0日23:00", 23.0 / 24 },
        { "18:00", 0.75 },
        { "2日08:30", 2 + 8.5 / 24 },
        { "02日 08:30", 2 + 8.5 / 24 },
        { "日06:00", 0.25 },
        { "1日", -1 },
        { "x日08:00", -1 },
        { "24:00", -1 },
        { "8", -1 },
        { "07:30:30", (7 * 3600 + 1830) / 86400.0 },
    };
    for (const Case &c : cases)
        EXPECT_NEAR(ParseDayTime(QString::fromUtf8(c.text)), c.days, 1e-12) << c.text;
}

TEST(NumberText, GeneralFloatFormat)
{
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        { 0.0001, "0.0001" },
        { 123.5, "123.5" },
        { -0.5, "-0.5" },
        { 1e-5, "1E-5" },
        { 9.9e-5, "9.9E-5" },
        { 1.5e20, "1.5E20" },
        { 1.0 / 3, "0.333333333333333" },
        { 2.0 / 3, "0.666666666666667" },
        { 999999999999999.0, "999999999999999" },
        { 1e15, "1E15" },
        { 9999999999999999.0, "1E16" },
        { -1234567.0, "-1234567" },
        { 0.0, "0" },
        { -0.0, "0" },
        { 100.0, "100" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatGeneralFloat(c.value).toStdString(), c.text);
    // RoundGeneralFloat gives the value the general format shows, here 1/3 cut to 15 digits.
    EXPECT_EQ(RoundGeneralFloat(1.0 / 3), 0.333333333333333);
}

TEST(NumberText, StrictConversions)
{
    // Only a whole decimal number with an optional sign and exponent passes. Surrounding spaces, a
    // comma, hex, inf or nan, a bare exponent and 1e400, which is out of double range, are all
    // refused.
    const char *good[] = { "1", "-2.5", "+3", ".5", "5.", "1e5", "1E-5", "2.5e+3" };
    const char *bad[] = { "", "-", ".", "1e", "1e-", " 1", "1 ", "1,5", "0x10", "inf", "nan",
        "1e400", "1.2.3", "--1" };
    double v = 0;
    for (const char *t : good)
        EXPECT_TRUE(TextToFloat(QString::fromLatin1(t), v)) << t;
    for (const char *t : bad)
        EXPECT_FALSE(TextToFloat(QString::fromLatin1(t), v)) << t;
    EXPECT_TRUE(TextToFloat(QStringLiteral("-2.5e1"), v));
    EXPECT_EQ(v, -25);

    int n = 0;
    EXPECT_TRUE(TextToInt(QStringLiteral("-12"), n));
    EXPECT_EQ(n, -12);
    // TextToInt refuses a sign alone, a fraction, the "$1F" hex form, a value past int range and a
    // leading space.
    for (const char *t : { "", "+", "1.0", "$1F", "99999999999", " 1" })
        EXPECT_FALSE(TextToInt(QString::fromLatin1(t), n)) << t;
}

TEST(NumberText, FormatSignificantDigits)
{
    struct Case {
        int digits;
        double value;
        const char *text;
    } cases[] = {
        { 4, 123.456, "123.5" },
        { 4, 0.0123456, "0.01235" },
        { 4, 12345.6, "12346" },
        { 4, 0.00000123456, "1.235E-6" },
        { 4, -123.456, "-123.5" },
        { 4, 0, "0" },
        { 2, 2.5, "2.5" },
        { 1, 2.5, "3" },
        { 3, 9.9999, "10" },
        { 3, 1.5e20, "1.5E20" },
        { 2, 0.125, "0.13" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatSignificantDigits(c.digits, c.value).toStdString(), c.text)
            << c.digits << " " << c.value;
}

TEST(Encoding, Utf8OrGbk)
{
    const QString text = QStringLiteral("数据组设置");
    const QByteArray gbk = ToGbk(text);
    EXPECT_EQ(gbk, QByteArray("\xCA\xFD\xBE\xDD\xD7\xE9\xC9\xE8\xD6\xC3"));
    // The GBK bytes are not valid UTF-8, so DecodeUtf8OrGbk falls back to GBK for them and reads
    // UTF-8 input as UTF-8.
    EXPECT_FALSE(IsValidUtf8(gbk));
    EXPECT_EQ(DecodeUtf8OrGbk(gbk), text);
    EXPECT_EQ(DecodeUtf8OrGbk(text.toUtf8()), text);
    // A broken GBK byte is replaced; the rest still reads.
    EXPECT_EQ(FromGbk(QByteArray("\xCA\xFD\xFF"
                                 "a")),
        QStringLiteral("数\uFFFDa"));
}
