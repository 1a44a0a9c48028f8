/*
 * Builds and runs the dialog that creates or edits one data group's row in SetZendrikBase. The
 * constructor lays out the controls. loadRow then fills them from the stored row, or clears them
 * for a new group, and keeps both the raw values and the values as shown. A user edit moves the
 * state from Browse to Edit or Insert and hides earlier test results. Button_TestClick checks the
 * id, description, databases and tables and enables the create buttons. Button_PostClick reruns
 * the test and calls post, which inserts the row, or updates only the changed columns guarded by
 * their read values, and then reloads it.
 */
#include "core/ui/groups/DataGroupEditor.h"

#include "common/db/ChangedRow.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/sqltemplates/SqlNames.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/groups/GroupAdmin.h"
#include "core/groups/GroupTables.h"
#include "core/ui/groups/PermittedUsersDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// The columns of a group row, in the order the editor reads and writes them.
const QStringList kGroupColumns
    = { QStringLiteral("数据组"), QStringLiteral("描述"), QStringLiteral("主数据库"),
          QStringLiteral("辅助数据库"), QStringLiteral("应用"), QStringLiteral("公用"),
          QStringLiteral("创建者"), QStringLiteral("权限"), QStringLiteral("备注") };

// Shown as is by Button_HelpClick.
const QString kHelpText
    = QStringLiteral("1、数据组：数据组标识，无重复索引，采用英文字符及数字；\n"
                     "2、描述：数据组描述，无重复索引；\n"
                     "3、主数据库：主数据库名称，在其中建立数据组设置、报表等的数据表；\n"
                     "4、主数据库表：主数据库中需要建立的数据表；\n"
                     "5、辅助数据库：辅助数据库名称，在其中建立第5类数据表；\n"
                     "6、辅助数据库表：辅助数据库中需要建立的数据表；\n"
                     "7、应用：选中时，数据组有效，将出现在主窗口数据组下拉列表框中；\n"
                     "8、公用：未选中时，为私有数据组，只有建立人员及已添加权限的人员可用；\n"
                     "9、权限：指定可进行该数据组值班表设置、参数设置等项的管理员用户；\n"
                     "10、注意：测试后，如数据表已建立或有数据，应确认数据表字段正确可用，\n"
                     "          并注意防止与其他程序数据库冲突。");

// Asked by Button_PostClick when any main table, or the assist table, reports kStateHasData;
// declining stops the save.
const QString kHasDataQuestion = QStringLiteral(
    "部分或全部数据表有数据，可能导致这些数据表的数据丢失！\r确定使用这些数据表吗？"
    "\r\r注意：如果是以前删除数据组后遗留的数据表，如班组未发生变化，\r数据将不会丢"
    "失，可继续；如不是，建议更改数据组名称。");

// Fills the database combo boxes with the names some group row already holds in `column`.
QStringList distinctValues(TDataModule_Data &data, const QString &column)
{
    QStringList values;
    QSqlQuery q = data.NewQuery();
    // A failed query leaves the list empty rather than reporting an error, so the combo simply
    // offers nothing.
    if (ExecQuery(q, QStringLiteral(" Select Distinct [%1] From [SetZendrikBase]").arg(column))) {
        while (q.next())
            values << q.value(0).toString();
    }
    return values;
}

// Green and red dark enough to be read on the white lists and the grey dialog.
QColor stateColour(const QString &word)
{
    // Only kStateOk is green; every other state word, unknown ones included, is drawn red.
    return word == kStateOk ? QColor(0, 120, 0) : QColor(200, 0, 0);
}

// An item of the table and status lists showing `text` on a line of `height`.
QSize listLineSize(const QListWidget *list, const QString &text, int height = -1)
{
    // Asks the list's style for the size of a plain text item, so the result follows the
    // platform's item padding and the list's font.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    const QSize size
        = list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), list);
    // A negative `height` keeps the measured height; otherwise only the width is measured, so
    // several texts can share one line height.
    return { size.width(), height < 0 ? size.height() : height };
}

