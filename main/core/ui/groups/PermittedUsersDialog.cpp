/*
 * Shows every account from [ProjectUser] as a checkable list and ticks those already named in the
 * permitted-users text passed in. OK rebuilds that text from the ticked names through
 * PermittedUsersText and ends the dialog with 1. Cancel leaves permitted() as the text the dialog
 * was given. When the account query fails, the list is simply empty.
 */
#include "core/ui/groups/PermittedUsersDialog.h"

#include "core/groups/GroupAdmin.h"
#include "core/Unit_Data.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace zendrik
{

TForm_UserDroit::TForm_UserDroit(QWidget *owner, TDataModule_Data &data, const QString &permitted)
    : QDialog(owner)
    , m_permitted(permitted)
{
    setObjectName(QStringLiteral("Form_UserDroit"));
    setWindowTitle(QStringLiteral("设置用户权限"));

    CheckListBox_User = new QListWidget(this);
    CheckListBox_User->setObjectName(QStringLiteral("CheckListBox_User"));
    // The query uses the program's own database through the data module, not the group's database.
    QSqlQuery q = data.NewQuery();
    if (ExecQuery(q, QStringLiteral(" Select [Name] From [ProjectUser]"))) {
        while (q.next()) {
            const QString name = q.value(0).toString();
            auto *item = new QListWidgetItem(name, CheckListBox_User);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // A name is ticked when HasBracedName finds it in the permitted text; names in that
            // text that have no account do not appear and are dropped on OK.
            item->setCheckState(HasBracedName(permitted, name) ? Qt::Checked : Qt::Unchecked);
        }
    }

    // The tooltip explains what a ticked user may do, depending on their level and on the group
    // being public.
    Label_Hint = new QLabel(QStringLiteral("提示"), this);
    Label_Hint->setObjectName(QStringLiteral("Label_Hint"));
    Label_Hint->setToolTip(QStringLiteral(
        "选择的管理人员以上等级用户将具有编辑本数据组\r参数设置、快捷菜单等权限，"
        "选择的普通用户具有\r查看、使用权限（选择公用时，所有用户有查看、\r使用权限）。"));
    Label_Hint->setCursor(Qt::PointingHandCursor);
    Button_Ok = new QPushButton(QStringLiteral("确定"), this);
    Button_Ok->setObjectName(QStringLiteral("Button_Ok"));
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    connect(Button_Ok, &QPushButton::clicked, this, &TForm_UserDroit::Button_OkClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *foot = new QHBoxLayout;
    foot->addWidget(Label_Hint);
    foot->addStretch(1);
    foot->addWidget(Button_Ok);
    foot->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CheckListBox_User, 1);
    layout->addLayout(foot);
    resize(300, 360);
}

// Collects the ticked names in list order, so the stored text follows the order of the account
// query, not the order of ticking.
void TForm_UserDroit::Button_OkClick()
{
    QStringList names;
    for (int i = 0; i < CheckListBox_User->count(); ++i) {
        const QListWidgetItem *item = CheckListBox_User->item(i);
        if (item->checkState() == Qt::Checked)
            names << item->text();
    }
    m_permitted = PermittedUsersText(names);
    // Result 1 marks that permitted() now holds the new text.
    done(1);
}

} // namespace zendrik
