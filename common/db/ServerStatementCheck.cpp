#include "common/db/ServerStatementCheck.h"

#include "common/db/ServerKeywords.h"
#include "common/db/StatementTokens.h"
#include "common/db/UserFunctions.h"
#include "common/db/UserStatements.h"

#include <QList>
#include <QSet>

namespace zendrik
{

namespace
{

using Token = StatementToken;

// The keywords whose bracket holds the arguments of a function the grammar calls by name.
const QSet<QString> &functionLikeKeywords()
{
    static const QSet<QString> words = ServerWordSet(
        "coalesce extract greatest least normalize nullif overlay position substring trim "
        "xmlattributes xmlconcat xmlelement xmlexists xmlforest xmlnamespaces xmlparse xmlpi "
        "xmlroot xmlserialize xmltable");
    return words;
}

const QSet<QString> &likeOperators()
{
    static const QSet<QString> ops = ServerWordSet("~~ ~~* !~~ !~~*");
    return ops;
}

// The operators that end the operand of a LIKE on their left side; any other binds tighter.
const QSet<QString> &comparisons()
{
    static const QSet<QString> ops = ServerWordSet("= <> != < > <= >=");
    return ops;
}

// The server truncates names to 63 bytes, at a character's start.
QString serverName(const QString &name)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool pair
            = QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        bytes += pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes > 63)
            return name.left(i);
        if (pair)
            ++i;
    }
    return name;
}

class Check
{
public:
    Check(const QString &sql, const ServerCatalog &catalog, const std::atomic<bool> *halt)
        : t(StatementTokens(sql, false))
        , n(t.size())
        , m_catalog(catalog)
        , m_halt(halt)
        , match(n, -1)
        , grouped(n, false)
    {
        static const QSet<QString> clauses = ServerWordSet("select from where having window order "
                                                           "limit offset fetch for union intersect "
                                                           "except returning into");
        QList<qsizetype> open;
        QList<bool> inGroup { false }; // by bracket level
        for (qsizetype k = 0; k < n; ++k) {
            if (t[k].mark("(") || t[k].mark("[")) {
                open.append(k);
                grouped[k] = inGroup.last();
                const QString opener = word(k - 1);
                inGroup.append(inGroup.last()
                    && (opener == u"sets" || opener == u"cube" || opener == u"rollup"
                        || !(k > 0 && t[k - 1].name())));
            } else if ((t[k].mark(")") || t[k].mark("]")) && !open.isEmpty()) {
                const qsizetype o = open.takeLast();
                match[o] = k;
                match[k] = o;
                inGroup.removeLast();
                grouped[k] = inGroup.last();
            } else {
                if (t[k].is("by") && at(k - 1, "group"))
                    inGroup.last() = true;
                else if (t[k].kind == Token::Word && clauses.contains(t[k].folded))
                    inGroup.last() = false;
                grouped[k] = inGroup.last();
            }
        }
    }

    StatementRefusal run();

private:
    enum class Kind { Call, Syntax, Alias };

    const QList<Token> t;
    const qsizetype n;
    const ServerCatalog &m_catalog;
    const std::atomic<bool> *m_halt;
    QList<qsizetype> match;
    QList<bool> grouped; // tokens in a GROUP BY list (also in GROUPING SETS, CUBE, ROLLUP)
    QSet<qsizetype> typeParts; // tokens read as the name of a type
    QSet<qsizetype> constructOperators; // operators inside OPERATOR(…)
    qsizetype searched = 0; // the search texts so far, each at least one character
    StatementRefusal refusal;

