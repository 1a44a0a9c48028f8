/*
 * Edits the server, login, password and database of a connection string in four fields and returns
 * a new string built from them. The constructor parses the given string to fill the fields but
 * leaves the password empty. connectionString() parses the original again, overwrites those four
 * keys from the fields and composes the result, so keys that have no field survive.
 */
#include "core/ui/accounts/ServerLoginDialog.h"

#include "common/db/ConnectionString.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendrik
{

TForm_LoginConnection::TForm_LoginConnection(const QString &connectionString, QWidget *owner)
    : QDialog(owner)
    , m_original(connectionString)
{
    setObjectName(QStringLiteral("Form_LoginConnection"));
    setWindowTitle(QStringLiteral("数据链接属性"));
    ConnectionInfo info;
    // The parse result is not checked, so a string that fails to parse still opens the editor with
    // whatever info then holds.
    ParseConnectionString(connectionString, info);

    auto edit = [this](const char *name, const QString &text) {
        auto *e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(240);
        return e;
    };
    Edit_DataSource = edit("Edit_DataSource", info.dataSource);
    Edit_UserID = edit("Edit_UserID", info.userId);
    // The password always starts empty and must be typed again on each server login.
    Edit_PassWord = edit("Edit_PassWord", QString());
    Edit_PassWord->setEchoMode(QLineEdit::Password);
    Edit_PassWord->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Edit_DataBase = edit("Edit_DataBase", info.database);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("服务器名称："), Edit_DataSource);
    form->addRow(QStringLiteral("用户名称："), Edit_UserID);
    form->addRow(QStringLiteral("密码："), Edit_PassWord);
    form->addRow(QStringLiteral("数据库："), Edit_DataBase);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Focus goes to the one field that always starts empty.
    Edit_PassWord->setFocus();
}

QString TForm_LoginConnection::connectionString() const
{
    ConnectionInfo info;
    // Parsing m_original again brings back every key that has no field. The server, login and
    // database are trimmed, while the password is taken exactly as typed.
    ParseConnectionString(m_original, info);
    info.dataSource = Edit_DataSource->text().trimmed();
    info.userId = Edit_UserID->text().trimmed();
    info.password = Edit_PassWord->text();
    info.database = Edit_DataBase->text().trimmed();
    return ComposeConnectionString(info);
}

} // namespace zendrik
