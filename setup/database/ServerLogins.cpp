/*
 * Implements the two login back ends and the dialog that uses them. ConfigIniLogins keeps the two
 * fixed logins' passwords, scrambled, in the SQLServerLogin section of the program-folder
 * Config.ini. The helpers above map a name to its key and write or read that key. EngineLogins
 * asks the engine's dialect whether the server checks logins; if not, it falls back to the
 * Config.ini behaviour. The dialog picks create or change mode once, in its constructor, and OK
 * routes to createLogin or changePassword, which report through the notifier.
 */
#include "setup/database/ServerLogins.h"

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/scrambler/Scrambler.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// The Config.ini key that keeps a fixed login's password; empty for any other name.
QString passwordKey(const QString &name)
{
    // Names compare without regard to case, so any spelling of the admin login maps to the
    // SQLAdminPW key. An empty key is how every other name is rejected below.
    if (name.compare(kAdminLogin, Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(ini::SQLAdminPW);
    if (name.compare(kRestrictedLogin, Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(ini::SQLPassWord);
    return {};
}

// True only for a non-empty name that maps to a key. The reason is written only on failure and
// only when `error` is given.
bool knownLogin(const QString &name, QString *error)
{
    QString reason;
    if (name.isEmpty())
        reason = QStringLiteral("登录名不能为空！");
    else if (passwordKey(name).isEmpty())
        reason = QStringLiteral("登录名 %1 不是系统的登录名！").arg(name);
    if (!reason.isEmpty() && error)
        *error = reason;
    return reason.isEmpty();
}

bool storePassword(const QString &name, const QString &password, QString *error)
{
    // The password is scrambled with EncodeText before it is written. On success `error` is left
    // untouched.
    if (WriteSecretConfigValue(QString::fromLatin1(ini::SQLServerLogin), passwordKey(name),
            EncodeText(password), IniWhere::Program))
        return true;
    if (error)
        *error = QStringLiteral("无法写入 %1！").arg(GetIniFileName(IniWhere::Program));
    return false;
}

QString keptPassword(const QString &name)
{
    // Reverses the scrambling done by storePassword.
    return DecodeText(ReadConfigValue(
        QString::fromLatin1(ini::SQLServerLogin), passwordKey(name), {}, IniWhere::Program));
}

} // namespace

bool ConfigIniLogins::loginExists(const QString &name) const
{
    const QString key = passwordKey(name);
    // An unknown name fails without opening the file.
    if (key.isEmpty())
        return false;
    const IniFile file(GetIniFileName(IniWhere::Program));
    // A login exists when its key is present in the section, whatever its value; the key match
    // ignores case.
    return file.keys(QString::fromLatin1(ini::SQLServerLogin)).contains(key, Qt::CaseInsensitive);
}

bool ConfigIniLogins::loginTest(
    const QString &, const QString &, const QString &name, const QString &password) const
{
    // Server and database are ignored here; the typed password must equal the kept one exactly.
    return loginExists(name) && keptPassword(name) == password;
}

bool ConfigIniLogins::createLogin(
    const QString &name, const QString &password, const QString &, QString *error)
{
    // The name is checked first, so an invalid name is reported as such rather than as existing.
    if (!knownLogin(name, error))
        return false;
    if (loginExists(name)) {
        if (error)
            *error = QStringLiteral("登录名 %1 已存在！").arg(name);
        return false;
    }
    return storePassword(name, password, error);
}

bool ConfigIniLogins::setPassword(const QString &name, const QString &password, QString *error)
{
    // No existence check is made, so this can write a key that createLogin would still accept
    // later.
    return knownLogin(name, error) && storePassword(name, password, error);
}

EngineLogins::EngineLogins(const QString &serverConnectionString, const QString &configDatabase)
    : m_server(serverConnectionString)
    , m_configDatabase(configDatabase)
{
}

bool EngineLogins::loginTest(const QString &server, const QString &database, const QString &name,
    const QString &password) const
{
    ConnectionInfo info;
    // ServerDialect reads the administrative connection string into `info`. The fields set below
    // replace server, database and credentials, so only the remaining settings carry over.
    const Dialect *dialect = ServerDialect(m_server, info);
    if (!dialect || !dialect->checksLogins())
        return ConfigIniLogins::loginTest(server, database, name, password);
    info.dataSource = server;
    info.database = database;
    info.userId = name;
    info.password = password;
    DbConnection connection(ComposeConnectionString(info));
    // The answer is simply whether a connection with these credentials opens.
    return connection.open();
}

bool EngineLogins::setPassword(const QString &name, const QString &password, QString *error)
{
    if (!knownLogin(name, error))
        return false;
    ConnectionInfo info;
    const Dialect *dialect = ServerDialect(m_server, info);
    if (!dialect)
        return FailWith(error,
            QStringLiteral("不支持数据库引擎“%1”，请选择SQLite或PostgreSQL！").arg(info.engine));
    // The login is known to be valid here, so it is either the restricted login or the admin
    // login.
    const bool restricted = passwordKey(name) == QString::fromLatin1(ini::SQLPassWord);
    QStringList databases;
    QString why;
    // The restricted login needs each data group's databases from the config database. Reading
    // them before any change means a failure leaves both server and Config.ini as they were. For
    // the admin login the list stays empty.
    if (restricted && dialect->checksLogins()
        && !RestrictedLoginDatabases(m_server, m_configDatabase, databases, &why))
        return FailWith(error,
            QStringLiteral("无法读取配置数据库中各数据组的数据库：%1\r密码未更改，"
                           "请确认配置数据库可以打开后再试。")
                .arg(why));
    // The old password is read before the server changes, so it can be restored if Config.ini
    // refuses the new one.
    const QString old = keptPassword(name);
    if (!dialect->setLoginPassword(info, name, databases, password, &why))
        return FailWith(error,
            QStringLiteral("服务器未能更改登录名 %1 的密码：%2\r密码未更改，请确认管理账户的"
                           "密码正确、服务器可以连接后再试。")
                .arg(name, why));
    if (storePassword(name, password, error))
        return true;
    // Config.ini did not take the new password: the server goes back to the one kept there.
    if (!restricted)
        info.password = password;
    // After changing the admin login on the server, the admin connection in `info` must use the
    // new password to restore the old one. The result of this restore is not checked, and `error`
    // keeps the Config.ini message.
    dialect->setLoginPassword(info, name, databases, old, nullptr);
    return false;
}

// Change mode is on only when a name was given and that login already exists. An empty database
// becomes kServerDatabase.
TForm_DataSourcePW::TForm_DataSourcePW(QWidget *owner, const QString &loginName,
    const QString &database, const QString &server, ServerLogins &logins)
    : QDialog(owner)
    , m_logins(logins)
    , m_database(database.isEmpty() ? kServerDatabase : database)
    , m_server(server)
    , m_change(!loginName.isEmpty() && logins.loginExists(loginName))
{
    setObjectName(QStringLiteral("Form_DataSourcePW"));
    setWindowTitle(m_change ? QStringLiteral("更改密码") : QStringLiteral("创建登录名"));
    auto edit = [this](const char *name, bool masked) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        if (masked)
            e->setEchoMode(QLineEdit::Password);
        return e;
    };
    Edit_UserName = edit("Edit_UserName", false);
    Edit_UserName->setText(loginName);
    // A given name cannot be edited, so the dialog acts only on that login.
    Edit_UserName->setReadOnly(!loginName.isEmpty());
    Edit_OldPW = edit("Edit_OldPW", true);
    Edit_NewPW = edit("Edit_NewPW", true);
    Edit_RePW = edit("Edit_RePW", true);
    Button_Enter = new QPushButton(QStringLiteral("确定"), this);
    Button_Enter->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);

    auto *rows = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString &label, QLineEdit *e) {
        rows->addWidget(new QLabel(label, this), row, 0);
        rows->addWidget(e, row++, 1);
    };
    addRow(QStringLiteral("用户名："), Edit_UserName);
    // The old-password row appears only in change mode, and only changePassword reads it.
    if (m_change)
        addRow(QStringLiteral("密  码："), Edit_OldPW);
    else
        Edit_OldPW->hide();
    addRow(m_change ? QStringLiteral("新密码：") : QStringLiteral("密  码："), Edit_NewPW);
    addRow(QStringLiteral("验  证："), Edit_RePW);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_Enter);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addLayout(buttons);
    // The minimum height is larger in change mode to fit the extra row.
    setFixedSize(sizeHint().expandedTo(QSize(288, m_change ? 148 : 116)));

    connect(Button_Enter, &QPushButton::clicked, this, &TForm_DataSourcePW::Button_EnterClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TForm_DataSourcePW::newPassword() const
{
    return Edit_NewPW->text();
}

void TForm_DataSourcePW::Button_EnterClick()
{
    // A mismatch stops before any server or Config.ini work and leaves the dialog open.
    if (Edit_NewPW->text() != Edit_RePW->text()) {
        notifier().error(QStringLiteral("密码验证错误！"));
        return;
    }
    // The dialog closes only on success, so the user can retry after an error.
    if (m_change ? changePassword() : createLogin())
        accept();
}

bool TForm_DataSourcePW::createLogin()
{
    const QString name = Edit_UserName->text();
    QString error;
    if (!m_logins.createLogin(name, Edit_NewPW->text(), m_database, &error)) {
        // The back end's reason, when there is one, is shown before the dialog's general message.
        if (!error.isEmpty())
            notifier().error(error);
        notifier().error(QStringLiteral("创建登录名错误！"));
        return false;
    }
    // The result is not checked; ConfigIniLogins always returns true here.
    m_logins.createDatabaseUser(m_database, name);
    notifier().information(QStringLiteral("登录名创建成功！"));
    return true;
}

bool TForm_DataSourcePW::changePassword()
{
    const QString name = Edit_UserName->text();
    // The old password must pass first. With EngineLogins on a login-checking server, this opens a
    // real connection to m_server and m_database.
    if (!m_logins.loginTest(m_server, m_database, name, Edit_OldPW->text())) {
        notifier().error(QStringLiteral("原登录名或密码错误！"));
        return false;
    }
    QString error;
    if (!m_logins.setPassword(name, Edit_NewPW->text(), &error)) {
        if (!error.isEmpty())
            notifier().error(error);
        notifier().error(QStringLiteral("修改密码失败！"));
        return false;
    }
    notifier().information(QStringLiteral("修改密码成功！"));
    return true;
}

} // namespace zendrik
