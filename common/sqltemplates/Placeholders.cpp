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

// One pass, so an inserted value is never scanned again: values are names and times that
// users typed (a table "G1:Now", a team "A:Team"), and replacing a placeholder inside one
// would run a statement about another table or team than the one written.
QString replaceInOnePass(const QString &text, const QList<Replacement> &replacements)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const Replacement *hit = nullptr;
        for (const Replacement &r : replacements) {
            if (matchesAt(text, pos, r.token)) {
                hit = &r;
                break;
            }
        }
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
    return replaceInOnePass(sql, replacements);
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
    return replaceInOnePass(text, replacements);
}

} // namespace zendrik