    bool at(qsizetype k, const char *markOrWord) const
    {
        return k >= 0 && k < n && (t[k].mark(markOrWord) || t[k].is(markOrWord));
    }
    QString word(qsizetype k) const
    {
        return k >= 0 && k < n && t[k].kind == Token::Word ? t[k].folded : QString();
    }
    static QString shown(const Token &name)
    {
        return name.kind == Token::Quoted ? name.folded : name.text;
    }
    bool refuse(StatementRefusal::Kind kind, const QString &name)
    {
        refusal = { kind, name };
        return false;
    }
    bool refuseFunction(const QString &name) { return refuse(StatementRefusal::Function, name); }
    bool refusePattern(const QString &name) { return refuse(StatementRefusal::Pattern, name); }
    bool addSearch(qsizetype length, const QString &name)
    {
        searched += std::max<qsizetype>(length, 1);
        return searched <= kUserSearchTextTotalMax || refuse(StatementRefusal::SearchTotal, name);
    }
    // The word before the bracket that the ")" or "(" at `k` belongs to.
    QString openerWord(qsizetype k) const
    {
        const qsizetype o = t[k].mark(")") ? match[k] : k;
        return o > 0 ? word(o - 1) : QString();
    }
    bool endsOperand(qsizetype k) const;
    qsizetype chainStart(qsizetype last) const;
    qsizetype typeStart(qsizetype last) const;
    bool checkType(qsizetype first);
    Kind kindOfBracket(qsizetype first, qsizetype last, qsizetype open) const;
    bool syntaxAfter(const QString &keyword, qsizetype first) const;
    bool checkCall(qsizetype open);
    bool checkColumnTypes(qsizetype open);
    qsizetype literalEnd(qsizetype k, qsizetype *length = nullptr) const;
    bool literalIn(qsizetype from, qsizetype to, qsizetype *length = nullptr) const;
    bool patternFollows(qsizetype k, qsizetype *length) const;
    bool checkPattern(qsizetype k, const QString &name);
    bool checkPatternArguments(const QString &function, qsizetype open);
    bool checkCatalogue(qsizetype k);
    QList<std::pair<qsizetype, qsizetype>> arguments(qsizetype from, qsizetype to) const;
    bool checkOperatorConstruct(qsizetype k);
    bool checkTypedLiteral(qsizetype k);
    bool checkAttribute(qsizetype dot);
};

// Whether the token at `k` can end an operand, so that what follows is an operator.
bool Check::endsOperand(qsizetype k) const
{
    if (k < 0 || k >= n)
        return false;
    const Token &token = t[k];
    if (token.kind == Token::String || token.kind == Token::Constant || token.kind == Token::Quoted
        || token.mark(")") || token.mark("]"))
        return true;
    if (token.kind != Token::Word)
        return false;
    const QString &w = token.folded;
    if (ServerValueWords().contains(w))
        return true;
    if (ServerReservedWords().contains(w) || ServerColumnNameWords().contains(w)
        || ServerFunctionNameWords().contains(w))
        return false;
    return !ServerWordsBeforeExpression().contains(w);
}

// The first token of the qualified name that ends at `last`.
qsizetype Check::chainStart(qsizetype last) const
{
    qsizetype first = last;
    while (first >= 2 && t[first - 1].mark(".") && t[first - 2].name())
        first -= 2;
    return first;
}

// The first word of the type whose name ends at `last`: the grammar's types of two words
// (double precision, character varying, bit varying) are known by their first.
qsizetype Check::typeStart(qsizetype last) const
{
    if ((t[last].is("varying") || t[last].is("precision")) && last > 0
        && t[last - 1].kind == Token::Word)
        return last - 1;
    return chainStart(last);
}

// The type whose name starts at `first` (after "::", AS of a cast, a column's name): only
// pg_catalog may qualify it, and its first word must be on the list.
bool Check::checkType(qsizetype first)
{
    if (first >= n || !t[first].name())
        return true;
    qsizetype last = first;
    while (last + 2 < n && t[last + 1].mark(".") && t[last + 2].name())
        last += 2;
    for (qsizetype k = first; k <= last; ++k)
        typeParts.insert(k);
    const bool qualified = last > first;
    if (qualified
        && !(last == first + 2 && t[first].folded == QLatin1String("pg_catalog")
            && !at(first - 1, ".")))
        return refuseFunction(shown(t[last]));
    if (!PostgresCastTypeListed(t[last].folded))
        return refuseFunction(shown(t[last]));
    return true;
}

// Whether `keyword` at `first`, with a bracket after it, is the grammar's own syntax there.
bool Check::syntaxAfter(const QString &keyword, qsizetype first) const
{
    const qsizetype prev = first - 1;
    if (keyword == u"operator")
        return true;
    if (keyword == u"filter" || keyword == u"over" || keyword == u"repeatable")
        return at(prev, ")");
    if (keyword == u"cube" || keyword == u"rollup")
        return grouped[first];
    if (keyword == u"first" || keyword == u"next")
        return at(prev, "fetch");
    if (keyword == u"year" || keyword == u"month" || keyword == u"day" || keyword == u"hour"
        || keyword == u"minute" || keyword == u"second")
        return at(prev, "interval") || at(prev, "to")
            || (prev >= 0 && t[prev].kind == Token::String);
    if (keyword == u"sets")
        return at(prev, "grouping");
    if (keyword == u"materialized")
        return at(prev, "as") || at(prev, "not");
    if (keyword == u"explain")
        return prev < 0;
    if (keyword == u"by")
        return at(prev, "partition") || at(prev, "group") || at(prev, "order");
    if (keyword == u"escape")
        return endsOperand(prev);
    if (keyword == u"zone")
        return at(prev, "time");
    if (keyword == u"varying")
        return at(prev, "character") || at(prev, "char") || at(prev, "nchar") || at(prev, "bit");
    return false;
}

