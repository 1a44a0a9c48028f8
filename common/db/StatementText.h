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

} // namespace zendrik
