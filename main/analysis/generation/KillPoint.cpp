#include "analysis/generation/KillPoint.h"

#include <QByteArray>
#include <csignal>
#include <cstdlib>

namespace zendrik
{

void KillPoint(const QString &point)
{
    static const QString wanted = QString::fromUtf8(qgetenv("ZENDRIK_TEST_KILL_AT"));
    if (wanted.isEmpty() || wanted != point)
        return;
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

} // namespace zendrik
