#pragma once

#include <QHash>
#include <QString>

class QSqlRecord;

namespace zendrik
{

class DbConnection;

// Declared widths of a table's text columns ("NVARCHAR(10)" gives 10), by column name; columns
// without a declared width are left out, and so is everything when the table cannot be read.
QHash<QString, int> TextColumnWidths(DbConnection &connection, const QString &table);

// A message naming the first text value of `record` that is longer than its column's width;
// empty when every value fits. Editors check this before the database would refuse the row.
QString TextWidthProblem(const QSqlRecord &record, const QHash<QString, int> &widths);

} // namespace zendrik