// What the bracket at `open` after the name of tokens [first, last] is: a call, the grammar's
// own bracket, or the column names (or column definitions) of an alias.
Check::Kind Check::kindOfBracket(qsizetype first, qsizetype last, qsizetype open) const
{
    const bool single = first == last;
    const Token &name = t[last];
    if (single && name.kind == Token::Word) {
        const QString &w = name.folded;
        if (ServerReservedWords().contains(w))
            return Kind::Syntax;
        if (ServerColumnNameWords().contains(w))
            return functionLikeKeywords().contains(w) ? Kind::Call : Kind::Syntax;
        if (w == u"join")
            return Kind::Syntax;
        if (w == u"like" || w == u"ilike" || w == u"similar" || w == u"overlaps" || w == u"is"
            || w == u"isnull" || w == u"notnull") {
            qsizetype p = first - 1;
            if (at(p, "not"))
                --p;
            return endsOperand(p) ? Kind::Syntax : Kind::Call;
        }
        if (!ServerFunctionNameWords().contains(w) && syntaxAfter(w, first))
            return Kind::Syntax;
    }
    if (first == 0 || !single)
        return Kind::Call;
    const Token &before = t[first - 1];
    // An alias (also of a function in FROM), a type with its modifiers, a table to write into.
    if (before.is("as") || before.is("into"))
        return Kind::Alias;
    if (before.mark("::"))
        return Kind::Syntax;
    // After a bracket only an alias of a FROM item has a bracket of its own; after DISTINCT
    // ON (…) the select list begins, and after OPERATOR(…) its operand.
    if (before.mark(")")) {
        const QString opener = openerWord(first - 1);
        return opener == u"on" || opener == u"operator" ? Kind::Call : Kind::Alias;
    }
    if (before.is("ordinality"))
        return Kind::Alias;
    // WITH name(columns) AS [[NOT] MATERIALIZED] (query)
    if (before.is("with") || before.is("recursive") || before.mark(",")) {
        qsizetype k = match[open] + 1;
        if (!at(k, "as"))
            return Kind::Call;
        ++k;
        if (at(k, "not"))
            ++k;
        if (at(k, "materialized"))
            ++k;
        if (!at(k, "("))
            return Kind::Call;
        const bool query = at(k + 1, "select") || at(k + 1, "with") || at(k + 1, "table")
            || at(k + 1, "(") || (at(k + 1, "values") && at(k + 2, "("));
        return query ? Kind::Syntax : Kind::Call;
    }
    // A table's alias with its column names; nothing else has a name right before it.
    if (before.kind == Token::Quoted)
        return Kind::Alias;
    if (before.kind == Token::Word) {
        const QString &w = before.folded;
        if (!ServerReservedWords().contains(w) && !ServerColumnNameWords().contains(w)
            && !ServerFunctionNameWords().contains(w) && !ServerWordsBeforeExpression().contains(w)
            && !ServerValueWords().contains(w))
            return Kind::Alias;
    }
    return Kind::Call;
}

// The tokens between `from` and `to` split at the commas of their own level.
QList<std::pair<qsizetype, qsizetype>> Check::arguments(qsizetype from, qsizetype to) const
{
    QList<std::pair<qsizetype, qsizetype>> parts;
    qsizetype start = from;
    for (qsizetype k = from; k < to; ++k) {
        if ((t[k].mark("(") || t[k].mark("[")) && match[k] > k) {
            k = match[k];
        } else if (t[k].mark(",")) {
            parts.append({ start, k });
            start = k + 1;
        }
    }
    if (start < to || !parts.isEmpty())
        parts.append({ start, to });
    return parts;
}

