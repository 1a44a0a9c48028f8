/*
 * A dialog that edits one group's shortcut-query definitions, stored in the group's menu-set table
 * on a connection of its own. StoredRowsModel holds every row and keeps changes until they are
 * submitted. MenuRowsModel, a filtering model over it, hides rows the user may not see and makes
 * rows the user may not change read-only. MenuCellDelegate gives the indicator-group and span
 * columns editable pick lists and the time columns a day-time input mask. Post runs before an
 * insert, after a delete, before a refresh and on closing. It normalizes and checks each changed
 * row before anything is written, so a failed check keeps the dialog open. Rights below 21 make
 * the dialog read-only.
 */
#include "core/ui/menus/ShortcutDefinitionsWindow.h"

#include "common/db/ColumnWidths.h"
#include "common/db/DbMessages.h"
#include "common/db/StoredRowsModel.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/text/TextRoutines.h"
#include "common/ui/FieldFormat.h"
#include "common/ui/ToolBarImages.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupAdmin.h"
#include "core/groups/GroupTables.h"
#include "core/menus/ShortcutDefinitions.h"
#include "core/ui/widgets/DialogButton.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kItem = QStringLiteral("菜单项");
const QString kIndicatorGroup = QStringLiteral("指标组");
const QString kSpan = QStringLiteral("时段");
const QString kStart = QStringLiteral("开始时间");
const QString kEnd = QStringLiteral("结束时间");
const QString kInUse = QStringLiteral("应用");
const QString kPublic = QStringLiteral("公用");
const QString kCreator = QStringLiteral("创建者");
const QString kRemark = QStringLiteral("备注");
// Column names by position: kLayout and kHints each have one entry per column, in this same order.
const QStringList kColumns
    = { kItem, kIndicatorGroup, kSpan, kStart, kEnd, kInUse, kPublic, kCreator, kRemark };
const QList<int> kLayout = { 1203, 1003, 503, 1003, 1003, 3, 3, 601, 1503 };
// The hint for the current column is shown in the first status panel; the last four entries are
// just the column names.
const QStringList kHints = {
    QStringLiteral("菜单项：快捷查询菜单标识"),
    QStringLiteral("指标组：指标设置中的分组"),
    QStringLiteral("查询时段：查询间隔时间，如开始或结束时间为空时，查询时段长度取本字段；"
                   "可设为\"月\"、\"周\"或1～744（单位：小时）。"),
    QStringLiteral("开始时间：查询开始的时间，根据查询时段从本月、本周或本日初开始计算，"
                   "开始时间大于当前时，将自动前跳一个查询时段。"),
    QStringLiteral("结束时间：与开始时间字段相似；结束时间为空时，取当前时间。"),
    kInUse,
    kPublic,
    kCreator,
    kRemark,
};
// Day count of one or two digits, then the time of day.
const QString kDayTimeMask = QStringLiteral("09日 09:09;_");

// The rows a user may see, editable only where the user may change them.
class MenuRowsModel : public GridModel
{
public:
    MenuRowsModel(QObject *parent, int rights, const QString &user)
        : GridModel(parent)
        , m_rights(rights)
        , m_user(user)
    {
    }

    // Whether a row may be changed depends on the rights, the row's creator and the user, all
    // passed to ShortcutRowChangeable.
    bool changeable(int sourceRow) const
    {
        return ShortcutRowChangeable(m_rights, sourceText(sourceRow, kCreator), m_user);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Rows the user may not change keep their other flags but lose editability, so no editor
        // opens on them.
        Qt::ItemFlags f = GridModel::flags(index);
        if (index.isValid() && !changeable(mapToSource(index).row()))
            f &= ~Qt::ItemIsEditable;
        return f;
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &) const override
    {
        // Filtered-out rows stay in the table model and are still submitted with the rest; only
        // the grid hides them.
        const QVariant isPublic = sourceValue(sourceRow, kPublic);
        return ShortcutRowVisible(
            m_rights, VariantToBool(isPublic), sourceText(sourceRow, kCreator), m_user);
    }

private:
    QVariant sourceValue(int row, const QString &field) const
    {
        // The source is the table model set in the dialog; a column it lacks reads as a null
        // QVariant, that is, empty text and false.
        const auto *table = static_cast<const QSqlTableModel *>(sourceModel());
        const int column = table->record().indexOf(field);
        return column < 0 ? QVariant() : table->index(row, column).data(Qt::EditRole);
    }
    QString sourceText(int row, const QString &field) const
    {
        return sourceValue(row, field).toString();
    }

    int m_rights;
    QString m_user;
};

