/*
 * Shows one TableHint row per table of the groups in m_groups, refreshes those rows, and opens the
 * clean-up windows for the current row. Button_JSClick sets m_groups from TableHintGroups, shows
 * the rows, runs RetrieveTableHints, and shows them again. requery keeps the current table by name
 * and always ends in ADOQuery_DataDelAfterScroll, which sets the two clean-up buttons from the
 * user's rights and the row's count and field check. Button_RestoreClick shrinks the config
 * database and the group databases with a progress bar.
 */
#include "core/ui/maintenance/DatabaseCheckWindow.h"

#include "analysis/UnusedColumns.h"
#include "common/db/Connection.h"
#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"
#include "core/maintenance/DataMaintenance.h"
#include "core/maintenance/DatabaseBrowse.h"
#include "core/groups/GroupAdmin.h"
#include "core/accounts/Session.h"
#include "core/TableHint.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/DialogButton.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/TitledGridModel.h"
#include "core/ui/maintenance/DeleteRowsDialog.h"
#include "core/ui/maintenance/UnusedColumnsDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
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

// Rights at or above this value open every row, whatever its 权限 column holds.
constexpr int kAllGroupsRights = 40;
// Column names that currentField looks up; they must match the names the TableHint query returns.
const QString kTable = QStringLiteral("数据表");
const QString kGroup = QStringLiteral("数据组");
// The 字段检查 value that means no column clean-up is offered; any other non-empty value enables it.
const QString kOk = QStringLiteral("OK");
// kColumns and kLayout pair by position (ten each) in ApplyColumnLayout.
const QStringList kColumns = { "ID", "数据组", "描述", "权限", "数据表", "类型", "数据总量",
    "最早时间", "最晚时间", "字段检查" };
const QList<int> kLayout = { 2, 803, 1003, 1203, 1203, 803, 3, 3, 3, 1003 };

// Lets the grid and the progress bar repaint during long loops; it is also passed as the callback
// to RetrieveTableHints.
void pumpEvents()
{
    QCoreApplication::processEvents();
}

} // namespace

TForm_DataDel::TForm_DataDel(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_DataDel"));
    setWindowTitle(QStringLiteral("数据库检查清理"));
    // By default a window runs modally with exec.
    execDialog = [](QDialog &d) { return d.exec(); };
    Button_JS = NewDialogButton(this, "Button_JS", QStringLiteral("检索数据库"));
    Button_DelData = NewDialogButton(this, "Button_DelData", QStringLiteral("清理数据..."));
    Button_DelField = NewDialogButton(this, "Button_DelField", QStringLiteral("清理无效字段..."));
    Button_Restore = NewDialogButton(this, "Button_Restore", QStringLiteral("修复压缩全部数据库"));
    Button_Close = NewDialogButton(this, "Button_Close", QStringLiteral("关闭"));
    // Both stay disabled until ADOQuery_DataDelAfterScroll finds a current row that allows them.
    Button_DelData->setEnabled(false);
    Button_DelField->setEnabled(false);

    ADOQuery_DataDel = new QSqlQueryModel(this);
    ADOQuery_DataDel->setObjectName(QStringLiteral("ADOQuery_DataDel"));
    GridModel_DataDel = new TitledGridModel(this);
    // The grid shows the TitledGridModel over the query model; every column lookup goes through it
    // by field name.
    GridModel_DataDel->setSourceModel(ADOQuery_DataDel);
    DBGrid_DataDel = NewReadOnlyGrid(this, QStringLiteral("DBGrid_DataDel"), GridModel_DataDel);
    DBGrid_DataDel->setSelectionMode(QAbstractItemView::SingleSelection);
    CheckBox_DataDel = NewFilterCheckBox(this, DBGrid_DataDel);
    CheckBox_DataDel->setObjectName(QStringLiteral("CheckBox_DataDel"));
    ProgressBar_DataDel = new QProgressBar(this);
    ProgressBar_DataDel->setObjectName(QStringLiteral("ProgressBar_DataDel"));
    ProgressBar_DataDel->setVisible(false);

    connect(Button_JS, &QPushButton::clicked, this, &TForm_DataDel::Button_JSClick);
    connect(Button_DelData, &QPushButton::clicked, this, [this] { OpenCleanup(false); });
    connect(Button_DelField, &QPushButton::clicked, this, [this] { OpenCleanup(true); });
    connect(Button_Restore, &QPushButton::clicked, this, &TForm_DataDel::Button_RestoreClick);
    connect(Button_Close, &QPushButton::clicked, this, &QDialog::accept);
    connect(
        DBGrid_DataDel, &QTableView::doubleClicked, this, &TForm_DataDel::DBGrid_DataDelDblClick);
    // Keeps the button states in step with every change of the current row.
    connect(DBGrid_DataDel->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &TForm_DataDel::ADOQuery_DataDelAfterScroll);
    connect(DBGrid_DataDel->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_DataDel, column); });
    InstallGridWheel(DBGrid_DataDel);

    auto *top = new QHBoxLayout;
    top->addWidget(Button_JS);
    top->addWidget(CheckBox_DataDel);
    top->addStretch(1);
    auto *foot = new QHBoxLayout;
    foot->addWidget(Button_DelData);
    foot->addWidget(Button_DelField);
    foot->addWidget(Button_Restore);
    foot->addWidget(ProgressBar_DataDel, 1);
    foot->addStretch(0);
    foot->addWidget(Button_Close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DBGrid_DataDel, 1);
    layout->addLayout(foot);
    resize(960, 520);
}

