#pragma once

#include <QString>

namespace zendrik
{

// The general float format in which numbers are written for computation: 15 significant
// digits, no trailing zeros; plain notation from 0.0001 to below 10^15, otherwise scientific
// ("1E-5", "9.9E-5", "1.5E20").
QString FormatGeneralFloat(double value);
// `value` rounded to 15 significant digits, as writing and reading the general format does.
double RoundGeneralFloat(double value);

// `value` rounded to `digits` significant digits, half away from zero; scientific like the
// general format when that one is, otherwise plain. 0 gives "0".
QString FormatSignificantDigits(int digits, double value);

// Strict decimal number: optional sign, digits with an optional point, optional exponent; no
// blanks, no infinities. False when the text is not such a number or is out of range.
bool TextToFloat(const QString &text, double &value);
// Strict whole number: optional sign and decimal digits.
bool TextToInt(const QString &text, int &value);

} // namespace zendrik
