#pragma once

#include <QString>

namespace zendrik
{

// The number of statements in `sql` as the engines split it at semicolons: quotes ('…', "…",
// […], `…`), PostgreSQL's E'…' escapes and $tag$…$tag$ strings and both kinds of comments are
// skipped, and empty statements (";;", a trailing ";") do not count.
int StatementCount(const QString &sql);

// `sql` with each "?" outside quotes and comments numbered as PostgreSQL's $1, $2, ...
QString NumberedParameters(const QString &sql);

enum class FunctionEngine { SQLite, PostgreSQL };

// The first function that `sql`, a statement a user wrote, calls and the engine's list does not
// hold (UserFunctions.h), as written; empty when there is none. Names are read as PostgreSQL's
// parser reads them (on SQLite also […] and `…` quote a name), outside literals and comments: in
// any letter case, quoted (also U&"…" with its UESCAPE after white space or comments), and
// qualified, where only pg_catalog may qualify a listed name. On PostgreSQL the type of a cast
// must be one of the listed types. A name that cannot be read for certain is given as written.
QString FunctionOffTheList(const QString &sql, FunctionEngine engine);

} // namespace zendrik
