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
// hold (UserFunctions.h), as written; empty when there is none. On SQLite, names are read as
// the engine reads them ([…] and `…` quote a name too), outside literals and comments, in any
// letter case and quoted. On PostgreSQL, this is the name that CheckServerStatement refuses
// (ServerStatementCheck.h), without asking about names written as columns.
QString FunctionOffTheList(const QString &sql, FunctionEngine engine);

} // namespace zendrik
