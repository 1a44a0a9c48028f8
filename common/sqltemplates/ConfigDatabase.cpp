/*
 * Builds a configuration database from an SQL template file and reports any failure through the
 * notifier. CreateConfigDatabase checks name, engine and folder, refuses an existing database and
 * a template missing a section, then runs the sections of ConfigDatabaseSections in order with
 * :BaseName: and :mDir: filled in, loads the MakeBaseCode table and grants reading last. It
 * returns the name of the failing section, or empty on success; after running starts, a failure
 * takes away only what this attempt made. RestrictedLoginDatabases lists the databases named in
 * the configuration database.
 */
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

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

namespace zendrik
{

namespace
{

// Shows the failed section and returns its name, which becomes CreateConfigDatabase's result.
QString reportFailure(const QString &section)
{
    notifier().error(QStringLiteral("创建配置数据库时发生错误！\r错误操作：") + section);
    return section;
}

bool fillMakeBaseCode(
    const QString &configConnectionString, const SqlTemplateFile &file, QString *error);

QString templateFileWords(const SqlTemplateFile &file)
{
    return file.path().isEmpty()
        ? QStringLiteral("SQL模板")
        : QStringLiteral("SQL模板文件 %1 ").arg(QDir::toNativeSeparators(file.path()));
}

// Same server with another database and no attached databases; empty when the connection string
// cannot be parsed.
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

QString SectionFailureMessage(
    const SqlTemplateFile &file, const QString &section, const QString &reason)
{
    return QStringLiteral("%1中的段“%2”执行失败，请修正该段，或检查磁盘空间和权限后重试。错误：%3")
        .arg(templateFileWords(file), section, reason);
}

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
    // Every failure before the sections run is reported as the first section.
    const QString first = ConfigDatabaseSections().front();
    const QString name = database.trimmed();
    ConnectionInfo server;
    ParseConnectionString(serverConnectionString, server);
    const Dialect *dialect = DialectForEngine(server.engine);
    QString problem = DatabaseNameProblem(name);
    // Each check runs only while no problem has been found, so the dialect used below is never
    // null.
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
    // E.g. "/data/cfg" becomes "/data/cfg/".
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    if (DatabaseIsOnline(serverConnectionString, name)) {
        notifier().error(DatabaseExistsMessage(name));
        return reportFailure(first);
    }

