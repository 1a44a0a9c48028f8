#pragma once

#include <QString>
#include <atomic>
#include <functional>

namespace zendrik
{

// What the check of a statement a user wrote for PostgreSQL refuses in it, if anything.
struct StatementRefusal {
    enum Kind {
        None,
        Change, // not a query: it starts with no word that begins one
        Function, // a function, type or operator off the lists, named as written
        Pattern, // a search text that is not a short literal, for the operator or function named
        Halted, // the check ended early: `halt` was set
        SearchTotal, // the search texts of the statement together past their bound, at the one
                     // named
        Catalogue, // a relation of the server's catalogue (or SHOW), named as written
    };
    Kind kind = None;
    QString name;
};

// What the check asks of the server's catalogue, only about names off the lists; a question left
// unset is answered yes.
struct ServerCatalog {
    // Whether the server takes `name`, written as a column of a row (`s.name`, `(row).name`),
    // for a call of a function of that name with the row as its argument; `name` as the server
    // reads it.
    std::function<bool(const QString &name)> callsAsColumn;
    // Whether the server has an operator `op` on the search path: one it has not cannot run, and
    // the server says so itself.
    std::function<bool(const QString &op)> hasOperator;
    // Whether `name`, a name that starts with pg_, is a relation of the server's catalogue
    // (pg_catalog, searched first): a table of the program's own may start so too (a group whose
    // id is "PG"). Without it every such name is taken for one.
    std::function<bool(const QString &name)> catalogueRelation;
};

// The first thing in `sql`, a statement a user wrote for PostgreSQL, that may not run, read as
// the server's grammar reads it: a start that no query has, a call of a function off the list
// (UserFunctions.h) in any of the grammar's ways of writing one (name(…), the keyword forms,
// an OPERATOR(…) before it, a name written as a column), a conversion to a type off the list
// (::, CAST, TREAT, a type written before a literal, with or without modifiers, a column
// definition list, IS DOCUMENT), an operator off the list, or a LIKE pattern or a search text
// of the text functions whose work grows with its length in one call the server does not
// interrupt, when it is not a literal of at most kUserLikePatternMax characters, or when those
// of the whole statement come to more than kUserSearchTextTotalMax. Only pg_catalog may qualify
// a function, type or operator; a name that cannot be read for certain is refused as written.
// Nor may it read the server's catalogue: SHOW, information_schema, or a relation whose name
// starts with pg_ unless another name qualifies it (a column of a table's alias).
// The check ends early, refusing, once `halt` (when given) is set.
StatementRefusal CheckServerStatement(
    const QString &sql, const ServerCatalog &catalog, const std::atomic<bool> *halt = nullptr);

} // namespace zendrik