// The status words are Chinese and the table names Latin, drawn from fonts of different
// heights: both lists take the line of the taller, so that a status stands beside its table.
int listLineHeight(const QListWidget *list)
{
    // The sample mixes a status word with Latin letters that reach above and below the line, so
    // the measured height covers both scripts.
    return listLineSize(list, kStateHasData + QStringLiteral(" Ag_")).height();
}

} // namespace

TForm_AddGroup::TForm_AddGroup(QWidget *owner, TDataModule_Data &data, const QString &group,
    const QString &user, bool newDatabase, bool readOnly)
    : QDialog(owner)
    , m_data(data)
    , m_group(group)
    , m_user(user)
    , m_newDatabase(newDatabase)
    , m_readOnly(readOnly)
{
    // The object and child names match the control members, so they can be found by name.
    setObjectName(QStringLiteral("Form_AddGroup"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    // Kept for testDatabase and the create-database action, which take the database folder from
    // the login settings.
    m_folder = m_data.ReadLoginSetting(QStringLiteral("DataBaseDir"));
    // Must come before loadRow, which writes into these controls.
    buildControls(newDatabase, readOnly);
    loadRow();
    // The dialog is fixed at its layout's size but at least 620 pixels wide; the height comes from
    // the layout alone.
    setFixedSize(sizeHint().expandedTo(QSize(620, 0)));
}

void TForm_AddGroup::buildControls(bool newDatabase, bool readOnly)
{
    // The helpers below create each control owned by the dialog and named after its member.
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // Each status label starts hidden with kStateUnknown and is kept in m_tagged, which
    // resetStates and Button_PostClick walk.
    auto stateLabel = [this](const char *name, int tag) {
        auto *l = new QLabel(kStateUnknown, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setProperty("tag", tag);
        l->setVisible(false);
        m_tagged << l;
        return l;
    };
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    // Only with `newDatabase` can a name be typed. Otherwise the choice is limited to names other
    // groups already use, which testDatabase accepts without a test. The box starts with nothing
    // selected.
    auto combo = [this, newDatabase](const char *name, const QString &column) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(newDatabase);
        c->addItems(distinctValues(m_data, column));
        c->setCurrentIndex(-1);
        return c;
    };
    auto list = [this](const char *name) {
        auto *l = new QListWidget(this);
        l->setObjectName(QString::fromLatin1(name));
        // Room for ten lines of the shared line height plus the frame above and below; for
        // example, 20-pixel lines and a 1-pixel frame give 202 pixels.
        l->setFixedHeight(10 * listLineHeight(l) + 2 * l->frameWidth());
        return l;
    };

    DBEdit_Group = edit("DBEdit_Group");
    DBEdit_Hint = edit("DBEdit_Hint");
    DBComboBox_MainBase = combo("DBComboBox_MainBase", QStringLiteral("主数据库"));
    DBComboBox_AssistBase = combo("DBComboBox_AssistBase", QStringLiteral("辅助数据库"));
    ListBox_MainTable = list("ListBox_MainTable");
    ListBox_MainState = list("ListBox_MainState");
    ListBox_AssistTable = list("ListBox_AssistTable");
    // Replaces the ten-line height: this list only ever holds the one assist table name.
    ListBox_AssistTable->setFixedHeight(24);
    // Each list's vertical scroll bar drives the other's, so a status stays beside its table. This
    // does not loop, because setValue emits valueChanged only when the value actually changes.
    for (auto [from, to] : { std::pair { ListBox_MainTable, ListBox_MainState },
             std::pair { ListBox_MainState, ListBox_MainTable } })
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(),
            &QScrollBar::setValue);
    DBCheckBox_Use = new QCheckBox(QStringLiteral("应用"), this);
    DBCheckBox_Use->setObjectName(QStringLiteral("DBCheckBox_Use"));
    DBCheckBox_Common = new QCheckBox(QStringLiteral("公用"), this);
    DBCheckBox_Common->setObjectName(QStringLiteral("DBCheckBox_Common"));
    DBEdit_Owner = edit("DBEdit_Owner");
    DBEdit_Owner->setReadOnly(true);
    DBEdit_Droit = edit("DBEdit_Droit");
    DBEdit_Droit->setReadOnly(true);
    DBEdit_Remark = edit("DBEdit_Remark");

    Label_Group = stateLabel("Label_Group", 1);
    Label_Hint = stateLabel("Label_Hint", 1);
    Label_MainBase = stateLabel("Label_MainBase", 1);
    Label_AssietBase = stateLabel("Label_AssietBase", 1);
    Label_Table4 = stateLabel("Label_Table4", 20);

    Button_CreateMainBase = button("Button_CreateMainBase", QStringLiteral("创建数据库"));
    Button_CreateAssietBase = button("Button_CreateAssietBase", QStringLiteral("创建数据库"));
    Button_CreateMainTable = button("Button_CreateMainTable", QStringLiteral("创建数据表"));
    Button_CreateAssietTable = button("Button_CreateAssietTable", QStringLiteral("创建数据表"));
    Button_Test = button("Button_Test", QStringLiteral("测试"));
    Button_EditUser = button("Button_EditUser", QStringLiteral("设置权限..."));
    Button_Help = button("Button_Help", QStringLiteral("帮助"));
    Button_Cancel = button("Button_Cancel", QStringLiteral("撤销编辑"));
    Button_Post = button("Button_Post", QStringLiteral("完成数据组创建"));
    Button_Close = button("Button_Close", QStringLiteral("关闭"));

    // textEdited fires only on user typing, not on setText in loadRow, so these need no m_loading
    // guard. Changing the id or description invalidates any earlier test.
    for (QLineEdit *e : { DBEdit_Group, DBEdit_Hint })
        connect(e, &QLineEdit::textEdited, this, [this] {
            setEditing();
            resetStates();
        });
    connect(DBEdit_Remark, &QLineEdit::textEdited, this, &TForm_AddGroup::setEditing);
    for (QComboBox *c : { DBComboBox_MainBase, DBComboBox_AssistBase })
        connect(c, &QComboBox::currentTextChanged, this, [this] {
            if (m_loading)
                return;
            setEditing();
            resetStates();
        });
    // clicked, unlike toggled, is not emitted by setChecked, so loading a row does not start an
    // edit.
    for (QCheckBox *c : { DBCheckBox_Use, DBCheckBox_Common })
        connect(c, &QCheckBox::clicked, this, &TForm_AddGroup::setEditing);
    connect(Button_CreateMainBase, &QPushButton::clicked, this,
        [this] { Button_CreateBaseClick(false); });
    connect(Button_CreateAssietBase, &QPushButton::clicked, this,
        [this] { Button_CreateBaseClick(true); });
    for (QPushButton *b : { Button_CreateMainTable, Button_CreateAssietTable })
        connect(b, &QPushButton::clicked, this, &TForm_AddGroup::Button_CreateTableClick);
    connect(Button_Test, &QPushButton::clicked, this, &TForm_AddGroup::Button_TestClick);
    connect(Button_EditUser, &QPushButton::clicked, this, &TForm_AddGroup::Button_EditUserClick);
    connect(Button_Help, &QPushButton::clicked, this, &TForm_AddGroup::Button_HelpClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TForm_AddGroup::Button_CancelClick);
    connect(Button_Post, &QPushButton::clicked, this, &TForm_AddGroup::Button_PostClick);
    // Closing goes through the overridden done, which asks before throwing away an unsaved edit.
    connect(Button_Close, &QPushButton::clicked, this, [this] { done(2); });

    // Read-only mode blocks every control that could change the row; the owner and permission
    // edits are read-only in every mode.
    if (readOnly) {
        for (QLineEdit *e : { DBEdit_Group, DBEdit_Hint, DBEdit_Remark })
            e->setReadOnly(true);
        for (QWidget *w : std::initializer_list<QWidget *> { DBComboBox_MainBase,
                 DBComboBox_AssistBase, DBCheckBox_Use, DBCheckBox_Common, Button_EditUser })
            w->setEnabled(false);
    }

    auto *grid = new QGridLayout;
    auto caption = [this](const QString &text) { return new QLabel(text, this); };
    grid->addWidget(caption(QStringLiteral("数据组：")), 0, 0);
    grid->addWidget(DBEdit_Group, 0, 1);
    grid->addWidget(Label_Group, 0, 2);
    grid->addWidget(caption(QStringLiteral("描述：")), 1, 0);
    grid->addWidget(DBEdit_Hint, 1, 1);
    grid->addWidget(Label_Hint, 1, 2);
    grid->addWidget(caption(QStringLiteral("主数据库：")), 2, 0);
    grid->addWidget(DBComboBox_MainBase, 2, 1);
    grid->addWidget(Label_MainBase, 2, 2);
    grid->addWidget(Button_CreateMainBase, 2, 3);
    grid->addWidget(caption(QStringLiteral("数据表：")), 3, 0, Qt::AlignTop);
    grid->addWidget(ListBox_MainTable, 3, 1);
    grid->addWidget(ListBox_MainState, 3, 2);
    grid->addWidget(Button_CreateMainTable, 3, 3, Qt::AlignTop);
    grid->addWidget(caption(QStringLiteral("辅助数据库：")), 4, 0);
    grid->addWidget(DBComboBox_AssistBase, 4, 1);
    grid->addWidget(Label_AssietBase, 4, 2);
    grid->addWidget(Button_CreateAssietBase, 4, 3);
    grid->addWidget(caption(QStringLiteral("数据表：")), 5, 0);
    grid->addWidget(ListBox_AssistTable, 5, 1);
    grid->addWidget(Label_Table4, 5, 2);
    grid->addWidget(Button_CreateAssietTable, 5, 3);
    auto *flags = new QHBoxLayout;
    flags->addWidget(DBCheckBox_Use);
    flags->addWidget(DBCheckBox_Common);
    flags->addStretch(1);
    grid->addLayout(flags, 6, 1);
    grid->addWidget(caption(QStringLiteral("创建者：")), 7, 0);
    grid->addWidget(DBEdit_Owner, 7, 1);
    grid->addWidget(caption(QStringLiteral("权限：")), 8, 0);
    grid->addWidget(DBEdit_Droit, 8, 1);
    grid->addWidget(Button_EditUser, 8, 3);
    grid->addWidget(caption(QStringLiteral("备注：")), 9, 0);
    grid->addWidget(DBEdit_Remark, 9, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    // Keeps the status column narrow, so the table list takes the stretch of column 1.
    ListBox_MainState->setFixedWidth(70);

    auto *foot = new QHBoxLayout;
    for (QPushButton *b : { Button_Test, Button_Help, Button_Cancel })
        foot->addWidget(b);
    foot->addStretch(1);
    foot->addWidget(Button_Post);
    foot->addWidget(Button_Close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(foot);
}

void TForm_AddGroup::loadRow()
{
    // Suppresses setEditing and the combo handlers while the controls are filled.
    m_loading = true;
    QSqlQuery q = m_data.NewQuery();
    m_exists = false;
    // Nothing is read when the group is empty, the statement fails or no row matches; each of
    // these case falls through to the cleared form, which is then treated as a new group.
    if (!m_group.isEmpty()
        && PrepareQuery(q,
            QStringLiteral(" Select [数据组],[描述],[主数据库],[辅助数据库],[应用],[公用],[创建者],"
                           "[权限],[备注] From [SetZendrikBase] Where [数据组]=?"),
            { m_group })
        && q.exec() && q.next()) {
        m_exists = true;
        // Takes the id as stored, so later statements use the database's exact value rather than
        // the one passed in.
        m_group = q.value(0).toString();
        DBEdit_Group->setText(m_group);
        DBEdit_Hint->setText(q.value(1).toString());
        DBComboBox_MainBase->setCurrentText(q.value(2).toString());
        DBComboBox_AssistBase->setCurrentText(q.value(3).toString());
        DBCheckBox_Use->setChecked(q.value(4).toBool());
        DBCheckBox_Common->setChecked(q.value(5).toBool());
        DBEdit_Owner->setText(q.value(6).toString());
        DBEdit_Droit->setText(q.value(7).toString());
        DBEdit_Remark->setText(q.value(8).toString());
        // Raw values in column order; post binds them in its WHERE clause to detect another
        // workstation's change.
        m_read.clear();
        for (int i = 0; i < kGroupColumns.size(); ++i)
            m_read << q.value(i);
    } else {
        for (QLineEdit *e :
            { DBEdit_Group, DBEdit_Hint, DBEdit_Owner, DBEdit_Droit, DBEdit_Remark })
            e->clear();
        for (QComboBox *c : { DBComboBox_MainBase, DBComboBox_AssistBase }) {
            c->setCurrentIndex(-1);
            // Clearing the edit text as well is needed for an editable combo, whose typed text
            // outlives setCurrentIndex(-1).
            c->setEditText({});
        }
        DBCheckBox_Use->setChecked(false);
        DBCheckBox_Common->setChecked(false);
        m_read.clear();
    }
    // Snapshot of the controls right after loading; post compares against it, so conversions made
    // while showing the row (such as a value turned into a bool) do not count as changes.
    m_readShown = shownValues();
    m_loading = false;
    m_state = Browse;
    setWindowTitle(m_exists ? QStringLiteral("编辑数据组") : QStringLiteral("创建数据组"));
    Button_Post->setText(
        m_exists ? QStringLiteral("完成数据组编辑") : QStringLiteral("完成数据组创建"));
    // An existing group's id and databases are fixed; only the description, flags, permissions and
    // remark can change.
    if (m_exists) {
        DBEdit_Group->setReadOnly(true);
        DBComboBox_MainBase->setEnabled(false);
        DBComboBox_AssistBase->setEnabled(false);
    }
    resetStates();
}

void TForm_AddGroup::setEditing()
{
    // Leaves Browse only once, and never in read-only mode; a stored row becomes Edit, and
    // anything else becomes Insert.
    if (m_loading || m_readOnly || m_state != Browse)
        return;
    m_state = m_exists ? Edit : Insert;
}

void TForm_AddGroup::resetStates()
{
    // Hides every earlier test result and disables the create buttons, so nothing is created for
    // names that were not tested.
    for (QLabel *l : m_tagged) {
        l->setText(kStateUnknown);
        l->setVisible(false);
    }
    for (QPushButton *b : { Button_CreateMainBase, Button_CreateAssietBase, Button_CreateMainTable,
             Button_CreateAssietTable })
        b->setEnabled(false);
}

void TForm_AddGroup::setState(QLabel *label, const QString &word)
{
    label->setText(word);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, stateColour(word));
    label->setPalette(p);
    label->setVisible(true);
}

QString TForm_AddGroup::testDatabase(QComboBox *box) const
{
    const QString name = box->currentText();
    // A non-editable box only offers names other groups already use, so such a pick is taken as OK
    // without asking the database; a typed or empty name is tested.
    if (!box->isEditable() && !name.isEmpty())
        return kStateOk;
    return TestDatabase(m_data, m_folder, name);
}

void TForm_AddGroup::Button_TestClick()
{
    // Testing a new group starts an insert and stamps the current user as creator, and as the
    // first permitted user unless a permission list is already set.
    if (!m_exists && !m_readOnly) {
        setEditing();
        DBEdit_Owner->setText(BracedName(m_user));
        if (DBEdit_Droit->text().isEmpty())
            DBEdit_Droit->setText(PermittedUsersText({ m_user }));
    }
    const QString group = DBEdit_Group->text();
    // An existing group's id cannot change and passes; a new id must be non-empty, have no format
    // problem and be unused.
    const bool groupOk = m_exists
        || (!group.isEmpty() && GroupIdProblem(group).isEmpty() && !GroupNameTaken(m_data, group));
    setState(Label_Group, groupOk ? kStateOk : kStateUnusable);

    const QString hint = DBEdit_Hint->text();
    QString stored;
    if (m_exists)
        stored = GetGroupInfo(m_data, m_group, GroupColumnDescription);
    // An existing group's description passes while it is untouched or equal to the stored one; any
    // other description must be non-empty and not held by another group.
    const bool hintOk = (m_exists && (m_state == Browse || hint == stored))
        || (!hint.isEmpty() && !GroupNameTaken(m_data, hint));
    setState(Label_Hint, hintOk ? kStateOk : kStateUnusable);

    const QString mainState = testDatabase(DBComboBox_MainBase);
    const QString assistState = testDatabase(DBComboBox_AssistBase);
    setState(Label_MainBase, mainState);
    setState(Label_AssietBase, assistState);

    ListBox_MainTable->clear();
    ListBox_MainState->clear();
    ListBox_AssistTable->clear();
    Label_Table4->setText(kStateUnknown);
    Label_Table4->setVisible(false);
    bool mainMissing = false;
    // A database with kStateNoRight still counts as usable here, so its tables are still listed
    // and tested.
    auto usable = [](const QString &word) { return word == kStateOk || word == kStateNoRight; };
    // An empty name here means the id yields no table names, and then no tables are listed or
    // tested.
    const QString bare = GroupTableBareName(group, KindAssist);
    if (usable(mainState) && !bare.isEmpty()) {
        // One line per table kind from KindShiftList up to the kind count; the name goes in one
        // list and its state in the other at the same row height, so the two stay aligned.
        for (int kind = KindShiftList; kind < kGroupTableKindCount; ++kind) {
            const QString table = GroupTableBareName(group, kind);
            const QString word = TestTable(m_data, DBComboBox_MainBase->currentText(), table);
            const int line = listLineHeight(ListBox_MainTable);
            auto *named = new QListWidgetItem(table, ListBox_MainTable);
            named->setSizeHint(listLineSize(ListBox_MainTable, table, line));
            auto *item = new QListWidgetItem(word, ListBox_MainState);
            item->setSizeHint(listLineSize(ListBox_MainState, word, line));
            item->setForeground(stateColour(word));
            mainMissing = mainMissing || word == kStateMissing;
        }
    }
    QString assistTable = kStateUnknown;
    if (usable(assistState) && !bare.isEmpty()) {
        ListBox_AssistTable->addItem(bare);
        assistTable = TestTable(m_data, DBComboBox_AssistBase->currentText(), bare);
        setState(Label_Table4, assistTable);
    }

    // A state with an action caption shows it on the button and enables it; otherwise the button
    // stays disabled and keeps its previous caption.
    for (auto [button, word] : { std::pair { Button_CreateMainBase, mainState },
             std::pair { Button_CreateAssietBase, assistState } }) {
        const QString caption = DatabaseActionCaption(word);
        if (!caption.isEmpty())
            button->setText(caption);
        button->setEnabled(!caption.isEmpty());
    }
    // Creating tables is offered only when at least one main table, or the assist table, is
    // reported missing.
    Button_CreateMainTable->setEnabled(mainMissing);
    Button_CreateAssietTable->setEnabled(assistTable == kStateMissing);
}

void TForm_AddGroup::Button_CreateBaseClick(bool assist)
{
    // Runs whatever action fits the chosen database, then retests so the labels and buttons show
    // the new state.
    RunDatabaseAction(
        m_data, m_folder, (assist ? DBComboBox_AssistBase : DBComboBox_MainBase)->currentText());
    Button_TestClick();
}

void TForm_AddGroup::Button_CreateTableClick()
{
    GroupBuildReport report;
    // Creates the tables for the current id in both chosen databases, shows what was built, then
    // retests.
    CreateGroupTables(m_data, DBEdit_Group->text(), DBComboBox_MainBase->currentText(),
        DBComboBox_AssistBase->currentText(), &report);
    report.show();
    Button_TestClick();
}

bool TForm_AddGroup::Button_PostClick()
{
    // An empty id is left to the test, which shows it as unusable.
    const QString group = DBEdit_Group->text();
    // ShowNameProblem returning true means a problem was reported to the user, and the save stops.
    if (!group.isEmpty() && ShowNameProblem(GroupIdProblem(group)))
        return false;
    // Retesting here means the states checked below match the current text, not an older test.
    Button_TestClick();
    bool allUsable = true;
    bool hasData = false;
    // Every status label, hidden ones included, must hold an acceptable state.
    for (QLabel *l : m_tagged)
        allUsable = allUsable && StateAcceptable(l->text());
    hasData = Label_Table4->text() == kStateHasData;
    for (int i = 0; i < ListBox_MainState->count(); ++i) {
        const QString word = ListBox_MainState->item(i)->text();
        allUsable = allUsable && StateAcceptable(word);
        hasData = hasData || word == kStateHasData;
    }
    // When a name is the cause, the message names it; otherwise it asks the user to create and
    // test the databases and tables first.
    if (!allUsable) {
        const QString taken = takenNamesText();
        notifier().error(
            taken.isEmpty() ? QStringLiteral("请先建立数据库、数据表并测试正确！") : taken);
        return false;
    }
    if (hasData && !notifier().confirm(kHasDataQuestion, MsgIcon::Warning))
        return false;
    // In Browse there is nothing to write, and the save still reports success.
    if (m_state != Browse && !post())
        return false;
    notifier().information(QStringLiteral("已保存！"));
    return true;
}

QVariantList TForm_AddGroup::shownValues() const
{
    return { DBEdit_Group->text(), DBEdit_Hint->text(), DBComboBox_MainBase->currentText(),
        DBComboBox_AssistBase->currentText(), DBCheckBox_Use->isChecked(),
        DBCheckBox_Common->isChecked(), DBEdit_Owner->text(), DBEdit_Droit->text(),
        DBEdit_Remark->text() };
}

bool TForm_AddGroup::post()
{
    // Binding follows kGroupColumns order, which shownValues keeps.
    const SqlParams values = shownValues();
    QString sql;
    SqlParams params;
    if (m_state == Insert) {
        sql = QStringLiteral(
            "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库],"
            "[应用],[公用],[创建者],[权限],[备注]) Values (?,?,?,?,?,?,?,?,?)");
        params = values;
    } else {
        // Only the changed columns, and only where they still hold what was read: another
        // workstation's edit of the group is never overwritten, and of other columns merges.
        const Dialect *dialect = m_data.ADOConnection_Config().dialect();
        QStringList set;
        QString unchanged;
        SqlParams read;
        // For example, if only the description changed, this builds Set [描述]=? Where [数据组]=? plus
        // one holdsValue check, bound to the new description, the group id and the description as
        // read.
        for (int i = 0; i < kGroupColumns.size(); ++i) {
            if (values.at(i) == m_readShown.value(i))
                continue;
            const QString column = QuoteName(kGroupColumns.at(i));
            set << column + QStringLiteral("=?");
            params << values.at(i);
            unchanged += QStringLiteral(" And ") + dialect->holdsValue(column);
            read << m_read.value(i);
        }
        // A no-change assignment keeps the statement valid when nothing differs.
        if (set.isEmpty())
            set << QStringLiteral("[数据组]=[数据组]");
        sql = QStringLiteral("Update [SetZendrikBase] Set ") + set.join(u',')
            + QStringLiteral(" Where [数据组]=?") + unchanged;
        // Parameter order matches the statement: the SET values, then the id, then the read values
        // for the holdsValue checks.
        params << m_group << read;
    }
    QSqlQuery q = m_data.NewQuery();
    if (!PrepareQuery(q, sql, params) || !q.exec()) {
        const QSqlError error = q.lastError();
        // Another workstation saved the same id or description after this one's test.
        if (IsUniqueViolation(error)) {
            const QString taken = takenNamesText();
            notifier().error(taken.isEmpty()
                    ? QStringLiteral("数据组“%1”或描述“%2”已被其他数据组使用（可能刚在其他工作站上"
                                     "创建），没有保存，请改用其他名称！")
                          .arg(DBEdit_Group->text(), DBEdit_Hint->text())
                    : taken);
            return false;
        }
        notifier().error(QStringLiteral("数据组没有保存：")
            + StatementFailureText(m_data.ADOConnection_Config(), error));
        return false;
    }
    // No row matched: either another workstation changed a guarded column, or the row is gone. The
    // re-read below tells the two apart.
    if (q.numRowsAffected() == 0) {
        QSqlQuery now = m_data.NewQuery();
        if (PrepareQuery(now, QStringLiteral(" Select * From [SetZendrikBase] Where [数据组]=?"),
                { m_group })
            && now.exec() && now.next()) {
            // Shows the row's current values beside its id, then reloads, so the user sees what is
            // stored before editing again.
            TitledValues holds;
            for (const QString &column : kGroupColumns)
                holds.append({ column, now.value(column) });
            notifier().error(
                ChangedRowMessage({ { QStringLiteral("数据组"), m_group } }, holds, false));
            loadRow();
            m_state = Browse;
            return false;
        }
        // Someone else deleted the group meanwhile: nothing was written.
        notifier().error(QStringLiteral("数据组%1已被删除，编辑未保存！").arg(m_group));
        return false;
    }
    // Takes the id as typed, so a newly inserted group is reloaded as an existing one.
    m_group = DBEdit_Group->text();
    m_exists = true;
    m_state = Browse;
    // What is stored now, with other workstations' changes of other columns.
    loadRow();
    return true;
}

QString TForm_AddGroup::takenNamesText() const
{
    QStringList taken;
    const QString group = DBEdit_Group->text();
    // The id is only checked for a new group; an existing group's id is its own.
    if (!m_exists && !group.isEmpty() && GroupNameTaken(m_data, group))
        taken << QStringLiteral("数据组“%1”").arg(group);
    const QString hint = DBEdit_Hint->text();
    // The description is checked only when it is new or differs from the stored one, so a group is
    // not reported as clashing with itself.
    const bool hintChanged
        = !m_exists || hint != GetGroupInfo(m_data, m_group, GroupColumnDescription);
    if (hintChanged && !hint.isEmpty() && GroupNameTaken(m_data, hint))
        taken << QStringLiteral("描述“%1”").arg(hint);
    if (taken.isEmpty())
        return {};
    return taken.join(QStringLiteral("和"))
        + QStringLiteral(
            "已被其他数据组使用（可能刚在其他工作站上创建），没有保存，请改用其他名称！");
}

void TForm_AddGroup::Button_EditUserClick()
{
    TForm_UserDroit picker(this, m_data, DBEdit_Droit->text());
    // Only a result of 1, which is QDialog::Accepted, applies the choice.
    if ((showDialog ? showDialog(picker) : picker.exec()) != 1)
        return;
    // A group made without a creator has none to put in front.
    const QString chosen = picker.permitted();
    // Makes sure the current user's braced name is in the permission text; when it is missing, it
    // is put in front of the chosen names.
    const QString text
        = HasBracedName(chosen, m_user) ? chosen : PermittedUsersText({ m_user }) + chosen;
    // The permission edit is read-only and emits no textEdited, so the edit state is set here
    // directly.
    setEditing();
    DBEdit_Droit->setText(text);
}

void TForm_AddGroup::Button_CancelClick()
{
    if (!notifier().confirm(QStringLiteral("撤销编辑吗？"), MsgIcon::Warning))
        return;
    // Reloading brings back the stored row, or an empty form for a group not yet saved, and
    // returns to Browse.
    if (m_state != Browse)
        loadRow();
}

void TForm_AddGroup::Button_HelpClick()
{
    notifier().information(kHelpText);
}

void TForm_AddGroup::done(int r)
{
    // Every way of closing passes through here; an unsaved edit needs confirmation, and declining
    // keeps the dialog open.
    if (m_state != Browse) {
        if (!notifier().confirm(
                QStringLiteral("正在编辑数据组，关闭窗口将造成编辑数据丢失！\r要继续关闭窗口吗？"),
                MsgIcon::Warning))
            return;
        // Set back to Browse so that a second pass through done does not ask again.
        m_state = Browse;
    }
    QDialog::done(r);
}

} // namespace zendrik