// Returns the current row's value of the named column, in EditRole; with no current row or no such
// column it returns an invalid QVariant, which reads as an empty string or 0.
QVariant TForm_DataDel::currentField(const QString &field) const
{
    const QModelIndex current = DBGrid_DataDel->currentIndex();
    const int column = GridModel_DataDel->columnOfField(field);
    if (!current.isValid() || column < 0)
        return {};
    return GridModel_DataDel->index(current.row(), column).data(Qt::EditRole);
}

bool TForm_DataDel::requery()
{
    // Read before clear, since clearing drops the rows the name comes from.
    const QString current = currentField(kTable).toString();
    ADOQuery_DataDel->clear();
    // Sort keys are reset, so the new rows first appear in query order.
    GridModel_DataDel->setSortKeys({});
    QSqlQuery q = m_data.NewQuery();
    q.setForwardOnly(false); // a model scrolls back
    SqlParams params;
    // One parameter per group, matching the statement built for m_groups.size() placeholders.
    for (const QString &group : m_groups)
        params << group;
    if (!PrepareQuery(q, TableHintRowsStatement(QStringLiteral("*"), m_groups.size()), params)
        || !q.exec()) {
        notifier().error(QStringLiteral("读取数据表信息失败：") + q.lastError().text());
        // The model is empty now, so this disables both clean-up buttons.
        ADOQuery_DataDelAfterScroll();
        return false;
    }
    // The field kinds are taken before the query is moved into the model.
    const QList<FieldKind> kinds = QueryFieldKinds(q);
    ADOQuery_DataDel->setQuery(std::move(q));
    // All rows are fetched, so the search below can find the remembered table in any row.
    while (ADOQuery_DataDel->canFetchMore())
        ADOQuery_DataDel->fetchMore();
    FormatFields(DBGrid_DataDel, kinds);
    ApplyColumnLayout(DBGrid_DataDel, kColumns, kLayout);
    // Falls back to row 0 when the remembered table is gone or the column is missing.
    int row = 0;
    const int column = GridModel_DataDel->columnOfField(kTable);
    for (int r = 0; r < GridModel_DataDel->rowCount() && column >= 0; ++r) {
        if (GridModel_DataDel->index(r, column).data().toString() == current)
            row = r;
    }
    MoveToGridRow(DBGrid_DataDel, row);
    ADOQuery_DataDelAfterScroll();
    return true;
}

