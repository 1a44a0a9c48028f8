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

// The first name in `sql` of a function that a user statement may never call, as written: the
// advisory locks (a query holding one would hold up every workstation's generation of a group)
// and the functions that run a text as a query (which would reach them through a string).
// Names are found outside literals and comments, in any letter case, plain, schema-qualified or
// quoted (also U&"…"). Empty when there is none.
QString ForbiddenUserFunction(const QString &sql);

} // namespace zendrik
