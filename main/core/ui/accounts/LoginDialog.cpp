#include "core/ui/accounts/LoginDialog.h"

#include "common/db/ConnectionString.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/scrambler/PasswordHash.h"
#include "common/scrambler/Scrambler.h"
#include "common/seams/Notifier.h"
#include "common/ui/ProgramFonts.h"
#include "core/accounts/Login.h"
#include "core/Unit_Data.h"
#include "core/ui/accounts/ServerLoginDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDebug>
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

// Shown masked in place of a remembered login; the password itself is not kept.
const QString kRememberedPlaceholder(8, u'*');

} // namespace

TForm_UserIn::TForm_UserIn(QWidget *owner, TDataModule_Data &data, int mode, bool interactive,
    ConnectionEditor editConnection)
    : QDialog(owner)
    , m_data(data)
    , m_interactive(interactive)
    , m_editConnection(std::move(editConnection))
{
    setObjectName(QStringLiteral("Form_UserIn"));
    setWindowTitle(QStringLiteral("用户登录"));
    setWindowFlags(
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(ProgramFont(14));

    ComboBox_Mode = new QComboBox(this);
    ComboBox_Mode->setObjectName(QStringLiteral("ComboBox_Mode"));
    // There is no Windows logon and no SQL Server here: the captions name what modes 1 and 2
    // use on this system, the account the program runs under and the database server.
    ComboBox_Mode->addItems({ QStringLiteral("Zendrik 系统登录"),
        QStringLiteral("系统账户验证"), QStringLiteral("数据库服务器登录") });
    ComboBox_User = new QComboBox(this);
    ComboBox_User->setObjectName(QStringLiteral("ComboBox_User"));
    ComboBox_User->setEditable(true);
    ComboBox_User->setInsertPolicy(QComboBox::NoInsert);
    // A remembered name is offered below the field, never filled in: one whose name begins
    // another's ("adm" beside "admin") must be able to log in as typed. Letter case counts, so
    // that Enter does not swap what was typed for a remembered spelling of it either.
    ComboBox_User->completer()->setCompletionMode(QCompleter::PopupCompletion);
    ComboBox_User->completer()->setCaseSensitivity(Qt::CaseSensitive);
    Edit_PassWord = new QLineEdit(this);
    Edit_PassWord->setObjectName(QStringLiteral("Edit_PassWord"));
    Edit_PassWord->setEchoMode(QLineEdit::Password);
    Edit_PassWord->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    CheckBox_SavePW = new QCheckBox(QStringLiteral("保存密码至本地"), this);
    CheckBox_SavePW->setObjectName(QStringLiteral("CheckBox_SavePW"));
    Button_Enter = new QPushButton(QStringLiteral("确定"), this);
    Button_Enter->setObjectName(QStringLiteral("Button_Enter"));
    Button_Enter->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    Label_UserName = new QLabel(QStringLiteral("用户名："), this);
    Label_UserName->setObjectName(QStringLiteral("Label_UserName"));
    Label_PassWord = new QLabel(QStringLiteral("口  令："), this);
    Label_PassWord->setObjectName(QStringLiteral("Label_PassWord"));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("方  式："), this), 0, 0);
    grid->addWidget(ComboBox_Mode, 0, 1);
    grid->addWidget(Label_UserName, 1, 0);
    grid->addWidget(ComboBox_User, 1, 1);
    grid->addWidget(Label_PassWord, 2, 0);
    grid->addWidget(Edit_PassWord, 2, 1);
    grid->addWidget(CheckBox_SavePW, 3, 1);
    grid->setColumnMinimumWidth(1, 200);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_Enter);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(Button_Enter, &QPushButton::clicked, this, &TForm_UserIn::Button_EnterClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(
        ComboBox_Mode, &QComboBox::currentIndexChanged, this, &TForm_UserIn::ComboBox_ModeChange);
    connect(
        ComboBox_User, &QComboBox::currentTextChanged, this, &TForm_UserIn::ComboBox_UserChange);
    connect(Edit_PassWord, &QLineEdit::textEdited, this, [this] { m_token.clear(); });

    ComboBox_Mode->setCurrentIndex(qBound(0, mode, 2));
    ComboBox_ModeChange();
    if (!m_interactive) {
        Button_EnterClick();
        if (result() != Accepted)
            setResult(Rejected);
        return;
    }
    {
        const QSignalBlocker block(ComboBox_User);
        ComboBox_User->addItems(LoadRememberedLogins());
        ComboBox_User->setCurrentIndex(ComboBox_User->count() > 0 ? 0 : -1);
    }
    ComboBox_UserChange();
}

