/*
 * Reads each group's database assignment from SetZendrikBase and runs maintenance on one named
 * database at a time: listing its tables, dropping a table and checking then shrinking it. Each
 * operation opens its own DbConnection through openDatabase and uses that connection's Dialect for
 * the engine-specific SQL.
 */
#include "core/maintenance/DatabaseBrowse.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "core/Unit_Data.h"

#include <QSqlError>

namespace zendrik
{

namespace
{

bool openDatabase(TDataModule_Data &data, const QString &database, DbConnection &c, QString *error)
{
    c.setConnectionString(data.BuildConnectionString({}, 0, -2, false, {}, {}, {}, database));
    // A connection that opens but has no dialect also counts as a failure, because the callers use
    // dialect() right after.
    if (c.open() && c.dialect())
        return true;
    if (error)
        *error = c.lastError();
    return false;
}

} // namespace

QList<GroupDatabases> ReadGroupDatabases(TDataModule_Data &data)
{
    QList<GroupDatabases> groups;
    QSqlQuery q = data.NewQuery();
    // A failed query yields an empty list, the same as having no groups.
    if (!ExecQuery(q,
            QStringLiteral(
                "Select [数据组],[主数据库],[辅助数据库] From [SetZendrikBase] Order By [数据组]")))
        return groups;
    while (q.next())
        groups.append({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString() });
    return groups;
}

bool ListDatabaseTables(
    TDataModule_Data &data, const QString &database, QStringList &tables, QString *error)
{
    // The list is cleared first, so on failure it comes back empty.
    tables.clear();
    DbConnection c;
    if (!openDatabase(data, database, c, error))
        return false;
    QSqlQuery q(c.database());
    if (!q.exec(c.dialect()->listTables())) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next())
        tables << q.value(0).toString();
    return true;
}

bool DropDatabaseTable(
    TDataModule_Data &data, const QString &database, const QString &table, QString *error)
{
    DbConnection c;
    if (!openDatabase(data, database, c, error))
        return false;
    QSqlQuery q(c.database());
    if (q.exec(QStringLiteral("DROP TABLE ") + c.dialect()->quoteIdentifier(table)))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

QString ConfigDatabaseName(TDataModule_Data &data)
{
    ConnectionInfo info;
    // An empty name comes back when the configuration connection string cannot be parsed.
    return ParseConnectionString(data.ADOConnection_Config().connectionString(), info)
        ? info.database
        : QString();
}

bool ShrinkDatabase(TDataModule_Data &data, const QString &database, QString *error)
{
    DbConnection c;
    if (!openDatabase(data, database, c, error))
        return false;
    // CheckAndShrink takes a non-const reference, so the handle is held in a local.
    QSqlDatabase db = c.database();
    return CheckAndShrink(db, *c.dialect(), error);
}

} // namespace zendrik
