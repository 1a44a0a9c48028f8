#include "common/sqltemplates/ConfigDatabase.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/sqltemplates/TemplateFile.h"
#include "common/text/TextRoutines.h"

#include <QSqlError>
#include <QSqlQuery>

namespace zendrik
{

namespace
{

QString reportFailure(const QString &section)
{
    notifier().error(QStringLiteral("创建配置数据库时发生错误！\r错误操作：") + section);
    return section;
}

QString withDatabase(const QString &connectionString, const QString &database)
{
    ConnectionInfo info;
    if (!ParseConnectionString(connectionString, info))
        return {};
    info.database = database;
    info.attach.clear();
    return ComposeConnectionString(info);
}

} // namespace

QString DatabaseExistsMessage(const QString &database)
{
    return QStringLiteral("数据库“%1”已存在！").arg(database);
}

const QStringList &ConfigDatabaseSections()
{
    static const QStringList sections {
        "CreateDataBase",
        "SetDataBase",
        "SetZendrikBase",
        "ProjectUser",
        "MakeBaseCode",
        "OperateLog",
        "SysHint",
        "TableHint",
    };
    return sections;
}

QString CreateConfigDatabase(const QString &serverConnectionString, const SqlTemplateFile &file,
    const QString &folder, const QString &database,
    const std::optional<QString> &restrictedPassword)
{
    const QString first = ConfigDatabaseSections().front();
    const QString name = database.trimmed();
    ConnectionInfo server;
    ParseConnectionString(serverConnectionString, server);
    const Dialect *dialect = DialectForEngine(server.engine);
    QString problem = DatabaseNameProblem(name);
    if (problem.isEmpty() && !dialect)
        problem = QStringLiteral("不支持数据库类型“%1”，请在数据源设置中选择SQLite或PostgreSQL！")
                      .arg(server.engine);
    if (problem.isEmpty() && dialect->keepsDatabasesInFolder() && folder.trimmed().isEmpty())
        problem = QStringLiteral("请指定数据库文件夹！");
    if (problem.isEmpty())
        problem = FolderProblem(folder);
    if (!problem.isEmpty()) {
        notifier().error(problem);
        return reportFailure(first);
    }
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    if (DatabaseIsOnline(serverConnectionString, name)) {
        notifier().error(DatabaseExistsMessage(name));
        return reportFailure(first);
    }

    for (const QString &section : ConfigDatabaseSections()) {
        if (file.text(section).trimmed().isEmpty()) {
            notifier().error(QStringLiteral("SQL模板文件中没有段“%1”！").arg(section));
            return reportFailure(section);
        }
    }
    for (const QString &section : ConfigDatabaseSections()) {
        const QString script
            = FillTemplate(file.text(section), { { ":BaseName:", name }, { ":mDir:", dir } });
        if (!ExecuteSQLScript(serverConnectionString, script))
            return reportFailure(section);
    }
    if (!GrantDatabaseReading(serverConnectionString, name, {}, restrictedPassword))
        return reportFailure(QStringLiteral("SetDataBase"));
    if (!FillMakeBaseCode(withDatabase(serverConnectionString, name), file))
        return reportFailure(QStringLiteral("MakeBaseCode"));
    return {};
}

QString CreateConfigDatabase(const QString &serverConnectionString, const QString &templatePath,
    const QString &folder, const QString &database,
    const std::optional<QString> &restrictedPassword)
{
    SqlTemplateFile file;
    if (!file.load(templatePath)) {
        notifier().error(file.error());
        return ConfigDatabaseSections().front();
    }
    return CreateConfigDatabase(serverConnectionString, file, folder, database, restrictedPassword);
}

bool FillMakeBaseCode(const QString &configConnectionString, const SqlTemplateFile &file)
{
    DbConnection connection(configConnectionString);
    if (!connection.open()) {
        notifier().error(connection.lastError());
        return false;
    }
    QSqlDatabase db = connection.database();
    if (!db.transaction()) {
        notifier().error(db.lastError().text());
        return false;
    }
    auto failed = [&](const QString &text) {
        db.rollback();
        notifier().error(text);
        return false;
    };

    for (const SqlTemplateSection &section : file.sections()) {
        QVariant count;
        if (!QueryScalar(connection, "Select Count(*) From [MakeBaseCode] Where [SQLName] = ?",
                count, { section.name }))
            return failed(QStringLiteral("无法读取MakeBaseCode！"));
        // A row that cannot be added is passed over, as one of that name already exists.
        if (count.toInt() == 0)
            ExecuteSQL(
                connection, "Insert Into [MakeBaseCode] ([SQLName]) Values (?)", { section.name });
    }

    QStringList names;
    {
        QSqlQuery query = NewQuery(connection);
        if (!PrepareQuery(query, "Select [SQLName] From [MakeBaseCode]", {}) || !query.exec())
            return failed(query.lastError().text());
        while (query.next())
            names << query.value(0).toString();
    }
    for (const QString &name : names) {
        QString error;
        if (!ExecuteSQL(connection,
                "Update [MakeBaseCode] Set [CreateCode] = ?, [备注] = ? Where [SQLName] = ?",
                { file.text(name), file.memo(name), name }, &error))
            return failed(error);
    }
    if (!db.commit())
        return failed(db.lastError().text());
    return true;
}

bool RestrictedLoginDatabases(const QString &serverConnectionString, const QString &configDatabase,
    QStringList &databases, QString *error)
{
    databases.clear();
    QStringList folded;
    auto add = [&](const QString &name) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || folded.contains(AsciiLower(trimmed)))
            return;
        folded << AsciiLower(trimmed);
        databases << trimmed;
    };
    add(configDatabase);
    if (databases.isEmpty() || !DatabaseIsOnline(serverConnectionString, databases.first()))
        return true;
    DbConnection config(withDatabase(serverConnectionString, databases.first()));
    if (!config.open())
        return FailWith(error, config.lastError());
    QSqlQuery q = NewQuery(config);
    if (!ExecQuery(q, QStringLiteral("Select [主数据库],[辅助数据库] From [SetZendrikBase]")))
        return FailWith(error, q.lastError().text());
    while (q.next()) {
        add(q.value(0).toString());
        add(q.value(1).toString());
    }
    return true;
}

} // namespace zendrik
