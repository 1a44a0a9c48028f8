#pragma once

#include <QString>
#include <functional>

class QSqlDatabase;
class QSqlQuery;
struct sqlite3;

namespace zendrik
{

// Statements that users write run on the restricted login under these limits.
inline constexpr int kDefaultStatementTimeLimit = 60; // seconds, Config.ini StatementTimeLimit
inline constexpr int kUserValueMaxBytes = 1000000; // longest text or blob a statement may make

// Why the last statement of a restricted connection ended early.
enum class StatementEnd { Normal, TimeLimit, Stopped, RefusedFunction };

// Makes an opened restricted SQLite connection read-only for user statements: reads, the
// ordinary functions, bounded values, and at most `timeLimitSeconds` per statement (with its
// fetching); the limits go with the connection when it closes.
void RestrictSqliteConnection(sqlite3 *handle, int timeLimitSeconds);

// The SQLite handle under a QtSql connection; null for another engine or a closed one.
sqlite3 *SqliteHandle(const QSqlDatabase &db);

// What ended the last statement on `db` (Normal for a connection without limits), and for
// RefusedFunction the function's name.
StatementEnd LastStatementEnd(const QSqlDatabase &db, QString *function = nullptr);

// While alive, statements on `db` run through ExecUserStatement also end once `stop` answers
// true. `stop` is asked a few times a second on the caller's thread, so it may let window
// events run.
class StatementStopScope
{
public:
    StatementStopScope(const QSqlDatabase &db, std::function<bool()> stop);
    ~StatementStopScope();
    StatementStopScope(const StatementStopScope &) = delete;
    StatementStopScope &operator=(const StatementStopScope &) = delete;

private:
    sqlite3 *m_handle = nullptr;
    const void *m_server = nullptr;
};

// Runs a prepared user statement on a restricted connection. Where the driver waits for the
// server without returning, the statement runs beside the caller while the stop of a
// StatementStopScope is asked, and the server is told to cancel it when that answers true.
bool ExecUserStatement(QSqlQuery &query);

// The message for a statement that ended early; empty for Normal and Stopped (the user knows).
QString StatementEndMessage(StatementEnd end, const QString &function, int timeLimitSeconds);

} // namespace zendrik
