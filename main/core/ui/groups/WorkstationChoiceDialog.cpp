/*
 * Lets the user choose, for this machine, which data groups and which public shortcut menu items
 * to use, on two tabs. Both lists are filled from the database and ticked from the user's saved
 * settings. OK erases both ini sections and writes one true or false entry for every listed item.
 * A group whose shortcut table cannot be read still lists its group entry but contributes no menu
 * items, after an error message.
 */
#include "core/ui/groups/WorkstationChoiceDialog.h"

#include "common/db/Connection.h"
#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/DialogButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Every item is enabled, selectable and checkable regardless of its list; its tick comes from the
// saved setting.
QListWidgetItem *addChoice(QListWidget *list, const QString &text, bool ticked)
{
    auto *item = new QListWidgetItem(text, list);
    // The flags are set outright rather than added to the defaults, so items cannot be edited in
    // place.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// The public shortcut items in use of a group; false when its table cannot be read.
bool publicShortcuts(TDataModule_Data &data, const QString &group, QStringList &items)
{
    // items is cleared first, so it is empty whenever the function returns false.
    items.clear();
    const QString table = GroupTableName(group, KindMenuSet);
    if (table.isEmpty())
        return false;
    // A separate connection to the group's main database is opened for each group; the -2 argument
    // is passed as it stands.
    DbConnection connection(data.BuildConnectionString(group, GroupColumnMainDatabase, -2));
    QSqlQuery q = NewQuery(connection);
    // Only items marked as both applied and public are listed, sorted by item name.
    if (!ExecQuery(q,
            QStringLiteral(" Select [菜单项]") + QStringLiteral(" From ") + table
                + QStringLiteral(" Where ") + QStringLiteral("([应用]=1)") + QStringLiteral(" and ")
                + QStringLiteral("([公用]=1)") + QStringLiteral(" Order By ")
                + QStringLiteral("[菜单项]")))
        return false;
    while (q.next())
        items << q.value(0).toString();
    return true;
}

} // namespace

