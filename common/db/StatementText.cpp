#include "common/db/StatementText.h"

#include "common/db/UserFunctions.h"

#include <QList>
#include <QSet>

namespace zendrik
{

namespace
{

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The end of a quoted text that opened at `i` with `close`; a doubled closing character stays
// inside. `backslash` lets "\x" escape the next character (PostgreSQL's E'…').
qsizetype skipQuoted(const QString &s, qsizetype i, QChar close, bool backslash)
{
    const qsizetype n = s.size();
    for (++i; i < n; ++i) {
        if (backslash && s[i] == u'\\') {
            ++i;
        } else if (s[i] == close) {
            if (i + 1 < n && s[i + 1] == close)
                ++i;
            else
                return i + 1;
        }
    }
    return n;
}

// A PostgreSQL dollar quote "$tag$" at `i`: its length, or 0 when `i` holds none (a "$1"
// parameter, a "$" inside a name).
qsizetype dollarTag(const QString &s, qsizetype i)
{
    if (i > 0 && isIdentifierChar(s[i - 1]))
        return 0;
    qsizetype j = i + 1;
    if (j < s.size() && s[j].isDigit())
        return 0;
    while (j < s.size() && isIdentifierChar(s[j]))
        ++j;
    return j < s.size() && s[j] == u'$' ? j - i + 1 : 0;
}

// Calls `code(i)` for each position of `sql` that lies outside quotes and comments.
template <class Code> void scanCode(const QString &sql, Code code)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'-' && next == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && next == u'*') {
            // PostgreSQL nests block comments; SQLite ends at the first "*/", which only
            // makes a nested comment end earlier there, never later.
            int depth = 0;
            while (i < n) {
                if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            continue;
        }
        code(i);
        if (c == u'\'') {
            const bool escapes = i > 0 && (sql[i - 1] == u'E' || sql[i - 1] == u'e')
                && (i < 2 || !isIdentifierChar(sql[i - 2]));
            i = skipQuoted(sql, i, u'\'', escapes);
        } else if (c == u'"') {
            i = skipQuoted(sql, i, u'"', false);
        } else if (c == u'`') {
            i = skipQuoted(sql, i, u'`', false);
        } else if (c == u'[') {
            i = skipQuoted(sql, i, u']', false);
        } else if (c == u'$') {
            const qsizetype tag = dollarTag(sql, i);
            if (tag == 0) {
                ++i;
                continue;
            }
            const qsizetype end = sql.indexOf(QStringView(sql).mid(i, tag), i + tag);
            i = end < 0 ? n : end + tag;
        } else {
            ++i;
        }
    }
}

} // namespace

