/*
 * Helpers for the maintenance windows. They map group tables to a kind, caption and time column,
 * summarise a table's row count and time span, and build one parameterised WHERE clause for a date
 * range plus an optional condition. They also decide which databases the groups use and which
 * tables still belong to a group. CountRowsToDelete and DeleteRows both go through buildWhere, so
 * the count shown matches what the delete removes. Dialect supplies identifier quoting, date
 * values and the engine-specific SQL.
 */
#include "core/maintenance/DataMaintenance.h"

#include "common/db/Dialect.h"
#include "common/sqltemplates/GroupTableLayout.h"

#include <QSqlError>
#include <QSqlQuery>

namespace zendrik
{

const QList<int> &TableHintKinds()
{
    static const QList<int> kinds { KindAssist, KindTarget, KindStateRecord, KindContest,
        KindOverLimit, KindRunRecord };
    return kinds;
}

QString TableHintKindName(int kind)
{
    switch (kind) {
    case KindAssist:
        return QStringLiteral("辅助数据");
    case KindTarget:
        return QStringLiteral("数据报表");
    case KindStateRecord:
        return QStringLiteral("状态报警");
    case KindContest:
        return QStringLiteral("指标竞赛");
    case KindOverLimit:
        return QStringLiteral("超标台账");
    case KindRunRecord:
        return QStringLiteral("运行记录");
    default:
        return {};
    }
}

int TableKindOfName(const QString &table)
{
    // Only the first "_" splits the name: "G1_Assist" gives the word "Assist", and "A_B_Target"
    // gives "B_Target". A name with no "_" is -1 straight away.
    const qsizetype bar = table.indexOf(u'_');
    return bar < 0 ? -1 : GroupTableKindOfWord(table.mid(bar + 1));
}

QString TableTimeColumn(int kind)
{
    return kind == KindAssist ? QStringLiteral("tm_tag") : QStringLiteral("开始时间");
}

namespace
{

// Times at or before day 1 of the old date count (1899-12-31) mean "no time".
QDateTime meaningfulTime(const QVariant &value)
{
    const QDateTime t = SqlDateTimeValue(value);
    // Any value not after 1899-12-31 00:00 becomes an invalid QDateTime, the same result as a
    // value that cannot be read.
    return t.isValid() && t > QDateTime(QDate(1899, 12, 31), QTime(0, 0)) ? t : QDateTime();
}

const QString kLike = QStringLiteral(" like ");

struct Statement {
    QString where;
    QVariantList values;
};

bool buildWhere(const Dialect &d, const RowDeletion &del, Statement &out, QString *error)
{
    // The clause is refused before any SQL runs, so both callers return -1 with this message.
    if (!del.from.isValid() || !del.to.isValid() || del.timeColumn.isEmpty()) {
        if (error)
            *error = QStringLiteral("请选择时间范围。");
        return false;
    }
    out.where = QStringLiteral(" Where %1 Between ? And ?").arg(d.quoteIdentifier(del.timeColumn));
    // The range runs from 00:00:00 of the first day to 23:59:59 of the last, so a range with equal
    // dates still covers that whole day.
    out.values << d.dateValue(del.from.startOfDay())
               << d.dateValue(QDateTime(del.to, QTime(23, 59, 59)));
    // The whole-month test always uses the 开始时间 and 结束时间 columns, whatever timeColumn is.
    if (del.keepWholeMonths)
        out.where += QStringLiteral(" And Not ")
            + d.wholeMonthCondition(QStringLiteral("开始时间"), QStringLiteral("结束时间"));
    if (!del.column.isEmpty()) {
        // The operator must match an entry of ConditionOperators exactly, surrounding spaces
        // included. An invalid value, as ParseConditionValue leaves it on failure, is refused as
        // well.
        if (!ConditionOperators().contains(del.op) || !del.value.isValid()) {
            if (error)
                *error = QStringLiteral("非法查询条件！\r注意：字符型查询应在头尾加单引号。");
            return false;
        }
        if (del.op == kLike) {
            // The window tells users that "?" stands for one character; the engines know "_".
            // The column is compared as text, so that a number column takes a pattern too.
            out.where += QStringLiteral(" And CAST(%1 AS VARCHAR(255))%2?")
                             .arg(d.quoteIdentifier(del.column), del.op);
            // The typed pattern 'A?C' is bound as "A_C".
            out.values << del.value.toString().replace(u'?', u'_');
        } else {
            // Each operator carries its own spaces, so " >= " yields a clause such as [col] >= ?.
            out.where += QStringLiteral(" And %1%2?").arg(d.quoteIdentifier(del.column), del.op);
            out.values << del.value;
        }
    }
    return true;
}

qint64 run(
    QSqlDatabase &db, const QString &sql, const QVariantList &values, bool count, QString *error)
{
    // A failed prepare skips exec and reports the driver's error. In count mode the single result
    // value is returned; otherwise the number of affected rows is returned.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    ok = ok && q.exec();
    // A count query that returns no row is treated as a failure.
    if (ok && count && !q.next())
        ok = false;
    if (!ok) {
        if (error)
            *error = q.lastError().text();
        return -1;
    }
    return count ? q.value(0).toLongLong() : q.numRowsAffected();
}

} // namespace

TableSummary ReadTableSummary(
    QSqlDatabase &db, const Dialect &dialect, const QString &table, const QString &timeColumn)
{
    TableSummary s;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The dialect's summary statement is read as row count, earliest time and latest time, in
    // columns 0, 1 and 2.
    if (!q.exec(dialect.tableSummary(table, timeColumn)) || !q.next()) {
        s.error = q.lastError().text();
        return s;
    }
    s.ok = true;
    s.rows = q.value(0).toLongLong();
    // With no rows, both times stay invalid.
    if (s.rows > 0) {
        s.earliest = meaningfulTime(q.value(1));
        s.latest = meaningfulTime(q.value(2));
    }
    return s;
}

bool ParseConditionValue(const QString &typed, QVariant &value)
{
    const QString text = typed.trimmed();
    bool number = false;
    const double n = text.toDouble(&number);
    if (number) {
        // Text without "." or "e" becomes an integer, so "12" is bound as qlonglong 12. "1.5" and
        // "1e3" become doubles.
        value = text.contains(u'.') || text.contains(u'e', Qt::CaseInsensitive)
            ? QVariant(n)
            : QVariant(text.toLongLong());
        return true;
    }
    // The quotes must be exactly two, one at each end: "'abc'" gives "abc" and "''" gives an empty
    // text, while "'it's'" is refused.
    if (text.size() >= 2 && text.startsWith(u'\'') && text.endsWith(u'\'')
        && text.count(u'\'') == 2) {
        value = text.mid(1, text.size() - 2);
        return true;
    }
    return false;
}

const QStringList &ConditionOperators()
{
    static const QStringList ops { " = ", " < ", " <= ", " > ", " >= ", " <> ", " like " };
    return ops;
}

qint64 CountRowsToDelete(
    QSqlDatabase &db, const Dialect &dialect, const RowDeletion &deletion, QString *error)
{
    Statement s;
    if (!buildWhere(dialect, deletion, s, error))
        return -1;
    return run(db,
        QStringLiteral("Select Count(*) From ") + dialect.quoteIdentifier(deletion.table) + s.where,
        s.values, true, error);
}

qint64 DeleteRows(
    QSqlDatabase &db, const Dialect &dialect, const RowDeletion &deletion, QString *error)
{
    Statement s;
    if (!buildWhere(dialect, deletion, s, error))
        return -1;
    return run(db,
        QStringLiteral("Delete From ") + dialect.quoteIdentifier(deletion.table) + s.where,
        s.values, false, error);
}

QStringList UnusedColumns(const QStringList &actual, const QStringList &used)
{
    QStringList unused;
    for (const QString &column : actual) {
        if (!used.contains(column, Qt::CaseInsensitive))
            unused << column;
    }
    return unused;
}

QStringList GroupDatabaseNames(const QList<GroupDatabases> &groups)
{
    QStringList names;
    for (const GroupDatabases &g : groups) {
        // Within each group the main database comes before the assist one. A name already listed,
        // in any case, is skipped.
        for (const QString &name : { g.mainDatabase, g.assistDatabase }) {
            if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
                names << name;
        }
    }
    return names;
}

QStringList ShrinkDatabaseNames(const QString &configDatabase, const QList<GroupDatabases> &groups)
{
    QStringList names;
    const auto add = [&names](const QString &name) {
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    };
    // Unlike GroupDatabaseNames, every main database is listed before any assist database. Groups
    // A(m1,a1) and B(m2,a1) give cfg, m1, m2, a1 here, but m1, a1, m2 there.
    add(configDatabase);
    for (const GroupDatabases &g : groups)
        add(g.mainDatabase);
    for (const GroupDatabases &g : groups)
        add(g.assistDatabase);
    return names;
}

bool TableInUse(const QList<GroupDatabases> &groups, const QString &database, const QString &table)
{
    // The part before the first "_" is taken as the group id. "G1_Assist" in database a1 is in use
    // when group G1 keeps its assist database in a1. A name without "_" is compared as a whole
    // with the group ids and checked against the main database.
    const QString group = table.section(u'_', 0, 0);
    const bool assist = table.compare(group + QStringLiteral("_Assist"), Qt::CaseInsensitive) == 0;
    for (const GroupDatabases &g : groups) {
        const QString &home = assist ? g.assistDatabase : g.mainDatabase;
        if (g.group.compare(group, Qt::CaseInsensitive) == 0
            && home.compare(database, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CheckAndShrink(QSqlDatabase &db, const Dialect &dialect, QString *error)
{
    QString findings;
    // The integrity check runs first, so a database with findings is not shrunk.
    if (!dialect.checkIntegrity(db, &findings)) {
        if (error)
            *error = QStringLiteral("数据库检查未通过：") + findings;
        return false;
    }
    return dialect.shrink(db, error);
}

} // namespace zendrik