TForm_ClientSet::TForm_ClientSet(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_ClientSet"));
    setWindowTitle(QStringLiteral("本地设置"));

    PageControl_Client = new QTabWidget(this);
    PageControl_Client->setObjectName(QStringLiteral("PageControl_Client"));
    TabSheet_Group = new QWidget(PageControl_Client);
    TabSheet_Group->setObjectName(QStringLiteral("TabSheet_Group"));
    TabSheet_Menu = new QWidget(PageControl_Client);
    TabSheet_Menu->setObjectName(QStringLiteral("TabSheet_Menu"));
    PageControl_Client->addTab(TabSheet_Group, QStringLiteral("数据组"));
    PageControl_Client->addTab(TabSheet_Menu, QStringLiteral("快捷菜单"));

    Label1 = new QLabel(QStringLiteral("选择本机使用的数据组："), TabSheet_Group);
    Label_Hint = new QLabel(QStringLiteral("<u>提示</u>"), TabSheet_Group);
    Label_Hint->setObjectName(QStringLiteral("Label_Hint"));
    Label_Hint->setStyleSheet(QStringLiteral("color: blue"));
    Label_Hint->setCursor(Qt::PointingHandCursor);
    Label_Hint->setToolTip(
        QStringLiteral("数据组权限未开放至登录用户时，\n将使在此处设置的选择失效。"));
    CheckListBox_Group = new QListWidget(TabSheet_Group);
    CheckListBox_Group->setObjectName(QStringLiteral("CheckListBox_Group"));
    auto *groupHead = new QHBoxLayout;
    groupHead->addWidget(Label1);
    groupHead->addStretch(1);
    groupHead->addWidget(Label_Hint);
    auto *groupPage = new QVBoxLayout(TabSheet_Group);
    groupPage->addLayout(groupHead);
    groupPage->addWidget(CheckListBox_Group, 1);

    Label2 = new QLabel(QStringLiteral("选择本机使用的快捷菜单："), TabSheet_Menu);
    CheckListBox_Menu = new QListWidget(TabSheet_Menu);
    CheckListBox_Menu->setObjectName(QStringLiteral("CheckListBox_Menu"));
    auto *menuPage = new QVBoxLayout(TabSheet_Menu);
    menuPage->addWidget(Label2);
    menuPage->addWidget(CheckListBox_Menu, 1);

    Button_All = NewDialogButton(this, "Button_All", QStringLiteral("全选"));
    Button_UnAll = NewDialogButton(this, "Button_UnAll", QStringLiteral("反选"));
    Button_OK = NewDialogButton(this, "Button_OK", QStringLiteral("确定"));
    Button_OK->setDefault(true);
    ButtonCancel = NewDialogButton(this, "ButtonCancel", QStringLiteral("取消"));
    connect(Button_All, &QPushButton::clicked, this, [this] { Button_AllClick(false); });
    connect(Button_UnAll, &QPushButton::clicked, this, [this] { Button_AllClick(true); });
    connect(Button_OK, &QPushButton::clicked, this, &TForm_ClientSet::Button_OKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *foot = new QHBoxLayout;
    foot->addWidget(Button_All);
    foot->addWidget(Button_UnAll);
    foot->addStretch(1);
    foot->addWidget(Button_OK);
    foot->addWidget(ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl_Client, 1);
    layout->addLayout(foot);
    resize(360, 380);

    FormCreate();
}

void TForm_ClientSet::FormCreate()
{
    // Groups are listed by description, and every later lookup in this method goes from the
    // description back to the group id.
    const QStringList groups = FillGroupList(m_data, GroupColumnDescription, false);
    for (const QString &description : groups)
        addChoice(CheckListBox_Group, description, userconfig::useGroup(description));
    for (const QString &description : groups) {
        QStringList items;
        // A failure is reported per group and skips only that group's menu items; the remaining
        // groups are still read.
        if (!publicShortcuts(m_data, GetGroupInfo(m_data, description, GroupColumnId), items)) {
            notifier().error(QStringLiteral("读取数据组“%1”的快捷查询失败，该组的快捷菜单未列出；"
                                            "请检查该数据组的数据库是否可用。")
                                 .arg(description));
            continue;
        }
        // Menu entries carry the text of useMenuKey, so the key written on OK is the same one read
        // back here.
        for (const QString &item : items)
            addChoice(CheckListBox_Menu, userconfig::useMenuKey(description, item),
                userconfig::useMenu(description, item));
    }
}

// Acts on the list of the visible tab: tab 0 is the group list and any other tab the menu list.
// Without invert, every item is ticked; with invert, each item's tick is flipped.
void TForm_ClientSet::Button_AllClick(bool invert)
{
    QListWidget *list
        = PageControl_Client->currentIndex() != 0 ? CheckListBox_Menu : CheckListBox_Group;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        const bool ticked = invert ? item->checkState() != Qt::Checked : true;
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// Writes both lists into the user ini file, replacing each section whole, so items no longer
// listed lose their saved entries.
void TForm_ClientSet::Button_OKClick()
{
    const QString file = GetIniFileName(IniWhere::User);
    IniFile ini(file);
    bool ok = true;
    const std::pair<const char *, QListWidget *> sections[]
        = { { ini::UseGroup, CheckListBox_Group }, { ini::UseMenu, CheckListBox_Menu } };
    for (const auto &[section, list] : sections) {
        // The call comes before `&& ok`, so every erase and write is still attempted after an
        // earlier one has failed.
        ok = ini.eraseSection(section) && ok;
        for (int i = 0; i < list->count(); ++i)
            ok = ini.writeBool(
                     section, list->item(i)->text(), list->item(i)->checkState() == Qt::Checked)
                && ok;
    }
    // On failure, the dialog stays open after the error, so the user can retry once the file is
    // writable.
    if (!ok) {
        notifier().error(
            QStringLiteral("无法写入配置文件“%1”，请检查文件的写入权限后重试。").arg(file));
        return;
    }
    accept();
}

} // namespace zendrik
