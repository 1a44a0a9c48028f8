#pragma once

#include <QSet>
#include <QString>

namespace zendrik
{

// The words of `words`, split at spaces.
QSet<QString> ServerWordSet(const char *words);

// The keywords of PostgreSQL's grammar (version 15) by kind, in lower case: reserved ones, those
// that may name a column but not a function or type, and those that may also name a function or
// type. Every other keyword may name anything.
const QSet<QString> &ServerReservedWords();
const QSet<QString> &ServerColumnNameWords();
const QSet<QString> &ServerFunctionNameWords();
// Keywords of no reserved kind that the grammar puts right before an expression: after them a
// name with a bracket is a call and a literal is a value, never a type.
const QSet<QString> &ServerWordsBeforeExpression();
// The keywords that are values of their own.
const QSet<QString> &ServerValueWords();

} // namespace zendrik
