/*
 * Scrambles text reversibly into upper-case hex and back. EncodeText pads the UTF-8 bytes with
 * spaces to at least 62, writes each byte as two hex digits through a table-driven step, moves 64
 * characters from computed places to the front or end, then adds a four-digit header of pad and
 * key and rotates its first digit to the end. DecodeText checks the shape, reads key and pad back,
 * undoes the moves in reverse order, strips the padding and inverts the byte step. Both sides must
 * derive the same signs and positions from Table and the key.
 */
#include "common/scrambler/Scrambler.h"

#include "common/text/Encoding.h"

#include <QRandomGenerator>
#include <cstdlib>

namespace zendrik
{

namespace
{

// Changing any entry makes every stored value unreadable.
constexpr int Table[64] = { 183, 42, 217, 9, 126, 61, 240, 88, 15, 199, 73, 154, 31, 226, 102, 57,
    244, 19, 167, 95, 208, 140, 3, 121, 66, 251, 38, 179, 112, 205, 27, 148, 90, 233, 161, 12, 74,
    196, 53, 129, 247, 6, 187, 100, 35, 222, 143, 81, 14, 171, 59, 236, 118, 22, 201, 86, 157, 45,
    214, 131, 68, 250, 109, 24 };

// 62 bytes give at least 124 digits, so every position from shufflePosition falls inside the text;
// with the 4 header digits the minimum is 128.
constexpr int MinLength = 62;

int stepSign(int t, int key)
{
    return (t + key) % 4 <= 1 ? 1 : -1;
}

int shufflePosition(int t, int key, int s)
{
    // Always 1 to 124, since the remainder lies in -123 to 123 before abs.
    return std::abs((t + key * s) % 124) + 1;
}

int wrap(int v)
{
    // The remainder keeps the sign of v, so -3 becomes 253.
    v %= 256;
    return v < 0 ? v + 256 : v;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

QString hex2(int v)
{
    static const char digits[] = "0123456789ABCDEF";
    const char pair[2] = { digits[(v >> 4) & 15], digits[v & 15] };
    return QString::fromLatin1(pair, 2);
}

} // namespace

QString EncodeText(const QString &text, int key)
{
    if (key < 0)
        key = int(QRandomGenerator::global()->bounded(256));
    // The key is kept to 0..255 so that it fits one hex pair.
    key &= 255;
    QByteArray bytes = text.toUtf8();
    const int pad = bytes.size() < MinLength ? MinLength - int(bytes.size()) : 0;
    bytes.append(pad, ' ');

    QString r;
    r.reserve(2 * bytes.size() + 4);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int t = Table[i % 64];
        const int s = stepSign(t, key);
        // With s = 1 the pair is wrap(t + key - b), with s = -1 it is wrap(t - key + b); e.g. t =
        // 10, key = 5, s = 1, b = 65 gives 206, "CE", and decoding (15 - 206) * 1 wraps back to
        // 65.
        r += hex2(wrap(t + key * s - int(quint8(bytes.at(i))) * s));
    }
    for (int j = 0; j < 64; ++j) {
        const int t = Table[j];
        const int s = stepSign(t, key);
        const int p = shufflePosition(t, key, s);
        const QChar c = r.at(p - 1);
        r.remove(p - 1, 1);
        if (s < 0)
            r.prepend(c);
        else
            r.append(c);
    }
    // After the rotation, the pad pair's high digit is the last character, its low digit is at 0,
    // and the key digits are at 1 and 2.
    r.prepend(hex2(wrap(pad + key)) + hex2(key));
    r.append(r.at(0));
    r.remove(0, 1);
    return r;
}

QString DecodeText(const QString &text)
{
    const qsizetype m = text.size();
    if (m < 2 * MinLength + 4 || m % 2 != 0)
        return {};
    for (const QChar c : text)
        if (hexValue(c) < 0)
            return {};
    const int padKey = hexValue(text.at(m - 1)) * 16 + hexValue(text.at(0));
    const int key = hexValue(text.at(1)) * 16 + hexValue(text.at(2));
    // Undoes wrap(pad + key) modulo 256.
    int pad = padKey - key;
    while (pad < 0)
        pad += 256;
    // Drops the three leading header digits and the trailing one.
    QString r = text.mid(3, m - 4);
    if (pad > MinLength || 2 * pad > r.size())
        return {};

    // The moves are undone last first, each character taken back from the front or end and put
    // again at position p.
    for (int j = 63; j >= 0; --j) {
        const int t = Table[j];
        const int s = stepSign(t, key);
        const int p = shufflePosition(t, key, s);
        QChar c;
        if (s < 0) {
            c = r.at(0);
            r.remove(0, 1);
        } else {
            c = r.back();
            r.chop(1);
        }
        r.insert(p - 1, c);
    }
    r.chop(2 * pad);

    QByteArray bytes;
    bytes.reserve(r.size() / 2);
    for (qsizetype i = 0; i < r.size() / 2; ++i) {
        const int t = Table[i % 64];
        const int s = stepSign(t, key);
        const int h = hexValue(r.at(2 * i)) * 16 + hexValue(r.at(2 * i + 1));
        bytes.append(char(wrap((t + key * s - h) * s)));
    }
    return DecodeUtf8OrGbk(bytes);
}

} // namespace zendrik