void TForm_DataDel::Button_JSClick()
{
    m_groups = TableHintGroups(m_data);
    if (!requery())
        return;
    // Shows the first listing before the long retrieval starts.
    pumpEvents();
    QStringList failed;
    QString error;
    // For each group and kind the callback reports unused columns through FindUnusedFields; tables
    // that cannot be checked go into `failed`, and pumpEvents keeps the window responsive.
    const bool ok = RetrieveTableHints(
        m_data, m_groups,
        [this](const QString &group, int kind) { return FindUnusedFields(m_data, group, kind); },
        &failed, &error, pumpEvents);
    // Requeried even on failure, so whatever rows were written so far are shown.
    requery();
    // A general failure is reported instead of the list of unchecked tables.
    if (!ok)
        notifier().error(QStringLiteral("检索数据库失败：") + error);
    else if (!failed.isEmpty())
        notifier().error(QStringLiteral("下列数据表无法检查，请确认数据组的数据库和数据表存在：\r")
            + failed.join(u'\r'));
}

void TForm_DataDel::ADOQuery_DataDelAfterScroll()
{
    bool open = false;
    if (DBGrid_DataDel->currentIndex().isValid()) {
        const Session &session = m_data.session();
        // Example: a user below rights 40 opens the row only if HasBracedName finds their user
        // name in the row's 权限 text.
        open = session.rights() >= kAllGroupsRights
            || HasBracedName(currentField(QStringLiteral("权限")).toString(), session.userName());
    }
    const QString check = currentField(QStringLiteral("字段检查")).toString();
    // Row deletion also needs at least one row in the table.
    Button_DelData->setEnabled(open && currentField(QStringLiteral("数据总量")).toLongLong() > 0);
    Button_DelField->setEnabled(open && !check.isEmpty() && check != kOk);
}

void TForm_DataDel::DBGrid_DataDelDblClick()
{
    // When both are possible, column clean-up is preferred over row deletion.
    if (Button_DelField->isEnabled())
        OpenCleanup(true);
    else if (Button_DelData->isEnabled())
        OpenCleanup(false);
}

void TForm_DataDel::OpenCleanup(bool fields)
{
    // An unknown table name gives a negative kind, and a row without a group does nothing.
    const int kind = TableKindOfName(currentField(kTable).toString());
    const QString group = currentField(kGroup).toString();
    if (kind < 0 || group.isEmpty())
        return;
    if (fields) {
        // The window lives on the stack and is gone once execDialog returns; the requery after it
        // shows the new counts.
        TForm_DelField window(this, m_data, kind, group);
        execDialog(window);
    } else {
        TForm_DelData window(this, m_data, kind, group);
        execDialog(window);
    }
    requery();
}

void TForm_DataDel::Button_RestoreClick()
{
    const QStringList databases
        = ShrinkDatabaseNames(ConfigDatabaseName(m_data), ReadGroupDatabases(m_data));
    // The bar runs from 0 to the database count plus 1 and starts at 1. Example with 3 databases:
    // range 0–4, values 1, then 2, 3, 4 after each shrink.
    ProgressBar_DataDel->setRange(0, int(databases.size()) + 1);
    ProgressBar_DataDel->setValue(1);
    ProgressBar_DataDel->setVisible(true);
    pumpEvents();
    QString failures;
    for (int i = 0; i < databases.size(); ++i) {
        QString why;
        // A failed database does not stop the loop; each failure is collected with its reason.
        if (!ShrinkDatabase(m_data, databases.at(i), &why))
            failures += databases.at(i) + QStringLiteral("：") + why + u'\n';
        ProgressBar_DataDel->setValue(i + 2);
        pumpEvents();
    }
    if (failures.isEmpty())
        notifier().information(QStringLiteral("修复压缩成功！"));
    else
        notifier().error(QStringLiteral("下列数据库处理失败！可能数据库正在使用。\r") + failures);
    ProgressBar_DataDel->setVisible(false);
    // Only requeried when a search has already set m_groups.
    if (!m_groups.isEmpty())
        requery();
}

} // namespace zendrik
