#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QSqlRecord;

namespace zendrik
{

class TDataModule_Data;
struct ConnectionInfo;

inline const QString kLoginFailed = QStringLiteral("用户名或口令错误！");
inline const QString kWindowsLoginFailed = QStringLiteral("系统账户验证失败！请联系管理员。");
inline const QString kNewPasswordMismatch = QStringLiteral("新口令验证错误！");
inline const QString kOldPasswordWrong = QStringLiteral("用户名或旧口令错误！");
inline const QString kPasswordChanged = QStringLiteral("口令修改成功！");

enum LoginMode { LoginProgramAccount = 0, LoginWindowsIdentity = 1, LoginServer = 2 };

// One program account.
struct ProjectUserRow {
    QString name;
    QString windowsLogin;
    QString password; // as stored: a hash, or scrambled the older way
    int userClass = 0;
};

// The account whose Name, or else whose WindowsLogin, equals `name` without regard to the case
// of ASCII letters. None also when the table cannot be read; `error` then gets the database's
// text (and stays empty otherwise).
std::optional<ProjectUserRow> FindProjectUser(
    TDataModule_Data &data, const QString &name, QString *error = nullptr);
// The account of a Windows identity (WindowsLogin only).
std::optional<ProjectUserRow> FindWindowsLogin(
    TDataModule_Data &data, const QString &identity, QString *error = nullptr);

struct LoginResult {
    bool accepted = false;
    QString userName;
    int userLevel = 0;
    // The database's text when the accounts could not be read; such a refusal is no wrong
    // password.
    QString error;
    // The account's stored hash after an accepted program-account login; empty when the
    // password could not be stored hashed. A remembered login is derived from it.
    QString passwordHash;
};

// `name` trimmed; the password checked against the stored one, which is replaced by its hash
// when it was kept scrambled.
LoginResult CheckProgramAccount(
    TDataModule_Data &data, const QString &name, const QString &password);
// A remembered login: the token kept for `name` on this machine, found by its digest in the
// configuration database; refused (and voided) once the password has changed or the account
// is gone.
LoginResult CheckRememberedLogin(TDataModule_Data &data, const QString &name, const QString &token);
// An empty identity is refused.
LoginResult CheckWindowsIdentity(TDataModule_Data &data, const QString &identity);

// Whether a server login may be taken as given. An engine without logins of its own (SQLite)
// accepts only the program's administrative login with the password kept for it in
// Config.ini; any other engine checks the login itself when the connection opens.
bool ServerLoginPermitted(const ConnectionInfo &info);
// The user of an open server connection: its User ID at level 80; without one (integrated
// security) an empty name at level 0.
LoginResult ServerLoginResult(const QString &connectionString);

enum class PasswordChange { Changed, Mismatch, WrongOld, Failed };
// Checks the repetition, then the account (as the program-account login finds it) and its old
// password, then stores the new one hashed. `error` gets the database's text on Failed
// (the accounts could not be read or the new password not stored).
PasswordChange ChangePassword(TDataModule_Data &data, const QString &name,
    const QString &oldPassword, const QString &newPassword, const QString &repeat,
    QString *error = nullptr);

// A ProjectUser row about to be stored (`record` holds the fields being written): Name and
// WindowsLogin trimmed, blank ones written as null so that the table refuses a nameless account;
// the password hashed when the row is new (an empty password too) or its password is being
// written; a stored password that is not written stays untouched.
void PrepareProjectUserRecord(QSqlRecord &record, bool isNew);

// The remembered login names, most recently used first; names beyond the fifth are forgotten,
// in the file too.
QStringList LoadRememberedLogins();
// Moves `name` to the end of the remembered logins of `login` (accepted): with a new random token
// whose digest the configuration database keeps when `save`, else with none. Any token the
// name had on this machine is void. A login by `usedToken` keeps that token when `save`.
void RememberLogin(TDataModule_Data &data, const QString &name, const LoginResult &login, bool save,
    const QString &usedToken = {});
// This machine and operating-system account, as remembered logins are bound to them.
QByteArray LoginMachine();

} // namespace zendrik