namespace
{

// The server's lexical rules: a name starts with a letter, "_" or any character beyond ASCII
// and goes on with those, digits and "$".
bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u >= 0x80;
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'$';
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

QString asciiFolded(const QString &name)
{
    QString folded = name;
    for (QChar &c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return folded;
}

// Past the white space and comments from `i` on.
qsizetype skipBlank(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n) {
        if (isSpace(s[i])) {
            ++i;
        } else if (s[i] == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n' && s[i] != u'\r')
                ++i;
        } else if (s[i] == u'/' && i + 1 < n && s[i + 1] == u'*') {
            int depth = 0;
            while (i < n) {
                if (s[i] == u'/' && i + 1 < n && s[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (s[i] == u'*' && i + 1 < n && s[i + 1] == u'/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
        } else {
            break;
        }
    }
    return i;
}

struct Token {
    enum Kind {
        Word, // a name or keyword as written, `folded` its server form
        Quoted, // a quoted name, `folded` its text
        Unreadable, // a name whose text cannot be told for certain
        Constant, // a string, number or parameter
        Mark, // punctuation or an operator character; "::" is one
    };
    Kind kind;
    QString text;
    QString folded;
    bool is(const char *word) const { return kind == Word && folded == QLatin1String(word); }
    bool mark(const char *m) const { return kind == Mark && text == QLatin1String(m); }
    bool name() const { return kind == Word || kind == Quoted; }
};

// The text of a U&"…" name with its escapes decoded; false when an escape is not one.
bool decodeUnicodeName(const QString &raw, QChar escape, QString &decoded)
{
    decoded.clear();
    char32_t high = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != escape) {
            if (high)
                return false;
            decoded += raw[i];
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == escape) {
            if (high)
                return false;
            decoded += escape;
            ++i;
            continue;
        }
        const bool wide = i + 1 < raw.size() && raw[i + 1] == u'+';
        const qsizetype digits = wide ? 6 : 4;
        const qsizetype from = i + (wide ? 2 : 1);
        if (from + digits > raw.size())
            return false;
        char32_t code = 0;
        for (qsizetype k = from; k < from + digits; ++k) {
            const char16_t h = raw[k].unicode();
            const int v = h >= u'0' && h <= u'9'           ? h - u'0'
                : (h | 0x20) >= u'a' && (h | 0x20) <= u'f' ? (h | 0x20) - u'a' + 10
                                                           : -1;
            if (v < 0)
                return false;
            code = code * 16 + char32_t(v);
        }
        i = from + digits - 1;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (high)
                return false;
            high = code;
            continue;
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
            if (!high)
                return false;
            code = 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00);
            high = 0;
        } else if (high) {
            return false;
        }
        if (code == 0 || code > 0x10FFFF)
            return false;
        decoded += QString::fromUcs4(&code, 1);
    }
    return !high;
}

// The escape character of the UESCAPE clause that may follow a U&"…" name ending at `end`
// (after white space and comments), and where the clause ends; a backslash and `end` when
// there is none. False when there is a clause that cannot be read for certain.
bool uescapeClause(const QString &s, qsizetype end, QChar &escape, qsizetype &after)
{
    escape = u'\\';
    after = end;
    const qsizetype w = skipBlank(s, end);
    static const QString keyword = QStringLiteral("uescape");
    if (s.size() - w < keyword.size()
        || QStringView(s).mid(w, keyword.size()).compare(keyword, Qt::CaseInsensitive) != 0
        || (w + keyword.size() < s.size() && isNameChar(s[w + keyword.size()])))
        return true;
    // One character in a plain literal; anything else the server takes differently or not.
    const qsizetype q = skipBlank(s, w + keyword.size());
    if (q + 3 > s.size() || s[q] != u'\'' || s[q + 1] == u'\'' || s[q + 2] != u'\''
        || (q + 3 < s.size() && s[q + 3] == u'\''))
        return false;
    const QChar c = s[q + 1];
    if (isSpace(c) || c == u'+' || c == u'"' || c.isDigit() || (c >= u'a' && c <= u'f')
        || (c >= u'A' && c <= u'F') || c.unicode() > 0x7f)
        return false;
    escape = c;
    after = q + 3;
    return true;
}

// The tokens of `sql` as the server reads them, without white space and comments. With
// `brackets`, […] and `…` are quoted names too (SQLite).
QList<Token> tokens(const QString &sql, bool brackets)
{
    QList<Token> out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    const auto add = [&](Token::Kind kind, qsizetype from, qsizetype to, const QString &folded) {
        out.append({ kind, sql.mid(from, to - from), folded });
        i = to;
    };
    const auto quotedText = [&](qsizetype open, qsizetype end, QChar close) {
        QString text = sql.mid(open + 1, end - open - 2);
        if (close != u']')
            text.replace(QString(2, close), QString(close));
        return text;
    };
    while (i < n) {
        const qsizetype blank = skipBlank(sql, i);
        if (blank != i) {
            i = blank;
            continue;
        }
        const QChar c = sql[i];
        const QChar c1 = i + 1 < n ? sql[i + 1] : QChar();
        const QChar c2 = i + 2 < n ? sql[i + 2] : QChar();
        const char16_t lower = c.unicode() | 0x20;
        if (c == u'\'') {
            add(Token::Constant, i, skipQuoted(sql, i, u'\'', false), {});
        } else if (c1 == u'\'' && (lower == u'e' || lower == u'b' || lower == u'x' || lower == u'n')
            && c.unicode() < 0x80) {
            add(Token::Constant, i, skipQuoted(sql, i + 1, u'\'', lower == u'e'), {});
        } else if (lower == u'u' && c.unicode() < 0x80 && c1 == u'&' && c2 == u'\'') {
            add(Token::Constant, i, skipQuoted(sql, i + 2, u'\'', false), {});
        } else if (lower == u'u' && c.unicode() < 0x80 && c1 == u'&' && c2 == u'"') {
            const qsizetype end = skipQuoted(sql, i + 2, u'"', false);
            QChar escape;
            qsizetype after = end;
            QString name;
            const bool closed = end <= n && sql[end - 1] == u'"' && end > i + 3;
            if (closed && uescapeClause(sql, end, escape, after)
                && decodeUnicodeName(quotedText(i + 2, end, u'"'), escape, name))
                add(Token::Quoted, i, after, name);
            else
                add(Token::Unreadable, i, std::max(after, end), {});
        } else if (c == u'"') {
            const qsizetype end = skipQuoted(sql, i, u'"', false);
            add(Token::Quoted, i, end, quotedText(i, end, u'"'));
        } else if (brackets && (c == u'[' || c == u'`')) {
            const QChar close = c == u'[' ? u']' : u'`';
            const qsizetype end = skipQuoted(sql, i, close, false);
            add(Token::Quoted, i, end, quotedText(i, end, close));
        } else if (c == u'$' && c1.isDigit()) {
            qsizetype j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            add(Token::Constant, i, j, {});
        } else if (c == u'$') {
            qsizetype j = i + 1;
            if (j < n && isNameStart(sql[j]))
                while (j < n && isNameChar(sql[j]) && sql[j] != u'$')
                    ++j;
            if (j < n && sql[j] == u'$') {
                const QStringView tag = QStringView(sql).mid(i, j - i + 1);
                const qsizetype close = sql.indexOf(tag, j + 1);
                add(Token::Constant, i, close < 0 ? n : close + tag.size(), {});
            } else {
                add(Token::Mark, i, i + 1, {});
            }
        } else if (isNameStart(c)) {
            qsizetype j = i;
            while (j < n && isNameChar(sql[j]))
                ++j;
            add(Token::Word, i, j, asciiFolded(sql.mid(i, j - i)));
        } else if (c.isDigit() || (c == u'.' && c1.isDigit())) {
            qsizetype j = i;
            while (j < n && (sql[j].isDigit() || sql[j] == u'_'))
                ++j;
            if (j < n && sql[j] == u'.' && !(j + 1 < n && sql[j + 1] == u'.')) {
                ++j;
                while (j < n && (sql[j].isDigit() || sql[j] == u'_'))
                    ++j;
            }
            if (j < n && (sql[j] == u'e' || sql[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < n && (sql[k] == u'+' || sql[k] == u'-'))
                    ++k;
                if (k < n && sql[k].isDigit()) {
                    while (k < n && sql[k].isDigit())
                        ++k;
                    j = k;
                }
            }
            add(Token::Constant, i, j, {});
        } else if (c == u':' && c1 == u':') {
            add(Token::Mark, i, i + 2, {});
        } else {
            add(Token::Mark, i, i + 1, {});
        }
    }
    return out;
}

// Words that open a bracket of the language itself, not a call.
bool syntaxWord(const QString &word)
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w :
            { "all", "and", "any", "array", "as", "asymmetric", "between", "bit", "both", "by",
                "case", "cast", "char", "character", "conflict", "cube", "current_time",
                "current_timestamp", "dec", "decimal", "distinct", "else", "escape", "except",
                "exists", "explain", "fetch", "filter", "first", "float", "for", "from", "group",
                "grouping", "having", "ilike", "in", "intersect", "interval", "into", "is", "join",
                "lateral", "leading", "like", "limit", "localtime", "localtimestamp",
                "materialized", "national", "nchar", "next", "not", "numeric", "offset", "on",
                "only", "operator", "or", "order", "over", "overlaps", "partition", "placing",
                "precision", "range", "recursive", "repeatable", "returning", "rollup", "row",
                "rows", "second", "select", "set", "sets", "similar", "some", "symmetric", "then",
                "time", "timestamp", "to", "trailing", "treat", "union", "using", "values",
                "varchar", "varying", "when", "where", "window", "with", "within" })
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words.contains(word);
}

