/*
 * Checks EncodeText and DecodeText: fixed vectors with given keys in both directions, round trips
 * with random keys, that random keys vary the output, and that texts which are not well-formed
 * scrambled output decode to an empty string. Encoded text is hexadecimal, four digits plus two
 * per byte of the padded UTF-8 text.
 */
#include "common/scrambler/Scrambler.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

// One fixed case: the plain text, the key passed to EncodeText, and the expected hexadecimal
// output.
struct Vector {
    const char *plain;
    int key;
    const char *scrambled;
};

// Worked out apart from the code, from the steps and the table.
const Vector Vectors[] = {
    { "", 0,
        "E002D9055B6737CF6EFBD3BD68374ABE9E102E729BAF01943C776C2359614630A3B4A91EC641112D443EA31C5B"
        "CC6A"
        "976DDF6A1AF97FADB46D22A204978383D3" },
    { "abc", 7,
        "2078D1088FC94F24CD181D011C054097E030138C94D02C08EA51601DC89434AD08231D1C610D473CC5A8545055"
        "DB0D"
        "849C52465EB1DD3DC7DB8DEC72F324DF94" },
    { "口令", 200,
        "0C835A309C9B7FB2F57B93955F9CC7DF1ED18006FF173ABECFFB784157B1873B14426D4E13C7B36EF966394E6E"
        "71AE"
        "D52EDBEC506924D3297470167E1E1AE220" },
    { "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 255,
        "FFFDD8645D84CF45708509DD301690C46D8400219869DC6D80D890C0974AD254940E70253BC08084DD9C59524B"
        "6FDD"
        "DD2BDCFC4108C51D45D23E971B1980E0B08F" },
};

} // namespace

TEST(Scrambler, FixedVectorsBothWays)
{
    for (const Vector &v : Vectors) {
        const QString plain = QString::fromUtf8(v.plain);
        // Latin-1 is enough here, since the expected output holds only hexadecimal digits.
        EXPECT_EQ(EncodeText(plain, v.key), QString::fromLatin1(v.scrambled)) << v.plain;
        EXPECT_EQ(DecodeText(QString::fromLatin1(v.scrambled)), plain) << v.plain;
    }
}

TEST(Scrambler, RoundTripsWithRandomKeys)
{
    const QString cases[] = {
        QString(),
        QStringLiteral("ab  "), // trailing blanks survive the padding
        QString(62, u'p'),
        QString(63, u'q'),
        QStringLiteral("口令Zendrik密码"),
        QString(1000, u'长'),
    };
    for (const QString &plain : cases) {
        const QString scrambled = EncodeText(plain);
        // UTF-8 bytes are padded to at least 62. For example, "ab  " is 4 bytes, padded to 62,
        // giving 4 + 124 = 128 digits, while 1000 of '长' is 3000 bytes, giving 4 + 6000 = 6004.
        EXPECT_EQ(scrambled.size(), 4 + 2 * std::max<qsizetype>(62, plain.toUtf8().size()));
        // The digits are upper case.
        EXPECT_EQ(scrambled, scrambled.toUpper());
        EXPECT_EQ(DecodeText(scrambled), plain);
    }
}

TEST(Scrambler, RandomKeysGiveDifferentTextsForTheSamePlainText)
{
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString s = EncodeText(QStringLiteral("secret"));
        EXPECT_EQ(DecodeText(s), QStringLiteral("secret"));
        seen.insert(s);
    }
    // Twenty encodings need not all differ, but at least two distinct ones show the key is not
    // fixed.
    EXPECT_GT(seen.size(), 1);
}

TEST(Scrambler, TextsThatAreNotScrambledDecodeToEmpty)
{
    // Three bytes pad to 62, so good is 128 digits long.
    const QString good = EncodeText(QStringLiteral("abc"), 7);
    QString badPad = good; // pad-and-key byte far beyond any real pad
    badPad[0] = u'F';
    badPad[badPad.size() - 1] = u'F';
    badPad[1] = u'0';
    badPad[2] = u'0';
    // The cases are empty text, one digit short, the right length but not hexadecimal, one digit
    // in the middle swapped for "G", one digit too many, and the altered pad-and-key digits.
    const QString cases[] = {
        QString(),
        good.left(127),
        QString(128, u'Z'),
        good.left(60) + u'G' + good.mid(61),
        good + u'0',
        badPad,
    };
    for (const QString &text : cases)
        EXPECT_EQ(DecodeText(text), QString()) << text.toStdString();
}
