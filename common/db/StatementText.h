#pragma once

#include "common/db/SqlEngine.h"

#include <QString>
#include <QStringList>

namespace zendrik
{

// The number of statements in `sql` as the engines split it at semicolons: quotes ('…', "…",
// […], `…`), PostgreSQL's E'…' escapes and $tag$…$tag$ strings and both kinds of comments are
// skipped, and empty statements (";;", a trailing ";") do not count.
int StatementCount(const QString &sql);

// `sql` with each "?" outside quotes and comments numbered as PostgreSQL's $1, $2, ...
QString NumberedParameters(const QString &sql);

// The first function that `sql`, a statement a user wrote, calls and the engine's list does not
// hold (UserFunctions.h), as written; empty when there is none. On SQLite, names are read as
// the engine reads them ([…] and `…` quote a name too), outside literals and comments, in any
// letter case and quoted. On PostgreSQL, this is the name that CheckServerStatement refuses
// (ServerStatementCheck.h), without asking about names written as columns.
QString FunctionOffTheList(const QString &sql, SqlEngine engine);

// The column headings of `sql`'s result on `engine` as the statement writes the names:
// `headings` are those the connection gives, in column order. PostgreSQL folds an alias to lower
// case (see PostgresShownColumnNames); Qt's SQLite driver drops every double quote of a column's
// name ([a"b] comes back as ab).
QStringList ShownColumnNames(const QString &sql, const QStringList &headings, SqlEngine engine);

} // namespace zendrik
