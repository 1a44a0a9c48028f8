#pragma once

struct sqlite3;

namespace zendrik
{

// Temporary files (sorting, grouping, intermediate results) of all restricted SQLite
// connections of the process together may take this much; a statement that needs more fails
// with SQLITE_FULL.
inline constexpr long long kUserTempSpaceBytes = 64LL * 1024 * 1024;

// The name of the file layer that counts that space, registered on first use. A restricted
// connection is opened through it (URI parameter "vfs"); its other files pass straight on.
const char *UserStatementVfs();

// instr, replace and the trim functions of `handle` in forms whose time grows with the length
// of their arguments only: the engine's own compare every position with the whole pattern, so
// that one call over two long values runs for seconds and cannot be interrupted.
void InstallLinearTextFunctions(sqlite3 *handle);

} // namespace zendrik
