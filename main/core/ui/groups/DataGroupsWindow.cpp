/*
 * Lists the data groups from the [SetZendrikBase] table in a read-only grid and opens the group
 * editor, the delete confirmation and the database browser from it. Every action that can change
 * the table ends in Requery, which reloads the list and puts the current row back on a named
 * group. A rights value of kManagerRights or more enables the database browser and lets a user
 * edit or delete any group; below it, only the groups whose creator field names that user. Every
 * modal dialog goes through execDialog, so the showDialog hook can replace it.
 */
#include "core/ui/groups/DataGroupsWindow.h"

#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupAdmin.h"
#include "core/ui/groups/DataGroupEditor.h"
#include "core/ui/groups/DeleteGroupDialog.h"
#include "core/ui/maintenance/DatabaseBrowser.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Passed with kLayout to ApplyColumnLayout; both lists hold nine entries, matched by position.
const QStringList kColumns
    = { QStringLiteral("数据组"), QStringLiteral("描述"), QStringLiteral("主数据库"),
          QStringLiteral("辅助数据库"), QStringLiteral("应用"), QStringLiteral("公用"),
          QStringLiteral("创建者"), QStringLiteral("权限"), QStringLiteral("备注") };
const QList<int> kLayout = { 803, 1003, 1503, 1503, 403, 403, 603, 1003, 1503 };
// Below this rights value a user handles only the groups they created.
constexpr int kManagerRights = 40;

} // namespace

TForm_SetDataBase::TForm_SetDataBase(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_SetDataBase"));
    setWindowTitle(QStringLiteral("设置数据组"));
    setSizeGripEnabled(true);

    // Rows flow from the query model through GridModel into the grid, and every row and column
    // lookup below goes through GridModel, so it follows what the grid shows.
    ADOQuery_Config = new QSqlQueryModel(this);
    ADOQuery_Config->setObjectName(QStringLiteral("ADOQuery_Config"));
    GridModel_SetBase = new GridModel(this);
    GridModel_SetBase->setSourceModel(ADOQuery_Config);
    DBGrid_SetBase = new QTableView(this);
    DBGrid_SetBase->setObjectName(QStringLiteral("DBGrid_SetBase"));
    DBGrid_SetBase->setModel(GridModel_SetBase);
    DBGrid_SetBase->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_SetBase->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_SetBase->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_SetBase->verticalHeader()->setDefaultSectionSize(22);
    // The query runs before FormatFields and ApplyColumnLayout because the model has no columns
    // until a query has been set.
    Requery({});
    FormatFields(DBGrid_SetBase);
    ApplyColumnLayout(DBGrid_SetBase, kColumns, kLayout);
    InstallGridWheel(DBGrid_SetBase);
    connect(DBGrid_SetBase->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_SetBase, column); });
    connect(
        DBGrid_SetBase, &QTableView::doubleClicked, this, [this] { Button_InsertClick(false); });

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Button_Insert = button("Button_Insert", QStringLiteral("创建数据组..."));
    Button_Edit = button("Button_Edit", QStringLiteral("编辑数据组..."));
    Button_Delete = button("Button_Delete", QStringLiteral("删除数据组..."));
    Button_Manage = button("Button_Manage", QStringLiteral("管理数据库..."));
    Button_Close = button("Button_Close", QStringLiteral("关闭"));
    // Checked once, when the window is built; the rights are not read again later.
    Button_Manage->setEnabled(m_data.session().rights() >= kManagerRights);
    connect(Button_Insert, &QPushButton::clicked, this, [this] { Button_InsertClick(true); });
    connect(Button_Edit, &QPushButton::clicked, this, [this] { Button_InsertClick(false); });
    connect(Button_Delete, &QPushButton::clicked, this, &TForm_SetDataBase::Button_DeleteClick);
    connect(Button_Manage, &QPushButton::clicked, this, &TForm_SetDataBase::Button_ManageClick);
    connect(Button_Close, &QPushButton::clicked, this, &QDialog::accept);

    auto *foot = new QHBoxLayout;
    for (QPushButton *b : { Button_Insert, Button_Edit, Button_Delete, Button_Manage })
        foot->addWidget(b);
    foot->addStretch(1);
    foot->addWidget(Button_Close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid_SetBase, 1);
    layout->addLayout(foot);
    resize(760, 400);
}

// Uses the showDialog hook when one is set, otherwise a normal modal exec; the result is whatever
// the dialog passed to done().
int TForm_SetDataBase::execDialog(QDialog &dialog)
{
    return showDialog ? showDialog(dialog) : dialog.exec();
}

