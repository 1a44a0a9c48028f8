/*
 * Lists the databases the groups use and the tables of the selected one, and drops a table the
 * groups do not use. The constructor builds the widgets and fills both lists through
 * Button_UpdateClick. Choosing a database refills the table list through ListBox_DataBaseClick.
 * Button_DelTableClick refuses a table that TableInUse reports, then asks for the table's name in
 * a confirmation dialog and drops the table only when the typed name matches it exactly.
 */
#include "core/ui/maintenance/DatabaseBrowser.h"

#include "common/seams/Notifier.h"
#include "core/maintenance/DatabaseBrowse.h"
#include "core/ui/groups/DeleteGroupDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendrik
{

TForm_BaseBrowse::TForm_BaseBrowse(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_BaseBrowse"));
    setWindowTitle(QStringLiteral("管理数据库"));
    ListBox_DataBase = new QListWidget(this);
    ListBox_DataBase->setObjectName(QStringLiteral("ListBox_DataBase"));
    ListBox_TableS = new QListWidget(this);
    ListBox_TableS->setObjectName(QStringLiteral("ListBox_TableS"));
    // Gives each button an object name equal to its member's name, so it can be found by
    // objectName.
    const auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Button_Update = button("Button_Update", QStringLiteral("刷新"));
    Button_DelTable = button("Button_DelTable", QStringLiteral("删除选中的数据表"));
    Button_Close = button("Button_Close", QStringLiteral("关闭"));
    connect(Button_Update, &QPushButton::clicked, this, &TForm_BaseBrowse::Button_UpdateClick);
    connect(Button_DelTable, &QPushButton::clicked, this, &TForm_BaseBrowse::Button_DelTableClick);
    connect(Button_Close, &QPushButton::clicked, this, &QDialog::accept);
    connect(ListBox_DataBase, &QListWidget::itemClicked, this,
        &TForm_BaseBrowse::ListBox_DataBaseClick);

    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("数据库"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("数据表"), this), 0, 1);
    lists->addWidget(ListBox_DataBase, 1, 0);
    lists->addWidget(ListBox_TableS, 1, 1);
    lists->setColumnStretch(1, 1);
    auto *foot = new QHBoxLayout;
    foot->addWidget(Button_Update);
    foot->addWidget(Button_DelTable);
    foot->addStretch(1);
    foot->addWidget(Button_Close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(foot);
    resize(520, 380);

    // Filling here means the dialog opens already showing the first database and its tables.
    Button_UpdateClick();
}

void TForm_BaseBrowse::Button_UpdateClick()
{
    ListBox_DataBase->clear();
    // The database list is read again from the groups on every refresh, not cached.
    ListBox_DataBase->addItems(GroupDatabaseNames(ReadGroupDatabases(m_data)));
    if (ListBox_DataBase->count() > 0)
        ListBox_DataBase->setCurrentRow(0);
    // Called directly because setCurrentRow does not emit itemClicked; on an empty list it just
    // clears the table list.
    ListBox_DataBaseClick();
}

void TForm_BaseBrowse::ListBox_DataBaseClick()
{
    // Cleared first, so no selection or a failed read leaves the table list empty rather than
    // stale.
    ListBox_TableS->clear();
    QListWidgetItem *database = ListBox_DataBase->currentItem();
    if (!database)
        return;
    QStringList tables;
    QString error;
    // On failure the error is shown and the table list stays empty.
    if (!ListDatabaseTables(m_data, database->text(), tables, &error)) {
        notifier().error(QStringLiteral("无法读取数据库“%1”的数据表：%2\r请检查数据库是否存在。")
                             .arg(database->text(), error));
        return;
    }
    ListBox_TableS->addItems(tables);
}

void TForm_BaseBrowse::Button_DelTableClick()
{
    QListWidgetItem *database = ListBox_DataBase->currentItem();
    QListWidgetItem *table = ListBox_TableS->currentItem();
    if (!database || !table)
        return;
    // The in-use check reads the group databases afresh, so a table a group took into use after
    // the last refresh is still refused.
    if (TableInUse(ReadGroupDatabases(m_data), database->text(), table->text())) {
        notifier().error(QStringLiteral("禁止删除使用中的数据表！"));
        return;
    }
    TForm_DelGroup confirm(this);
    confirm.UseForTable();
    // Uses showDialog when set, otherwise exec; any result other than 1 (Accepted) cancels.
    if ((showDialog ? showDialog(confirm) : confirm.exec()) != 1)
        return;
    // The typed name must equal the table's name exactly, with case; any difference cancels the
    // drop with an error.
    if (confirm.Edit_DelGroup->text() != table->text()) {
        notifier().error(QStringLiteral("数据表名称输入错误！删除失败。"));
        return;
    }
    QString error;
    if (!DropDatabaseTable(m_data, database->text(), table->text(), &error))
        notifier().error(QStringLiteral("删除数据表失败：") + error);
}

} // namespace zendrik
