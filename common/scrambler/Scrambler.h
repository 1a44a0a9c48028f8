#pragma once

#include <QString>

namespace zendrik
{

// Reversible scrambling of stored passwords into upper-case hexadecimal text of at least 128
// characters. It hides values from casual reading; it is no cipher. Texts are scrambled as
// UTF-8 bytes.

// A negative key draws a random key from 0 to 255.
QString EncodeText(const QString &text, int key = -1);
// Empty when the text is shorter than 128 characters or is not a scrambled text.
QString DecodeText(const QString &text);

} // namespace zendrik
