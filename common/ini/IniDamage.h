#pragma once

#include <QString>

namespace zendrik
{

// Settings files of the program hold a few KiB, a large site's some hundred; a file beyond this
// is no settings file, and would cost every read that parses it whole.
inline constexpr qint64 kMaxIniFileBytes = 1 << 20;

// Why the file at `path` cannot be a settings file, in Chinese; empty when it can be one or is
// not there. Damaged means beyond doubt: far larger than any real one, binary bytes (NULs, many
// control characters or bytes that are no text), or mostly lines that are no section, key or
// comment. A real file with a few odd lines among its settings is not damaged. Reads at most
// kMaxIniFileBytes.
QString IniFileDamage(const QString &path);

} // namespace zendrik
