#include "common/sqltemplates/Placeholders.h"

#include "common/db/BracketNames.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zendrik
{

namespace
{

struct PlaceholderDef {
    const char *name;
    bool bracketed;
};

constexpr std::array<PlaceholderDef, kSqlPlaceholderCount> kPlaceholders { {
    { "AssistTable", true },
    { "TargetTable", true },
    { "DateTimeField", true },
    { "TeamField", true },
    { "StartTime", false },
    { "EndTime", false },
    { "Team", false },
    { "TotallTime", false },
    { "StartTField", true },
    { "SubTField", true },
    { "SubTime", false },
    { "Interval0", false },
    { "EndTField", true },
    { "ContestTable", true },
    { "GroupName", false },
    { "Date", false },
    { "Now", false },
} };

QChar asciiLower(QChar c)
{
    return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
}

bool matchesAt(const QString &text, qsizetype pos, const QString &token)
{
    if (token.isEmpty() || pos + token.size() > text.size())
        return false;
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (asciiLower(text[pos + i]) != asciiLower(token[i]))
            return false;
    }
    return true;
}

struct Replacement {
    QString token;
    QString value;
    bool apply; // false: the token stays in the text as it is
    bool bracketed = false; // a name in brackets, which shares brackets written around it
};

// Where a placeholder of a stored statement is read, by what the engine reads at that place.
enum class Reading {
    Everywhere, // the program's templates: tokens are filled inside literals and comments too
    SQLite, // a statement that users write, read as SQLite reads it: see ApplySQLPlaceholders
    PostgreSQL, // the same, as PostgreSQL reads it
};

bool identifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The end of a block comment that opens at `pos`: PostgreSQL nests them, SQLite ends one at the
// first "*/".
qsizetype commentEnd(const QString &text, qsizetype pos, bool nested)
{
    const qsizetype n = text.size();
    int depth = 0;
    qsizetype k = pos;
    while (k + 1 < n) {
        if (text[k] == u'/' && text[k + 1] == u'*' && (nested || depth == 0)) {
            ++depth;
            k += 2;
        } else if (text[k] == u'*' && text[k + 1] == u'/') {
            k += 2;
            if (--depth == 0)
                return k;
        } else {
            ++k;
        }
    }
    return n;
}

// The end of what starts at `pos` and is taken as written in a statement: a comment, a cast's
// "::" and the type after it, on PostgreSQL a name in double quotes and a dollar-quoted text;
// `pos` itself when nothing of the kind starts there. Literals and bracketed names are read by
// the caller.
qsizetype skipAsWritten(const QString &text, qsizetype pos, Reading reading)
{
    const qsizetype n = text.size();
    const QChar c = text[pos];
    const auto next = [&](qsizetype k) { return k < n ? text[k] : QChar(); };
    const bool server = reading == Reading::PostgreSQL;
    if (server && c == u'"') {
        qsizetype k = pos + 1;
        while (k < n) {
            if (text[k] == u'"') {
                if (next(k + 1) != u'"')
                    return k + 1;
                ++k;
            }
            ++k;
        }
        return n;
    }
    if (c == u'-' && next(pos + 1) == u'-') {
        const qsizetype end = text.indexOf(u'\n', pos);
        return end < 0 ? n : end;
    }
    if (c == u'/' && next(pos + 1) == u'*')
        return commentEnd(text, pos, server);
    if (c == u':' && next(pos + 1) == u':') {
        // PostgreSQL's cast: "x::date" converts to the type date and holds no placeholder.
        qsizetype k = pos + 2;
        while (k < n && text[k].isSpace())
            ++k;
        while (k < n && identifierChar(text[k]))
            ++k;
        return k;
    }
    if (server && c == u'$' && (pos == 0 || !identifierChar(text[pos - 1]))) {
        qsizetype k = pos + 1;
        while (
            k < n && (text[k].isLetter() || text[k] == u'_' || (k > pos + 1 && text[k].isDigit())))
            ++k;
        if (k < n && text[k] == u'$') {
            const QStringView tag = QStringView(text).mid(pos, k - pos + 1);
            const qsizetype end = text.indexOf(tag, k + 1);
            return end < 0 ? n : end + tag.size();
        }
    }
    return pos;
}

// The end of the quoted text that opens at `pos` with `quote` (a doubled one stays inside);
// with `backslash` a backslash escapes the next character (PostgreSQL's E'…').
qsizetype quotedEnd(const QString &text, qsizetype pos, QChar quote, bool backslash)
{
    qsizetype k = pos + 1;
    while (k < text.size()) {
        if (backslash && text[k] == u'\\') {
            k += 2;
            continue;
        }
        if (text[k] == quote) {
            if (k + 1 < text.size() && text[k + 1] == quote) {
                k += 2;
                continue;
            }
            return k + 1;
        }
        ++k;
    }
    return text.size();
}

const Replacement *matchAt(
    const QString &text, qsizetype pos, qsizetype end, const QList<Replacement> &replacements)
{
    for (const Replacement &r : replacements) {
        if (pos + r.token.size() <= end && matchesAt(text, pos, r.token))
            return &r;
    }
    return nullptr;
}

// What a statement holds from where the scan is up to some place, and what goes in there.
enum class Quoted {
    None,
    Literal, // '…' (SQLite also "…" and `…`, which it takes for a text where no name fits)
    Escaped, // PostgreSQL's E'…': a backslash escapes
    Unicode, // PostgreSQL's U&'…': an escape character, which UESCAPE may make any
    Bracket, // a name in square brackets: quotes and comment marks are letters of the name
};

// The value as it goes into quoted text opened with `quote`, or null when it cannot go in
// without changing where the text ends or what it says: a time, itself a literal, stays out of
// a literal (':Now' stays as written), a name goes in ('%:GroupName%').
std::optional<QString> valueInside(Quoted kind, QChar quote, const QString &value)
{
    switch (kind) {
    case Quoted::None:
    case Quoted::Bracket:
        return value;
    case Quoted::Literal:
        if (value.contains(quote))
            return std::nullopt;
        return value;
    case Quoted::Escaped:
        if (value.contains(u'\''))
            return std::nullopt;
        return QString(value).replace(u'\\', QStringLiteral("\\\\"));
    case Quoted::Unicode:
        if (!std::all_of(value.begin(), value.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// One pass, so an inserted value is never scanned again: values are names and times that
// users typed (a table "G1:Now", a team "A:Team"), and replacing a placeholder inside one
// would run a statement about another table or team than the one written.
QString replaceInOnePass(
    const QString &text, const QList<Replacement> &replacements, Reading reading)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    // PostgreSQL's brackets that are names; the others are its subscripts and arrays, code.
    const QList<std::pair<qsizetype, qsizetype>> names = reading == Reading::PostgreSQL
        ? PostgresBracketNameSpans(text)
        : QList<std::pair<qsizetype, qsizetype>>();
    qsizetype nextName = 0;
    qsizetype pos = 0;
    // Inside quoted text or a bracketed name up to `quotedUntil`.
    qsizetype quotedUntil = -1;
    Quoted kind = Quoted::None;
    QChar quote;
    while (pos < n) {
        if (reading != Reading::Everywhere && pos >= quotedUntil) {
            kind = Quoted::None;
            const QChar c = text[pos];
            const bool wordStart = pos == 0 || !identifierChar(text[pos - 1]);
            const auto at = [&](qsizetype k) { return k < n ? text[k] : QChar(); };
            qsizetype opening = 0; // characters before the quote or bracket
            while (nextName < names.size() && names[nextName].first < pos)
                ++nextName;
            if (reading == Reading::PostgreSQL) {
                if (nextName < names.size() && names[nextName].first == pos) {
                    kind = Quoted::Bracket;
                    quotedUntil = names[nextName].second;
                } else if (c == u'\'') {
                    kind = Quoted::Literal;
                } else if ((c == u'E' || c == u'e') && at(pos + 1) == u'\'' && wordStart) {
                    kind = Quoted::Escaped;
                    opening = 1;
                } else if ((c == u'U' || c == u'u') && at(pos + 1) == u'&' && at(pos + 2) == u'\''
                    && wordStart) {
                    kind = Quoted::Unicode;
                    opening = 2;
                }
                if (kind != Quoted::None && kind != Quoted::Bracket) {
                    quote = u'\'';
                    quotedUntil = quotedEnd(text, pos + opening, quote, kind == Quoted::Escaped);
                }
            } else if (c == u'[') {
                kind = Quoted::Bracket;
                const qsizetype close = text.indexOf(u']', pos + 1);
                quotedUntil = close < 0 ? n : close;
            } else if (c == u'\'' || c == u'"' || c == u'`') {
                kind = Quoted::Literal;
                quote = c;
                quotedUntil = quotedEnd(text, pos, quote, false);
            }
            if (kind != Quoted::None) {
                out.append(QStringView(text).mid(pos, opening + 1));
                pos += opening + 1;
                continue;
            }
            const qsizetype skipped = skipAsWritten(text, pos, reading);
            if (skipped > pos) {
                out.append(QStringView(text).mid(pos, skipped - pos));
                pos = skipped;
                continue;
            }
        }
        const bool inside = pos < quotedUntil;
        const Replacement *hit = matchAt(text, pos, inside ? quotedUntil : n, replacements);
        std::optional<QString> inserted;
        if (hit && hit->apply)
            inserted = valueInside(inside ? kind : Quoted::None, quote, hit->value);
        if (!hit || (hit->apply && !inserted)) {
            out.append(text[pos]);
            ++pos;
            continue;
        }
        pos += hit->token.size();
        if (!hit->apply) {
            out.append(QStringView(text).mid(pos - hit->token.size(), hit->token.size()));
            continue;
        }
        QStringView value = *inserted;
        if (hit->bracketed && out.endsWith(u'[') && value.startsWith(u'['))
            value = value.mid(1);
        if (hit->bracketed && pos < n && text[pos] == u']' && value.endsWith(u']'))
            value.chop(1);
        out.append(value);
    }
    return out;
}

} // namespace

QString SqlPlaceholderName(int index)
{
    if (index < 0 || index >= kSqlPlaceholderCount)
        return {};
    return QString::fromLatin1(kPlaceholders[size_t(index)].name);
}

bool SqlPlaceholderIsBracketed(int index)
{
    return index >= 0 && index < kSqlPlaceholderCount && kPlaceholders[size_t(index)].bracketed;
}

QString ApplySQLPlaceholders(const QString &sql, const QStringList &values, SqlEngine engine)
{
    QList<Replacement> replacements;
    for (int i = 0; i < kSqlPlaceholderCount; ++i) {
        QString value = i < values.size() ? values[i] : QString();
        const bool apply = !value.isEmpty();
        if (apply && SqlPlaceholderIsBracketed(i))
            value = QuoteName(value);
        replacements.append({ QLatin1Char(':') + SqlPlaceholderName(i), value, apply,
            SqlPlaceholderIsBracketed(i) });
    }
    return replaceInOnePass(
        sql, replacements, engine == SqlEngine::PostgreSQL ? Reading::PostgreSQL : Reading::SQLite);
}

QString QuoteName(const QString &name)
{
    return CollapseBrackets(QLatin1Char('[') + name + QLatin1Char(']'));
}

QString CollapseBrackets(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if ((c == u'[' || c == u']') && !out.isEmpty() && out.back() == c)
            continue;
        out.append(c);
    }
    return out;
}

QString FillTemplate(const QString &text, const TemplateValues &values)
{
    QList<Replacement> replacements;
    for (const auto &v : values)
        replacements.append({ v.first, v.second, true });
    // The templates of sql/*/SQLCode.zdr put tokens inside literals (ATTACH DATABASE
    // ':mDir::BaseName:.sqlite'), in comments and next to one another: filled wherever written.
    return replaceInOnePass(text, replacements, Reading::Everywhere);
}

} // namespace zendrik
