#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zendrik
{

class SqlTemplateFile;

inline const QString kCreateDatabaseSection = QStringLiteral("CreateDataBase");

// The sections that make the configuration database, in the order in which they run.
const QStringList &ConfigDatabaseSections();

// A database is never made over one that exists: the engine may open an existing file
// where another one refuses, so the check is ours.
QString DatabaseExistsMessage(const QString &database);

// What a failing section of the template file says: the file, the section, then the engine's
// reason.
QString SectionFailureMessage(
    const SqlTemplateFile &file, const QString &section, const QString &reason);

// Creates the configuration database `database` (trimmed) with its files in `folder`: checks
// both values, runs the eight sections with ":BaseName:" and ":mDir:" filled, stops at the first
// failure, then fills MakeBaseCode and last lets the restricted login read it. All or nothing:
// after a failure nothing that this making made is left (files, schema, logins), and the
// failing section is named with its file and the engine's reason. `serverConnectionString` is an
// administrative connection without a database. A database of that name that exists already fails
// the first section. Returns empty on success, else the name of the section that failed, after
// "创建配置数据库时发生错误！\r错误操作：" + that name has been shown. The restricted login gets
// `restrictedPassword`, or without one the password kept in Config.ini.
QString CreateConfigDatabase(const QString &serverConnectionString, const SqlTemplateFile &file,
    const QString &folder, const QString &database,
    const std::optional<QString> &restrictedPassword = std::nullopt);
// The same, reading the template file first; a file that cannot be read is shown and nothing
// runs (the first section is reported).
QString CreateConfigDatabase(const QString &serverConnectionString, const QString &templatePath,
    const QString &folder, const QString &database,
    const std::optional<QString> &restrictedPassword = std::nullopt);

// Gives MakeBaseCode one row per section of the file (rows of other names stay), then sets
// CreateCode and 备注 of every row to its section's text and memo. All or nothing: a failure
// is shown and nothing of this filling is kept.
bool FillMakeBaseCode(const QString &configConnectionString, const SqlTemplateFile &file);

// The databases whose restricted logins all take the password SQLPassWord: the configuration
// database and the main and assist databases of every group, each once (names compared as the
// engine compares them). False, with the reason in `error`, when the configuration database
// exists but its groups cannot be read.
bool RestrictedLoginDatabases(const QString &serverConnectionString, const QString &configDatabase,
    QStringList &databases, QString *error = nullptr);

} // namespace zendrik
