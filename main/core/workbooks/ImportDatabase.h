#pragma once

#include "common/db/Connection.h"
#include "core/workbooks/ImportMapping.h"

#include <QSqlQueryModel>
#include <memory>

namespace zendrik
{

// A table of another database of the same engine as the import wizard reads it: the server
// reached through one connection string, its databases and their tables, and the rows of the
// chosen table.
class ImportDatabase
{
public:
    // Connects with the server and login of `connectionString`; false with lastError().
    bool connect(const QString &connectionString);
    void close();
    bool isConnected() const { return m_server.isOpen(); }
    // The connection string it was made from, e.g. to decide whether the source is the target.
    QString connectionString() const { return m_server.connectionString(); }

    // The server's databases, by name.
    QStringList databases();
    // The user tables of `database`, by name; empty with lastError() when it cannot be read.
    QStringList tables(const QString &database);
    // Reads every row of `table` of `database` into model(); false with lastError().
    bool openTable(const QString &database, const QString &table);
    QSqlQueryModel *model() const { return m_model.get(); }

    QString lastError() const { return m_error; }

private:
    bool openDatabase(const QString &database);

    DbConnection m_server;
    DbConnection m_table;
    std::unique_ptr<QSqlQueryModel> m_model;
    QString m_error;
};

// The rows of a query model, columns named by its fields.
class QueryImportSource : public ImportSource
{
public:
    explicit QueryImportSource(const QSqlQueryModel &model);
    QStringList columnNames() const override;
    int rowCount() const override { return m_model.rowCount(); }
    QVariant value(int row, int column) const override;

private:
    const QSqlQueryModel &m_model;
};

} // namespace zendrik
