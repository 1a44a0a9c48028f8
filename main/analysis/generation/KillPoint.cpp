#include "analysis/generation/KillPoint.h"

#include <QByteArray>
#include <csignal>
#include <cstdlib>

namespace zendrik
{

void KillPoint(const QString &point)
{
    // Or stops it there, for a test to change the world around it and let it go on.
    static const QString pause = QString::fromUtf8(qgetenv("ZENDRIK_TEST_STOP_AT"));
    if (!pause.isEmpty() && pause == point) {
#ifdef SIGSTOP
        std::raise(SIGSTOP);
#endif
    }
    static const QString wanted = QString::fromUtf8(qgetenv("ZENDRIK_TEST_KILL_AT"));
    if (wanted.isEmpty() || wanted != point)
        return;
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

} // namespace zendrik
