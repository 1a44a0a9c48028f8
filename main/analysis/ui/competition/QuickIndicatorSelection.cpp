/*
 * Adds indicators to the competition query's selection by ticked indicator groups, by one
 * condition on a column, or by both, working on the ContestIndicatorTable it is given by
 * reference. The two upper check boxes only enable their parts of the form. Button_OKClick reads
 * the parts that are enabled and filled in, optionally clears every row's selection first, then
 * selects by group and by condition. Edit_TJExit runs when the value box is left and again at OK,
 * so the value is quoted the same way whichever path the user takes.
 */
#include "analysis/ui/competition/QuickIndicatorSelection.h"

#include "analysis/contest/ContestSelection.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/SqlTemplates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// The columns a condition may test: from 主要参数 to 备注.
QStringList conditionFields()
{
    // The first fixed column of the TargetSet layout is dropped; the rest become the field
    // choices.
    QStringList fields = GroupTableFixedColumns(KindTargetSet);
    fields.removeFirst();
    return fields;
}

// Conditions on these fields are compared as text, so Edit_TJExit quotes their values; values for
// any other field are only trimmed.
bool isTextField(const QString &field)
{
    static const QStringList text = { "用途", "指标计算", "指标名称", "单位", "统计方法",
        "条件计算", "条件名称", "计分方法", "分数计算", "状态分析", "备注" };
    return text.contains(field);
}

} // namespace

TForm_ZBCX::TForm_ZBCX(QWidget *owner, ContestIndicatorTable &table, TDataModule_Data &data)
    : QDialog(owner)
    , m_table(table)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_ZBCX"));
    setWindowTitle(QStringLiteral("指标快速选择"));
    CheckBox_FZ = new QCheckBox(QStringLiteral("指标组"), this);
    CheckBox_FZ->setObjectName(QStringLiteral("CheckBox_FZ"));
    CheckBox_FZ->setChecked(true);
    CheckListBox_ZBZ = new QListWidget(this);
    CheckListBox_ZBZ->setObjectName(QStringLiteral("CheckListBox_ZBZ"));
    // One checkable item per group column, all unticked at the start.
    for (const QString &group : m_table.groupColumns()) {
        auto *item = new QListWidgetItem(group, CheckListBox_ZBZ);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    CheckBox_TJ = new QCheckBox(QStringLiteral("查询"), this);
    CheckBox_TJ->setObjectName(QStringLiteral("CheckBox_TJ"));
    ComboBox_ZD = new QComboBox(this);
    ComboBox_ZD->setObjectName(QStringLiteral("ComboBox_ZD"));
    ComboBox_ZD->addItems(conditionFields());
    // No field and no operator are chosen at the start, and Button_OKClick treats that as no
    // condition.
    ComboBox_ZD->setCurrentIndex(-1);
    ComboBox_CZ = new QComboBox(this);
    ComboBox_CZ->setObjectName(QStringLiteral("ComboBox_CZ"));
    ComboBox_CZ->addItems(ContestConditionOperators());
    ComboBox_CZ->setCurrentIndex(-1);
    Edit_TJ = new QLineEdit(this);
    Edit_TJ->setObjectName(QStringLiteral("Edit_TJ"));
    Edit_TJ->setToolTip(QStringLiteral("%代表多个字符，_代表单个字符"));
    connect(Edit_TJ, &QLineEdit::editingFinished, this, &TForm_ZBCX::Edit_TJExit);
    CheckBox_Clear = new QCheckBox(QStringLiteral("清除原有选择"), this);
    CheckBox_Clear->setObjectName(QStringLiteral("CheckBox_Clear"));
    Button_OK = new QPushButton(QStringLiteral("确定"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setDefault(true);
    Button_CanCel = new QPushButton(QStringLiteral("取消"), this);
    Button_CanCel->setObjectName(QStringLiteral("Button_CanCel"));
    connect(Button_OK, &QPushButton::clicked, this, &TForm_ZBCX::Button_OKClick);
    connect(Button_CanCel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckBox_FZ, &QCheckBox::clicked, this, &TForm_ZBCX::CheckBox_FZClick);
    connect(CheckBox_TJ, &QCheckBox::clicked, this, &TForm_ZBCX::CheckBox_TJClick);

    auto *condition = new QGridLayout;
    const QStringList captions
        = { QStringLiteral("字段："), QStringLiteral("运算："), QStringLiteral("值：") };
    const QList<QWidget *> editors = { ComboBox_ZD, ComboBox_CZ, Edit_TJ };
    // The labels are kept so CheckBox_TJClick can grey them out along with their editors.
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(captions[i], this);
        conditionLabels << label;
        condition->addWidget(label, i, 0);
        condition->addWidget(editors[i], i, 1);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CheckBox_Clear);
    buttons->addStretch(1);
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_CanCel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CheckBox_FZ);
    layout->addWidget(CheckListBox_ZBZ, 1);
    layout->addWidget(CheckBox_TJ);
    layout->addLayout(condition);
    layout->addLayout(buttons);
    // Sets the starting enabled state: the group list is on because 指标组 is checked, and the
    // condition part is off.
    CheckBox_FZClick();
    CheckBox_TJClick();
}

