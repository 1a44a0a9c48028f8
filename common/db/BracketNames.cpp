#include "common/db/BracketNames.h"

#include "common/db/ServerKeywords.h"
#include "common/db/StatementTokens.h"
#include "common/db/UserFunctions.h"
#include "common/text/TextRoutines.h"

#include <QHash>
#include <QList>

#include <algorithm>

namespace zendrik
{

namespace
{

using Token = StatementToken;

// What a "[" is, by what precedes it.
enum class Bracket {
    Name, // the grammar has no bracket there
    Subscript, // after an expression that takes one: a subscript or a slice
    Array, // ARRAY[…]
    SubArray, // an inner bracket of ARRAY[…]
    TypeSuffix, // after a type: an array type's [] or [n], a name otherwise
};

// The types named by keywords, after which a bracket makes an array type.
const QSet<QString> &typeWords()
{
    static const QSet<QString> words
        = ServerWordSet("bigint bit boolean char character dec decimal float int integer interval "
                        "nchar numeric precision real smallint time timestamp varchar varying");
    return words;
}

// Keywords after which a bracket holds a name: those the grammar puts before a name or an
// expression, and the words of the statements that the program writes.
const QSet<QString> &wordsBeforeName()
{
    static const QSet<QString> words = [] {
        QSet<QString> w = ServerReservedWords() | ServerColumnNameWords()
            | ServerFunctionNameWords()
            | ServerWordSet("by set escape use update delete insert index schema database view "
                            "exists if add rename drop alter truncate over partition key function "
                            "procedure trigger recursive ordinality");
        w -= typeWords();
        w -= ServerValueWords();
        w.remove(QStringLiteral("array"));
        return w;
    }();
    return words;
}

// Keywords before "(" whose closing ")" takes no subscript: the calls the grammar writes with
// keywords, and the lists and subqueries of IN, EXISTS, ANY, OVER and FILTER.
const QSet<QString> &wordsOfCalls()
{
    static const QSet<QString> words = ServerWordSet(
        "cast coalesce greatest least nullif extract overlay position substring trim treat "
        "normalize exists in any some all array row left right grouping over filter values "
        "current_date current_time current_timestamp localtime localtimestamp current_user "
        "session_user current_role current_catalog current_schema xmlattributes xmlconcat "
        "xmlelement xmlexists xmlforest xmlparse xmlpi xmlroot xmlserialize xmltable");
    return words;
}

// Whether the bracket at `i`, where the server would read a subscript, reads as a name: one bare
// name (`x [n]`: an alias, or a subscript by a column: it cannot be told), or what no subscript
// holds: two values side by side (`[1号机平均负荷]`, `[班次 数]`), a call of a function off the
// list (`[最大负荷(MW)]`) or a bare name that is not ASCII (`[负荷-MW]`). A name is short: a
// bracket of more tokens is read as a subscript, so that brackets nested in one another are not
// read again and again.
bool readsAsName(const QString &sql, qsizetype i)
{
    constexpr qsizetype kNameTokensMax = 16;
    QList<StatementToken> inside;
    int depth = 0;
    for (qsizetype k = SkipBlank(sql, i + 1);; k = SkipBlank(sql, k)) {
        if (k >= sql.size() || inside.size() > kNameTokensMax)
            return false;
        const StatementToken t = NextStatementToken(sql, k, false);
        if (t.mark("[") || t.mark("("))
            ++depth;
        else if ((t.mark("]") || t.mark(")")) && --depth < 0)
            break;
        inside.append(t);
    }
    if (inside.size() == 1)
        return inside[0].kind == Token::Word && !ServerValueWords().contains(inside[0].folded);
    const auto plainWord = [](const Token &t) {
        return t.kind == Token::Word && !wordsBeforeName().contains(t.folded)
            && !typeWords().contains(t.folded) && !ServerValueWords().contains(t.folded)
            && !ServerWordsBeforeExpression().contains(t.folded);
    };
    depth = 0;
    for (qsizetype k = 0; k < inside.size(); ++k) {
        const Token &t = inside[k];
        const int at = depth;
        if (t.mark("(") || t.mark("["))
            ++depth;
        else if (t.mark(")") || t.mark("]"))
            --depth;
        if (at > 0)
            continue;
        // A name outside brackets that is not ASCII is this system's column or indicator name
        // written as an alias: its columns are written in brackets ([序号]).
        if (t.kind == Token::Word && std::any_of(t.text.begin(), t.text.end(), [](QChar c) {
                return c.unicode() > 0x7f;
            }))
            return true;
        if (k + 1 >= inside.size())
            break;
        const Token &after = inside[k + 1];
        const bool value = t.kind == Token::Constant || t.kind == Token::Quoted || plainWord(t);
        if (value && (after.kind == Token::Constant || plainWord(after)))
            return true;
        if (plainWord(t) && after.mark("(") && !PostgresFunctionListed(t.folded))
            return true;
    }
    return false;
}

// Whether the bracket at `i`, after a type, holds what an array type's bracket holds: nothing or
// a whole number.
bool holdsArrayBound(const QString &sql, qsizetype i)
{
    qsizetype k = SkipBlank(sql, i + 1);
    if (k < sql.size() && sql[k] == u']')
        return true;
    const Token t = NextStatementToken(sql, k, false);
    if (t.kind != Token::Constant
        || !std::all_of(t.text.begin(), t.text.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    k = SkipBlank(sql, k);
    return k < sql.size() && sql[k] == u']';
}

// The calls whose parentheses hold a FROM of their own.
const QSet<QString> kFromCalls = ServerWordSet("extract substring trim overlay");

// A name of the statement as the user wrote it: a bracket from `open` to `close` (-1 for a name
// in double quotes), its text and whether it stands where an alias of a value does.
struct WrittenName {
    qsizetype open;
    qsizetype close;
    QString text;
    bool alias;
};

QString translateBrackets(const QString &sql, QString *doubtful, QList<WrittenName> *names)
{
    QString out;
    out.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    // The brackets open here: '(' a parenthesis around an expression or a subquery, 'f' that of
    // a call or a list (no subscript after it), 't' a type's modifiers, 'a' an array's bracket,
    // 's' a subscript's, 'y' an array type's; with the token before it, and whether it opened
    // where a table of a FROM list starts (a subquery, whose alias may follow).
    struct Open {
        char kind;
        QString before;
        bool table = false;
    };
    QList<Open> open;
    // Per parenthesis level, from the outside: whether a FROM list is being read there.
    QList<bool> fromList { false };
    // Whether the last token ends a value that takes no subscript (a literal, a call's ")").
    bool valueBefore = false;
    // Whether the last token is a table's name in a FROM list: a bracket after it is its alias.
    bool tableName = false;
    Bracket next = Bracket::Name;
    // The last three tokens, newest first: a word folded, a mark as written, a name as '"'.
    QString last[3];
    const auto remember = [&last](const QString &token) {
        last[2] = std::move(last[1]);
        last[1] = std::move(last[0]);
        last[0] = token;
    };
    // A name after COLLATE [schema .] keeps its letter case, as the server's collations have it.
    const auto namesCollation = [&last] {
        return last[0] == u"collate"
            || (last[0] == u"." && !last[1].isEmpty() && last[1][0].isLetter()
                && last[2] == u"collate");
    };
    // After a name, whether the name may be a table's in a FROM list: right after FROM, JOIN, a
    // comma of the list, ONLY or LATERAL, or after the schema's name and its dot.
    const auto startsTable = [&last, &fromList] {
        const QString &before = last[0];
        if (before == u"from" || before == u"join" || before == u"only" || before == u"lateral")
            return true;
        return before == u"," && fromList.last();
    };
    // Whether a name here names a type: after "::", or after AS in CAST(…) or TREAT(…).
    const auto namesType = [&last, &open] {
        return last[0] == u"::"
            || (last[0] == u"as" && !open.isEmpty()
                && (open.last().before == u"cast" || open.last().before == u"treat"));
    };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype blank = SkipBlank(sql, i);
        out += QStringView(sql).mid(i, blank - i);
        i = blank;
        if (i >= n)
            break;
        if (sql[i] == u'[') {
            Bracket kind = next;
            // A table's alias, or after "schema." the table's own name.
            const bool afterDot = last[0] == u".";
            const bool aliasOfTable = tableName && !afterDot;
            if (tableName)
                kind = Bracket::Name;
            if (kind == Bracket::TypeSuffix && !holdsArrayBound(sql, i))
                kind = Bracket::Name;
            if ((kind == Bracket::Subscript && readsAsName(sql, i))
                || (kind == Bracket::SubArray && readsAsName(sql, i))) {
                if (doubtful && doubtful->isEmpty())
                    *doubtful = sql.mid(i, sql.indexOf(u']', i) - i + 1);
                kind = Bracket::Name;
            }
            if (kind == Bracket::Name) {
                const qsizetype close = sql.indexOf(u']', i + 1);
                if (close < 0) {
                    out += QStringView(sql).mid(i);
                    break;
                }
                QString name = sql.mid(i + 1, close - i - 1);
                if (names)
                    names->append({ i, close, name, last[0] == u"as" || valueBefore });
                if (!namesCollation())
                    name = AsciiLower(name);
                // Two names side by side ([T][A]) stay two names, not one with a quote in it.
                if (out.endsWith(u'"'))
                    out += u' ';
                out += u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
                i = close + 1;
                valueBefore = false;
                tableName = !aliasOfTable && (afterDot ? tableName : startsTable());
                remember(QStringLiteral("\""));
                next = Bracket::Subscript;
                continue;
            }
            tableName = false;
            valueBefore = false;
            open.append({ kind == Bracket::Subscript ? 's'
                    : kind == Bracket::TypeSuffix    ? 'y'
                                                     : 'a',
                last[0] });
            out += u'[';
            ++i;
            remember(QStringLiteral("["));
            // Inside a subscript a bracket is a name again; inside an array, an inner array.
            next = kind == Bracket::Subscript ? Bracket::Name
                : kind == Bracket::TypeSuffix ? Bracket::Name
                                              : Bracket::SubArray;
            continue;
        }
        const Token token = NextStatementToken(sql, i, false);
        const bool wasTable = tableName;
        tableName = false;
        const bool aliasPlace = last[0] == u"as" || valueBefore;
        valueBefore = token.kind == Token::String
            || (token.kind == Token::Constant && !token.text.startsWith(u'$')) || token.mark(")")
            || (token.kind == Token::Word
                && (ServerValueWords().contains(token.folded) || token.is("end")));
        switch (token.kind) {
        case Token::Quoted: {
            // The name in double quotes folds like the bracketed ones, escapes and all.
            QString text = token.text;
            const qsizetype quote = text.indexOf(u'"');
            if (names)
                names->append({ -1, -1, token.folded, aliasPlace });
            if (out.endsWith(u'"') && text.startsWith(u'"'))
                out += u' ';
            if (quote >= 0 && !namesCollation()) {
                const qsizetype end = SkipQuoted(text, quote, u'"', false);
                text.replace(quote, end - quote, AsciiLower(text.mid(quote, end - quote)));
            }
            out += text;
            tableName = startsTable() || (last[0] == u"." && wasTable);
            next = namesType() ? Bracket::TypeSuffix : Bracket::Subscript;
            remember(QStringLiteral("\""));
            break;
        }
        case Token::Word: {
            const QString &w = token.folded;
            out += token.text;
            if (w == u"array")
                next = Bracket::Array;
            else if (typeWords().contains(w))
                next = Bracket::TypeSuffix;
            else if (w == u"zone") // WITH[OUT] TIME ZONE, or AT TIME ZONE
                next = last[0] == u"time" && (last[1] == u"with" || last[1] == u"without")
                    ? Bracket::TypeSuffix
                    : Bracket::Name;
            else if (namesType())
                next = Bracket::TypeSuffix;
            // NULL, TRUE, CURRENT_DATE and the like take no subscript: a bracket is an alias.
            else if (ServerValueWords().contains(w) && last[0] != u".")
                next = Bracket::Name;
            else
                next = wordsBeforeName().contains(w) ? Bracket::Name : Bracket::Subscript;
            if (next == Bracket::Subscript)
                tableName = startsTable() || (last[0] == u"." && wasTable);
            // A FROM of a query, not of a call (extract(… from …), IS DISTINCT FROM).
            if (w == u"from" && last[0] != u"distinct"
                && (open.isEmpty() || !kFromCalls.contains(open.last().before)))
                fromList.last() = true;
            else if (w == u"where" || w == u"group" || w == u"having" || w == u"order"
                || w == u"limit" || w == u"offset" || w == u"window" || w == u"union"
                || w == u"intersect" || w == u"except" || w == u"fetch" || w == u"for"
                || w == u"select")
                fromList.last() = false;
            remember(w);
            break;
        }
        case Token::Constant:
            // A parameter ($1) is an expression that takes a subscript; a number is not.
            out += token.text;
            next = token.text.startsWith(u'$') ? Bracket::Subscript : Bracket::Name;
            remember(token.text);
            break;
        case Token::Mark:
        case Token::Operator: {
            const QString &m = token.text;
            out += m;
            if (m == u"(") {
                // What the parenthesis is, by the token before it: a call's or a list's after a
                // name or the keywords of calls, a type's after a type, else an expression's.
                const QString &before = last[0];
                char kind = '(';
                if (before == u"\""
                    || (!before.isEmpty() && before[0].isLetter()
                        && (wordsOfCalls().contains(before)
                            || !(wordsBeforeName().contains(before)
                                || ServerWordsBeforeExpression().contains(before)))))
                    kind = 'f';
                if (typeWords().contains(before) || before == u"varying")
                    kind = 't';
                open.append({ kind, before, startsTable() });
                fromList.append(false);
                next = Bracket::Name;
            } else if (m == u")" || m == u"]") {
                // A subquery in a FROM list is followed by its alias; after a call, a list or a
                // type's modifiers the grammar takes no subscript.
                Open closed { 0, {} };
                const bool round = m == u")";
                if (!open.isEmpty()
                    && (open.last().kind == '(' || open.last().kind == 'f'
                           || open.last().kind == 't')
                        == round) {
                    closed = open.takeLast();
                    if (round && fromList.size() > 1)
                        fromList.removeLast();
                }
                if (closed.kind == 'f' || (closed.kind == '(' && closed.table))
                    next = Bracket::Name;
                else if (closed.kind == 't' || closed.kind == 'y')
                    next = Bracket::TypeSuffix;
                else
                    next = Bracket::Subscript;
            } else if (m == u".") {
                tableName = wasTable;
                next = Bracket::Name;
            } else if (m == u",") {
                next = !open.isEmpty() && open.last().kind == 'a' ? Bracket::SubArray
                                                                  : Bracket::Name;
            } else {
                next = Bracket::Name;
            }
            remember(m);
            break;
        }
        default:
            out += token.text;
            next = Bracket::Name;
            remember(token.text);
            break;
        }
    }
    return out;
}

} // namespace

QString PostgresBracketNames(const QString &sql, QString *doubtful)
{
    return translateBrackets(sql, doubtful, nullptr);
}

QList<std::pair<qsizetype, qsizetype>> PostgresBracketNameSpans(const QString &sql)
{
    QList<WrittenName> names;
    translateBrackets(sql, nullptr, &names);
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (const WrittenName &name : names) {
        if (name.open >= 0)
            spans.append({ name.open, name.close });
    }
    return spans;
}

QStringList PostgresShownColumnNames(const QString &sql, const QStringList &headings)
{
    QList<WrittenName> names;
    translateBrackets(sql, nullptr, &names);
    // By the name the server shows: the aliases as written first, then the other names, each
    // heading of that name taking the next one.
    QHash<QString, QStringList> written;
    for (const bool alias : { true, false }) {
        for (const WrittenName &name : names) {
            if (name.alias == alias)
                written[AsciiLower(name.text)].append(name.text);
        }
    }
    QHash<QString, qsizetype> used;
    QStringList shown;
    for (const QString &heading : headings) {
        const QStringList &forms = written.value(heading);
        if (forms.isEmpty()) {
            shown.append(heading);
            continue;
        }
        const qsizetype k = used[heading]++;
        shown.append(forms[std::min(k, forms.size() - 1)]);
    }
    return shown;
}

} // namespace zendrik
