/*
 * Reaches another database through two connections. m_server, opened from the user's string, lists
 * the databases; m_table is reopened with the same login for each chosen database, to list its
 * tables or read one. openTable loads all rows of the table into a query model, which
 * QueryImportSource then exposes by field name. A new table or connection drops the model, so a
 * pointer from model() lives only until then.
 */
#include "core/workbooks/ImportDatabase.h"

#include "common/db/Dialect.h"
#include "common/db/UserStatements.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zendrik
{

bool ImportDatabase::connect(const QString &connectionString)
{
    // Starting over drops the model and both connections first, so a failed connect leaves nothing
    // open.
    close();
    ConnectionInfo info;
    if (!ParseConnectionString(connectionString, info, &m_error))
        return false;
    // The string's own database where it names one: a restricted login reaches no server alone.
    if (info.database.isEmpty())
        info.database = kServerDatabase;
    info.attach.clear();
    m_server.setConnectionString(ComposeConnectionString(info));
    // An open connection without a dialect counts as failed, since databases(), tables() and
    // openTable() all call through it.
    if (m_server.open() && m_server.dialect())
        return true;
    m_error = m_server.lastError();
    m_server.close();
    return false;
}

void ImportDatabase::close()
{
    m_model.reset();
    m_table.close();
    m_server.close();
    m_error.clear();
}

QStringList ImportDatabase::databases()
{
    if (!isConnected())
        return {};
    QSqlDatabase db = m_server.database();
    return m_server.dialect()->databaseNames(db, m_server.info());
}

bool ImportDatabase::openDatabase(const QString &database)
{
    // The previous table's rows go before m_table is pointed at another database.
    m_model.reset();
    if (!isConnected())
        return false;
    ConnectionInfo info = m_server.info();
    info.database = database;
    m_table.setConnectionString(ComposeConnectionString(info));
    if (m_table.open() && m_table.dialect())
        return true;
    m_error = m_table.lastError();
    return false;
}

QStringList ImportDatabase::tables(const QString &database)
{
    QStringList names;
    if (!openDatabase(database))
        return names;
    QSqlQuery q(m_table.database());
    if (!q.exec(m_table.dialect()->listTables())) {
        m_error = q.lastError().text();
        return names;
    }
    while (q.next())
        names << q.value(0).toString();
    return names;
}

bool ImportDatabase::openTable(const QString &database, const QString &table)
{
    if (!openDatabase(database))
        return false;
    // A name from the server's own list, but of any text: it goes as one statement that only
    // reads, like a statement a user wrote.
    QSqlQuery query(m_table.database());
    if (!RunUserStatement(
            query, QStringLiteral("Select * From ") + m_table.dialect()->quoteIdentifier(table))) {
        m_error = UserStatementFailure(query);
        m_model.reset();
        return false;
    }
    m_model = std::make_unique<QSqlQueryModel>();
    m_model->setQuery(std::move(query));
    // QSqlQueryModel fetches lazily; fetching everything now makes rowCount() the full count that
    // the import loop reads.
    while (m_model->canFetchMore())
        m_model->fetchMore();
    return true;
}

QueryImportSource::QueryImportSource(const QSqlQueryModel &model)
    : m_model(model)
{
}

QStringList QueryImportSource::columnNames() const
{
    QStringList names;
    const QSqlRecord fields = m_model.record();
    for (int i = 0; i < fields.count(); ++i)
        names << fields.fieldName(i);
    return names;
}

QVariant QueryImportSource::value(int row, int column) const
{
    return m_model.index(row, column).data(Qt::EditRole);
}

} // namespace zendrik
