// The bound of one run of a program a test starts, or of one wait: generous enough for a loaded
// two-core machine, and there only to end a hang. A test of many runs gives each its own bound,
// never one shared by all of them: the last run of a sequence would start with nothing left.
#pragma once

namespace zendrik::testing
{

inline constexpr int kRunBoundMs = 150000;

} // namespace zendrik::testing