// Pick lists and the day-time mask of the grid's editors.
class MenuCellDelegate : public QStyledItemDelegate
{
public:
    MenuCellDelegate(QObject *parent, const QStringList &pickList, const QString &mask)
        : QStyledItemDelegate(parent)
        , m_pickList(pickList)
        , m_mask(mask)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        // A mask wins over a pick list; with neither, the default editor is used.
        if (!m_mask.isEmpty()) {
            auto *edit = new QLineEdit(parent);
            edit->setInputMask(m_mask);
            return edit;
        }
        if (m_pickList.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *box = new QComboBox(parent);
        // The combo box is editable, so text outside the list can still be typed.
        box->setEditable(true);
        box->addItems(m_pickList);
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentText(text);
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(text);
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor))
            model->setData(index, box->currentText(), Qt::EditRole);
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            model->setData(index, edit->text(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    QStringList m_pickList;
    QString m_mask;
};

} // namespace

TForm_MenuDY::TForm_MenuDY(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
    , m_group(data.session().groupId())
{
    setObjectName(QStringLiteral("Form_MenuDY"));
    setProperty("hint", m_group);
    const Session &session = m_data.session();
    const QString description = GetGroupInfo(m_data, m_group, GroupColumnDescription);
    setWindowTitle(QStringLiteral("快捷查询定义") + u'(' + description + u')');
    // Read-only users get no edit triggers, no navigator editing, and no Post when closing.
    m_readOnly = session.rights() < 21;

    m_connection.setConnectionString(
        m_data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2));
    m_connection.open();
    ADOQuery_MenuDY = new StoredRowsModel(this, m_connection.database());
    ADOQuery_MenuDY->setObjectName(QStringLiteral("ADOQuery_MenuDY"));
    ADOQuery_MenuDY->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ADOQuery_MenuDY->setTable(
        GroupTableBareName(m_group, KindMenuSet), GroupTableFixedColumns(KindMenuSet));
    // The widths limit typing in the grid and are checked again before saving.
    m_textWidths = TextColumnWidths(m_connection, GroupTableBareName(m_group, KindMenuSet));
    // A failed read is reported, but the dialog is still built, with whatever rows it has.
    if (!ADOQuery_MenuDY->select())
        notifier().error(
            QStringLiteral("无法读取本组的快捷查询定义：") + ADOQuery_MenuDY->lastError().text());

    GridModel_MenuDY = new MenuRowsModel(this, session.rights(), session.userName());
    GridModel_MenuDY->setSourceModel(ADOQuery_MenuDY);
    const QSqlRecord record = ADOQuery_MenuDY->record();
    // The in-use and public columns are shown and toggled as yes/no.
    GridModel_MenuDY->setBooleanColumns({ record.indexOf(kInUse), record.indexOf(kPublic) });

    DBGrid_MenuDY = new QTableView(this);
    DBGrid_MenuDY->setObjectName(QStringLiteral("DBGrid_MenuDY"));
    DBGrid_MenuDY->setModel(GridModel_MenuDY);
    DBGrid_MenuDY->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_MenuDY->verticalHeader()->setDefaultSectionSize(22);
    // Row numbers of the table would show gaps where rows are not the user's to see.
    DBGrid_MenuDY->verticalHeader()->hide();
    QPalette titles = DBGrid_MenuDY->horizontalHeader()->palette();
    titles.setColor(QPalette::ButtonText, Qt::blue);
    DBGrid_MenuDY->horizontalHeader()->setPalette(titles);
    // A double click flips a yes/no cell and opens the editor of any other: as an edit trigger it
    // would also open a number editor on the flag it has just flipped.
    DBGrid_MenuDY->setEditTriggers(m_readOnly
            ? QAbstractItemView::NoEditTriggers
            : QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    FormatFields(DBGrid_MenuDY);
    // Delegates are attached by the table's column index, which is also the filter model's, since
    // filtering drops only rows.
    DBGrid_MenuDY->setItemDelegateForColumn(record.indexOf(kIndicatorGroup),
        new MenuCellDelegate(this, IndicatorGroupColumns(m_data, m_group), {}));
    DBGrid_MenuDY->setItemDelegateForColumn(record.indexOf(kSpan),
        new MenuCellDelegate(this, { QStringLiteral("月"), QStringLiteral("周") }, {}));
    for (const QString &time : { kStart, kEnd })
        DBGrid_MenuDY->setItemDelegateForColumn(
            record.indexOf(time), new MenuCellDelegate(this, {}, kDayTimeMask));
    LimitTypedText(DBGrid_MenuDY, kColumns, m_textWidths);
    ApplyColumnLayout(DBGrid_MenuDY, kColumns, kLayout);
    InstallGridWheel(DBGrid_MenuDY);
    connect(DBGrid_MenuDY, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // Only a changeable row reacts; ToggleBooleanCell handles the yes/no cells, and any other
        // cell opens its editor.
        if (!m_readOnly && currentRowChangeable() && !ToggleBooleanCell(DBGrid_MenuDY, index))
            DBGrid_MenuDY->edit(index);
    });

    auto *navigator = new RecordNavigator(this, DBGrid_MenuDY, RecordNavigator::allButtons());
    DBNavigator_MenuDY = navigator;
    DBNavigator_MenuDY->setObjectName(QStringLiteral("DBNavigator_MenuDY"));
    navigator->fill(*this);
    navigator->setReadOnly(m_readOnly);
    // Another user's rows are shown but not the user's to change: "−" is off there, as are their
    // cells.
    navigator->setCurrentRowChangeable([this] { return currentRowChangeable(); });
    connect(Nav_Insert, &QAction::triggered, this, &TForm_MenuDY::insertRow);
    connect(Nav_Delete, &QAction::triggered, this, &TForm_MenuDY::deleteRow);
    connect(Nav_Post, &QAction::triggered, this, &TForm_MenuDY::Post);
    // Ends an open edit, then drops every change not yet written, including inserted and removed
    // rows.
    connect(Nav_Cancel, &QAction::triggered, this, [this] {
        FinishGridEdit(DBGrid_MenuDY);
        ADOQuery_MenuDY->revertAll();
    });
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
        // select() would discard the pending changes, so the reload happens only after they are
        // written.
        if (Post())
            ADOQuery_MenuDY->select();
    });

    BitBtn_Close = NewDialogButton(this, "BitBtn_Close", QStringLiteral("关闭"));
    SetButtonImages({ BitBtn_Close });
    // Closing goes through done, so pending edits are posted first.
    connect(BitBtn_Close, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    auto *status = new QHBoxLayout;
    // Two panels: the first stretches and shows the group description, then the column hints.
    for (int stretch : { 1, 0 }) {
        auto *panel = new QLabel(this);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(80);
        status->addWidget(panel, stretch);
        StatusBar_MenuDY << panel;
    }
    StatusBar_MenuDY.at(0)->setText(description);

    auto *bar = new QHBoxLayout;
    bar->addWidget(BitBtn_Close);
    bar->addWidget(DBNavigator_MenuDY);
    bar->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(DBGrid_MenuDY, 1);
    layout->addLayout(status);
    resize(760, 360);

    connect(DBGrid_MenuDY->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current, const QModelIndex &previous) {
            // The hint changes only when the column does, not on every move to another row.
            if (current.column() != previous.column())
                ShowColumnHint(DBGrid_MenuDY, kColumns, kHints, StatusBar_MenuDY.at(0));
        });
    MoveToGridRow(DBGrid_MenuDY, 0);
    ShowColumnHint(DBGrid_MenuDY, kColumns, kHints, StatusBar_MenuDY.at(0));
}

