#pragma once

#include "common/db/SqlEngine.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zendrik
{

// Placeholders of statements that users write, in the order in which they are replaced. Each
// is written as a colon and the name, without a closing colon.
enum SqlPlaceholder {
    AssistTable = 0,
    TargetTable,
    DateTimeField,
    TeamField,
    StartTime,
    EndTime,
    Team,
    TotallTime,
    StartTField,
    SubTField,
    SubTime,
    Interval0,
    EndTField,
    ContestTable,
    GroupName,
    Date,
    Now,
};
inline constexpr int kSqlPlaceholderCount = 17;

// Name of a placeholder ("TeamField"); empty outside 0 to 16.
QString SqlPlaceholderName(int index);
// Whether the value of the placeholder is a name that gets square brackets.
bool SqlPlaceholderIsBracketed(int index);

// `values` holds up to 17 texts by index; a missing or empty one leaves its placeholder in the
// text. Bracketed values go through QuoteName. Every value is inserted once and never scanned
// again, and a longer name is never cut by a shorter one (":TeamField" is not ":Team" + "Field").
// A bracketed value written in brackets ("[:DateTimeField]") keeps one pair; the statement's own
// brackets and literals stay as written (PostgreSQL's ARRAY[[1,2]] and a[b[1]] among them).
// The statement is read as `engine` reads it, and a placeholder is read only where it could
// hold one: not in a comment (PostgreSQL nests them, SQLite ends one at the first "*/"), nor a
// cast ("x::date"); on PostgreSQL not in a name in double quotes or a dollar-quoted text. In a
// name in square brackets (on PostgreSQL where its grammar reads one) quotes and comment marks
// are letters of the name. Inside a string literal (on SQLite also "…" and `…`, which it takes
// for a text where no name fits) only a value without its quote goes in (a group id, a number,
// a name: '%:GroupName%'); a time, which is itself a literal, would end the literal there, so
// ':Now' stays as written. In PostgreSQL's E'…' a backslash of the value is doubled, and in its
// U&'…' only a value of letters and digits goes in.
QString ApplySQLPlaceholders(const QString &sql, const QStringList &values, SqlEngine engine);

// "[" + name + "]" through CollapseBrackets: a name already in brackets keeps one pair.
QString QuoteName(const QString &name);
// Every run of "[" becomes one "[", every run of "]" one "]".
QString CollapseBrackets(const QString &text);

// Replaces each whole token (":BaseName:") by its value in one pass over the text: tokens are
// tried in the given order at each place, ASCII letters compared without case, and inserted
// values are not scanned again.
using TemplateValues = QList<QPair<QString, QString>>;
QString FillTemplate(const QString &text, const TemplateValues &values);

} // namespace zendrik
