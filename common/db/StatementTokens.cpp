/*
 * Splits statement text into tokens by PostgreSQL's lexical rules, with SQLite's […] and `…`
 * quoted names as an option. SkipBlank and SkipQuoted find where white space, comments and quoted
 * texts end, and NextStatementToken uses them to read one token at a position and move past it.
 * StatementTokens alternates the two from the start of the text to its end. The unnamed helpers
 * decide name characters, decode U&"…" escapes with their UESCAPE clause, and cut runs of operator
 * characters. Text whose meaning cannot be told for certain becomes an Unreadable token instead of
 * a guess.
 */
#include "common/db/StatementTokens.h"

#include <QStringView>

namespace zendrik
{

namespace
{

// The server's lexical rules: a name starts with a letter, "_" or any character beyond ASCII
// and goes on with those, digits and "$".
bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    // Any code unit at or above 0x80 starts a name, including each half of a surrogate pair, so a
    // name written in non-ASCII letters stays one word.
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

bool isOperatorChar(QChar c)
{
    // The backquote is counted as an operator character. It only reaches this test when backquotes
    // are not read as quoted names.
    return QStringView(u"~!@#^&|`?+-*/%<>=").contains(c);
}

// Only A–Z are lowered. Other letters keep their case, so "Ä" stays "Ä" in the folded form.
QString asciiFolded(const QString &name)
{
    QString folded = name;
    for (QChar &c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return folded;
}

// The text of a U&"…" name with its escapes decoded; false when an escape is not one.
bool decodeUnicodeName(const QString &raw, QChar escape, QString &decoded)
{
    decoded.clear();
    // This holds a decoded high surrogate until its low half arrives. Any other character in
    // between makes the name unreadable.
    char32_t high = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != escape) {
            if (high)
                return false;
            decoded += raw[i];
            continue;
        }
        // A doubled escape character stands for one literal escape character.
        if (i + 1 < raw.size() && raw[i + 1] == escape) {
            if (high)
                return false;
            decoded += escape;
            ++i;
            continue;
        }
        // The escape followed by "+" takes six hex digits. Without the "+" it takes four.
        const bool wide = i + 1 < raw.size() && raw[i + 1] == u'+';
        const qsizetype digits = wide ? 6 : 4;
        const qsizetype from = i + (wide ? 2 : 1);
        // An escape with too few characters after it is refused instead of being read short.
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
            // The two halves join into one code point. For example, D83D then DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00);
            high = 0;
        } else if (high) {
            return false;
        }
        // Code point zero and values above the Unicode range make the name unreadable.
        if (code == 0 || code > 0x10FFFF)
            return false;
        decoded += QString::fromUcs4(&code, 1);
    }
    // A high surrogate left at the end without its low half also fails.
    return !high;
}

// The escape character of the UESCAPE clause that may follow a U&"…" name or U&'…' string
// ending at `end` (after white space and comments), and where the clause ends; a backslash and
// `end` when there is none. False when there is a clause that cannot be read for certain.
bool uescapeClause(const QString &s, qsizetype end, QChar &escape, qsizetype &after)
{
    escape = u'\\';
    after = end;
    const qsizetype w = SkipBlank(s, end);
    static const QString keyword = QStringLiteral("uescape");
    // When no "uescape" word follows, or the word runs on into a longer name, the default
    // backslash stays and the answer is true.
    if (s.size() - w < keyword.size()
        || QStringView(s).mid(w, keyword.size()).compare(keyword, Qt::CaseInsensitive) != 0
        || (w + keyword.size() < s.size() && isNameChar(s[w + keyword.size()])))
        return true;
    // One character in a plain literal; anything else the server takes differently or not.
    const qsizetype q = SkipBlank(s, w + keyword.size());
    // Only a literal of exactly one character is accepted, so '' and a quote doubled inside the
    // literal are refused.
    if (q + 3 > s.size() || s[q] != u'\'' || s[q + 1] == u'\'' || s[q + 2] != u'\''
        || (q + 3 < s.size() && s[q + 3] == u'\''))
        return false;
    const QChar c = s[q + 1];
    // White space, "+", a double quote, hex digits and non-ASCII characters cannot serve as an
    // escape, because they would clash with the escape syntax. The answer is false for them.
    if (isSpace(c) || c == u'+' || c == u'"' || c.isDigit() || (c >= u'a' && c <= u'f')
        || (c >= u'A' && c <= u'F') || c.unicode() > 0x7f)
        return false;
    escape = c;
    after = q + 3;
    return true;
}

// Where an operator that starts at `i` ends: the longest run of operator characters, cut
// before a comment, and without trailing "+" and "-" unless it holds a character that no SQL
// operator has (so "=-" is "=" and "-").
qsizetype operatorEnd(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    qsizetype j = i;
    while (j < n && isOperatorChar(s[j])) {
        if (j > i
            && ((s[j] == u'-' && j + 1 < n && s[j + 1] == u'-')
                || (s[j] == u'/' && j + 1 < n && s[j + 1] == u'*')))
            break;
        ++j;
    }
    // Trailing "+" and "-" are dropped until one character is left, unless an earlier character is
    // one of ~!@#^&|`?%. So "<=-" gives "<=", while "@-" stays whole.
    if (j - i > 1 && (s[j - 1] == u'+' || s[j - 1] == u'-')) {
        bool special = false;
        for (qsizetype k = i; k < j - 1; ++k)
            special = special || QStringView(u"~!@#^&|`?%").contains(s[k]);
        if (!special) {
            do
                --j;
            while (j - i > 1 && (s[j - 1] == u'+' || s[j - 1] == u'-'));
        }
    }
    return j;
}

} // namespace

qsizetype SkipBlank(const QString &s, qsizetype i)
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