void TForm_UserIn::ComboBox_ModeChange()
{
    const bool account = ComboBox_Mode->currentIndex() == LoginProgramAccount;
    for (QWidget *w : std::initializer_list<QWidget *> {
             Label_UserName, Label_PassWord, Edit_PassWord, ComboBox_User, CheckBox_SavePW })
        w->setEnabled(account);
}

void TForm_UserIn::ComboBox_UserChange()
{
    const QString name = ComboBox_User->currentText();
    const QString kept = ComboBox_User->findText(name, Qt::MatchExactly) >= 0
        ? userconfig::rememberedLogin(name)
        : QString();
    // A token stands behind a placeholder; a password scrambled the older way still serves once
    // and is replaced by a token when the login succeeds.
    m_token = IsLoginToken(kept) ? kept : QString();
    Edit_PassWord->setText(m_token.isEmpty() ? DecodeText(kept) : kRememberedPlaceholder);
    CheckBox_SavePW->setChecked(!Edit_PassWord->text().isEmpty());
}

void TForm_UserIn::Button_EnterClick()
{
    bool ok = false;
    switch (ComboBox_Mode->currentIndex()) {
    case LoginProgramAccount:
        ok = programAccountLogin();
        break;
    case LoginWindowsIdentity:
        ok = windowsLogin();
        if (!ok) {
            done(Rejected);
            return;
        }
        break;
    case LoginServer:
        ok = serverLogin();
        break;
    }
    if (ok)
        done(Accepted);
}

bool TForm_UserIn::programAccountLogin()
{
    const QString name = ComboBox_User->currentText();
    const LoginResult r = m_token.isEmpty()
        ? CheckProgramAccount(m_data, name, Edit_PassWord->text())
        : CheckRememberedLogin(m_data, name, m_token);
    if (!r.accepted) {
        // A token the account no longer takes (its password changed) is no password to retry.
        if (!m_token.isEmpty() && r.error.isEmpty()) {
            m_token.clear();
            Edit_PassWord->clear();
        }
        notifier().error(r.error.isEmpty() ? kLoginFailed : r.error);
        return false;
    }
    UserName = r.userName;
    UserLevel = r.userLevel;
    RememberLogin(m_data, name, r, CheckBox_SavePW->isChecked(), m_token);
    if (!CheckBox_SavePW->isChecked())
        Edit_PassWord->clear();
    return true;
}

bool TForm_UserIn::windowsLogin()
{
    const LoginResult r = CheckWindowsIdentity(m_data, platform::windowsIdentity());
    if (!r.accepted && m_interactive)
        notifier().error(r.error.isEmpty() ? kWindowsLoginFailed : r.error);
    if (!r.accepted)
        return false;
    UserName = r.userName;
    UserLevel = r.userLevel;
    return true;
}

bool TForm_UserIn::serverLogin()
{
    // The configuration connection takes the login only once it opens with it, so that another
    // try in this dialog still reads the accounts through the connection as it was.
    const QString offered = m_data.BuildConnectionString(QString(), 0, 80, true);
    QString confirmed;
    if (m_editConnection) {
        confirmed = m_editConnection(offered);
    } else {
        TForm_LoginConnection editor(offered, this);
        if (editor.exec() == Accepted)
            confirmed = editor.connectionString();
    }
    if (confirmed.isEmpty())
        return false;
    ConnectionInfo info;
    if (!ParseConnectionString(confirmed, info) || !ServerLoginPermitted(info)) {
        notifier().error(kLoginFailed);
        return false;
    }
    DbConnection &config = m_data.ADOConnection_Config();
    const QString previous = config.connectionString();
    config.setConnectionString(confirmed);
    // A server that checks logins refuses a wrong name or password here.
    if (!config.open()) {
        qWarning().noquote() << "server login:" << config.lastError();
        notifier().error(kLoginFailed);
        config.setConnectionString(previous);
        return false;
    }
    const LoginResult r = ServerLoginResult(confirmed);
    UserName = r.userName;
    UserLevel = r.userLevel;
    return true;
}

} // namespace zendrik