// Where a short literal that starts at `k` ends: brackets, a NULL or one string (continued on
// the next lines), casts and a collation, and its closing brackets; -1 when there is none there
// or it is longer than a LIKE pattern may be; `length` its characters.
qsizetype Check::literalEnd(qsizetype k, qsizetype *length) const
{
    int opened = 0;
    while (at(k, "(")) {
        ++opened;
        ++k;
    }
    qsizetype characters = 0;
    if (at(k, "null")) {
        ++k;
    } else {
        // Strings, also joined by ||.
        if (k >= n || t[k].kind != Token::String)
            return -1;
        for (; k < n && t[k].kind == Token::String; ++k) {
            characters += t[k].folded.size();
            if (at(k + 1, "||") && k + 2 < n && t[k + 2].kind == Token::String)
                ++k;
        }
        if (characters > kUserLikePatternMax)
            return -1;
    }
    if (length)
        *length = characters;
    for (;;) {
        if (at(k, "::") && k + 1 < n && t[k + 1].name()) {
            k += 2;
            while (at(k, ".") && k + 1 < n && t[k + 1].name())
                k += 2;
            if (at(k, "(") && match[k] > k)
                k = match[k] + 1;
        } else if (at(k, "collate") && k + 1 < n && t[k + 1].name()) {
            k += 2;
            while (at(k, ".") && k + 1 < n && t[k + 1].name())
                k += 2;
        } else if (opened > 0 && at(k, ")")) {
            --opened;
            ++k;
        } else {
            break;
        }
    }
    return opened == 0 ? k : -1;
}

bool Check::literalIn(qsizetype from, qsizetype to, qsizetype *length) const
{
    return from < to && literalEnd(from, length) == to;
}

// Whether the right operand of a LIKE that starts at `k` is a short literal and nothing more.
bool Check::patternFollows(qsizetype k, qsizetype *length) const
{
    const qsizetype end = literalEnd(k, length);
    if (end < 0)
        return false;
    if (end >= n)
        return true;
    const Token &next = t[end];
    if (next.kind == Token::Operator)
        return comparisons().contains(next.text);
    return !(next.mark("::") || next.mark("[") || next.mark(".") || next.is("at")
        || next.is("operator"));
}

// The pattern of the LIKE `name` whose right operand starts at `k`.
bool Check::checkPattern(qsizetype k, const QString &name)
{
    qsizetype length = 0;
    return patternFollows(k, &length) ? addSearch(length, name) : refusePattern(name);
}

// The search texts of the text functions whose cost grows with their length.
bool Check::checkPatternArguments(const QString &function, qsizetype open)
{
    const qsizetype close = match[open];
    if (close < 0)
        return true;
    const auto parts = arguments(open + 1, close);
    // Without one, the trim functions look for a space.
    qsizetype length = 1;
    const auto second
        = [&] { return parts.size() < 2 || literalIn(parts[1].first, parts[1].second, &length); };
    // The first word of their own level, from `from`, in the bracket.
    const auto levelWord = [&](const char *keyword) -> qsizetype {
        for (qsizetype k = open + 1; k < close; ++k) {
            if ((t[k].mark("(") || t[k].mark("[")) && match[k] > k)
                k = match[k];
            else if (t[k].is(keyword))
                return k;
        }
        return -1;
    };
    bool ok = true;
    bool search = true;
    if (function == u"replace" || function == u"strpos" || function == u"split_part"
        || function == u"btrim" || function == u"ltrim" || function == u"rtrim") {
        ok = second();
    } else if (function == u"position") {
        const qsizetype in = levelWord("in");
        ok = in < 0 ? second() : literalIn(open + 1, in, &length);
    } else if (function == u"trim") {
        // trim([both | leading | trailing] [characters] from text[, characters]) or
        // trim([both | leading | trailing] text[, characters])
        qsizetype from = open + 1;
        if (at(from, "both") || at(from, "leading") || at(from, "trailing"))
            ++from;
        const qsizetype keyword = levelWord("from");
        if (keyword >= 0) {
            ok = keyword == from || literalIn(from, keyword, &length);
            from = keyword + 1;
        }
        const auto list = arguments(from, close);
        for (qsizetype i = 1; ok && i < list.size(); ++i)
            ok = literalIn(list[i].first, list[i].second, &length);
    } else {
        search = false;
    }
    if (!ok)
        return refusePattern(shown(t[open - 1]));
    return !search || addSearch(length, shown(t[open - 1]));
}

bool Check::checkColumnTypes(qsizetype open)
{
    const qsizetype close = match[open];
    if (close < 0)
        return true;
    for (const auto &[from, to] : arguments(open + 1, close)) {
        if (to - from >= 2 && !checkType(from + 1))
            return false;
    }
    return true;
}

