/*
 * Builds the keyword sets of the server's grammar from space-separated lists of lower-case words.
 * Each accessor fills a function-local static set on its first call and returns a reference to it,
 * so every call after the first does no parsing. A word may sit in more than one set: the value
 * set repeats words from the reserved set (null, true, current_user) and the function-name set
 * (current_schema), so a caller that tests several sets decides the outcome by the order in which
 * it tests them.
 */
#include "common/db/ServerKeywords.h"

namespace zendrik
{

// Splitting at single spaces with SkipEmptyParts means doubled or trailing spaces add no empty
// word, and a word listed twice is kept once.
QSet<QString> ServerWordSet(const char *words)
{
    QSet<QString> set;
    for (const QString &w : QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts))
        set.insert(w);
    return set;
}

const QSet<QString> &ServerReservedWords()
{
    // A function-local static is initialised once, and C++11 makes that first initialisation
    // thread-safe; the returned reference stays valid until the program exits.
    static const QSet<QString> words = ServerWordSet(
        "all analyse analyze and any array as asc asymmetric both case cast check collate column "
        "constraint create current_catalog current_date current_role current_time "
        "current_timestamp current_user default deferrable desc distinct do else end except "
        "false fetch for foreign from grant group having in initially intersect into lateral "
        "leading limit localtime localtimestamp not null offset on only or order placing primary "
        "references returning select session_user some symmetric table then to trailing true "
        "union unique user using variadic when where window with");
    return words;
}

const QSet<QString> &ServerColumnNameWords()
{
    static const QSet<QString> words = ServerWordSet(
        "between bigint bit boolean char character coalesce dec decimal exists extract float "
        "greatest grouping inout int integer interval least national nchar none normalize nullif "
        "numeric out overlay position precision real row setof smallint substring time timestamp "
        "treat trim values varchar xmlattributes xmlconcat xmlelement xmlexists xmlforest "
        "xmlnamespaces xmlparse xmlpi xmlroot xmlserialize xmltable");
    return words;
}

const QSet<QString> &ServerFunctionNameWords()
{
    static const QSet<QString> words = ServerWordSet(
        "authorization binary collation concurrently cross current_schema freeze full "
        "ilike inner is isnull join left like natural notnull outer overlaps right "
        "similar tablesample verbose");
    return words;
}

const QSet<QString> &ServerWordsBeforeExpression()
{
    static const QSet<QString> words
        = ServerWordSet("by call content cycle document escape execute explain first groups next "
                        "passing path range ref return rows set uescape value version zone");
    return words;
}

const QSet<QString> &ServerValueWords()
{
    // Comparisons against these sets are case-sensitive, so callers must pass the word already
    // folded to lower case.
    static const QSet<QString> words = ServerWordSet(
        "null true false current_date current_time current_timestamp localtime localtimestamp "
        "current_user session_user user current_role current_catalog current_schema");
    return words;
}

} // namespace zendrik
