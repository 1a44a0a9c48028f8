/*
 * Dialog that asks for a user name, the old password and the new password twice. The checking and
 * storing are left to ChangePassword, and the dialog only turns the outcome into a message. All
 * four edits share one lower-case validator, so names and passwords reach ChangePassword in lower
 * case.
 */
#include "core/ui/accounts/ChangePasswordDialog.h"

#include "common/seams/Notifier.h"
#include "core/accounts/Login.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace zendrik
{

namespace
{

// Typed letters become lower case.
class LowerCase : public QValidator
{
public:
    using QValidator::QValidator;
    // The text is changed in place and always accepted, so nothing typed or pasted is refused,
    // only lowered.
    State validate(QString &input, int &) const override
    {
        input = input.toLower();
        return Acceptable;
    }
};

} // namespace

TForm_ChangePassWord::TForm_ChangePassWord(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_ChangePassWord"));
    setWindowTitle(QStringLiteral("更改口令"));
    auto *lower = new LowerCase(this);
    // The lambda captures by reference and is used only while the constructor runs.
    auto edit = [&](const char *name, bool password) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setValidator(lower);
        if (password) {
            // Password edits take at most 10 characters; the user-name edit has no limit.
            e->setMaxLength(10);
            e->setEchoMode(QLineEdit::Password);
            e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        }
        return e;
    };
    Edit_UserName = edit("Edit_UserName", false);
    Edit_OldPassWord = edit("Edit_OldPassWord", true);
    Edit_NewPassWord = edit("Edit_NewPassWord", true);
    Edit_ReNewPassWord = edit("Edit_ReNewPassWord", true);
    Button_Enter = new QPushButton(QStringLiteral("确定"), this);
    Button_Enter->setObjectName(QStringLiteral("Button_Enter"));
    // As the default button, "确定" is triggered by the Enter key.
    Button_Enter->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("用户名："), Edit_UserName);
    form->addRow(QStringLiteral("旧口令："), Edit_OldPassWord);
    form->addRow(QStringLiteral("新口令："), Edit_NewPassWord);
    form->addRow(QStringLiteral("验  证："), Edit_ReNewPassWord);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_Enter);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(Button_Enter, &QPushButton::clicked, this, &TForm_ChangePassWord::Button_EnterClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_ChangePassWord::Button_EnterClick()
{
    QString error;
    // Both new texts are passed, so the repeat check is done by ChangePassword, not here. `error`
    // is shown only for the Failed outcome.
    switch (ChangePassword(m_data, Edit_UserName->text(), Edit_OldPassWord->text(),
        Edit_NewPassWord->text(), Edit_ReNewPassWord->text(), &error)) {
    case PasswordChange::Mismatch:
        notifier().error(kNewPasswordMismatch);
        break;
    case PasswordChange::WrongOld:
        notifier().error(kOldPasswordWrong);
        break;
    case PasswordChange::Failed:
        notifier().error(error);
        break;
    case PasswordChange::Changed:
        notifier().information(kPasswordChanged);
        // Only a successful change closes the dialog; after any other outcome the entries stay for
        // correction.
        done(Accepted);
        break;
    }
}

} // namespace zendrik
