#pragma once

#include "core/maintenance/DataMaintenance.h"

namespace zendrik
{

class TDataModule_Data;

// Every group's databases, groups by id.
QList<GroupDatabases> ReadGroupDatabases(TDataModule_Data &data);
// The user tables of `database`, by name; false with `error` when it cannot be read.
bool ListDatabaseTables(
    TDataModule_Data &data, const QString &database, QStringList &tables, QString *error);
// Drops `table` of `database` with the administrative login.
bool DropDatabaseTable(
    TDataModule_Data &data, const QString &database, const QString &table, QString *error);

// The database the configuration connection uses.
QString ConfigDatabaseName(TDataModule_Data &data);
// Checks `database` and gives its free space back with the administrative login; false with
// the reason when the check finds damage or the database cannot be shrunk.
bool ShrinkDatabase(TDataModule_Data &data, const QString &database, QString *error);

} // namespace zendrik
