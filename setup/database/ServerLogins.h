// TForm_DataSourcePW: the database server's logins as the setup tool manages them.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace zendrik
{

// The database server's logins as the setup tool manages them. Failures give a reason, which
// is shown before the dialog's own message, as a server's error text would be.
class ServerLogins
{
public:
    virtual ~ServerLogins() = default;

    virtual bool loginExists(const QString &name) const = 0;
    // Do name and password open a connection to `database` on `server`?
    virtual bool loginTest(const QString &server, const QString &database, const QString &name,
        const QString &password) const = 0;
    virtual bool createLogin(const QString &name, const QString &password,
        const QString &defaultDatabase, QString *error)
        = 0;
    virtual bool setPassword(const QString &name, const QString &password, QString *error) = 0;
    // Gives the login read access to `database`; the caller does not check the result.
    virtual bool createDatabaseUser(const QString &database, const QString &name) = 0;
};

// SQLite has no logins: the two fixed logins exist as their passwords in the program-folder
// Config.ini (scrambled), and a login test compares with the password kept there.
class ConfigIniLogins : public ServerLogins
{
public:
    bool loginExists(const QString &name) const override;
    bool loginTest(const QString &server, const QString &database, const QString &name,
        const QString &password) const override;
    bool createLogin(const QString &name, const QString &password, const QString &defaultDatabase,
        QString *error) override;
    bool setPassword(const QString &name, const QString &password, QString *error) override;
    // Every database grants the fixed logins what their connections need.
    bool createDatabaseUser(const QString &, const QString &) override { return true; }
};

// The logins of the configured engine. Where the server checks logins, the login test asks the
// server, and a new password goes to the server first and into Config.ini only once the server
// has taken it, so that the two never disagree. `serverConnectionString` is the administrative
// connection without a database.
class EngineLogins : public ConfigIniLogins
{
public:
    EngineLogins(const QString &serverConnectionString, const QString &configDatabase);

    bool loginTest(const QString &server, const QString &database, const QString &name,
        const QString &password) const override;
    bool setPassword(const QString &name, const QString &password, QString *error) override;

private:
    QString m_server;
    QString m_configDatabase;
};

// Creates one of the system's logins with its password, or changes the password of one that
// exists.
class TForm_DataSourcePW : public QDialog
{
    Q_OBJECT
public:
    // An empty database means the server's own ("master").
    TForm_DataSourcePW(QWidget *owner, const QString &loginName, const QString &database,
        const QString &server, ServerLogins &logins);

    bool changeMode() const { return m_change; }
    // The new password after OK.
    QString newPassword() const;

    void Button_EnterClick();

    QLineEdit *Edit_UserName = nullptr;
    QLineEdit *Edit_OldPW = nullptr;
    QLineEdit *Edit_NewPW = nullptr;
    QLineEdit *Edit_RePW = nullptr;
    QPushButton *Button_Enter = nullptr;
    QPushButton *Button_Cancel = nullptr;

private:
    bool createLogin();
    bool changePassword();

    ServerLogins &m_logins;
    QString m_database;
    QString m_server;
    bool m_change = false;
};

} // namespace zendrik
