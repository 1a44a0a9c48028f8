#pragma once

#include "core/DataMaintenance.h"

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

} // namespace zendrik
