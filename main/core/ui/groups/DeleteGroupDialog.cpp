/*
 * A confirmation dialog for deleting a data group: the user types the name again and can tick
 * whether the tables go as well. The caller compares the typed text itself; OK ends the dialog
 * with result 1 and Cancel with the rejected result. UseForTable relabels the same dialog for one
 * table and hides the check box. Ticking the box asks a second, warning confirmation before it
 * stays ticked.
 */
#include "core/ui/groups/DeleteGroupDialog.h"

#include "common/seams/Notifier.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendrik
{

TForm_DelGroup::TForm_DelGroup(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("Form_DelGroup"));
    setWindowTitle(QStringLiteral("删除组"));

    Label_Warn
        = new QLabel(QStringLiteral("确定删除数据组吗？请输入数据组的名称，输入名称与选择的不"
                                    "一致，将不执行删除。"),
            this);
    Label_Warn->setObjectName(QStringLiteral("Label_Warn"));
    Label_Warn->setWordWrap(true);
    Edit_DelGroup = new QLineEdit(this);
    Edit_DelGroup->setObjectName(QStringLiteral("Edit_DelGroup"));
    CheckBox_DelTable = new QCheckBox(QStringLiteral("同时删除数据表"), this);
    CheckBox_DelTable->setObjectName(QStringLiteral("CheckBox_DelTable"));
    // clicked fires only on a user click, not on setChecked, so the reset inside
    // CheckBox_DelTableClick does not run the handler again.
    connect(CheckBox_DelTable, &QCheckBox::clicked, this, &TForm_DelGroup::CheckBox_DelTableClick);
    Button_OK = new QPushButton(QStringLiteral("确定"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    // The caller compares against 1, so OK must use done(1) rather than accept.
    connect(Button_OK, &QPushButton::clicked, this, [this] { done(1); });
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    Label_Name = new QLabel(QStringLiteral("数据组："), this);
    form->addRow(Label_Name, Edit_DelGroup);
    auto *foot = new QHBoxLayout;
    foot->addWidget(CheckBox_DelTable);
    foot->addStretch(1);
    foot->addWidget(Button_OK);
    foot->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_Warn);
    layout->addLayout(form);
    layout->addLayout(foot);
    setFixedWidth(380);
}

// Unticks the box before hiding it, so a caller reading isChecked after the table form always gets
// false.
void TForm_DelGroup::UseForTable()
{
    setWindowTitle(QStringLiteral("删除数据表"));
    Label_Warn->setText(QStringLiteral(
        "确定删除数据表吗？请输入数据表的名称，输入名称与选择的不一致，将不执行删除。"));
    Label_Name->setText(QStringLiteral("数据表："));
    CheckBox_DelTable->setChecked(false);
    CheckBox_DelTable->hide();
}

// Unticking needs no confirmation. Ticking keeps the box ticked only if the warning is confirmed;
// otherwise it is cleared again at once.
void TForm_DelGroup::CheckBox_DelTableClick()
{
    if (!CheckBox_DelTable->isChecked())
        return;
    const bool sure
        = notifier().confirm(QStringLiteral("确定要删除数据表吗？将造成所有数据丢失！\r强烈建议不要"
                                            "删除数据表，以后可以重新连接使用！"),
            MsgIcon::Warning);
    CheckBox_DelTable->setChecked(sure);
}

} // namespace zendrik