bool Check::checkCall(qsizetype open)
{
    if (open == 0 || !t[open - 1].name())
        return true;
    const qsizetype last = open - 1;
    const qsizetype first = chainStart(last);
    const Token &name = t[last];
    const bool plain = first == last && !at(first - 1, ".");
    const bool inCatalog = first == last - 2 && t[first].folded == QLatin1String("pg_catalog")
        && !at(first - 1, ".");
    // TABLESAMPLE method(argument): the server's own methods pick rows; any other is an
    // extension's function.
    if (at(first - 1, "tablesample")) {
        if ((plain || inCatalog) && (name.folded == u"bernoulli" || name.folded == u"system"))
            return true;
        return refuseFunction(QStringLiteral("TABLESAMPLE ") + shown(name));
    }
    const Kind kind = kindOfBracket(first, last, open);
    if (kind == Kind::Alias)
        return checkColumnTypes(open);
    if (kind == Kind::Syntax)
        return true;
    if (!(plain || inCatalog) || !PostgresFunctionListed(name.folded))
        return refuseFunction(shown(name));
    return checkPatternArguments(name.folded, open);
}

// OPERATOR([pg_catalog.]op) at `k`.
bool Check::checkOperatorConstruct(qsizetype k)
{
    const qsizetype open = k + 1;
    const qsizetype close = match[open];
    QString written;
    for (qsizetype i = open + 1; i < (close < 0 ? n : close); ++i)
        written += t[i].text;
    if (close < 0 || close - open < 2 || t[close - 1].kind != Token::Operator)
        return refuseFunction(QStringLiteral("operator(%1)").arg(written));
    const qsizetype op = close - 1;
    constructOperators.insert(op);
    if (op > open + 1
        && !(op == open + 3 && t[open + 1].name()
            && t[open + 1].folded == QLatin1String("pg_catalog") && t[open + 2].mark(".")))
        return refuseFunction(written);
    if (likeOperators().contains(t[op].text))
        return checkPattern(close + 1, t[op].text);
    return true;
}

// A string at `k` after a type's name: the type's input function makes the value.
bool Check::checkTypedLiteral(qsizetype k)
{
    if (k == 0)
        return true;
    const Token &prev = t[k - 1];
    if (prev.kind == Token::Word) {
        const QString &w = prev.folded;
        // AT TIME ZONE 'x', and the types WITH [OUT] TIME ZONE 'x'
        if (w == u"zone")
            return at(k - 2, "time") || refuseFunction(shown(prev));
        // (path is also a type's name)
        if (ServerReservedWords().contains(w)
            || (ServerWordsBeforeExpression().contains(w) && w != u"path") || w == u"like"
            || w == u"ilike" || w == u"between")
            return true;
        return checkType(typeStart(k - 1));
    }
    if (prev.kind == Token::Quoted)
        return checkType(chainStart(k - 1));
    if (prev.mark(")")) {
        const qsizetype open = match[k - 1];
        if (open <= 0 || !t[open - 1].name())
            return true;
        const QString w = word(open - 1);
        if (w == u"operator" || ServerReservedWords().contains(w))
            return true;
        return checkType(typeStart(open - 1));
    }
    return true;
}

// A relation of the server's catalogue at `k`: its settings, other sessions, roles and the
// sources of its functions are no business of a query, and the server lets every role read
// them. Its relations are the names that start with pg_; a name after another's dot is a column
// of a table or an alias.
bool Check::checkCatalogue(qsizetype k)
{
    const QString &name = t[k].folded;
    if (name == u"information_schema")
        return refuse(StatementRefusal::Catalogue, shown(t[k]));
    if (!name.startsWith(QLatin1String("pg_")) || at(k + 1, "(") || at(k + 1, ".")
        || at(k - 1, "as") || typeParts.contains(k))
        return true;
    // (the server reads db.pg_catalog.pg_x too)
    if (at(k - 1, ".")
        && !(k >= 2 && t[k - 2].name() && t[k - 2].folded.startsWith(QLatin1String("pg_"))))
        return true;
    if (m_catalog.catalogueRelation && !m_catalog.catalogueRelation(name))
        return true;
    return refuse(StatementRefusal::Catalogue, shown(t[k]));
}

