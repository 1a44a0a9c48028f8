/*
 * Writes assist rows (time, team, then the values) through one insert prepared once and reused per
 * row: a native SQLite statement when the connection has a SQLite handle, otherwise the toolkit's
 * query. prepare must succeed before write is called. Each write reports the row stored, already
 * present (a duplicate key), the session lost, or failed, and keeps the failure in m_sqlError with
 * its message text in m_error.
 */
#include "analysis/generation/AssistRowWriter.h"

#include "common/db/Connection.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/UserStatements.h"

#include <QSqlError>
#include <cmath>
#include <sqlite3.h>

namespace zendrik
{

namespace
{

bool isExistingRowError(const QSqlError &error)
{
    // 1555 and 2067 are SQLite's extended codes for primary-key and unique-constraint failures;
    // the text test catches the same failure when another code is given.
    const QString code = error.nativeErrorCode();
    return code == "1555" || code == "2067"
        || error.databaseText().contains(QStringLiteral("UNIQUE constraint"), Qt::CaseInsensitive);
}

// The last error on `handle` as the toolkit's driver gives it, with SQLite's extended code.
QSqlError sqliteError(sqlite3 *handle)
{
    return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(handle)),
        QSqlError::StatementError, QString::number(sqlite3_extended_errcode(handle)));
}

} // namespace

AssistRowWriter::AssistRowWriter(DbConnection &connection)
    : m_connection(connection)
{
}

AssistRowWriter::~AssistRowWriter()
{
    // sqlite3_finalize accepts a null statement, so this also holds when prepare never built one.
    sqlite3_finalize(m_statement);
}

bool AssistRowWriter::prepare(const QString &sql)
{
    if (!m_connection.open()) {
        m_error = m_connection.lastError();
        return false;
    }
    // A null handle means the connection is not SQLite, and the toolkit query is used instead.
    m_handle = SqliteHandle(m_connection.database());
    if (m_handle) {
        const QByteArray text = m_connection.dialect()->nativeSql(sql).toUtf8();
        // Prepared as persistent because the statement is reused for many rows; the SQL first
        // passes through the dialect's nativeSql.
        if (sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()),
                SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr)
            == SQLITE_OK)
            return true;
        m_sqlError = sqliteError(m_handle);
        m_error = StatementFailureText(m_connection, m_sqlError);
        return false;
    }
    m_query = NewQuery(m_connection);
    if (PrepareQuery(m_query, sql, {}))
        return true;
    m_sqlError = m_query.lastError();
    m_error = StatementFailureText(m_connection, m_sqlError);
    return false;
}

AssistRowWriter::Outcome AssistRowWriter::write(
    std::string_view time, int team, const std::vector<double> &values)
{
    if (m_statement) {
        // Native parameters are 1-based: time is 1, team 2, the values from 3; a NaN value binds
        // NULL. SQLITE_TRANSIENT makes SQLite copy the time text.
        sqlite3_bind_text(m_statement, 1, time.data(), int(time.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(m_statement, 2, team);
        for (int i = 0; i < int(values.size()); ++i) {
            if (std::isnan(values[i]))
                sqlite3_bind_null(m_statement, 3 + i);
            else
                sqlite3_bind_double(m_statement, 3 + i, values[i]);
        }
        const int rc = sqlite3_step(m_statement);
        // The reset after every step readies the statement for the next row.
        sqlite3_reset(m_statement);
        if (rc == SQLITE_DONE)
            return Outcome::Stored;
        const int code = sqlite3_extended_errcode(m_handle);
        // A duplicate key is reported as Exists, apart from real failures.
        if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
            return Outcome::Exists;
        m_sqlError = sqliteError(m_handle);
        m_error = StatementFailureText(m_connection, m_sqlError);
        return Outcome::Failed;
    }
    // On the toolkit path a lost session is checked before binding and reported with an empty
    // error.
    if (m_connection.sessionLost()) {
        m_sqlError = QSqlError();
        m_error = StatementFailureText(m_connection, m_sqlError);
        return Outcome::Lost;
    }
    // Toolkit placeholders are 0-based here; the time is read as Latin-1.
    m_query.bindValue(0, QString::fromLatin1(time.data(), qsizetype(time.size())));
    m_query.bindValue(1, team);
    for (int i = 0; i < int(values.size()); ++i)
        m_query.bindValue(2 + i,
            std::isnan(values[i]) ? QVariant(QMetaType::fromType<double>()) : QVariant(values[i]));
    if (m_query.exec())
        return Outcome::Stored;
    m_sqlError = m_query.lastError();
    m_error = StatementFailureText(m_connection, m_sqlError);
    // A row the table refuses is skipped; a session that is gone ends the writing.
    if (m_connection.sessionLost())
        return Outcome::Lost;
    if (isExistingRowError(m_query.lastError()))
        return Outcome::Exists;
    return Outcome::Failed;
}

} // namespace zendrik