TForm_MenuDY::~TForm_MenuDY()
{
    // The navigator asks the models about the current row, and the models' queries run on the
    // connection: gone in that order.
    delete DBNavigator_MenuDY;
    delete GridModel_MenuDY;
    delete ADOQuery_MenuDY;
}

bool TForm_MenuDY::currentRowChangeable() const
{
    const QModelIndex current = DBGrid_MenuDY->currentIndex();
    // No current cell means nothing can be changed.
    return current.isValid()
        && static_cast<MenuRowsModel *>(GridModel_MenuDY)
               ->changeable(GridModel_MenuDY->mapToSource(current).row());
}

bool TForm_MenuDY::rowDeleted(int row) const
{
    // A row removed but not yet written is marked so in the table model's row header.
    return ADOQuery_MenuDY->headerData(row, Qt::Vertical).toString() == QLatin1String("!");
}

void TForm_MenuDY::showCell(int row, const QString &field)
{
    // An unknown field falls back to column 0; a row the filter hides gives an invalid index, and
    // the cursor stays put.
    const QModelIndex cell = GridModel_MenuDY->mapFromSource(
        ADOQuery_MenuDY->index(row, qMax(0, ADOQuery_MenuDY->record().indexOf(field))));
    if (cell.isValid())
        DBGrid_MenuDY->setCurrentIndex(cell);
}

