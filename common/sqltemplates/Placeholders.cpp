#include "common/sqltemplates/Placeholders.h"

#include <array>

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
    Statement, // a statement that users write: see ApplySQLPlaceholders
};

// The end of what starts at `pos` and is taken as written in a statement: a quoted name, a
// comment, a cast's "::" and the type after it, or a dollar-quoted text; `pos` itself when
// nothing of the kind starts there. A string literal is handled by the caller.
qsizetype skipAsWritten(const QString &text, qsizetype pos)
{
    const qsizetype n = text.size();
    const QChar c = text[pos];
    const auto next = [&](qsizetype k) { return k < n ? text[k] : QChar(); };
    if (c == u'"') {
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
    if (c == u'/' && next(pos + 1) == u'*') {
        // PostgreSQL nests block comments; SQLite ends at the first "*/", which a statement
        // written for both has only once.
        int depth = 0;
        qsizetype k = pos;
        while (k < n) {
            if (text[k] == u'/' && next(k + 1) == u'*') {
                ++depth;
                k += 2;
            } else if (text[k] == u'*' && next(k + 1) == u'/') {
                k += 2;
                if (--depth == 0)
                    return k;
            } else {
                ++k;
            }
        }
        return n;
    }
    if (c == u':' && next(pos + 1) == u':') {
        // PostgreSQL's cast: "x::date" converts to the type date and holds no placeholder.
        qsizetype k = pos + 2;
        while (k < n && text[k].isSpace())
            ++k;
        while (k < n && (text[k].isLetterOrNumber() || text[k] == u'_'))
            ++k;
        return k;
    }
    if (c == u'$' && (pos == 0 || !(text[pos - 1].isLetterOrNumber() || text[pos - 1] == u'_'))) {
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

// The end of the string literal that opens at `pos` ('…', or E'…' where a backslash escapes).
qsizetype literalEnd(const QString &text, qsizetype pos, bool backslash)
{
    qsizetype k = pos + 1;
    while (k < text.size()) {
        if (backslash && text[k] == u'\\') {
            k += 2;
            continue;
        }
        if (text[k] == u'\'') {
            if (k + 1 < text.size() && text[k + 1] == u'\'') {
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

// One pass, so an inserted value is never scanned again: values are names and times that
// users typed (a table "G1:Now", a team "A:Team"), and replacing a placeholder inside one
// would run a statement about another table or team than the one written.
QString replaceInOnePass(
    const QString &text, const QList<Replacement> &replacements, Reading reading)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    // Inside a string literal of a statement, up to here: only a value without quotes goes in.
    qsizetype literal = -1;
    while (pos < text.size()) {
        if (reading == Reading::Statement && pos >= literal) {
            const QChar c = text[pos];
            const bool escaped = (c == u'E' || c == u'e') && pos + 1 < text.size()
                && text[pos + 1] == u'\''
                && (pos == 0 || !(text[pos - 1].isLetterOrNumber() || text[pos - 1] == u'_'));
            if (c == u'\'' || escaped) {
                literal = literalEnd(text, escaped ? pos + 1 : pos, escaped);
                out.append(QStringView(text).mid(pos, escaped ? 2 : 1));
                pos += escaped ? 2 : 1;
                continue;
            }
            const qsizetype skipped = skipAsWritten(text, pos);
            if (skipped > pos) {
                out.append(QStringView(text).mid(pos, skipped - pos));
                pos = skipped;
                continue;
            }
        }
        const bool inLiteral = pos < literal;
        const Replacement *hit
            = matchAt(text, pos, inLiteral ? literal : text.size(), replacements);
        if (hit && inLiteral && hit->value.contains(u'\''))
            hit = nullptr;
        if (!hit) {
            out.append(text[pos]);
            ++pos;
            continue;
        }
        pos += hit->token.size();
        if (!hit->apply) {
            out.append(QStringView(text).mid(pos - hit->token.size(), hit->token.size()));
            continue;
        }
        QStringView value = hit->value;
        if (hit->bracketed && out.endsWith(u'[') && value.startsWith(u'['))
            value = value.mid(1);
        if (hit->bracketed && pos < text.size() && text[pos] == u']' && value.endsWith(u']'))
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

QString ApplySQLPlaceholders(const QString &sql, const QStringList &values)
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
    return replaceInOnePass(sql, replacements, Reading::Statement);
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