// Replaces the model's query with a fresh one, then makes the row whose group field equals `group`
// current.
void TForm_SetDataBase::Requery(const QString &group)
{
    QSqlQuery q = m_data.NewQuery();
    // QSqlQueryModel needs a query that can scroll back, so forward-only is turned off before the
    // query runs.
    q.setForwardOnly(false);
    if (!ExecQuery(q, QStringLiteral(" Select * From [SetZendrikBase] Order By [数据组]")))
        notifier().error(q.lastError().text());
    ADOQuery_Config->setQuery(std::move(q));
    // Row 0 is kept when no row matches or the group column is missing; for example, with groups
    // A, B, C and `group` "B", row 1 becomes current. An empty `group` keeps row 0 unless a row's
    // group field is itself empty.
    int row = 0;
    const int column = GridModel_SetBase->columnOfField(QStringLiteral("数据组"));
    for (int r = 0; r < GridModel_SetBase->rowCount() && column >= 0; ++r) {
        if (GridModel_SetBase->index(r, column).data().toString() == group) {
            row = r;
            break;
        }
    }
    // When the result is empty, no row is made current, so currentGroup returns empty and Edit and
    // Delete do nothing.
    if (GridModel_SetBase->rowCount() > 0)
        DBGrid_SetBase->setCurrentIndex(GridModel_SetBase->index(row, 0));
}

// Reads `field` from the current row; empty when no row is current or the model has no such
// column.
QString TForm_SetDataBase::currentValue(const QString &field) const
{
    const QModelIndex current = DBGrid_SetBase->currentIndex();
    const int column = GridModel_SetBase->columnOfField(field);
    if (!current.isValid() || column < 0)
        return {};
    return GridModel_SetBase->index(current.row(), column).data().toString();
}

QString TForm_SetDataBase::currentGroup() const
{
    return currentValue(QStringLiteral("数据组"));
}

// For a new group, the editor gets an empty group and the session user. For an edit, it gets the
// current group and the creator's name without its braces.
void TForm_SetDataBase::Button_InsertClick(bool insert)
{
    const QString group = insert ? QString() : currentGroup();
    if (!insert && group.isEmpty())
        return;
    const QString creator = currentValue(QStringLiteral("创建者"));
    const QString user = insert ? m_data.session().userName() : UnbracedName(creator);
    const bool newDatabase = m_data.session().rights() >= kManagerRights;
    // Read-only applies only to an existing group opened by a user below kManagerRights who did
    // not create it; a new group is never read-only.
    const bool readOnly
        = !newDatabase && !group.isEmpty() && !IsCreator(creator, m_data.session().userName());
    // Taken before the editor runs, so the reload afterwards returns to the same row, including
    // after a create.
    const QString previous = currentGroup();
    {
        // The inner block destroys the editor before the list is reloaded; the editor receives the
        // same showDialog hook, so its own dialogs can be replaced too.
        TForm_AddGroup editor(this, m_data, group, user, newDatabase, readOnly);
        editor.showDialog = showDialog;
        execDialog(editor);
    }
    Requery(previous);
}

void TForm_SetDataBase::Button_DeleteClick()
{
    const QString group = currentGroup();
    if (group.isEmpty())
        return;
    // Below kManagerRights, only the group's creator may delete it; others get an error and
    // nothing happens.
    if (m_data.session().rights() < kManagerRights
        && !IsCreator(currentValue(QStringLiteral("创建者")), m_data.session().userName())) {
        notifier().error(QStringLiteral("无权限!"));
        return;
    }
    TForm_DelGroup confirm(this);
    // TForm_DelGroup returns 1 only from its OK button; Cancel or closing the window ends the
    // deletion here.
    if (execDialog(confirm) != 1)
        return;
    // The typed name must equal the group id exactly, with no trimming or case folding, or nothing
    // is deleted.
    if (confirm.Edit_DelGroup->text() != group) {
        notifier().error(QStringLiteral("数据组名称输入错误！删除失败。"));
        return;
    }
    // The check box state decides whether the group's tables are dropped along with it.
    DeleteGroup(m_data, group, confirm.CheckBox_DelTable->isChecked());
    // The deleted group is gone, so the reload goes back to the first row.
    Requery({});
}

// The browser shares this window's data module and is shown through the same dialog hook.
void TForm_SetDataBase::Button_ManageClick()
{
    TForm_BaseBrowse browser(this, m_data);
    execDialog(browser);
}

} // namespace zendrik