// A name written as a column after `dot`, which the server may take for a call.
bool Check::checkAttribute(qsizetype dot)
{
    if (dot == 0 || dot + 1 >= n || !t[dot + 1].name() || typeParts.contains(dot + 1))
        return true;
    const Token &before = t[dot - 1];
    const bool parameter = before.kind == Token::Constant && before.text.startsWith(u'$');
    if (!(before.name() || before.mark(")") || before.mark("]") || parameter))
        return true;
    if (at(dot + 2, "("))
        return true;
    const QString name = serverName(t[dot + 1].folded);
    if (PostgresFunctionListed(name) || (m_catalog.callsAsColumn && !m_catalog.callsAsColumn(name)))
        return true;
    return refuseFunction(shown(t[dot + 1]));
}

StatementRefusal Check::run()
{
    static const QSet<QString> queries = ServerWordSet("select with values table explain show");
    if (n > 0 && !t[0].mark("(") && !(t[0].kind == Token::Word && queries.contains(t[0].folded)))
        return { StatementRefusal::Change, {} };
    if (n > 0 && t[0].is("show"))
        return { StatementRefusal::Catalogue, t[0].text.toUpper() };
    // EXPLAIN's SETTINGS option lists the settings that differ from the defaults, as SHOW does.
    // The server takes an option's name quoted too ("settings", U&"\0073ettings").
    if (n > 1 && t[0].is("explain") && t[1].mark("(")) {
        for (qsizetype k = 2; k < n && !t[k].mark(")"); ++k) {
            if (t[k].name() && t[k].folded == u"settings"
                && (t[k - 1].mark("(") || t[k - 1].mark(",")))
                return { StatementRefusal::Catalogue, QStringLiteral("EXPLAIN (SETTINGS)") };
        }
    }
    QList<QString> openers;
    for (qsizetype k = 0; k < n; ++k) {
        if (m_halt && k % 256 == 0 && *m_halt)
            return { StatementRefusal::Halted, {} };
        const Token &token = t[k];
        if (token.name() && !checkCatalogue(k))
            return refusal;
        bool ok = true;
        switch (token.kind) {
        case Token::Unreadable:
            ok = refuseFunction(token.text);
            break;
        case Token::String:
            ok = checkTypedLiteral(k);
            break;
        case Token::Operator:
            if (!PostgresOperatorListed(token.text)
                && !(m_catalog.hasOperator && !m_catalog.hasOperator(token.text)))
                ok = refuseFunction(token.text);
            else if (likeOperators().contains(token.text) && !constructOperators.contains(k))
                ok = checkPattern(k + 1, token.text);
            break;
        case Token::Word:
            if (token.is("as") && !openers.isEmpty()
                && (openers.last() == u"cast" || openers.last() == u"treat")) {
                ok = checkType(k + 1);
            } else if (token.is("operator") && at(k + 1, "(")) {
                ok = checkOperatorConstruct(k);
            } else if ((token.is("like") || token.is("ilike")) && !at(k - 1, "as")
                && !(at(k + 1, "(") && kindOfBracket(k, k, k + 1) == Kind::Call)) {
                ok = checkPattern(k + 1, token.text.toUpper());
            } else if (token.is("document") && (at(k - 1, "is") || at(k - 2, "is"))) {
                ok = refuseFunction(QStringLiteral("xml"));
            } else if (token.is("json") && (at(k - 1, "is") || at(k - 2, "is"))) {
                ok = refuseFunction(token.text); // from version 16 on
            } else if (token.is("normalized")
                && !PostgresFunctionListed(QStringLiteral("is_normalized"))) {
                ok = refuseFunction(QStringLiteral("is_normalized"));
            } else if (token.is("collation") && at(k + 1, "for")) {
                ok = refuseFunction(QStringLiteral("collation for"));
            }
            break;
        case Token::Mark:
            if (token.mark("::")) {
                ok = checkType(k + 1);
            } else if (token.mark(".")) {
                ok = checkAttribute(k);
            } else if (token.mark("(")) {
                openers.append(word(k - 1));
                ok = checkCall(k);
                // FROM f() AS (column type, …)
                if (ok && at(k - 1, "as") && at(k - 2, ")"))
                    ok = checkColumnTypes(k);
            } else if (token.mark(")") && !openers.isEmpty()) {
                openers.removeLast();
            }
            break;
        default:
            break;
        }
        if (!ok)
            return refusal;
    }
    return {};
}

} // namespace

StatementRefusal CheckServerStatement(
    const QString &sql, const ServerCatalog &catalog, const std::atomic<bool> *halt)
{
    return Check(sql, catalog, halt).run();
}

} // namespace zendrik