// Whether the name of tokens [first, last] before the bracket at `open` is a call: not a bracket
// of the language, an alias with its column names, a type with its modifiers or a named
// subquery's column names. `closedBy[k]` is the word before the bracket that a ")" at k closes.
bool isCall(const QList<Token> &t, qsizetype first, qsizetype last, qsizetype open,
    const QList<qsizetype> &matching, const QList<QString> &closedBy)
{
    const bool single = first == last;
    if (single && t[last].kind == Token::Word && syntaxWord(t[last].folded))
        return false;
    if (first == 0)
        return true;
    const Token &before = t[first - 1];
    // An alias (also of a function in FROM) or the type of a cast; a table to write into.
    if (before.is("as") || before.mark("::") || before.is("into"))
        return false;
    // The column names of an alias after a subquery or a function in FROM; after DISTINCT
    // ON (…) the select list begins.
    if (before.mark(")") && closedBy[first - 1] != QLatin1String("on"))
        return false;
    // WITH name(columns) AS [[NOT] MATERIALIZED] (query)
    if (single && (before.is("with") || before.is("recursive") || before.mark(","))) {
        qsizetype k = matching[open] + 1;
        const auto at
            = [&](qsizetype i) -> const Token * { return i < t.size() ? &t[i] : nullptr; };
        if (!at(k) || !at(k)->is("as"))
            return true;
        ++k;
        if (at(k) && at(k)->is("not"))
            ++k;
        if (at(k) && at(k)->is("materialized"))
            ++k;
        if (!at(k) || !at(k)->mark("("))
            return true;
        const Token *q = at(k + 1);
        const bool query = q
            && (q->is("select") || q->is("with") || q->is("table") || q->mark("(")
                || (q->is("values") && at(k + 2) && at(k + 2)->mark("(")));
        return !query;
    }
    return true;
}

} // namespace

