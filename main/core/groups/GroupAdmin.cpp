#include "core/groups/GroupAdmin.h"

#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/db/SqliteDialect.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/groups/GroupTables.h"

#include <QDir>

namespace zendrik
{

namespace
{

QString configString(TDataModule_Data &data)
{
    return data.ADOConnection_Config().connectionString();
}

// A connection of the program's own login to one database.
QString databaseString(TDataModule_Data &data, const QString &database)
{
    return data.BuildConnectionString({}, 0, 0, false, {}, {}, {}, database);
}

} // namespace

QString DatabaseActionCaption(const QString &state)
{
    if (state == kStateMissing)
        return QStringLiteral("创建数据库");
    if (state == kStateDetached)
        return QStringLiteral("链接数据库");
    if (state == kStateNoRight)
        return QStringLiteral("配置权限");
    return {};
}

bool StateAcceptable(const QString &state)
{
    return state == kStateOk || state == kStateHasData;
}

QString DatabaseFilePath(const QString &folder, const QString &database)
{
    if (!DatabaseNameProblem(database).isEmpty())
        return {};
    const QString path = SqliteDialect::databasePath(folder, database);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// Where databases are files of the data folder, a file there is attached already and one
// anywhere else cannot be; a server that keeps its databases itself has all it knows attached.
bool AttachDatabase(const QString &connectionString, const QString &folder, const QString &database)
{
    ConnectionInfo info;
    const Dialect *dialect = ServerDialect(connectionString, info);
    const bool files = !dialect || dialect->keepsDatabasesInFolder();
    if (ShowNameProblem(DatabaseNameProblem(database))
        || (files && ShowNameProblem(FolderProblem(folder))))
        return false;
    const QString file = DatabaseFilePath(folder, database);
    if (dialect && dialect->databaseIsOnline(info, database)
        && (!files || QDir::cleanPath(dialect->databaseFileName(info, database)) == file))
        return true;
    notifier().error(QStringLiteral("无法链接数据库“%1”：数据文件%2不存在或不在数据目录中。")
                         .arg(database, QDir::toNativeSeparators(file)));
    return false;
}

bool CreateDatabaseUser(
    const QString &connectionString, const QString &database, const QString &login)
{
    if (ShowNameProblem(DatabaseNameProblem(database)) || ShowNameProblem(SqlNameProblem(login)))
        return false;
    if (login.compare(kRestrictedLogin, Qt::CaseInsensitive) == 0
        && !GrantDatabaseReading(connectionString, database))
        return false;
    ConnectionInfo info;
    const Dialect *dialect = ServerDialect(connectionString, info);
    if (dialect && dialect->databaseUserExists(info, database, login))
        return true;
    notifier().error(QStringLiteral("无法在数据库“%1”中为“%2”建立用户。").arg(database, login));
    return false;
}

QString TestDatabase(TDataModule_Data &data, const QString &folder, const QString &database)
{
    ConnectionInfo info;
    const Dialect *dialect = ServerDialect(configString(data), info);
    // A server that keeps its databases itself has no file of theirs to check.
    const bool files = !dialect || dialect->keepsDatabasesInFolder();
    const QString file = DatabaseFilePath(folder, database);
    if (!DatabaseNameProblem(database).isEmpty() || (files && file.isEmpty()))
        return kStateUnusable;
    if (data.DatabaseIsOnline(database)) {
        if (files && QDir::cleanPath(data.GetDatabaseFileName(database)) != file)
            return kStateUnusable;
        return data.DatabaseUserExists(database, kRestrictedLogin) ? kStateOk : kStateNoRight;
    }
    return files && data.ServerFileExists(file, 0) ? kStateDetached : kStateMissing;
}

QString TestTable(TDataModule_Data &data, const QString &database, const QString &table)
{
    if (!DatabaseNameProblem(database).isEmpty() || !SqlNameProblem(table).isEmpty())
        return kStateMissing;
    QVariant count;
    if (!QueryScalar(databaseString(data, database),
            QStringLiteral(" Select  Count(*)  From ") + QuoteName(table), count)
        || count.isNull())
        return kStateMissing;
    return count.toLongLong() == 0 ? kStateOk : kStateHasData;
}

bool GroupNameTaken(TDataModule_Data &data, const QString &name)
{
    DbConnection &config = data.ADOConnection_Config();
    if (!config.open())
        return false;
    const Dialect *dialect = config.dialect();
    QVariant count;
    QueryScalar(config,
        QStringLiteral(" Select Count(*) From [SetZendrikBase] Where %1 or %2")
            .arg(dialect->sameName(QStringLiteral("[数据组]")),
                dialect->sameName(QStringLiteral("[描述]"))),
        count, { name, name });
    return count.toLongLong() > 0;
}

bool RunDatabaseAction(TDataModule_Data &data, const QString &folder, const QString &database,
    GroupBuildReport *report)
{
    GroupBuildReport own;
    GroupBuildReport &done = report ? *report : own;
    const QString name = QStringLiteral("数据库%1").arg(database);
    if (ShowNameProblem(DatabaseNameProblem(database)))
        return false;
    const bool existed = data.DatabaseIsOnline(database);
    QStringList why;
    // Journals left without their database are set aside and said before the steps below,
    // whose messages are kept only when they fail: the user hears of it also when all goes well.
    QString stray;
    if (!existed && !SetAsideStrayJournals(configString(data), database, folder, &stray)) {
        why << stray;
    } else {
        CollectedMessages messages;
        // A database that is there already needs no creating; the other steps still run.
        if (!existed)
            RunDatabaseCode(data, QStringLiteral("CreateDataBase"), database, folder);
        RunDatabaseCode(data, QStringLiteral("SetDataBase"), database, folder);
        const bool usable = AttachDatabase(configString(data), folder, database)
            && CreateDatabaseUser(configString(data), database, kRestrictedLogin);
        if (!usable)
            why = messages.texts();
    }
    if (!why.isEmpty())
        done.failed << name + QStringLiteral("：") + why.join(u' ');
    else
        (existed ? done.existing : done.created) << name;
    if (!report)
        own.show();
    return why.isEmpty();
}

QString PermittedUsersText(const QStringList &names)
{
    QString text;
    for (const QString &name : names) {
        if (!name.trimmed().isEmpty() && !HasBracedName(text, name))
            text += BracedName(name);
    }
    return text;
}

bool DeleteGroup(TDataModule_Data &data, const QString &group, bool dropTables)
{
    if (ShowNameProblem(GroupIdProblem(group)))
        return false;
    const QString mainDatabase = GetGroupInfo(data, group, GroupColumnMainDatabase);
    const QString assistDatabase = GetGroupInfo(data, group, GroupColumnAssistDatabase);
    // The row goes first and the tables after it: a row that cannot be deleted (a lock held by
    // another workstation, no rights) then leaves the group whole, and a drop that fails only
    // leaves tables behind, which is what a delete without dropping leaves anyway and what a
    // new group of that name takes up again. The other order could leave a listed group whose
    // tables are gone.
    QString error;
    if (!ExecuteSQL(data.ADOConnection_Config(),
            QStringLiteral("Delete From [SetZendrikBase] Where [数据组]=?"), { group }, &error)) {
        notifier().error(error);
        return false;
    }
    if (!dropTables)
        return true;
    bool all = true;
    for (int kind = 0; kind < kGroupTableKindCount; ++kind) {
        const QString &database = GroupTableInAssistDatabase(kind) ? assistDatabase : mainDatabase;
        if (!DatabaseNameProblem(database).isEmpty()) {
            all = false;
            continue;
        }
        all = ExecuteSQLScript(configString(data),
                  QStringLiteral("use ") + QuoteName(database) + QStringLiteral("\n DROP table ")
                      + GroupTableName(group, kind))
            && all;
    }
    return all;
}

} // namespace zendrik
