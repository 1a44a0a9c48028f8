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
    const QString code = error.nativeErrorCode();
    return code == "1555" || code == "2067"
        || error.databaseText().contains(QStringLiteral("UNIQUE constraint"), Qt::CaseInsensitive);
}

} // namespace

AssistRowWriter::AssistRowWriter(DbConnection &connection)
    : m_connection(connection)
{
}

AssistRowWriter::~AssistRowWriter()
{
    sqlite3_finalize(m_statement);
}

bool AssistRowWriter::prepare(const QString &sql)
{
    if (!m_connection.open()) {
        m_error = m_connection.lastError();
        return false;
    }
    m_handle = SqliteHandle(m_connection.database());
    if (m_handle) {
        const QByteArray text = m_connection.dialect()->nativeSql(sql).toUtf8();
        if (sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()),
                SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr)
            == SQLITE_OK)
            return true;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
        return false;
    }
    m_query = NewQuery(m_connection);
    if (PrepareQuery(m_query, sql, {}))
        return true;
    m_error = StatementFailureText(m_connection, m_query.lastError().text());
    return false;
}

AssistRowWriter::Outcome AssistRowWriter::write(
    std::string_view time, int team, const std::vector<double> &values)
{
    if (m_statement) {
        sqlite3_bind_text(m_statement, 1, time.data(), int(time.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(m_statement, 2, team);
        for (int i = 0; i < int(values.size()); ++i) {
            if (std::isnan(values[i]))
                sqlite3_bind_null(m_statement, 3 + i);
            else
                sqlite3_bind_double(m_statement, 3 + i, values[i]);
        }
        const int rc = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        if (rc == SQLITE_DONE)
            return Outcome::Stored;
        const int code = sqlite3_extended_errcode(m_handle);
        if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
            return Outcome::Exists;
        m_error = StatementFailureText(m_connection, QString::fromUtf8(sqlite3_errmsg(m_handle)));
        return Outcome::Failed;
    }
    if (m_connection.sessionLost()) {
        m_error = StatementFailureText(m_connection, QString());
        return Outcome::Lost;
    }
    m_query.bindValue(0, QString::fromLatin1(time.data(), qsizetype(time.size())));
    m_query.bindValue(1, team);
    for (int i = 0; i < int(values.size()); ++i)
        m_query.bindValue(2 + i,
            std::isnan(values[i]) ? QVariant(QMetaType::fromType<double>()) : QVariant(values[i]));
    if (m_query.exec())
        return Outcome::Stored;
    m_error = StatementFailureText(m_connection, m_query.lastError().text());
    // A row the table refuses is skipped; a session that is gone ends the writing.
    if (m_connection.sessionLost())
        return Outcome::Lost;
    if (isExistingRowError(m_query.lastError()))
        return Outcome::Exists;
    return Outcome::Failed;
}

} // namespace zendrik
