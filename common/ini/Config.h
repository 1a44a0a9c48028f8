#pragma once

#include "common/ini/IniFile.h"
#include "common/platform/FileSharing.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zendrik
{

// The two Config.ini files: the program folder's, shared by every user of the workstation and
// mostly written by ZendrikSetup, and the per-user one, written by Zendrik itself.
enum class IniWhere { Program = 0, User = 1 };

// Full path of the file; the per-user folder is created when missing. Empty when the per-user
// folder cannot be made.
QString GetIniFileName(IniWhere where);
// The file, created readable by its owner alone: it keeps passwords.
IniFile ConfigIniFile(IniWhere where);
QString ReadConfigValue(
    const QString &section, const QString &ident, const QString &def, IniWhere where);
bool WriteConfigValue(
    const QString &section, const QString &ident, const QString &value, IniWhere where);
// Makes an existing file readable by its owner alone (the program folder's: or also by its
// shared group) before a secret goes into it; false when that cannot be done. A file that is
// not there yet is made owner-only by the write.
bool KeepConfigIniPrivate(IniWhere where);
// WriteConfigValue for a password or a login token: nothing is written into a file that others
// could read.
bool WriteSecretConfigValue(
    const QString &section, const QString &ident, const QString &value, IniWhere where);

namespace ini
{

// Sections and keys of the program-folder file.
inline constexpr const char *DataSource = "DataSource";
inline constexpr const char *Server = "Server";
inline constexpr const char *Port = "Port";
inline constexpr const char *Timeout = "Timeout";
inline constexpr const char *SISUserName = "SISUserName";
inline constexpr const char *SISPassWord = "SISPassWord"; // scrambled
inline constexpr const char *SQLServerLogin = "SQLServerLogin";
inline constexpr const char *Engine = "Engine";
inline constexpr const char *ServerName = "ServerName";
inline constexpr const char *SetDataBase = "SetDataBase";
inline constexpr const char *SQLAdminPW = "SQLAdminPW"; // scrambled
inline constexpr const char *SQLPassWord = "SQLPassWord"; // scrambled
inline constexpr const char *DataBaseDir = "DataBaseDir";
inline constexpr const char *StatementTimeLimit = "StatementTimeLimit";
inline constexpr const char *SharedGroup = "SharedGroup";
inline constexpr const char *Maintain = "Maintain"; // section and key
inline constexpr const char *OutProgram = "OutProgram"; // in both files

// Sections and keys of the per-user file.
inline constexpr const char *ProgramSet = "ProgramSet";
inline constexpr const char *MainFormLeft = "MainFormLeft";
inline constexpr const char *MainFormTop = "MainFormTop";
inline constexpr const char *MainFormWidth = "MainFormWidth";
inline constexpr const char *MainFormHeight = "MainFormHeight";
inline constexpr const char *MainFormState = "MainFormState";
inline constexpr const char *SelectGroup = "SelectGroup";
inline constexpr const char *MDIFormState = "MDIFormState";
inline constexpr const char *UseGroup = "UseGroup";
inline constexpr const char *UseMenu = "UseMenu";
inline constexpr const char *User = "user";
inline constexpr const char *TargetTableTitleHigh = "TargetTableTitleHigh"; // group description
inline constexpr const char *TargetTableColWidth = "TargetTableColWidth"; // group description
inline constexpr const char *BackColor = "BackColor"; // group description
inline constexpr const char *LineStairs = "LineStairs"; // group description
inline constexpr const char *OpenHisData = "OpenHisData"; // group id
inline constexpr const char *ContestGroup = "ContestGroup";

inline constexpr const char *BuiltInHost = "127.0.0.1";
inline constexpr const char *DefaultEngine = "SQLite";
inline constexpr int DefaultPort = 8200;
inline constexpr int DefaultTimeout = 30;
inline constexpr int MaxRememberedLogins = 5;

} // namespace ini

// An external program entry: key = menu caption, value = command text.
using IniEntries = QList<QPair<QString, QString>>;

// Typed reads and writes of the program-folder file. Passwords go in and out plain; the file
// holds them scrambled.
namespace programconfig
{

QString server(); // real-time database host, default BuiltInHost
int port(); // default 8200
int timeout(); // seconds, default 30
QString sisUserName();
QString sisPassword();
bool setDataSource(
    const QString &server, int port, int timeout, const QString &user, const QString &password);

QString engine(); // "SQLite" by default
QString serverName(const QString &def = QString()); // SQLite: folder of the database files
QString setDataBase();
QString sqlAdminPassword();
QString sqlUserPassword();
QString dataBaseDir();
// Seconds a user-written statement may run: the default when missing or no number; a number
// outside one second to one day is taken as the nearer bound, said once through the notifier.
int statementTimeLimit();
bool setSQLServerLogin(const QString &engine, const QString &serverName, const QString &setDataBase,
    const QString &adminPassword, const QString &userPassword, const QString &dataBaseDir);
// The group that may also open Config.ini and the database files (a shared folder); empty:
// their owner alone.
QString sharedGroup();
// Refused with the reason in `error` when the group cannot be used; Config.ini itself is then
// shared (or owner-only again for an empty name).
bool setSharedGroup(const QString &group, QString *error = nullptr);
// How files holding secrets or data are made on this workstation.
platform::FileSharing fileSharing();

bool maintain(); // default false

IniEntries outPrograms();
bool setOutPrograms(const IniEntries &entries); // replaces the whole section

} // namespace programconfig

// Typed reads and writes of the per-user file.
namespace userconfig
{

// At start-up, before anything reads the per-user file: a damaged one (IniFileDamage) is set
// aside, renamed beside itself to "Config.ini.damaged-" + yyyyMMdd-hhmmss, the user is told
// which file went where, and the program goes on with the defaults. The new name; empty when
// the file is sound or missing, or could not be moved (then said so).
QString SetAsideDamagedFile();

int mainFormLeft(int def);
int mainFormTop(int def);
int mainFormWidth(int def);
int mainFormHeight(int def);
int mainFormState(); // 0 normal, 1 minimised, 2 maximised; default 0
QString selectGroup();
bool saveMainForm(int state, int left, int top, int width, int height, const QString &selectGroup);
int mdiFormState(); // default 1
bool setMdiFormState(int state);

bool useGroup(const QString &description); // default true
bool setUseGroup(const QString &description, bool use);
QString useMenuKey(const QString &description, const QString &menuItem); // "{desc}.item"
bool useMenu(const QString &description, const QString &menuItem); // default true
bool setUseMenu(const QString &description, const QString &menuItem, bool use);

// Remembered logins in file order (most recently used last). A value is a login token, never a
// password; older files may still hold a scrambled password.
QStringList rememberedLogins();
QString rememberedLogin(const QString &name); // as kept; empty when none is kept
bool forgetLogin(const QString &name);
// Moves the login to the end of the section; an empty value keeps only the name.
bool rememberLogin(const QString &name, const QString &token);

IniEntries outPrograms();
bool setOutPrograms(const IniEntries &entries);

// Per-group window settings: a section named by the group description or the group id.
QString groupValue(const QString &section, const QString &key, const QString &def);
bool setGroupValue(const QString &section, const QString &key, const QString &value);
QString contestTimeShowKey(const QString &groupId); // group id + "TimeShow"

} // namespace userconfig

} // namespace zendrik
