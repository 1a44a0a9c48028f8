#pragma once

namespace zendrik
{

// The database engines, where text is read by one engine's rules or the other's.
enum class SqlEngine { SQLite, PostgreSQL };

} // namespace zendrik
