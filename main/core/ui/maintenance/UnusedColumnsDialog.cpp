/*
 * Lists the columns of one group table that FindUnusedFields reports as unused, as checkable
 * items, and drops the checked ones after a confirmation. FillList runs in the constructor and
 * again after each drop, so the list shows only the columns still present and unused. The two
 * selection buttons share Button_AllClick.
 */
#include "core/ui/maintenance/UnusedColumnsDialog.h"

#include "analysis/UnusedColumns.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/groups/GroupTables.h"
#include "core/Unit_Data.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendrik
{

TForm_DelField::TForm_DelField(
    QWidget *owner, TDataModule_Data &data, int kind, const QString &group)
    : QDialog(owner)
    , m_data(data)
    , m_kind(kind)
    , m_group(group)
{
    setObjectName(QStringLiteral("Form_DelField"));
    setWindowTitle(QStringLiteral("清理无效字段"));
    CheckListBox_Field = new QListWidget(this);
    Button_All = new QPushButton(QStringLiteral("全选"), this);
    Button_UnAll = new QPushButton(QStringLiteral("反选"), this);
    Button_Del = new QPushButton(QStringLiteral("删除选中字段"), this);
    Button_Close = new QPushButton(QStringLiteral("关闭"), this);
    connect(Button_All, &QPushButton::clicked, this, [this] { Button_AllClick(true); });
    connect(Button_UnAll, &QPushButton::clicked, this, [this] { Button_AllClick(false); });
    connect(Button_Del, &QPushButton::clicked, this, &TForm_DelField::Button_DelClick);
    connect(Button_Close, &QPushButton::clicked, this, &QDialog::accept);
    auto *side = new QVBoxLayout;
    for (QPushButton *b : { Button_All, Button_UnAll, Button_Del })
        side->addWidget(b);
    side->addStretch(1);
    side->addWidget(Button_Close);
    auto *body = new QHBoxLayout;
    body->addWidget(CheckListBox_Field, 1);
    body->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("无效字段："), this));
    layout->addLayout(body);
    resize(360, 320);
    FillList();
}

void TForm_DelField::FillList()
{
    CheckListBox_Field->clear();
    QStringList unused;
    // The list is built from whatever `unused` holds; the call's return value is not used.
    FindUnusedFields(m_data, m_group, m_kind, &unused);
    for (const QString &name : unused) {
        auto *item = new QListWidgetItem(name, CheckListBox_Field);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TForm_DelField::Button_AllClick(bool all)
{
    for (int i = 0; i < CheckListBox_Field->count(); ++i) {
        QListWidgetItem *item = CheckListBox_Field->item(i);
        // With `all` every item is ticked; otherwise each is inverted. Example: ticked, unticked
        // becomes unticked, ticked.
        const bool ticked = all || item->checkState() != Qt::Checked;
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void TForm_DelField::Button_DelClick()
{
    if (!notifier().confirm(
            QStringLiteral("删除字段，继续吗？\r注意：删除后数据将丢失！"), MsgIcon::Warning))
        return;
    // The database is looked up by group and kind; the table name is built the same way as in the
    // row deletion.
    const QString database = GroupTableDatabase(m_data, m_group, m_kind);
    const QString table = m_group + u'_' + GroupTableKindWord(m_kind);
    for (int i = 0; i < CheckListBox_Field->count(); ++i) {
        QListWidgetItem *item = CheckListBox_Field->item(i);
        // The checked columns are dropped one by one, in list order.
        if (item->checkState() == Qt::Checked)
            m_data.DropTableColumn(database, table, item->text());
    }
    // The table's hint row is refreshed before the list is rebuilt, so the check window sees the
    // change when it requeries.
    RefreshTableHintRow(m_data, table);
    FillList();
}

} // namespace zendrik
