#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace zendrik
{

// `sql` as PostgreSQL reads it: each name written in square brackets (the program's way, and SQL
// Server's) quoted in double quotes and folded to lower case like a name in double quotes (a
// collation's name keeps its case). Where the server's grammar puts a bracket of its own (a
// subscript or slice after an expression that takes one, ARRAY[…] and its inner brackets, an
// array type's [] or [n]) the bracket stays as written. Where the grammar takes no subscript
// (after a call, CAST(…), a list of IN or OVER, a literal, CASE … END, a type, a table or subquery
// of FROM, RECURSIVE) a bracket is a name whatever it holds. Literals and comments pass unchanged.
// A bracket after an expression that takes a subscript (a column, a parameter, a parenthesis, a
// subquery) that holds one bare name or what no subscript holds (`x [1号机]`, `x [班次 数]`), or
// a bare name inside ARRAY[…], cannot be read for certain: it is taken as a name, and the first
// such bracket goes to `doubtful` as written, when given.
QString PostgresBracketNames(const QString &sql, QString *doubtful);

// Where PostgresBracketNames reads a name in square brackets: the "[" and the "]" of each.
QList<std::pair<qsizetype, qsizetype>> PostgresBracketNameSpans(const QString &sql);

// The column headings of `sql`'s result as the user wrote them: the server names a column by its
// alias folded to lower case ([Last Start] gives "last start"); a heading that is the folded form
// of a bracketed or double-quoted name of `sql` is that name as written, an alias before another
// name. `headings` are the server's, in column order; one that no name folds to stays.
QStringList PostgresShownColumnNames(const QString &sql, const QStringList &headings);

} // namespace zendrik