QString FunctionOffTheList(const QString &sql, FunctionEngine engine)
{
    const bool server = engine == FunctionEngine::PostgreSQL;
    const QList<Token> t = tokens(sql, !server);
    // The bracket that each bracket closes or opens, and the word before each one opened.
    QList<qsizetype> matching(t.size(), t.size());
    QList<QString> closedBy(t.size());
    QList<qsizetype> open;
    for (qsizetype k = 0; k < t.size(); ++k) {
        if (t[k].mark("(")) {
            open.append(k);
        } else if (t[k].mark(")") && !open.isEmpty()) {
            const qsizetype o = open.takeLast();
            matching[o] = k;
            matching[k] = o;
            if (o > 0 && t[o - 1].kind == Token::Word)
                closedBy[k] = t[o - 1].folded;
        }
    }
    const auto shown
        = [](const Token &name) { return name.kind == Token::Word ? name.text : name.folded; };
    const auto listed = [server](const Token &name) {
        return server ? PostgresFunctionListed(name.folded)
                      : SqliteFunctionListed(name.folded.toUtf8().constData());
    };
    const auto catalog
        = [](const Token &name) { return name.folded == QLatin1String("pg_catalog"); };
    // A name and its qualifiers that start at `first`: the index of its last part; -1 when a
    // qualifier is not pg_catalog.
    const auto qualified = [&](qsizetype first) {
        qsizetype last = first;
        while (last + 2 < t.size() && t[last + 1].mark(".") && t[last + 2].name())
            last += 2;
        return last == first || (last == first + 2 && catalog(t[first])) ? last : -1;
    };
    QList<QString> openers;
    for (qsizetype k = 0; k < t.size(); ++k) {
        const Token &token = t[k];
        if (token.kind == Token::Unreadable)
            return token.text;
        // The type of a cast: a conversion, which some types make by running a function.
        const bool castAs = token.is("as") && !openers.isEmpty()
            && (openers.last() == QLatin1String("cast")
                || openers.last() == QLatin1String("treat"));
        if (server && (token.mark("::") || castAs) && k + 1 < t.size() && t[k + 1].name()) {
            const qsizetype last = qualified(k + 1);
            if (last < 0)
                return shown(t[k + 1]);
            if (!PostgresCastTypeListed(t[last].folded))
                return shown(t[last]);
        }
        if (token.mark(")") && !openers.isEmpty())
            openers.removeLast();
        if (!token.mark("("))
            continue;
        openers.append(k > 0 && t[k - 1].kind == Token::Word ? t[k - 1].folded : QString());
        if (k == 0 || !t[k - 1].name())
            continue;
        qsizetype first = k - 1;
        while (first >= 2 && t[first - 1].mark(".") && t[first - 2].name())
            first -= 2;
        if (!isCall(t, first, k - 1, k, matching, closedBy))
            continue;
        const Token &name = t[k - 1];
        const bool plain = first == k - 1 && !(first > 0 && t[first - 1].mark("."));
        const bool inCatalog = server && first == k - 3 && catalog(t[first])
            && !(first > 0 && t[first - 1].mark("."));
        if (!(plain || inCatalog) || !listed(name))
            return shown(name);
    }
    return {};
}

int StatementCount(const QString &sql)
{
    int count = 0;
    bool content = false;
    scanCode(sql, [&](qsizetype i) {
        if (sql[i] == u';') {
            if (content)
                ++count;
            content = false;
        } else if (!sql[i].isSpace()) {
            content = true;
        }
    });
    return count + (content ? 1 : 0);
}

QString NumberedParameters(const QString &sql)
{
    QList<qsizetype> marks;
    scanCode(sql, [&](qsizetype i) {
        if (sql[i] == u'?')
            marks << i;
    });
    QString out = sql;
    for (qsizetype k = marks.size(); k-- > 0;)
        out.replace(marks[k], 1, QStringLiteral("$%1").arg(k + 1));
    return out;
}

} // namespace zendrik
