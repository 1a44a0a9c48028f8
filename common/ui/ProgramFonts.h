#pragma once

#include <QFont>
#include <QStringList>

namespace zendrik
{

// The font families every window of the three programs asks for, in order. WenQuanYi Micro Hei
// claims "℃" but draws nothing for it, and a family that claims a character is never passed
// over for it; so a Latin family whose ℃, √, ▲ and ▼ have ink comes first and the Chinese
// family draws what the first one lacks. Both come with scripts/install-deps.sh.
QStringList ProgramFontFamilies();

// The program's families at `pixels` pixels; 0 keeps the application font's size.
QFont ProgramFont(int pixels = 0);

// Makes the program's families the application font; call once after the application exists.
void UseProgramFonts();

} // namespace zendrik
