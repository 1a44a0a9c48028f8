#pragma once

#include "core/accounts/Rights.h"

#include <QString>
#include <QStringList>

namespace zendrik
{

class TDataModule_Data;
struct GroupBuildReport;

// Status words of the group editor's test.
inline const QString kStateUnknown = QStringLiteral("未知");
inline const QString kStateOk = QStringLiteral("ok");
inline const QString kStateUnusable = QStringLiteral("不可用");
inline const QString kStateNoRight = QStringLiteral("无权限");
inline const QString kStateMissing = QStringLiteral("未创建");
inline const QString kStateDetached = QStringLiteral("未链接");
inline const QString kStateHasData = QStringLiteral("有数据");

// Caption of the database action button for a database's word; empty when no action applies.
QString DatabaseActionCaption(const QString &state);
// Whether a word lets a group be saved.
bool StateAcceptable(const QString &state);

// Folder + database + the engine's file suffix, as the file of a database of the system must be
// named; empty for a name that cannot be a database.
QString DatabaseFilePath(const QString &folder, const QString &database);

// Makes a database whose file lies in `folder` usable; the engine's message is shown when that
// fails. `connectionString`: the configuration connection (only the server part is used).
bool AttachDatabase(
    const QString &connectionString, const QString &folder, const QString &database);
// Gives `login` read access to `database`; the message is shown when that fails.
bool CreateDatabaseUser(
    const QString &connectionString, const QString &database, const QString &login);

// The word of a database for a group: "ok", "不可用", "无权限", "未链接" or "未创建".
QString TestDatabase(TDataModule_Data &data, const QString &folder, const QString &database);
// The word of a group table: "未创建" (missing or unreadable), "ok" (empty) or "有数据".
QString TestTable(TDataModule_Data &data, const QString &database, const QString &table);
// Whether some group has `name` as its id or its description (letter case ignored).
bool GroupNameTaken(TDataModule_Data &data, const QString &name);

// The create action of a database: create (unless it is there), set up, attach and give the
// restricted login its user, each step running whatever the one before did. What came of it
// goes into `report`, or without one is shown in one message. True when the database is usable.
bool RunDatabaseAction(TDataModule_Data &data, const QString &folder, const QString &database,
    GroupBuildReport *report = nullptr);

// The permitted-users text of `names`: each real name once, in order, in braces; blank names
// are left out.
QString PermittedUsersText(const QStringList &names);

// Removes the group's row and then, with `dropTables`, its eleven tables (each failure shown,
// the next table still dropped). Nothing is dropped when the row cannot be removed.
bool DeleteGroup(TDataModule_Data &data, const QString &group, bool dropTables);

} // namespace zendrik
