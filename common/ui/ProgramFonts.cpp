/*
 * Puts the program's font family list on a copy of the application font, optionally at a new pixel
 * size, and can install that as the application-wide default.
 */
#include "common/ui/ProgramFonts.h"

#include <QApplication>

namespace zendrik
{

QStringList ProgramFontFamilies()
{
    return { QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei") };
}

QFont ProgramFont(int pixels)
{
    QFont f = QApplication::font();
    f.setFamilies(ProgramFontFamilies());
    if (pixels > 0)
        f.setPixelSize(pixels);
    return f;
}

void UseProgramFonts()
{
    QApplication::setFont(ProgramFont());
}

} // namespace zendrik
