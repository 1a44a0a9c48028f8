/*
 * Maintains the TableHint rows of the configuration database, one per group table, each holding
 * the row count, time range and column-check result. A retrieval first syncs the rows from
 * SetZendrikBase, updating by table name or inserting. It then reads back the table names of the
 * chosen groups and recomputes each one by opening that group's main or assist database. A failure
 * on one table is collected; failure to sync or read the rows stops the run.
 */
#include "core/TableHint.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/maintenance/DataMaintenance.h"
#include "core/groups/GroupAdmin.h"
#include "core/groups/GroupTables.h"
#include "core/accounts/Session.h"
#include "core/Unit_Data.h"

#include <QSqlError>

namespace zendrik
{

namespace
{

constexpr int kAllGroupsRights = 40;

} // namespace

QStringList TableHintGroups(TDataModule_Data &data)
{
    QStringList groups;
    QSqlQuery q = data.NewQuery();
    // A failing query gives an empty list, just as a database with no groups does.
    if (!ExecQuery(
            q, QStringLiteral("Select [数据组],[权限] From [SetZendrikBase] Order By [数据组]")))
        return groups;
    const bool all = data.session().rights() >= kAllGroupsRights;
    while (q.next()) {
        if (all || HasBracedName(q.value(1).toString(), data.session().userName()))
            groups << q.value(0).toString();
    }
    return groups;
}

bool SyncTableHintRows(TDataModule_Data &data, const QStringList &groups, QString *error)
{
    DbConnection &config = data.ADOConnection_Config();
    for (const QString &group : groups) {
        // A group that cannot be read, or that has no SetZendrikBase row any more, is skipped
        // rather than failing the sync.
        QSqlQuery g = data.NewQuery();
        if (!PrepareQuery(g,
                QStringLiteral("Select [描述],[权限] From [SetZendrikBase] Where [数据组]=?"),
                { group })
            || !g.exec() || !g.next())
            continue;
        const QVariantList texts { group, g.value(0), g.value(1) };
        for (int kind : TableHintKinds()) {
            const QString table = group + u'_' + GroupTableKindWord(kind);
            QVariant id;
            // A failed or empty lookup leaves id invalid or null, which takes the Insert branch.
            QueryScalar(config,
                QStringLiteral("Select [ID] From [TableHint] Where Upper([数据表])=Upper(?)"), id,
                { table });
            // The bound values follow the column order of both statements: group, description,
            // rights, table, kind name, and for the Update the id last.
            const QVariantList values = texts + QVariantList { table, TableHintKindName(kind) };
            const bool ok = id.isValid() && !id.isNull()
                ? ExecuteSQL(config,
                    QStringLiteral("Update [TableHint] Set [数据组]=?,[描述]=?,[权限]=?,"
                                   "[数据表]=?,[类型]=? Where [ID]=?"),
                    values + QVariantList { id }, error)
                : ExecuteSQL(config,
                    QStringLiteral("Insert Into [TableHint] ([数据组],[描述],[权限],[数据表],"
                                   "[类型]) Values (?,?,?,?,?)"),
                    values, error);
            // The first failing write stops the sync; rows already written stay as they are.
            if (!ok)
                return false;
        }
    }
    return true;
}

bool UpdateTableHintRow(TDataModule_Data &data, const QString &table,
    const UnusedColumnCheck &hasUnused, QString *error)
{
    const int kind = TableKindOfName(table);
    // The group is the text before the first underscore, so "G1_Target" gives "G1".
    const QString group = table.section(u'_', 0, 0);
    if (kind < 0)
        return false;
    // The kind selects column 3, the group's assist database, or column 2, its main database;
    // level 0 is passed through.
    DbConnection c(data.BuildConnectionString(group, GroupTableInAssistDatabase(kind) ? 3 : 2, 0));
    if (!c.open()) {
        if (error)
            *error = c.lastError();
        return false;
    }
    QSqlDatabase db = c.database();
    const TableSummary s = ReadTableSummary(db, *c.dialect(), table, TableTimeColumn(kind));
    if (!s.ok) {
        if (error)
            *error = s.error;
        return false;
    }
    // Only assist, target and contest tables are checked, and only when a check function is given.
    const bool unused = (kind == KindAssist || kind == KindTarget || kind == KindContest)
        && hasUnused && hasUnused(group, kind);
    const auto time = [&](const QDateTime &t) {
        // A missing time is stored as a null string value.
        return t.isValid() ? c.dialect()->dateValue(t) : QVariant(QMetaType(QMetaType::QString));
    };
    return ExecuteSQL(data.ADOConnection_Config(),
        QStringLiteral("Update [TableHint] Set [数据总量]=?,[最早时间]=?,[最晚时间]=?,[字段检查]=? "
                       "Where Upper([数据表])=Upper(?)"),
        { s.rows, time(s.earliest), time(s.latest),
            unused ? QStringLiteral("无效字段...") : QStringLiteral("OK"), table },
        error);
}

QString TableHintRowsStatement(const QString &columns, qsizetype groups)
{
    // Example: 3 groups give "[数据组] In (?,?,?)". With 0 groups the condition is "1=0", which is
    // valid SQL that matches no row.
    QStringList marks(groups, QStringLiteral("?"));
    return QStringLiteral("Select ") + columns + QStringLiteral(" From [TableHint] Where ")
        + (groups > 0 ? QStringLiteral("[数据组] In (") + marks.join(u',') + u')'
                      : QStringLiteral("1=0"))
        + QStringLiteral(" Order By [数据组],[ID]");
}

bool RetrieveTableHints(TDataModule_Data &data, const QStringList &groups,
    const UnusedColumnCheck &hasUnused, QStringList *failed, QString *error,
    const std::function<void()> &pump)
{
    if (!SyncTableHintRows(data, groups, error))
        return false;
    QSqlQuery q = data.NewQuery();
    SqlParams params;
    for (const QString &group : groups)
        params << group;
    if (!PrepareQuery(q, TableHintRowsStatement(QStringLiteral("[数据表]"), groups.size()), params)
        || !q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    // All table names are read and the query is finished before each UpdateTableHintRow writes to
    // the same table through the configuration connection.
    q.finish();
    for (const QString &table : tables) {
        QString why;
        if (!UpdateTableHintRow(data, table, hasUnused, &why) && failed)
            failed->append(table + QStringLiteral("：") + why);
        // When pump is given, it is called once after every table, whether that table failed or
        // not.
        if (pump)
            pump();
    }
    return true;
}

} // namespace zendrik