StatementToken NextStatementToken(const QString &sql, qsizetype &i, bool sqliteQuotes)
{
    using Token = StatementToken;
    const qsizetype n = sql.size();
    Token out;
    const auto add = [&](Token::Kind kind, qsizetype from, qsizetype to, const QString &folded) {
        out = { kind, sql.mid(from, to - from), folded };
        i = to;
    };
    const auto quotedText = [&](qsizetype open, qsizetype end, QChar close) {
        // The closing character counts only when the span holds more than the opening character.
        // An unclosed text keeps everything up to the end.
        const bool closed = end - open >= 2 && sql[end - 1] == close;
        QString text = sql.mid(open + 1, end - open - (closed ? 2 : 1));
        // Doubled quote characters collapse to one. A "]" is left as written.
        if (close != u']')
            text.replace(QString(2, close), QString(close));
        return text;
    };
    {
        const QChar c = sql[i];
        const QChar c1 = i + 1 < n ? sql[i + 1] : QChar();
        const QChar c2 = i + 2 < n ? sql[i + 2] : QChar();
        const char16_t lower = c.unicode() | 0x20;
        const bool ascii = c.unicode() < 0x80;
        // A NUL code unit becomes a one-character Unreadable token, which FunctionOffTheList
        // returns as its result.
        if (c.isNull()) {
            add(Token::Unreadable, i, i + 1, {});
        } else if (c == u'\'') {
            const qsizetype end = SkipQuoted(sql, i, u'\'', false);
            add(Token::String, i, end, quotedText(i, end, u'\''));
        } else if (ascii && c1 == u'\'' && (lower == u'b' || lower == u'x')) {
            add(Token::Constant, i, SkipQuoted(sql, i + 1, u'\'', false), {});
        } else if (ascii && c1 == u'\'' && (lower == u'e' || lower == u'n')) {
            // Backslash escapes apply only to E'…'. N'…' reads like a plain string.
            const qsizetype end = SkipQuoted(sql, i + 1, u'\'', lower == u'e');
            add(Token::String, i, end, quotedText(i + 1, end, u'\''));
        } else if (ascii && lower == u'u' && c1 == u'&' && (c2 == u'\'' || c2 == u'"')) {
            const qsizetype end = SkipQuoted(sql, i + 2, c2, false);
            QChar escape;
            qsizetype after = end;
            QString decoded;
            // The `end > i + 3` test keeps the opening quote from being taken as the closing one
            // when the text ends right after it.
            const bool closed = end <= n && sql[end - 1] == c2 && end > i + 3;
            const bool clause = closed && uescapeClause(sql, end, escape, after);
            if (c2 == u'\'' && clause)
                add(Token::String, i, after, quotedText(i + 2, end, u'\''));
            else if (c2 == u'"' && clause
                && decodeUnicodeName(quotedText(i + 2, end, u'"'), escape, decoded))
                add(Token::Quoted, i, after, decoded);
            else
                add(Token::Unreadable, i, std::max(after, end), {});
        } else if (c == u'"') {
            const qsizetype end = SkipQuoted(sql, i, u'"', false);
            add(Token::Quoted, i, end, quotedText(i, end, u'"'));
        } else if (sqliteQuotes && (c == u'[' || c == u'`')) {
            const QChar close = c == u'[' ? u']' : u'`';
            const qsizetype end = SkipQuoted(sql, i, close, false);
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
            // A "$tag$" opens a dollar-quoted string whose text runs to the next same tag, or to
            // the end when there is none. A "$" without a tag is punctuation.
            if (j < n && sql[j] == u'$') {
                const QStringView tag = QStringView(sql).mid(i, j - i + 1);
                const qsizetype close = sql.indexOf(tag, j + 1);
                const qsizetype end = close < 0 ? n : close + tag.size();
                add(Token::String, i, end, sql.mid(j + 1, (close < 0 ? n : close) - j - 1));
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
            // A "." directly followed by another "." is not a decimal point, so "1..2" reads as
            // the number 1 and then marks.
            if (j < n && sql[j] == u'.' && !(j + 1 < n && sql[j + 1] == u'.')) {
                ++j;
                while (j < n && (sql[j].isDigit() || sql[j] == u'_'))
                    ++j;
            }
            // The exponent is taken only when digits follow "e" and its optional sign. Otherwise
            // the "e" starts the next token.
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
        } else if (c == u':' && (c1 == u':' || c1 == u'=')) {
            add(Token::Mark, i, i + 2, {});
        } else if (isOperatorChar(c)) {
            add(Token::Operator, i, operatorEnd(sql, i), {});
        } else {
            add(Token::Mark, i, i + 1, {});
        }
    }
    return out;
}

QList<StatementToken> StatementTokens(const QString &sql, bool sqliteQuotes)
{
    QList<StatementToken> out;
    // White space and comments are skipped before each token, and each token starts where the
    // previous one ended.
    for (qsizetype i = SkipBlank(sql, 0); i < sql.size(); i = SkipBlank(sql, i))
        out.append(NextStatementToken(sql, i, sqliteQuotes));
    return out;
}

qsizetype SkipQuoted(const QString &s, qsizetype i, QChar close, bool backslash)
{
    const qsizetype n = s.size();
    for (++i; i < n; ++i) {
        // With `backslash`, the character after "\" is skipped, so a quote after a backslash does
        // not close the text.
        if (backslash && s[i] == u'\\') {
            ++i;
        } else if (s[i] == close) {
            // A doubled closing character stays inside the text, and the scan goes on past it.
            if (i + 1 < n && s[i + 1] == close)
                ++i;
            else
                return i + 1;
        }
    }
    // An unclosed text reaches the end of `s`.
    return n;
}

} // namespace zendrik
