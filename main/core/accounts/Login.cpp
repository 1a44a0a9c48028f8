#include "core/accounts/Login.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/scrambler/PasswordHash.h"
#include "common/text/TextRoutines.h"
#include "core/Unit_Data.h"
#include "core/accounts/Rights.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSysInfo>
#include <algorithm>

namespace zendrik
{

namespace
{

std::optional<ProjectUserRow> findBy(
    TDataModule_Data &data, const char *column, const QString &value, QString *error)
{
    QSqlQuery q = data.NewQuery();
    const QString sql = QStringLiteral(" Select [Name], [WindowsLogin], [PassWord], [UserClass]"
                                       " From [ProjectUser] Where upper([%1])=upper(?)")
                            .arg(QLatin1String(column));
    if (!PrepareQuery(q, sql, { value }) || !q.exec()) {
        // A failure must never pass for "no such account".
        if (error) {
            const DbConnection &config = data.ADOConnection_Config();
            *error = QStringLiteral("无法读取配置数据库中的账户表 ProjectUser：%1\r请在系统配置中"
                                    "检查配置数据库及其连接。")
                         .arg(config.isOpen() ? q.lastError().text() : config.lastError());
        }
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return ProjectUserRow { q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
        q.value(3).toInt() }; // a cleared class gives no level
}

// A salted slow hash, not the scrambled text: the scrambler carries its key in its output, so
// anyone who can read ProjectUser could turn every stored value back into its password.
bool storePassword(TDataModule_Data &data, const QString &name, const QString &password,
    QString *error, QString *stored = nullptr)
{
    const QString hash = HashPassword(password);
    if (stored)
        *stored = hash;
    if (hash.isEmpty()) {
        if (error)
            *error = QStringLiteral("口令无法加密保存，请检查系统的 OpenSSL 库。");
        return false;
    }
    return ExecuteSQL(data.ADOConnection_Config(),
        QStringLiteral(" Update [ProjectUser] Set [PassWord]=? Where [Name]=?"), { hash, name },
        error);
}

LoginResult accepted(const ProjectUserRow &row)
{
    return { true, row.name, UserLevelOfClass(row.userClass), {}, {} };
}

// A remembered login is a random token whose hash the database keeps, not the scrambled password
// in the user's Config.ini: that file would hand the password itself to anyone who can read it,
// and it would log in from any machine. Configurations made before remembered logins were
// kept in the database lack the table.
const QString kRememberedLoginTable
    = QStringLiteral("CREATE TABLE IF NOT EXISTS [RememberedLogin] ("
                     "[Name] VARCHAR(10) NOT NULL CHECK (length([Name]) <= 10), "
                     "[LoginName] VARCHAR(128) NOT NULL CHECK (length([LoginName]) <= 128), "
                     "[Computer] VARCHAR(255) NOT NULL CHECK (length([Computer]) <= 255), "
                     "[TokenHash] VARCHAR(64) NOT NULL CHECK (length([TokenHash]) <= 64), "
                     "[PassWordStamp] VARCHAR(64) NOT NULL CHECK (length([PassWordStamp]) <= 64), "
                     "CONSTRAINT [PK_RememberedLogin] PRIMARY KEY ([TokenHash]))");

// The machine as the table names it; the token's digest binds the whole of LoginMachine().
QString computerName()
{
    return (QSysInfo::machineHostName() + u' ' + platform::windowsIdentity()).left(255);
}

bool forgetRemembered(TDataModule_Data &data, const QString &loginName)
{
    DbConnection &config = data.ADOConnection_Config();
    return ExecuteSQL(config, kRememberedLoginTable, {}, nullptr)
        && ExecuteSQL(config,
            QStringLiteral(" Delete From [RememberedLogin] Where [LoginName]=? And [Computer]=?"),
            { loginName, computerName() }, nullptr);
}

} // namespace

std::optional<ProjectUserRow> FindProjectUser(
    TDataModule_Data &data, const QString &name, QString *error)
{
    if (error)
        error->clear();
    if (auto row = findBy(data, "Name", name, error))
        return row;
    if (error && !error->isEmpty())
        return std::nullopt;
    return findBy(data, "WindowsLogin", name, error);
}

std::optional<ProjectUserRow> FindWindowsLogin(
    TDataModule_Data &data, const QString &identity, QString *error)
{
    if (error)
        error->clear();
    return findBy(data, "WindowsLogin", identity, error);
}

LoginResult CheckProgramAccount(
    TDataModule_Data &data, const QString &name, const QString &password)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    LoginResult refused;
    const auto row = FindProjectUser(data, trimmed, &refused.error);
    if (!row || !PasswordMatches(row->password, password))
        return refused;
    LoginResult r = accepted(*row);
    r.passwordHash = row->password;
    // A value kept the older, reversible way is replaced by its hash; should that fail, the
    // next login tries again.
    if (!IsPasswordHash(row->password)
        && !storePassword(data, row->name, password, nullptr, &r.passwordHash))
        r.passwordHash.clear();
    return r;
}

LoginResult CheckRememberedLogin(TDataModule_Data &data, const QString &name, const QString &token)
{
    const QString digest = TokenDigest(token, LoginMachine());
    if (name.trimmed().isEmpty() || digest.isEmpty())
        return {};
    LoginResult refused;
    QSqlQuery q = data.NewQuery();
    // A configuration without the table has no remembered login to take.
    if (!PrepareQuery(q,
            QStringLiteral(" Select [Name], [LoginName], [Computer], [PassWordStamp] From "
                           "[RememberedLogin] Where [TokenHash]=?"),
            { digest })
        || !q.exec() || !q.next())
        return refused;
    const QString account = q.value(0).toString();
    const bool here = q.value(1).toString() == name && q.value(2).toString() == computerName();
    const QString stamp = q.value(3).toString();
    q.finish();
    // Kept for another name or machine: refused, and left to its own login.
    if (!here)
        return refused;
    const auto row = FindProjectUser(data, name.trimmed(), &refused.error);
    // A new password, or an account removed or made anew under the name, voids the token.
    if (!row || AsciiLower(row->name) != AsciiLower(account)
        || !SameDigest(stamp, PasswordStamp(row->password))) {
        if (refused.error.isEmpty())
            ExecuteSQL(data.ADOConnection_Config(),
                QStringLiteral(" Delete From [RememberedLogin] Where [TokenHash]=?"), { digest },
                nullptr);
        return refused;
    }
    LoginResult r = accepted(*row);
    r.passwordHash = row->password;
    return r;
}

LoginResult CheckWindowsIdentity(TDataModule_Data &data, const QString &identity)
{
    if (identity.isEmpty())
        return {};
    LoginResult refused;
    const auto row = FindWindowsLogin(data, identity, &refused.error);
    return row ? accepted(*row) : refused;
}

bool ServerLoginPermitted(const ConnectionInfo &info)
{
    const Dialect *dialect = DialectForEngine(info.engine);
    if (!dialect)
        return false;
    if (dialect->checksLogins())
        return true;
    const QString kept = programconfig::sqlAdminPassword();
    return info.userId.compare(kAdminLogin, Qt::CaseInsensitive) == 0 && !kept.isEmpty()
        && info.password == kept;
}

LoginResult ServerLoginResult(const QString &connectionString)
{
    ConnectionInfo info;
    if (!ParseConnectionString(connectionString, info))
        return {};
    if (info.userId.isEmpty())
        return { true, QString(), 0, {}, {} };
    return { true, info.userId, 80, {}, {} };
}

PasswordChange ChangePassword(TDataModule_Data &data, const QString &name,
    const QString &oldPassword, const QString &newPassword, const QString &repeat, QString *error)
{
    if (newPassword != repeat)
        return PasswordChange::Mismatch;
    const QString trimmed = name.trimmed();
    QString failure;
    const auto row = trimmed.isEmpty() ? std::nullopt : FindProjectUser(data, trimmed, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return PasswordChange::Failed;
    }
    if (!row || !PasswordMatches(row->password, oldPassword))
        return PasswordChange::WrongOld;
    if (!storePassword(data, row->name, newPassword, &failure)) {
        if (error)
            *error = failure;
        return PasswordChange::Failed;
    }
    return PasswordChange::Changed;
}

void PrepareProjectUserRecord(QSqlRecord &record, bool isNew)
{
    for (const char *key : { "Name", "WindowsLogin" }) {
        const int i = record.indexOf(QLatin1String(key));
        if (i < 0 || !record.isGenerated(i) || record.isNull(i))
            continue;
        const QString trimmed = record.value(i).toString().trimmed();
        record.setValue(i, trimmed.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : trimmed);
    }
    const int pw = record.indexOf(QStringLiteral("PassWord"));
    if (pw < 0 || (!isNew && !record.isGenerated(pw)))
        return;
    record.setValue(pw, HashPassword(record.isNull(pw) ? QString() : record.value(pw).toString()));
    record.setGenerated(pw, true);
}

QStringList LoadRememberedLogins()
{
    QStringList names = userconfig::rememberedLogins();
    std::reverse(names.begin(), names.end());
    while (names.size() > ini::MaxRememberedLogins)
        userconfig::forgetLogin(names.takeLast());
    return names;
}

void RememberLogin(TDataModule_Data &data, const QString &name, const LoginResult &login, bool save,
    const QString &usedToken)
{
    // The token that just logged in stays what it was.
    if (save && !usedToken.isEmpty()) {
        userconfig::rememberLogin(name, usedToken);
        return;
    }
    // One token per remembered login: the one it had is void from now on.
    const bool cleared = forgetRemembered(data, name);
    QString token;
    if (save && cleared && IsPasswordHash(login.passwordHash)) {
        token = NewLoginToken();
        const QString digest = TokenDigest(token, LoginMachine());
        if (digest.isEmpty()
            || !ExecuteSQL(data.ADOConnection_Config(),
                QStringLiteral(" Insert Into [RememberedLogin] ([Name], [LoginName], [Computer], "
                               "[TokenHash], [PassWordStamp]) Values (?, ?, ?, ?, ?)"),
                { login.userName, name, computerName(), digest, PasswordStamp(login.passwordHash) },
                nullptr))
            token.clear();
    }
    userconfig::rememberLogin(name, token);
}

QByteArray LoginMachine()
{
    return QSysInfo::machineUniqueId() + '\0' + QSysInfo::machineHostName().toUtf8() + '\0'
        + platform::windowsIdentity().toUtf8();
}

} // namespace zendrik
