#pragma once

#include <QList>
#include <QString>

namespace zendrik
{

// One token of a statement as the engine's lexer reads it.
struct StatementToken {
    enum Kind {
        Word, // a name or keyword as written, `folded` its server form
        Quoted, // a quoted name, `folded` its text
        Unreadable, // a name or literal whose text cannot be told for certain
        String, // a character string ('…', E'…', U&'…', N'…', $tag$…$tag$), `folded` its text
        Constant, // a number, a bit string or a parameter
        Operator, // a run of operator characters, cut as the server cuts it
        Mark, // punctuation: ( ) [ ] , ; . : "::" ":=" and anything else
    };
    Kind kind;
    QString text;
    QString folded;
    bool is(const char *word) const { return kind == Word && folded == QLatin1String(word); }
    bool mark(const char *m) const
    {
        return (kind == Mark || kind == Operator) && text == QLatin1String(m);
    }
    bool name() const { return kind == Word || kind == Quoted; }
};

// The tokens of `sql` without white space and comments, read by PostgreSQL's lexical rules
// (standard_conforming_strings on). With `sqliteQuotes`, […] and `…` are quoted names too.
// A NUL character is an unreadable token.
QList<StatementToken> StatementTokens(const QString &sql, bool sqliteQuotes);

// The token that starts at `i` (no white space or comment there), read as StatementTokens
// reads it; `i` moves past it.
StatementToken NextStatementToken(const QString &sql, qsizetype &i, bool sqliteQuotes);

// The end of a quoted text that opened at `i` with `close`; a doubled closing character stays
// inside. `backslash` lets "\x" escape the next character (PostgreSQL's E'…').
qsizetype SkipQuoted(const QString &s, qsizetype i, QChar close, bool backslash);

// Past the white space and comments from `i` on.
qsizetype SkipBlank(const QString &s, qsizetype i);

} // namespace zendrik
