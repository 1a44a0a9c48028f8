#pragma once

#include <QString>

namespace zendrik
{

// The functions that a statement a user wrote may call, one list per engine: those that read
// (arithmetic, text, date and time, conversion, conditional, aggregate and window functions, and
// the set-returning generate_series). A list of what to allow, never of what to refuse: a
// read-only transaction does not stop every write (large objects, logical messages, notify),
// and some server functions cannot be cancelled at the time limit.

// SQLite: `name` in any letter case.
bool SqliteFunctionListed(const char *name);

// PostgreSQL: `name` as the server reads it (an unquoted name folded to lower case).
bool PostgresFunctionListed(const QString &name);

// PostgreSQL: an operator that a statement may use, as written (without OPERATOR(…)): those of
// arithmetic, comparison, text and bits. Not those whose work grows with the product of two
// arrays' lengths and cannot be cancelled (&&, @>, <@), nor those of the types and functions
// that are off the lists (text search, JSON, geometry, ranges).
bool PostgresOperatorListed(const QString &op);

// PostgreSQL: a type that a cast (`::type`, `Cast(… As type)`) may convert to; `name` is the
// type's first word as the server reads it.
bool PostgresCastTypeListed(const QString &name);

} // namespace zendrik
