#pragma once

#include <QString>

namespace zendrik
{

// `sql` as PostgreSQL reads it: each name written in square brackets (the program's way, and SQL
// Server's) quoted in double quotes and folded to lower case like a name in double quotes (a
// collation's name keeps its case). Where the server's grammar puts a bracket of its own (a
// subscript or slice after an expression, ARRAY[…] and its inner brackets, an array type's
// suffix) the bracket stays as written. Literals and comments pass unchanged. A bracket that
// holds one bare name right after an expression (`x [n]`: an alias, or a subscript by a column)
// or inside ARRAY[…] cannot be read for certain: it is taken as a name, and the first such
// bracket goes to `doubtful` as written, when given.
QString PostgresBracketNames(const QString &sql, QString *doubtful);

} // namespace zendrik
