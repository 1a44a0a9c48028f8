#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zendrik
{

class Dialect;

// The group tables the check window keeps one TableHint row for, in its order.
const QList<int> &TableHintKinds();
// "辅助数据", "数据报表", ...; empty for a kind the window does not cover.
QString TableHintKindName(int kind);
// The kind of a table named group id + "_" + kind word; -1 when the name has no known kind.
int TableKindOfName(const QString &table);
// `tm_tag` for Assist, `开始时间` for the others.
QString TableTimeColumn(int kind);

struct TableSummary {
    bool ok = false;
    QString error;
    qint64 rows = 0;
    QDateTime earliest; // invalid when no time lies after 1899-12-31
    QDateTime latest;
};
TableSummary ReadTableSummary(
    QSqlDatabase &db, const Dialect &dialect, const QString &table, const QString &timeColumn);

// The typed condition value: a number, or a text between single quotes with no quote inside
// (returned without them). False for anything else.
bool ParseConditionValue(const QString &typed, QVariant &value);
// " = ", " < ", ... " like ": the operators a condition may use.
const QStringList &ConditionOperators();

struct RowDeletion {
    QString table;
    QString timeColumn;
    QDate from; // whole days, both included
    QDate to;
    bool keepWholeMonths = false; // rows of `开始时间`..`结束时间` covering a month stay
    QString column; // empty: no condition
    QString op;
    QVariant value;
};
// Rows the deletion would remove; -1 with `error` when the statement fails or is refused.
qint64 CountRowsToDelete(
    QSqlDatabase &db, const Dialect &dialect, const RowDeletion &deletion, QString *error);
// Removes them; the number removed, or -1 with `error` (nothing removed).
qint64 DeleteRows(
    QSqlDatabase &db, const Dialect &dialect, const RowDeletion &deletion, QString *error);

// Columns of `actual` not in `used`, case ignored, in table order.
QStringList UnusedColumns(const QStringList &actual, const QStringList &used);

// Each entry: a group with its main and assist database.
struct GroupDatabases {
    QString group;
    QString mainDatabase;
    QString assistDatabase;
};
// Main then assist database of each group, each name once, in order of first appearance.
QStringList GroupDatabaseNames(const QList<GroupDatabases> &groups);
// What the shrink goes through: the configuration database, then every main and then every
// assist database, each name once.
QStringList ShrinkDatabaseNames(const QString &configDatabase, const QList<GroupDatabases> &groups);
// A table belongs to a group when the text before its first "_" is the group's id and it lies
// in the database where that group keeps it (assist for "_Assist", else main).
bool TableInUse(const QList<GroupDatabases> &groups, const QString &database, const QString &table);

// Checks, then shrinks the connected database; false with the reason when either fails.
bool CheckAndShrink(QSqlDatabase &db, const Dialect &dialect, QString *error);

} // namespace zendrik