void TForm_ZBCX::CheckBox_FZClick()
{
    CheckListBox_ZBZ->setEnabled(CheckBox_FZ->isChecked());
}

void TForm_ZBCX::CheckBox_TJClick()
{
    const bool on = CheckBox_TJ->isChecked();
    for (QWidget *w : { static_cast<QWidget *>(ComboBox_ZD), static_cast<QWidget *>(ComboBox_CZ),
             static_cast<QWidget *>(Edit_TJ) })
        w->setEnabled(on);
    for (QLabel *l : conditionLabels)
        l->setEnabled(on);
}

void TForm_ZBCX::Edit_TJExit()
{
    // For the text field 指标名称, " ab'c " becomes "'abc'". A second call strips and rewraps the
    // quotes, so "'abc'" stays "'abc'" and repeated calls are stable. For other fields the value
    // is only trimmed.
    QString value = Edit_TJ->text().trimmed();
    if (ComboBox_ZD->currentIndex() >= 0 && isTextField(ComboBox_ZD->currentText()))
        value = u'\'' + value.remove(u'\'') + u'\'';
    Edit_TJ->setText(value);
}

void TForm_ZBCX::Button_OKClick()
{
    QStringList groups;
    for (int i = 0; i < CheckListBox_ZBZ->count(); ++i)
        if (CheckListBox_ZBZ->item(i)->checkState() == Qt::Checked)
            groups << CheckListBox_ZBZ->item(i)->text();
    // Groups count only when 指标组 is on and at least one group is ticked.
    const bool byGroup = CheckBox_FZ->isChecked() && !groups.isEmpty();
    bool byCondition = false;
    if (CheckBox_TJ->isChecked() && ComboBox_ZD->currentIndex() >= 0
        && ComboBox_CZ->currentIndex() >= 0) {
        // The value is quoted here too, so the check below sees it as it will be sent. An empty
        // value on a text field becomes '' and still counts as a condition.
        Edit_TJExit();
        byCondition = !Edit_TJ->text().isEmpty();
    }
    // With neither kind chosen the dialog reports the error and stays open.
    if (!byGroup && !byCondition) {
        notifier().error(QStringLiteral("未选择任何查询！"));
        return;
    }
    if (CheckBox_Clear->isChecked())
        for (int r = 0; r < m_table.rowCount(); ++r)
            m_table.setSelected(r, false);
    if (byGroup)
        for (const QString &group : groups)
            m_table.selectGroup(group);
    // If the condition step fails, the dialog stays open, but the group selections made just above
    // remain in the table.
    if (byCondition
        && !m_table.selectWhere(
            m_data, ComboBox_ZD->currentText(), ComboBox_CZ->currentText(), Edit_TJ->text()))
        return;
    accept();
}

} // namespace zendrik
