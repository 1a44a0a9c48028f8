#pragma once

#include "common/text/NumberText.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace zendrik
{

// Upper/lower case of ASCII letters only; other characters (Chinese included) stay as they are.
QString AsciiUpper(const QString &text);
QString AsciiLower(const QString &text);

// Index of the first item equal to `text` when ASCII letters are compared without case; -1.
int IndexOfText(const QString &text, const QStringList &items);

// Strips separator characters from both ends, then appends to `parts` every piece between
// separators; empty pieces between two separators stay.
void SplitText(QString text, const QString &separator, QStringList &parts);

// 0 for a null value, else the value.
QVariant VariantToNumber(const QVariant &value);
// False for a null value; otherwise the boolean reading of its text. `ok` is false when the
// text is neither a number nor "True"/"False".
bool VariantToBool(const QVariant &value, bool *ok = nullptr);
// A number other than 0 or "True" in any case is true; "0" and "False" false.
bool TextToBool(const QString &text, bool *ok = nullptr);

// The longest leading number of the trimmed text; `def` when there is none.
double LeadingNumber(const QString &text, double def);

// Days + "日" + time of day ("2日08:30", "02日 08:30"), or a time of day alone, as days; -1 when
// the text does not read.
double ParseDayTime(const QString &text);

} // namespace zendrik