// Cleans the row in the model itself, then checks it. Names are trimmed (" A " becomes "A") and
// times normalized before ShortcutRowProblem compares the item with the other rows and names the
// faulty field. If that passes, the text widths are checked, with field cleared.
QString TForm_MenuDY::rowProblem(int row, QString &field)
{
    const QSqlRecord record = ADOQuery_MenuDY->record();
    const auto cell
        = [&](const QString &name) { return ADOQuery_MenuDY->index(row, record.indexOf(name)); };
    const auto text = [&](const QString &name) { return cell(name).data(Qt::EditRole).toString(); };
    // Blanks around a name would make a second item that reads as the first.
    for (const QString &name : { kItem, kIndicatorGroup, kSpan })
        if (text(name).trimmed() != text(name))
            ADOQuery_MenuDY->setData(cell(name), text(name).trimmed());
    // No time is stored as none, not as an empty text.
    for (const QString &name : { kStart, kEnd }) {
        const QVariant typed = cell(name).data(Qt::EditRole);
        const QString normal = NormalizeDayTime(typed.toString());
        // A time that normalizes to empty becomes null unless it is already null; otherwise the
        // normalized text replaces the typed text only when the two differ.
        if (normal.isEmpty() ? !typed.isNull() : normal != typed.toString())
            ADOQuery_MenuDY->setData(cell(name), normal.isEmpty() ? QVariant() : QVariant(normal));
    }
    QStringList otherItems;
    // Rows removed but not yet written are left out, so a deleted row's item can be used again in
    // the same batch.
    for (int r = 0; r < ADOQuery_MenuDY->rowCount(); ++r)
        if (r != row && !rowDeleted(r))
            otherItems << ADOQuery_MenuDY->index(r, record.indexOf(kItem)).data().toString();
    const QString problem
        = ShortcutRowProblem({ text(kItem), text(kIndicatorGroup), text(kSpan), text(kStart) },
            otherItems, IndicatorGroupColumns(m_data, m_group), &field);
    if (!problem.isEmpty())
        return problem;
    // The message names the column that is too long.
    field.clear();
    // The record is read after the cleaning above, so the widths of the trimmed text are checked.
    return TextWidthProblem(ADOQuery_MenuDY->record(row), m_textWidths);
}

// Returns true when nothing is pending or when everything was written. At the first changed row
// with a problem, it puts the cursor on the faulty cell, reports the problem and writes nothing.
bool TForm_MenuDY::Post()
{
    FinishGridEdit(DBGrid_MenuDY);
    if (!ADOQuery_MenuDY->isDirty())
        return true;
    const int columns = ADOQuery_MenuDY->columnCount();
    for (int r = 0; r < ADOQuery_MenuDY->rowCount(); ++r) {
        bool dirty = false;
        // A row counts as changed if any of its cells does.
        for (int c = 0; c < columns && !dirty; ++c)
            dirty = ADOQuery_MenuDY->isDirty(ADOQuery_MenuDY->index(r, c));
        if (!dirty || rowDeleted(r))
            continue;
        // Said before the database would refuse the row in its own words.
        QString field;
        const QString problem = rowProblem(r, field);
        if (!problem.isEmpty()) {
            showCell(r, field);
            notifier().error(problem);
            return false;
        }
    }
    if (!ADOQuery_MenuDY->submitAll()) {
        const QSqlError error = ADOQuery_MenuDY->lastError();
        // Another workstation stored the same item after the test above.
        if (IsUniqueViolation(error))
            notifier().error(
                QStringLiteral("菜单项已被其他快捷查询使用（可能刚在其他工作站上添加），"
                               "没有保存，请换一个名称！"));
        else if (IsProgramSentence(error.text()))
            notifier().error(error.text());
        else
            notifier().error(QStringLiteral("快捷查询定义没有保存：")
                + StatementFailureText(m_connection, error));
        return false;
    }
    return true;
}

void TForm_MenuDY::done(int r)
{
    // A failed Post keeps the dialog open; reject goes through done, so Escape does too.
    if (!m_readOnly && !Post())
        return;
    QDialog::done(r);
}

void TForm_MenuDY::insertRow()
{
    // Pending edits are written first, so a faulty row stops the insert instead of piling up.
    if (m_readOnly || !Post())
        return;
    const int row = ADOQuery_MenuDY->rowCount();
    ADOQuery_MenuDY->insertRow(row);
    // The creator is set to the current user's braced name, so the new row is one the user may see
    // and change.
    ADOQuery_MenuDY->setData(
        ADOQuery_MenuDY->index(row, ADOQuery_MenuDY->record().indexOf(kCreator)),
        BracedName(m_data.session().userName()));
    // The new row is the last one in the table, and the cursor moves to where the filter model
    // puts it.
    MoveToGridRow(
        DBGrid_MenuDY, GridModel_MenuDY->mapFromSource(ADOQuery_MenuDY->index(row, 0)).row());
}

void TForm_MenuDY::deleteRow()
{
    FinishGridEdit(DBGrid_MenuDY);
    const QModelIndex current = DBGrid_MenuDY->currentIndex();
    // Nothing is removed when the dialog is read-only, there is no current row, the row belongs to
    // someone the user may not change, or the user declines.
    if (m_readOnly || !current.isValid() || !currentRowChangeable()
        || !notifier().confirm(QStringLiteral("删除记录吗？")))
        return;
    // The removal is made in the table model and written at once by Post.
    ADOQuery_MenuDY->removeRow(GridModel_MenuDY->mapToSource(current).row());
    Post();
}

} // namespace zendrik
