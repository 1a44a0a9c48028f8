/*
 * Helpers that compare, split and read text the way the program's data needs, independent of the
 * locale. Case folding touches only ASCII letters, so IndexOfText and TextToBool ignore the case
 * of English words and leave Chinese and other letters as they are. All number reading goes to
 * TextToFloat and TextToInt, so each helper here accepts only ASCII numbers with no blanks inside.
 * ParseDayTime builds on timeOfDay to turn a day count marked with "日" plus a clock time into
 * days.
 */
#include "common/text/TextRoutines.h"

#include "common/text/NumberText.h"

namespace zendrik
{

namespace
{

// Adds `shift` to each character in [first, last]; for upper case that is 'a'..'z' shifted by -32.
QString mapAsciiLetters(const QString &text, char16_t first, char16_t last, int shift)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() >= first && c.unicode() <= last)
            c = QChar(c.unicode() + shift);
    return out;
}

} // namespace

QString AsciiUpper(const QString &text)
{
    return mapAsciiLetters(text, u'a', u'z', u'A' - u'a');
}

QString AsciiLower(const QString &text)
{
    return mapAsciiLetters(text, u'A', u'Z', u'a' - u'A');
}

int IndexOfText(const QString &text, const QStringList &items)
{
    const QString wanted = AsciiUpper(text);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (AsciiUpper(items.at(i)) == wanted)
            return int(i);
    return -1;
}

void SplitText(QString text, const QString &separator, QStringList &parts)
{
    if (separator.isEmpty()) {
        if (!text.isEmpty())
            parts.append(text);
        return;
    }
    qsizetype from = 0;
    qsizetype to = text.size();
    // Trimming treats `separator` as a set of characters, so ", " strips any comma or blank at the
    // ends, while splitting below matches the whole string.
    while (from < to && separator.contains(text.at(from)))
        ++from;
    while (to > from && separator.contains(text.at(to - 1)))
        --to;
    // The appended separator makes indexOf always find one, so the loop ends; "a,,b" with ","
    // gives "a", "", "b", and a text of separators only gives one empty piece.
    text = text.mid(from, to - from) + separator;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype next = text.indexOf(separator, pos);
        parts.append(text.mid(pos, next - pos));
        pos = next + separator.size();
    }
}

QVariant VariantToNumber(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QVariant(0);
    return value;
}

bool TextToBool(const QString &text, bool *ok)
{
    // Upper case lets "true" match and leaves numbers such as "1e3" readable, since TextToFloat
    // takes 'E'; "0.0" is false, "-2" true, and "yes" false with ok false.
    const QString upper = AsciiUpper(text.trimmed());
    bool good = true;
    bool result = false;
    double number = 0;
    if (upper == u"TRUE")
        result = true;
    else if (upper == u"FALSE")
        result = false;
    else if (TextToFloat(upper, number))
        result = number != 0;
    else
        good = false;
    if (ok)
        *ok = good;
    return result;
}

bool VariantToBool(const QVariant &value, bool *ok)
{
    // ok is set first, so a null value gives false with ok true; a number variant such as 2 goes
    // through its text "2" and is true.
    if (ok)
        *ok = true;
    if (value.isNull() || !value.isValid())
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return TextToBool(value.toString(), ok);
}

double LeadingNumber(const QString &text, double def)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return def;
    const QChar first = t.at(0);
    // Starts at two characters when the text opens with a sign or point, since "-" or "." alone
    // never reads. The prefix grows while it still reads, so "12.5kg" gives 12.5, but "3e5x" gives
    // 3 because "3e" is no number.
    qsizetype len = (first == u'+' || first == u'-' || first == u'.') ? 2 : 1;
    double result = def;
    for (; len <= t.size(); ++len) {
        double v = 0;
        if (!TextToFloat(t.left(len), v))
            break;
        result = v;
    }
    return result;
}

namespace
{

// "h:m" or "h:m:s" with one or two digits each, as a fraction of a day; -1 when invalid.
double timeOfDay(const QString &text)
{
    const QStringList fields = text.split(u':');
    if (fields.size() < 2 || fields.size() > 3)
        return -1;
    const int limits[] = { 24, 60, 60 };
    int values[] = { 0, 0, 0 };
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString &f = fields.at(i);
        // The first and last characters must be digits, which rejects signs and blanks such as
        // "+5" or "5 ".
        if (f.isEmpty() || f.size() > 2 || !f.at(0).isDigit() || !f.back().isDigit())
            return -1;
        int v = 0;
        if (!TextToInt(f, v) || v < 0 || v >= limits[i])
            return -1;
        values[i] = v;
    }
    // "8:30" gives (8·3600 + 30·60) / 86400 = 0.354166….
    return (values[0] * 3600 + values[1] * 60 + values[2]) / 86400.0;
}

} // namespace

double ParseDayTime(const QString &text)
{
    const QString t = text.trimmed();
    // The day count before "日" may be a fraction or empty ("日08:30" is 0 days); "2日08:30" gives
    // 2.354166…, and "2日" alone fails because its time part is empty.
    const qsizetype mark = t.indexOf(u'日');
    double days = 0;
    QString time = t;
    if (mark >= 0) {
        const QString dayPart = t.left(mark).trimmed();
        if (!dayPart.isEmpty() && !TextToFloat(dayPart, days))
            return -1;
        time = t.mid(mark + 1).trimmed();
    }
    const double fraction = timeOfDay(time);
    if (fraction < 0)
        return -1;
    return days + fraction;
}

} // namespace zendrik
