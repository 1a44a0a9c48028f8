#include "common/db/BracketNames.h"

#include "common/db/ServerKeywords.h"
#include "common/db/StatementTokens.h"
#include "common/text/TextRoutines.h"

#include <QList>

namespace zendrik
{

namespace
{

using Token = StatementToken;

// What a "[" is, by what precedes it.
enum class Bracket {
    Name, // the grammar has no bracket there
    Subscript, // after an expression: a subscript or a slice
    Array, // ARRAY[…] or a type's array suffix
    SubArray, // an inner bracket of ARRAY[…]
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
                            "procedure trigger");
        w -= typeWords();
        w -= ServerValueWords();
        w.remove(QStringLiteral("array"));
        return w;
    }();
    return words;
}

// Whether the bracket at `i` holds one bare name and nothing else.
bool holdsBareName(const QString &sql, qsizetype i)
{
    qsizetype k = SkipBlank(sql, i + 1);
    if (k >= sql.size() || sql[k] == u'[')
        return false;
    const Token inside = NextStatementToken(sql, k, false);
    if (inside.kind != Token::Word || ServerValueWords().contains(inside.folded))
        return false;
    k = SkipBlank(sql, k);
    return k < sql.size() && sql[k] == u']';
}

} // namespace

QString PostgresBracketNames(const QString &sql, QString *doubtful)
{
    QString out;
    out.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    // The brackets open here: '(' a parenthesis, 'a' an array's bracket, 's' a subscript's.
    QList<char> open;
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
    qsizetype i = 0;
    while (i < n) {
        const qsizetype blank = SkipBlank(sql, i);
        out += QStringView(sql).mid(i, blank - i);
        i = blank;
        if (i >= n)
            break;
        if (sql[i] == u'[') {
            Bracket kind = next;
            if ((kind == Bracket::Subscript || kind == Bracket::SubArray)
                && holdsBareName(sql, i)) {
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
                if (!namesCollation())
                    name = AsciiLower(name);
                out += u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
                i = close + 1;
                remember(QStringLiteral("\""));
                next = Bracket::Subscript;
                continue;
            }
            open.append(kind == Bracket::Subscript ? 's' : 'a');
            out += u'[';
            ++i;
            remember(QStringLiteral("["));
            // Inside a subscript a bracket is a name again; inside an array, an inner array.
            next = kind == Bracket::Subscript ? Bracket::Name : Bracket::SubArray;
            continue;
        }
        const Token token = NextStatementToken(sql, i, false);
        switch (token.kind) {
        case Token::Quoted: {
            // The name in double quotes folds like the bracketed ones, escapes and all.
            QString text = token.text;
            const qsizetype quote = text.indexOf(u'"');
            if (quote >= 0 && !namesCollation()) {
                const qsizetype end = SkipQuoted(text, quote, u'"', false);
                text.replace(quote, end - quote, AsciiLower(text.mid(quote, end - quote)));
            }
            out += text;
            remember(QStringLiteral("\""));
            next = Bracket::Subscript;
            break;
        }
        case Token::Word: {
            const QString &w = token.folded;
            out += token.text;
            if (w == u"array" || typeWords().contains(w))
                next = Bracket::Array;
            else if (w == u"zone") // WITH[OUT] TIME ZONE, or AT TIME ZONE
                next = last[0] == u"time" && (last[1] == u"with" || last[1] == u"without")
                    ? Bracket::Array
                    : Bracket::Name;
            else
                next = wordsBeforeName().contains(w) ? Bracket::Name : Bracket::Subscript;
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
                open.append('(');
                next = Bracket::Name;
            } else if (m == u")" || m == u"]") {
                if (!open.isEmpty() && (open.last() == '(') == (m == u")"))
                    open.removeLast();
                next = Bracket::Subscript;
            } else if (m == u",") {
                next = !open.isEmpty() && open.last() == 'a' ? Bracket::SubArray : Bracket::Name;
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

} // namespace zendrik
