#pragma once

#include <QString>

namespace zendrik
{

// Ends the process at once, as a power cut or a kill would, when ZENDRIK_TEST_KILL_AT names
// `point`: the tests of a killed generation stop it at a chosen step instead of by chance.
// Without the variable it costs one comparison.
void KillPoint(const QString &point);

} // namespace zendrik
