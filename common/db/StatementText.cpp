#include "common/db/StatementText.h"

#include "common/db/BracketNames.h"
#include "common/db/ServerStatementCheck.h"
#include "common/db/StatementTokens.h"
#include "common/db/UserFunctions.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>

namespace zendrik
{

namespace
{

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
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
        // PostgreSQL nests block comments; SQLite ends one at the first "*/" and a line comment
        // only at a line feed, which only makes a comment end earlier there, never later.
        if (const qsizetype past = SkipBlank(sql, i); past != i) {
            i = past;
            continue;
        }
        code(i);
        if (c == u'\'') {
            const bool escapes = i > 0 && (sql[i - 1] == u'E' || sql[i - 1] == u'e')
                && (i < 2 || !isIdentifierChar(sql[i - 2]));
            i = SkipQuoted(sql, i, u'\'', escapes);
        } else if (c == u'"') {
            i = SkipQuoted(sql, i, u'"', false);
        } else if (c == u'`') {
            i = SkipQuoted(sql, i, u'`', false);
        } else if (c == u'[') {
            i = SkipQuoted(sql, i, u']', false);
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

using Token = StatementToken;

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

QString FunctionOffTheList(const QString &sql, SqlEngine engine)
{
    if (engine == SqlEngine::PostgreSQL)
        return CheckServerStatement(sql, {}).name;
    const QList<Token> t = StatementTokens(sql, true);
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
    for (qsizetype k = 0; k < t.size(); ++k) {
        if (t[k].kind == Token::Unreadable)
            return t[k].text;
        if (!t[k].mark("(") || k == 0 || !t[k - 1].name())
            continue;
        qsizetype first = k - 1;
        while (first >= 2 && t[first - 1].mark(".") && t[first - 2].name())
            first -= 2;
        if (!isCall(t, first, k - 1, k, matching, closedBy))
            continue;
        const Token &name = t[k - 1];
        const bool plain = first == k - 1 && !(first > 0 && t[first - 1].mark("."));
        if (!plain || !SqliteFunctionListed(name.folded.toUtf8().constData()))
            return name.kind == Token::Word ? name.text : name.folded;
    }
    return {};
}

QStringList ShownColumnNames(const QString &sql, const QStringList &headings, SqlEngine engine)
{
    if (engine == SqlEngine::PostgreSQL)
        return PostgresShownColumnNames(sql, headings);
    QStringList shown = headings;
    if (std::none_of(sql.begin(), sql.end(), [](QChar c) { return c == u'"'; }))
        return shown;
    QHash<QString, QString> written;
    for (const Token &t : StatementTokens(sql, true)) {
        if (t.kind == Token::Quoted && t.folded.contains(u'"'))
            written.insert(QString(t.folded).remove(u'"'), t.folded);
    }
    for (QString &heading : shown)
        heading = written.value(heading, heading);
    return shown;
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
