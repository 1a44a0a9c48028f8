/*
 * Looks for a lower-case switch among command-line arguments, taken either from a given list or
 * from the running process.
 */
#include "Switches.h"

#include "common/text/TextRoutines.h"

#include <QCoreApplication>

namespace zendrik
{

bool HasSwitch(const QStringList &arguments, const QString &sw)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (AsciiLower(arguments.at(i)) == sw)
            return true;
    return false;
}

bool HasSwitch(const QString &sw)
{
    return HasSwitch(QCoreApplication::arguments(), sw);
}

} // namespace zendrik
