#include "analysis/generation/KillPoint.h"

#include <QByteArray>
#include <csignal>
#include <cstdlib>

namespace zendrik
{

void KillPoint(const QString &point)
{
    // Or stops it there, the first time only, for a test to change the world around it and
    // let it go on.
    static const QString pause = QString::fromUtf8(qgetenv("ZENDRIK_TEST_STOP_AT"));
    static bool paused = false;
    if (!paused && !pause.isEmpty() && pause == point) {
        paused = true;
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
