/*
 * Converts between doubles and decimal text without any locale. Formatting goes through Decimal, a
 * digit string and an exponent: exactDigits takes 41 significant digits from std::to_chars,
 * roundAtPlace rounds that string half away from zero at a power of ten, plainText or
 * scientificText lay it out, and withSign adds the minus. FormatGeneralFloat uses 15 significant
 * digits, and FormatSignificantDigits takes its notation from it before rounding to its own count.
 * TextToFloat and TextToInt check the whole text by hand, then give an ASCII copy to
 * std::from_chars.
 */
#include "common/text/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace zendrik
{

namespace
{

// The exponent is the decimal power of the first digit: 123.45 is {"12345", 2} and 0.007 is {"7",
// -3}.
struct Decimal {
    std::string digits; // no trailing zeros; "0" for zero
    int exponent = 0; // of the first digit
};

// Enough digits that rounding them again only differs from rounding the exact binary value
// on a true tie, which then goes away from zero.
Decimal exactDigits(double value)
{
    // 41 significant digits in the form "d.ddd…e±xx" fit well within 128 characters.
    char buf[128];
    const auto res
        = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 40);
    const std::string s(buf, res.ptr);
    const auto e = s.find('e');
    // Joins the leading digit with the 40 after the point; trailing zeros are removed later by
    // roundAtPlace.
    return { s.substr(0, 1) + s.substr(2, e - 2), std::stoi(s.substr(e + 1)) };
}

// Rounded half away from zero to the digit of weight 10^place.
Decimal roundAtPlace(double value, int place)
{
    Decimal d = exactDigits(value);
    // For 123.45 at place -1: exponent 2, count 2 + 1 + 1 = 4, so "1234" is kept and the next
    // digit '5' rounds it to "1235", which is 123.5.
    const int count = d.exponent - place + 1; // digits kept
    // Count 0 means the first digit sits just below the place: 0.6 at place 0 has exponent -1 and
    // rounds up to {"1", 0}; a smaller count gives 0.
    if (count <= 0) {
        if (count == 0 && d.digits[0] >= '5')
            return { "1", d.exponent + 1 };
        return { "0", 0 };
    }
    if (size_t(count) < d.digits.size()) {
        const bool up = d.digits[size_t(count)] >= '5';
        d.digits.resize(size_t(count));
        if (up) {
            int i = count - 1;
            // A carry through nines: 9.96 at place -1 keeps "99", which rounds to "00", and the
            // inserted 1 gives "100" with exponent 1, trimmed below to {"1", 1}, which is 10.
            while (i >= 0 && d.digits[size_t(i)] == '9')
                d.digits[size_t(i--)] = '0';
            if (i < 0) {
                d.digits.insert(d.digits.begin(), '1');
                ++d.exponent;
            } else {
                ++d.digits[size_t(i)];
            }
        }
    }
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    // A zero result gets exponent 0 so that plainText prints "0".
    if (d.digits == "0")
        d.exponent = 0;
    return d;
}

// For 15 digits of 1234.5678 the exponent is 3, so the place is 3 - 15 + 1 = -11.
Decimal roundSignificant(double value, int digits)
{
    return roundAtPlace(value, exactDigits(value).exponent - digits + 1);
}

// {"15", -3} gives "0.0015", {"15", 3} gives "1500" and {"12345", 2} gives "123.45".
std::string plainText(const Decimal &d)
{
    const int n = int(d.digits.size());
    if (d.exponent < 0)
        return "0." + std::string(size_t(-d.exponent - 1), '0') + d.digits;
    if (d.exponent + 1 >= n)
        return d.digits + std::string(size_t(d.exponent + 1 - n), '0');
    return d.digits.substr(0, size_t(d.exponent + 1)) + "."
        + d.digits.substr(size_t(d.exponent + 1));
}

std::string scientificText(const Decimal &d)
{
    std::string out = d.digits.substr(0, 1);
    if (d.digits.size() > 1)
        out += "." + d.digits.substr(1);
    return out + "E" + std::to_string(d.exponent);
}

QString withSign(double value, const Decimal &d, const std::string &body)
{
    // The minus goes only on digits other than "0", so a negative value that rounds to zero prints
    // "0", not "-0".
    const std::string out = (value < 0 && d.digits != "0" ? "-" : "") + body;
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

} // namespace

QString FormatGeneralFloat(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    const Decimal d = roundSignificant(value, 15);
    // Exponents -4 to 14 after rounding are plain; 0.00001 has exponent -5 and prints "1E-5".
    const bool plain = d.exponent >= -4 && d.exponent < 15;
    return withSign(value, d, plain ? plainText(d) : scientificText(d));
}

double RoundGeneralFloat(double value)
{
    if (!std::isfinite(value))
        return value;
    double out = value;
    // TextToFloat reads the "E" form too; if it did not accept the text, the value would come back
    // unchanged.
    TextToFloat(FormatGeneralFloat(value), out);
    return out;
}

QString FormatSignificantDigits(int digits, double value)
{
    if (!std::isfinite(value))
        return FormatGeneralFloat(value);
    if (value == 0)
        return QStringLiteral("0");
    if (FormatGeneralFloat(value).contains(u'E')) {
        // A count below 1 is taken as 1 here.
        const Decimal d = roundSignificant(value, std::max(digits, 1));
        return withSign(value, d, scientificText(d));
    }
    // The plain form never rounds left of the units digit: 1234.5 with 2 digits has magnitude 3
    // and 0 decimals, so it gives "1235"; 12.345 with 3 digits gives "12.3".
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::max(digits - magnitude - 1, 0);
    const Decimal d = roundAtPlace(value, -decimals);
    return withSign(value, d, plainText(d));
}

bool TextToFloat(const QString &text, double &value)
{
    std::string s;
    s.reserve(size_t(text.size()));
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Past the end at() gives 0, which is no digit, sign, point or 'e', so the scanning loops stop
    // at the end by themselves.
    auto at = [&](qsizetype k) { return k < n ? text.at(k).unicode() : char16_t(0); };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (at(i) == u'+' || at(i) == u'-') {
        // A '+' is not copied, because std::from_chars does not take a leading plus.
        if (at(i) == u'-')
            s += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (isDigit(at(i))) {
        s += char(at(i++));
        ++mantissaDigits;
    }
    if (at(i) == u'.') {
        ++i;
        std::string fraction;
        while (isDigit(at(i))) {
            fraction += char(at(i++));
            ++mantissaDigits;
        }
        // "5." reads as "5" and ".5" is allowed, but a point alone has no digits and fails below.
        if (!fraction.empty())
            s += "." + fraction;
    }
    if (mantissaDigits == 0)
        return false;
    if (at(i) == u'e' || at(i) == u'E') {
        s += 'e';
        ++i;
        if (at(i) == u'+' || at(i) == u'-')
            s += char(at(i++));
        int expDigits = 0;
        while (isDigit(at(i))) {
            s += char(at(i++));
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    if (s[0] == '.' || (s[0] == '-' && s[1] == '.'))
        s.insert(s[0] == '-' ? 1 : 0, "0");
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // An overflowing exponent such as "1e999" fails here through out of range or an infinite
    // result.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool TextToInt(const QString &text, int &value)
{
    std::string s;
    qsizetype i = 0;
    if (!text.isEmpty() && (text.at(0) == u'+' || text.at(0) == u'-')) {
        if (text.at(0) == u'-')
            s += '-';
        i = 1;
    }
    // An empty text or a sign alone has no digits.
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        s += char(c);
    }
    int v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // Values outside the range of int fail through std::from_chars.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return false;
    value = v;
    return true;
}

} // namespace zendrik
