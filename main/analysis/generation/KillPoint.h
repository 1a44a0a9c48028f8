#pragma once

#include <QString>

namespace zendrik
{

// Ends the process at once, as a power cut or a kill would, when ZENDRIK_TEST_KILL_AT names
// `point`: the tests of a killed generation stop it at a chosen step instead of by chance.
// ZENDRIK_TEST_STOP_AT stops it there instead (SIGSTOP), the first time it comes there, until it
// is continued. Without the variables it costs two comparisons.
void KillPoint(const QString &point);

} // namespace zendrik
