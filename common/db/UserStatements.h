#pragma once

#include "common/db/Connection.h"

#include <QString>
#include <functional>

class QSqlDatabase;
class QSqlQuery;
struct sqlite3;

namespace zendrik
{

// Statements that users write run on the restricted login under these limits.
inline constexpr int kDefaultStatementTimeLimit = 60; // seconds, Config.ini StatementTimeLimit
// Bounds of that setting, as the server's restricted logins are made with.
inline constexpr int kMinStatementTimeLimit = 1;
inline constexpr int kMaxStatementTimeLimit = 86400;
inline constexpr int kUserValueMaxBytes = 1000000; // longest text or blob a statement may make
inline constexpr int kUserLikePatternMax = 100; // longest LIKE or GLOB pattern, in characters
// PostgreSQL: the patterns and search texts of one statement together, each counted as at least
// one character. The calls of one row run one after another, and the server interrupts none of
// them: their time adds up, in proportion to this total and to the text searched (a LIKE with
// a pattern of 100 characters over a text of 1 GB ran 130 s past the limit, one of 40 about
// 50 s).
inline constexpr int kUserSearchTextTotalMax = 40;
// SQLite: the LIKE and GLOB calls of one statement (their patterns may be columns there).
inline constexpr int kUserLikeCallsMax = 10;
// Longest statement, in characters: the server's parse of a statement cannot be cancelled, and
// its work grows faster than the statement's length (stored statements hold 4000 at most).
inline constexpr int kUserStatementMaxChars = 200000;
// Longest text or blob a PostgreSQL statement may make: the server's own limit.
inline constexpr int kServerValueMaxBytes = 1024 * 1024 * 1024;

// Why the last user statement of a restricted connection ended early or was refused.
enum class StatementEnd {
    Normal,
    TimeLimit,
    Stopped,
    RefusedFunction,
    RefusedChange, // a write, a setting, a temporary object, a transaction: anything not a query
    SeveralStatements,
    TempSpace,
    ValueTooLarge,
    LikePattern,
    NoRight,
    NulCharacter, // a NUL character, where the server would read only the text before it
    TooLong, // longer than kUserStatementMaxChars
    SearchPattern, // PostgreSQL: a LIKE pattern or search text that is not a short literal
    ServerValueTooLarge, // PostgreSQL: a value past the server's limit
    TooComplex, // nested deeper than the engine allows (the server: its stack)
    OutOfMemory,
    UnclearBracket, // PostgreSQL: […] that may be a name or a subscript (an array)
    SearchTotal, // PostgreSQL: the search texts of one statement together past their bound
    CatalogueRead, // PostgreSQL: the server's catalogue (settings, sessions, roles, functions)
    LikeCalls, // SQLite: more than kUserLikeCallsMax LIKE or GLOB calls in one statement
    ArrayDimensions, // PostgreSQL: more subscripts in a row than an array has dimensions
    ServerLimit, // PostgreSQL: another limit of the server (columns, arguments), as it says
};

// Makes an opened restricted SQLite connection read-only for user statements: reads, the
// ordinary functions, bounded values and temporary space, and at most `timeLimitSeconds` per
// statement (with its fetching); the limits go with the connection when it closes.
void RestrictSqliteConnection(sqlite3 *handle, int timeLimitSeconds);

// The file name under which a restricted SQLite connection opens `path`: through the file
// layer that bounds its temporary space (see SqliteUserBounds.h). Needs QSQLITE_OPEN_URI.
QString RestrictedSqliteFileName(const QString &path);

// The SQLite handle under a QtSql connection; null for another engine or a closed one.
sqlite3 *SqliteHandle(const QSqlDatabase &db);

// What ended the last user statement on `db` (Normal for a connection without limits), and for
// RefusedFunction, SearchPattern, SearchTotal and CatalogueRead the name the check refused, for
// UnclearBracket the bracket as written.
StatementEnd LastStatementEnd(const QSqlDatabase &db, QString *function = nullptr);

// While alive, user statements that this thread runs also end once `stop` answers true. `stop`
// is asked a few times a second on this thread, so it may let window events run.
class StatementStopScope
{
public:
    explicit StatementStopScope(std::function<bool()> stop);
    StatementStopScope(const QSqlDatabase &, std::function<bool()> stop)
        : StatementStopScope(std::move(stop))
    {
    }
    ~StatementStopScope();
    StatementStopScope(const StatementStopScope &) = delete;
    StatementStopScope &operator=(const StatementStopScope &) = delete;

private:
    std::function<bool()> m_stop;
    const std::function<bool()> *m_outer = nullptr;
};

// Runs `sql`, a statement a user wrote, on the restricted connection of `query` (made with no
// text of its own). It must be one statement, and a query: a NUL character, a text longer than
// kUserStatementMaxChars or several statements are refused before anything runs; on PostgreSQL
// the text reaches the server only once CheckServerStatement has passed it, through the
// extended query protocol, which takes exactly one statement, and only a statement that gives
// rows runs. It ends at the time limit and when the stop of a StatementStopScope answers true,
// the server's parse included; on SQLite all rows of a query that is not forward-only are read
// within that. Afterwards the connection is in no transaction. `params` are the values of its
// "?" in order, bound by the program. False when it failed; UserStatementFailure tells why.
bool RunUserStatement(QSqlQuery &query, const QString &sql, const SqlParams &params = {});

// Why the last user statement on the connection of `query` failed, for the user: first in
// Chinese what was refused and why, then the engine's own text. Empty when the user stopped it.
QString UserStatementFailure(const QSqlQuery &query);

// The message for a statement that ended early; empty for Normal and Stopped (the user knows).
QString StatementEndMessage(StatementEnd end, const QString &function, int timeLimitSeconds);

} // namespace zendrik
