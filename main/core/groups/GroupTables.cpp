/*
 * Builds, inspects and extends the tables of a data group. Each table kind lives in the group's
 * main or assist database, and the routines find that database from the group's row, run stored
 * create or field code there, or read and alter columns through a connection built for the group.
 * Name checks come first: a problem is shown and the call returns false. Messages raised while a
 * step runs are gathered with CollectedMessages and go into a GroupBuildReport, or straight to the
 * notifier.
 */
#include "core/groups/GroupTables.h"

#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/sqltemplates/SqlNames.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

namespace zendrik
{

namespace
{

// Uses SameColumnName rather than exact text, so "already there" follows that routine's idea of
// one column.
bool containsColumn(const QStringList &columns, const QString &name)
{
    for (const QString &column : columns) {
        if (SameColumnName(column, name))
            return true;
    }
    return false;
}

// The second argument of BuildConnectionString depends only on whether the kind is kept in the
// assist database.
QString groupConnection(TDataModule_Data &data, const QString &group, int kind)
{
    return data.BuildConnectionString(group, GroupTableInAssistDatabase(kind) ? 3 : 2, 0);
}

// Database and table name of the group's table; false (shown) when the group is unknown.
bool locate(
    TDataModule_Data &data, const QString &group, int kind, QString &database, QString &table)
{
    if (ShowNameProblem(GroupIdProblem(group)))
        return false;
    table = GroupTableBareName(group, kind);
    database = GroupTableDatabase(data, group, kind);
    // An empty table means the kind has no table; an empty database means the group's row gives
    // none. Both are reported as a group that does not exist.
    if (table.isEmpty() || database.isEmpty()) {
        notifier().error(QStringLiteral("数据组“%1”不存在！").arg(group));
        return false;
    }
    return true;
}

} // namespace

// Only non-empty lists give a line. For example, created {A, B} and failed {"C：x"} give
// "已创建：A、B\n失败：\nC：x". An empty report gives empty text.
QString GroupBuildReport::text() const
{
    QStringList lines;
    if (!created.isEmpty())
        lines << QStringLiteral("已创建：") + created.join(QStringLiteral("、"));
    if (!existing.isEmpty())
        lines << QStringLiteral("已存在（未改动）：") + existing.join(QStringLiteral("、"));
    if (!failed.isEmpty())
        lines << QStringLiteral("失败：\n") + failed.join(u'\n');
    return lines.join(u'\n');
}

// Any failure turns the whole report into an error. Otherwise it is shown as information only when
// something was created or found, so an empty report shows nothing.
void GroupBuildReport::show() const
{
    if (!failed.isEmpty())
        notifier().error(text() + QStringLiteral("\n请按失败原因改正后再试！"));
    else if (!created.isEmpty() || !existing.isEmpty())
        notifier().information(text());
}

bool CreateGroupTables(TDataModule_Data &data, const QString &group, const QString &mainDatabase,
    const QString &assistDatabase, GroupBuildReport *report)
{
    if (ShowNameProblem(GroupIdProblem(group)) || ShowNameProblem(DatabaseNameProblem(mainDatabase))
        || ShowNameProblem(DatabaseNameProblem(assistDatabase)))
        return false;
    GroupBuildReport own;
    GroupBuildReport &done = report ? *report : own;
    // Only failures added by this call count, so a shared report that already holds failures from
    // earlier calls does not make this call return false.
    const int failedBefore = done.failed.size();
    for (int kind = 0; kind < kGroupTableKindCount; ++kind) {
        const QString &database = GroupTableInAssistDatabase(kind) ? assistDatabase : mainDatabase;
        const QString table = GroupTableBareName(group, kind);
        QStringList columns;
        // A table whose columns can be read counts as existing and is left untouched; its columns
        // are not checked.
        if (GetTableFieldNames(data.BuildConnectionString({}, 0, 0, false, {}, {}, {}, database),
                table, columns)) {
            done.existing << table;
            continue;
        }
        // One collector per table, so a failure line carries only that table's messages.
        CollectedMessages messages;
        if (RunCreateCode(data, GroupTableKindWord(kind), database, table))
            done.created << table;
        else
            done.failed << table + QStringLiteral("：") + messages.texts().join(u' ');
    }
    {
        // The group's restricted connections see both databases, also for a group made before.
        CollectedMessages messages;
        // Runs even when every table failed, and its failure joins the report like any table's.
        if (!GrantDatabaseReading(
                data.BuildConnectionString({}, 0, 0), mainDatabase, assistDatabase))
            done.failed << QStringLiteral("读取权限：") + messages.texts().join(u' ');
    }
    // Without a report, success stays silent and a failure shows only the failures.
    if (!report && !own.failed.isEmpty()) {
        own.created.clear();
        own.existing.clear();
        own.show();
    }
    // For example, if the report held two failures before and one table now fails, 3 ≠ 2 and the
    // result is false.
    return done.failed.size() == failedBefore;
}

QString GroupTableDatabase(TDataModule_Data &data, const QString &group, int kind)
{
    // A kind without a word has no table, so the result is empty, as for an unknown group.
    if (GroupTableKindWord(kind).isEmpty())
        return {};
    return GetGroupInfo(data, group,
        GroupTableInAssistDatabase(kind) ? GroupColumnAssistDatabase : GroupColumnMainDatabase);
}

bool GetTableFieldNames(TDataModule_Data &data, const QString &group, int kind, QStringList &names)
{
    // Cleared first, so a false return leaves `names` empty.
    names.clear();
    const QString table = GroupTableName(group, kind);
    if (table.isEmpty())
        return false;
    return GetTableFieldNames(groupConnection(data, group, kind), table, names);
}

bool AddRealColumn(TDataModule_Data &data, const QString &group, int kind, const QString &name)
{
    QString database, table;
    // Adds without testing whether the column is already there.
    if (!locate(data, group, kind, database, table))
        return false;
    return RunFieldCode(data, QStringLiteral("AddrealField"), database, table, name);
}

bool AddMissingRealColumns(
    TDataModule_Data &data, const QString &group, int kind, const QStringList &names, int *added)
{
    if (added)
        *added = 0;
    QStringList columns;
    if (!GetTableFieldNames(data, group, kind, columns)) {
        notifier().error(
            QStringLiteral("无法读取数据表%1的字段！").arg(GroupTableName(group, kind)));
        return false;
    }
    QStringList missing;
    // Also tested against `missing`, so a name given twice is added once. For example, columns {A}
    // and names {A, B, B} give missing {B}.
    for (const QString &name : names) {
        if (!containsColumn(columns, name) && !containsColumn(missing, name))
            missing << name;
    }
    if (missing.isEmpty())
        return true;
    QString database, table;
    if (!locate(data, group, kind, database, table))
        return false;
    // RunFieldCodes returns the names it added. With 3 missing and 2 added, *added is 2 and the
    // result is false.
    const QStringList done
        = RunFieldCodes(data, QStringLiteral("AddrealField"), database, table, missing);
    if (added)
        *added = int(done.size());
    return done.size() == missing.size();
}

bool AddTeamColumns(TDataModule_Data &data, const QString &group, const QString &team)
{
    if (ShowNameProblem(TeamNameProblem(team)))
        return false;
    // A team takes two real columns in the contest table: its name, and its name with
    // kTeamScoreSuffix. Either one already there is skipped.
    return AddMissingRealColumns(data, group, KindContest, { team, team + kTeamScoreSuffix });
}

QStringList IndicatorGroupColumns(TDataModule_Data &data, const QString &group)
{
    QStringList columns;
    if (!GetTableFieldNames(data, group, KindTargetSet, columns))
        return {};
    // The indicator groups are the columns after the target-set table's fixed ones. When the
    // columns cannot be read, the result is empty.
    return columns.mid(GroupTableFixedColumns(KindTargetSet).size());
}

bool AddIndicatorGroupColumn(TDataModule_Data &data, const QString &group, const QString &name)
{
    QString database, table;
    // The new name is checked against the existing indicator groups as well as the fixed columns'
    // rules.
    if (!locate(data, group, KindTargetSet, database, table)
        || ShowNameProblem(
            ColumnNameProblem(name, KindTargetSet, IndicatorGroupColumns(data, group))))
        return false;
    const QString connection = groupConnection(data, group, KindTargetSet);
    ConnectionInfo info;
    // The dialect comes from the engine in the group's connection string; an unparsable string or
    // unknown engine is reported as a bad database setup.
    const Dialect *dialect
        = ParseConnectionString(connection, info) ? DialectForEngine(info.engine) : nullptr;
    if (!dialect) {
        notifier().error(QStringLiteral("数据组“%1”的数据库配置错误！").arg(group));
        return false;
    }
    return ExecuteSQLScript(connection, dialect->addColumn(table, name, dialect->booleanType()));
}

bool DropIndicatorGroupColumn(TDataModule_Data &data, const QString &group, const QString &name)
{
    QString database, table;
    if (!locate(data, group, KindTargetSet, database, table)
        || ShowNameProblem(SqlNameProblem(name)))
        return false;
    // Only listed indicator groups may be dropped, so the fixed columns of the table cannot be
    // removed through this.
    if (!containsColumn(IndicatorGroupColumns(data, group), name)) {
        notifier().error(QStringLiteral("指标组“%1”不存在！").arg(name));
        return false;
    }
    return DropTableColumn(groupConnection(data, group, KindTargetSet), database, table, name);
}

} // namespace zendrik
