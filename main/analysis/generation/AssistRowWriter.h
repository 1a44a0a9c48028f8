#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zendrik
{

class DbConnection;

// Writes sampled rows into a group's Assist table through one prepared INSERT: on SQLite
// straight through its C interface on the connection's own handle (so the rows join the
// connection's transaction), where Qt's binding of every value would cost a third of the
// sampling; on other engines through the driver.
class AssistRowWriter
{
public:
    explicit AssistRowWriter(DbConnection &connection);
    ~AssistRowWriter();
    AssistRowWriter(const AssistRowWriter &) = delete;
    AssistRowWriter &operator=(const AssistRowWriter &) = delete;

    // `sql` inserts tm_tag, Team and the values through positional markers. False, with
    // error(), when it does not prepare.
    bool prepare(const QString &sql);

    enum class Outcome { Stored, Exists, Failed, Lost };
    // One row: `time` as tm_tag's text, the team index and the values, NaN for NULL. Exists
    // when the table has a row of that time already; Failed with error(); Lost, with error(),
    // when the session is gone, and then no further row is tried.
    Outcome write(std::string_view time, int team, const std::vector<double> &values);

    QString error() const { return m_error; }
    // The engine's error behind error().
    QSqlError sqlError() const { return m_sqlError; }

private:
    DbConnection &m_connection;
    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    QSqlQuery m_query;
    QString m_error;
    QSqlError m_sqlError;
};

} // namespace zendrik
