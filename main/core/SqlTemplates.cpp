/*
 * Runs SQL templates stored in the MakeBaseCode table of the configuration database. A named
 * template is fetched, its placeholders are filled with names that were checked beforehand, and
 * the script runs on the configuration connection's string. A name refused by ShowNameProblem
 * stops the run before anything is read. A missing template or a failing statement is reported
 * through the notifier. The group-table helpers build the bare and bracketed table names that
 * templates and statements use.
 */
#include "core/SqlTemplates.h"

#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/sqltemplates/TemplateFile.h"
#include "core/Unit_Data.h"

#include <QDir>

namespace zendrik
{

QString TemplateFailureText(TDataModule_Data &data, const QString &sqlName, const QString &reason)
{
    ConnectionInfo info;
    // The shown file depends on the engine of the configuration connection. When no dialect
    // matches, the plain kTemplateFileName is named instead.
    ParseConnectionString(data.ADOConnection_Config().connectionString(), info);
    const Dialect *dialect = DialectForEngine(info.engine);
    const QString file = dialect
        ? QDir::toNativeSeparators(platform::programFile(dialect->templateFile()))
        : kTemplateFileName;
    return QStringLiteral("系统配置数据库“%1”中的SQL模板“%2”（载入自模板文件 %3）执行失败，"
                          "请修正模板文件中的该段并重新载入后重试。错误：%4")
        .arg(info.database, sqlName, file, reason);
}

namespace
{

bool runTemplate(TDataModule_Data &data, const QString &sqlName, const TemplateValues &values)
{
    const QString code = GetCreateCode(data, sqlName);
    // Code made only of whitespace also counts as missing, so no empty script is sent to the
    // server.
    if (code.trimmed().isEmpty()) {
        notifier().error(QStringLiteral("SQL模板“%1”不存在！").arg(sqlName));
        return false;
    }
    QString why;
    if (RunSQLScript(
            data.ADOConnection_Config().connectionString(), FillTemplate(code, values), &why))
        return true;
    notifier().error(TemplateFailureText(data, sqlName, why));
    return false;
}

QString tablePlaceholder(const QString &sqlName)
{
    // Example: sqlName "Table" gives ":Table:", the placeholder through which that template
    // receives its own value.
    return QLatin1Char(':') + sqlName + QLatin1Char(':');
}

} // namespace

QString GetCreateCode(TDataModule_Data &data, const QString &sqlName)
{
    QVariant value;
    if (!QueryScalar(data.ADOConnection_Config(),
            "Select [CreateCode] From [MakeBaseCode] Where [SQLName] = ?", value, { sqlName }))
        return {};
    return value.toString();
}

bool RunCreateCode(
    TDataModule_Data &data, const QString &sqlName, const QString &baseName, const QString &value)
{
    // Both names are checked before the template is read, so a refused name never reaches SQL
    // text. The || stops at the first problem, so only that problem is shown.
    if (ShowNameProblem(DatabaseNameProblem(baseName)) || ShowNameProblem(SqlNameProblem(value)))
        return false;
    return runTemplate(
        data, sqlName, { { ":BaseName:", baseName }, { tablePlaceholder(sqlName), value } });
}

bool RunFieldCode(TDataModule_Data &data, const QString &sqlName, const QString &baseName,
    const QString &table, const QString &fieldName)
{
    // The kind word is everything after the first underscore, so "G1_Target" gives "Target". An
    // unknown word gives a negative kind, and the field then gets only the plain SQL-name check.
    const int kind = GroupTableKindOfWord(table.section(u'_', 1, -1));
    const QString fieldProblem
        = kind >= 0 ? ColumnNameProblem(fieldName, kind) : SqlNameProblem(fieldName);
    if (ShowNameProblem(DatabaseNameProblem(baseName)) || ShowNameProblem(SqlNameProblem(table))
        || ShowNameProblem(fieldProblem))
        return false;
    return runTemplate(data, sqlName,
        { { ":BaseName:", baseName }, { tablePlaceholder(sqlName), table },
            { ":FieldName:", fieldName } });
}

QStringList RunFieldCodes(TDataModule_Data &data, const QString &sqlName, const QString &baseName,
    const QString &table, const QStringList &fieldNames)
{
    const int kind = GroupTableKindOfWord(table.section(u'_', 1, -1));
    // An empty list, or a bad database or table name, returns no fields without reading the
    // template.
    if (fieldNames.isEmpty() || ShowNameProblem(DatabaseNameProblem(baseName))
        || ShowNameProblem(SqlNameProblem(table)))
        return {};
    QStringList accepted;
    for (const QString &name : fieldNames) {
        // Unlike RunFieldCode, a refused field is shown and skipped, so one bad name does not drop
        // the others.
        if (!ShowNameProblem(kind >= 0 ? ColumnNameProblem(name, kind) : SqlNameProblem(name)))
            accepted << name;
    }
    if (accepted.isEmpty())
        return {};
    const QString code = GetCreateCode(data, sqlName);
    if (code.trimmed().isEmpty()) {
        notifier().error(QStringLiteral("SQL模板“%1”不存在！").arg(sqlName));
        return {};
    }
    QStringList script;
    for (const QString &name : std::as_const(accepted))
        script << FillTemplate(code,
            { { ":BaseName:", baseName }, { tablePlaceholder(sqlName), table },
                { ":FieldName:", name } });
    // One commit for all; should the server refuse one of them, each is tried alone, so that
    // the others still go in and the refusal is shown.
    if (ExecuteSQLScriptAtomically(
            data.ADOConnection_Config().connectionString(), script.join(u'\n')))
        return accepted;
    // The fallback sends each accepted field through RunFieldCode. That call checks the names
    // again and reports its own failure.
    QStringList done;
    for (const QString &name : std::as_const(accepted)) {
        if (RunFieldCode(data, sqlName, baseName, table, name))
            done << name;
    }
    return done;
}

bool RunDatabaseCode(
    TDataModule_Data &data, const QString &sqlName, const QString &database, const QString &folder)
{
    // Without a folder of its own a database goes where the others are.
    const QString base = folder.isEmpty() ? data.serverName() : folder;
    if (ShowNameProblem(DatabaseNameProblem(database)) || ShowNameProblem(FolderProblem(base)))
        return false;
    // Only '/' is tested. Example: "/data" becomes "/data/", and "/data/" stays as it is.
    const QString dir = base.endsWith(u'/') ? base : base + u'/';
    // Only the create section checks for a database already online; the other sections run against
    // one that exists.
    if (sqlName.compare(kCreateDatabaseSection, Qt::CaseInsensitive) == 0
        && data.DatabaseIsOnline(database)) {
        notifier().error(DatabaseExistsMessage(database));
        return false;
    }
    return runTemplate(data, sqlName, { { ":BaseName:", database }, { ":mDir:", dir } });
}

QString GroupTableBareName(const QString &group, int kindIndex)
{
    const QString word = GroupTableKindWord(kindIndex);
    if (word.isEmpty() || !GroupIdProblem(group).isEmpty())
        return {};
    return group + u'_' + word;
}

QString GroupTableName(const QString &group, int kindIndex)
{
    const QString bare = GroupTableBareName(group, kindIndex);
    // An empty bare name stays empty rather than being quoted.
    return bare.isEmpty() ? QString() : QuoteName(bare);
}

} // namespace zendrik