    // Every section is checked before any runs, so a missing one leaves nothing behind.
    for (const QString &section : ConfigDatabaseSections()) {
        if (file.text(section).trimmed().isEmpty()) {
            notifier().error(QStringLiteral("SQL模板文件中没有段“%1”！").arg(section));
            return reportFailure(section);
        }
    }
    // A database is its file: journals left without it (a file deleted by hand) would make the
    // folder look used, and SQLite could read them into the new database.
    if (QString why; !SetAsideStrayJournals(serverConnectionString, name, dir, &why)) {
        notifier().error(why);
        return reportFailure(first);
    }
    // All or nothing: a database left half made would take the name from the next attempt.
    // Only what this making made is taken away, never what was there before. A server's
    // CreateDataBase makes its schema whole or not at all (a failure there may be another
    // making's schema); a database file is made first and can then fail (a full disk).
    const bool fresh = !dialect->databaseTracesExist(server, name, dir);
    // A folder engine makes its file before any section can fail; a server counts as made only
    // after the first section succeeds.
    bool made = dialect->keepsDatabasesInFolder();
    const auto undo = [&](const QString &section) {
        QString why;
        // A failed drop is reported, and the failing section is still returned.
        if (fresh && made && !dialect->dropUnfinishedDatabase(server, name, dir, &why))
            notifier().error(QStringLiteral("未建成的配置数据库“%1”无法删除，请手动删除后重试：%2")
                                 .arg(name, why));
        return reportFailure(section);
    };
    for (const QString &section : ConfigDatabaseSections()) {
        const QString script
            = FillTemplate(file.text(section), { { ":BaseName:", name }, { ":mDir:", dir } });
        QString why;
        if (!RunSQLScript(serverConnectionString, script, &why)) {
            notifier().error(SectionFailureMessage(file, section, why));
            return undo(section);
        }
        made = true;
    }
    // MakeBaseCode is filled through a connection to the new database itself.
    if (QString why; !fillMakeBaseCode(withDatabase(serverConnectionString, name), file, &why)) {
        notifier().error(QStringLiteral("%1无法载入MakeBaseCode表，请修正其中的段“MakeBaseCode”，"
                                        "或检查磁盘空间和权限后重试。错误：%2")
                             .arg(templateFileWords(file), why));
        return undo(QStringLiteral("MakeBaseCode"));
    }
    // Last: on a server the restricted login it makes is not taken away with the schema.
    if (!GrantDatabaseReading(serverConnectionString, name, {}, restrictedPassword))
        return undo(QStringLiteral("SetDataBase"));
    return {};
}

QString CreateConfigDatabase(const QString &serverConnectionString, const QString &templatePath,
    const QString &folder, const QString &database,
    const std::optional<QString> &restrictedPassword)
{
    SqlTemplateFile file;
    if (!file.load(templatePath)) {
        notifier().error(file.error());
        // A template that cannot be loaded is reported as a failure of the first section.
        return ConfigDatabaseSections().front();
    }
    return CreateConfigDatabase(serverConnectionString, file, folder, database, restrictedPassword);
}

bool FillMakeBaseCode(const QString &configConnectionString, const SqlTemplateFile &file)
{
    QString why;
    if (fillMakeBaseCode(configConnectionString, file, &why))
        return true;
    notifier().error(why);
    return false;
}

namespace
{

bool fillMakeBaseCode(
    const QString &configConnectionString, const SqlTemplateFile &file, QString *error)
{
    DbConnection connection(configConnectionString);
    if (!connection.open())
        return FailWith(error, connection.lastError());
    QSqlDatabase db = connection.database();
    // All MakeBaseCode changes run in one transaction; failed rolls it back before reporting.
    if (!db.transaction())
        return FailWith(error, db.lastError().text());
    auto failed = [&](const QString &text) {
        db.rollback();
        return FailWith(error, text);
    };

    // Adds a row for each template section that has none of its name yet.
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

    // Names are read in full before the updates run, so the query is finished first.
    QStringList names;
    {
        QSqlQuery query = NewQuery(connection);
        if (!PrepareQuery(query, "Select [SQLName] From [MakeBaseCode]", {}) || !query.exec())
            return failed(query.lastError().text());
        while (query.next())
            names << query.value(0).toString();
    }
    // Every row, also one whose name has no section in the file, gets whatever the file gives for
    // that name.
    for (const QString &name : names) {
        QString why;
        if (!ExecuteSQL(connection,
                "Update [MakeBaseCode] Set [CreateCode] = ?, [备注] = ? Where [SQLName] = ?",
                { file.text(name), file.memo(name), name }, &why))
            return failed(why);
    }
    if (!db.commit())
        return failed(db.lastError().text());
    return true;
}

} // namespace

bool RestrictedLoginDatabases(const QString &serverConnectionString, const QString &configDatabase,
    QStringList &databases, QString *error)
{
    databases.clear();
    // Names folded to ASCII lower case, so a name differing only in ASCII case is dropped and the
    // first spelling kept.
    QStringList folded;
    auto add = [&](const QString &name) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || folded.contains(AsciiLower(trimmed)))
            return;
        folded << AsciiLower(trimmed);
        databases << trimmed;
    };
    add(configDatabase);
    // An empty configuration name gives no databases, and an offline database gives only its own
    // name; both count as success.
    if (databases.isEmpty() || !DatabaseIsOnline(serverConnectionString, databases.first()))
        return true;
    DbConnection config(withDatabase(serverConnectionString, databases.first()));
    if (!config.open())
        return FailWith(error, config.lastError());
    QSqlQuery q = NewQuery(config);
    if (!ExecQuery(q, QStringLiteral("Select [主数据库],[辅助数据库] From [SetZendrikBase]")))
        return FailWith(error, q.lastError().text());
    // Each row adds its main and auxiliary database, blanks and repeats skipped.
    while (q.next()) {
        add(q.value(0).toString());
        add(q.value(1).toString());
    }
    return true;
}

} // namespace zendrik
