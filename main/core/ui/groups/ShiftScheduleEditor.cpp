/*
 * Edits the shift schedule table of the session's current group in a grid, with edits cached in
 * the model until Post stores them. Before any edit, the constructor snapshots the table's rows
 * when the user may edit. Every close goes through done, which posts and runs FormCloseQuery's
 * cycle check. On failure, an editing user must either go back or have restoreOpeningRows put the
 * snapshot back in one transaction. Below rights 22, the grid, navigator and import are read-only.
 * The check still runs for these users, but the window closes anyway.
 */
#include "core/ui/groups/ShiftScheduleEditor.h"

#include "common/db/Dialect.h"
#include "common/db/StoredRowsModel.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/groups/ShiftListCheck.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/import/ImportWizard.h"
#include "core/ui/export/ExportDialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kOrder = QStringLiteral("序号");
const QString kTeam = QStringLiteral("班组");
const QString kShift = QStringLiteral("班次");
const QString kStart = QStringLiteral("开始时间");
const QString kEnd = QStringLiteral("结束时间");
const QStringList kColumns = { kOrder, kTeam, kShift, kStart, kEnd };
const QList<int> kLayout = { 503, 3, 3, 3, 3 };

// Typed times are stored in the one text form that the lookups compare and sort by.
void normaliseTimes(QSqlRecord &record)
{
    for (const QString &field : { kStart, kEnd }) {
        const int i = record.indexOf(field);
        if (i < 0 || record.isNull(i))
            continue;
        const QDateTime t = SqlDateTimeValue(record.value(i));
        if (t.isValid())
            record.setValue(i, SqlDateTimeText(t));
    }
}

} // namespace

TForm_SetShiftList::TForm_SetShiftList(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
{
    // The group is read once, here; the table, title, import and team lookup all use the session's
    // group.
    setObjectName(QStringLiteral("Form_SetShiftList"));
    const QString group = m_data.session().groupId();
    setProperty("hint", group);
    setWindowTitle(QStringLiteral("设置值班表") + u'('
        + GetGroupInfo(m_data, group, GroupColumnDescription) + u')');
    // Rights below 22 make the whole window read-only.
    m_readOnly = m_data.session().rights() < 22;
    // The default shows dialogs modally; tests can swap this hook after construction.
    execDialog = [](QDialog &d) { return d.exec(); };

    Label1
        = new QLabel(QStringLiteral("您必须刚好输入一个完整的值班循环，否则将造成数据统计错误！\r"
                                    "序号确定报表中班组的顺序，每个班组必须从1开始输入一次序号！")
                         .replace(u'\r', u'\n'),
            this);
    Label1->setObjectName(QStringLiteral("Label1"));

    // The connection is the group's main database; the `0` argument is passed as it stands to
    // BuildConnectionString.
    m_connection.setConnectionString(
        m_data.BuildConnectionString(group, GroupColumnMainDatabase, 0));
    m_connection.open();
    ADOQuery_ZBB = new StoredRowsModel(this, m_connection.database());
    ADOQuery_ZBB->setObjectName(QStringLiteral("ADOQuery_ZBB"));
    // With manual submit, grid edits stay in the model's cache until Post calls submitAll, which
    // lets Cancel drop them with revertAll.
    ADOQuery_ZBB->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ADOQuery_ZBB->setTable(
        GroupTableBareName(group, KindShiftList), GroupTableFixedColumns(KindShiftList));
    // The rows are sorted by start time when the table has that column; otherwise they come in
    // table order.
    const int startColumn = ADOQuery_ZBB->record().indexOf(kStart);
    if (startColumn >= 0)
        ADOQuery_ZBB->setSort(startColumn, Qt::AscendingOrder);
    // m_opened records whether the table could be read; done only offers the restore when it is
    // true.
    m_opened = ADOQuery_ZBB->select();
    if (!m_opened) {
        notifier().error(ADOQuery_ZBB->lastError().text());
    } else if (!m_readOnly) {
        // A separate forward-only query reads every row into m_openingRows, independent of how
        // many the model has fetched. Read-only users skip this because they are never offered the
        // restore.
        QSqlQuery rows(m_connection.database());
        rows.setForwardOnly(true);
        if (rows.exec(QStringLiteral("SELECT * FROM %1")
                          .arg(m_connection.database().driver()->escapeIdentifier(
                              ADOQuery_ZBB->tableName(), QSqlDriver::TableName))))
            while (rows.next())
                m_openingRows << rows.record();
    }
    // beforeInsert's signal carries only the record, so the function connects directly;
    // beforeUpdate also carries a row number, which the lambda drops.
    connect(ADOQuery_ZBB, &QSqlTableModel::beforeInsert, this, normaliseTimes);
    connect(ADOQuery_ZBB, &QSqlTableModel::beforeUpdate, this,
        [](int, QSqlRecord &record) { normaliseTimes(record); });

    GridModel_ZBB = new GridModel(this);
    GridModel_ZBB->setSourceModel(ADOQuery_ZBB);
    DBGrid_ZBB = new QTableView(this);
    DBGrid_ZBB->setObjectName(QStringLiteral("DBGrid_ZBB"));
    DBGrid_ZBB->setModel(GridModel_ZBB);
    DBGrid_ZBB->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_ZBB->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_ZBB->verticalHeader()->setDefaultSectionSize(22);
    if (m_readOnly)
        DBGrid_ZBB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FormatFields(DBGrid_ZBB);
    // The default column width is set before ApplyColumnLayout, so columns that the layout does
    // not size get 130 pixels.
    DBGrid_ZBB->horizontalHeader()->setDefaultSectionSize(130);
    ApplyColumnLayout(DBGrid_ZBB, kColumns, kLayout);
    InstallGridWheel(DBGrid_ZBB);
    connect(DBGrid_ZBB->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_ZBB, column); });

    auto *navigator = new RecordNavigator(this, DBGrid_ZBB, RecordNavigator::allButtons());
    DBNavigator_ZBB = navigator;
    DBNavigator_ZBB->setObjectName(QStringLiteral("DBNavigator_ZBB"));
    // fill creates the Nav_ actions inherited from RecordActions; they must exist before the
    // connects below.
    navigator->fill(*this);
    navigator->setReadOnly(m_readOnly);
    connect(Nav_Insert, &QAction::triggered, this, &TForm_SetShiftList::insertRow);
    connect(Nav_Delete, &QAction::triggered, this, &TForm_SetShiftList::deleteRow);
    connect(Nav_Post, &QAction::triggered, this, &TForm_SetShiftList::Post);
    // Cancel first closes any open cell editor, then drops every pending change, not just the
    // current row's.
    connect(Nav_Cancel, &QAction::triggered, this, [this] {
        FinishGridEdit(DBGrid_ZBB);
        ADOQuery_ZBB->revertAll();
    });
    // Refresh reloads only after a successful Post, so unsaved edits are never thrown away by the
    // reload.
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
        if (Post())
            ADOQuery_ZBB->select();
    });

    Button_Load = new QPushButton(QStringLiteral("导入..."), this);
    Button_Load->setObjectName(QStringLiteral("Button_Load"));
    Button_SaveAs = new QPushButton(QStringLiteral("导出..."), this);
    Button_SaveAs->setObjectName(QStringLiteral("Button_SaveAs"));
    // Import needs both edit rights and a readable table; export stays enabled for everyone.
    Button_Load->setEnabled(!m_readOnly && m_opened);
    connect(Button_Load, &QPushButton::clicked, this, &TForm_SetShiftList::Button_LoadClick);
    connect(Button_SaveAs, &QPushButton::clicked, this, [this] {
        TForm_SaveAs dialog(this, DBGrid_ZBB, windowTitle());
        execDialog(dialog);
    });
    Button_Close = new QPushButton(QStringLiteral("关闭"), this);
    Button_Close->setObjectName(QStringLiteral("Button_Close"));
    // Close goes through done, so the same check runs as for any other way of closing.
    connect(Button_Close, &QPushButton::clicked, this, [this] { done(1); });

    auto *foot = new QHBoxLayout;
    foot->addWidget(DBNavigator_ZBB);
    foot->addStretch(1);
    foot->addWidget(Button_Load);
    foot->addWidget(Button_SaveAs);
    foot->addWidget(Button_Close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(DBGrid_ZBB, 1);
    layout->addLayout(foot);
    resize(660, 400);
    MoveToGridRow(DBGrid_ZBB, 0);
}

// Deleted here because m_connection, a member, is destroyed before the QObject base would delete
// its children; the proxy goes first because it reads from ADOQuery_ZBB.
TForm_SetShiftList::~TForm_SetShiftList()
{
    // The model's queries run on the connection: gone first.
    delete GridModel_ZBB;
    delete ADOQuery_ZBB;
}

// Commits any open cell editor first, so a half-typed value is part of the check for pending
// changes. A clean model returns true without touching the database.
bool TForm_SetShiftList::Post()
{
    FinishGridEdit(DBGrid_ZBB);
    if (!ADOQuery_ZBB->isDirty())
        return true;
    // On failure, the error is shown and the cached changes stay in the model, so the user can
    // correct and retry.
    if (!ADOQuery_ZBB->submitAll()) {
        notifier().error(ADOQuery_ZBB->lastError().text());
        return false;
    }
    return true;
}

// Pending edits are stored first, so the import starts from the saved table; when they cannot be
// stored, no import happens.
void TForm_SetShiftList::Button_LoadClick()
{
    if (!Post())
        return;
    TForm_LoadData::CreateFor(this, m_data, ADOQuery_ZBB, m_connection, m_data.session().groupId(),
        KindShiftList, execDialog);
    // The model is reselected and the first row made current whatever the wizard's result was,
    // since the import may have changed the table directly.
    ADOQuery_ZBB->select();
    MoveToGridRow(DBGrid_ZBB, 0);
}

// A failed Post counts as failing the check; the database message has already been shown.
bool TForm_SetShiftList::FormCloseQuery()
{
    if (!Post())
        return false;
    // Every row is checked, not only those the grid has fetched so far.
    while (ADOQuery_ZBB->canFetchMore())
        ADOQuery_ZBB->fetchMore();
    // A null order field leaves ShiftRow's own default for order; every other field is copied as
    // read, with the times parsed by SqlDateTimeValue.
    QList<ShiftRow> rows;
    for (int r = 0; r < ADOQuery_ZBB->rowCount(); ++r) {
        const QSqlRecord record = ADOQuery_ZBB->record(r);
        ShiftRow row;
        if (!record.isNull(kOrder))
            row.order = record.value(kOrder).toInt();
        row.team = record.value(kTeam).toString();
        row.shift = record.value(kShift).toString();
        row.startTime = SqlDateTimeValue(record.value(kStart));
        row.endTime = SqlDateTimeValue(record.value(kEnd));
        rows << row;
    }
    // ShowNameProblem returns true when it had a problem to show, which fails the close.
    if (ShowNameProblem(ShiftListProblem(rows)))
        return false;
    QStringList teams;
    // The schedule must also yield a team list: GetShiftTeams returning a negative value fails the
    // close, and the list itself is not used here.
    return GetShiftTeams(m_data, teams, m_data.session().groupId()) >= 0;
}

// FormCloseQuery runs first on every close, so read-only users also see the problems it reports,
// but they are then let go.
void TForm_SetShiftList::done(int r)
{
    // A user who may not edit, or a table that could not be read, could never be put right:
    // told, but let go. Anyone else chooses between mending the rows and leaving the table as
    // it was when the window opened; never kept in a window that cannot be closed.
    if (!FormCloseQuery() && !m_readOnly && m_opened) {
        // Cancel returns with the window still open, to keep editing; OK restores the snapshot and
        // closes.
        if (!notifier().confirm(
                QStringLiteral("值班表未通过检查，不能这样保存。\r"
                               "选“确定”放弃打开本窗口以来的修改（包括导入），恢复原值班表并关闭；"
                               "选“取消”返回修改。"),
                MsgIcon::Warning))
            return;
        // The result is not checked: restoreOpeningRows shows its own error, and the window closes
        // either way.
        restoreOpeningRows();
    }
    QDialog::done(r);
}

// Drops the model's pending changes, then deletes every row and inserts each snapshot row inside
// one transaction. An empty snapshot leaves the table empty.
bool TForm_SetShiftList::restoreOpeningRows()
{
    FinishGridEdit(DBGrid_ZBB);
    ADOQuery_ZBB->revertAll();
    QSqlDatabase db = m_connection.database();
    const QString table = m_connection.database().driver()->escapeIdentifier(
        ADOQuery_ZBB->tableName(), QSqlDriver::TableName);
    QString error;
    if (db.transaction()) {
        QSqlQuery q(db);
        // ok carries each step's result: after any failure, the loop stops and the transaction is
        // rolled back rather than committed.
        bool ok = q.exec(QStringLiteral("DELETE FROM %1").arg(table));
        for (const QSqlRecord &row : std::as_const(m_openingRows)) {
            if (!ok)
                break;
            QStringList columns;
            for (int f = 0; f < row.count(); ++f)
                columns << db.driver()->escapeIdentifier(row.fieldName(f), QSqlDriver::FieldName);
            // Each row gets its own statement, built from its field names with one positional
            // placeholder per field. For example, a five-field row yields five columns and
            // "?,?,?,?,?".
            ok = q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, columns.join(u','),
                                   QStringList(columns.size(), QStringLiteral("?")).join(u',')));
            for (int f = 0; ok && f < row.count(); ++f)
                q.addBindValue(row.value(f));
            ok = ok && q.exec();
        }
        if (ok && db.commit())
            return true;
        // The query's error is preferred; when the query reported none, the failure came from the
        // database, for example from commit.
        error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
        db.rollback();
    } else {
        // The driver could not begin a transaction, so nothing was deleted.
        error = db.lastError().text();
    }
    // Still let go: a window that cannot be closed helps nobody.
    notifier().error(
        QStringLiteral("恢复原值班表失败：%1\r值班表仍有错误，请稍后重新打开“设置值班表”修改。")
            .arg(error));
    return false;
}

// The pending rows are stored before a new row is added, so only one new row is pending at a time.
void TForm_SetShiftList::insertRow()
{
    if (m_readOnly || !Post())
        return;
    // The new row goes at the end of the model; the grid's current row is then found through the
    // proxy, because GridModel may show rows in a different order.
    const int row = ADOQuery_ZBB->rowCount();
    ADOQuery_ZBB->insertRow(row);
    MoveToGridRow(DBGrid_ZBB, GridModel_ZBB->mapFromSource(ADOQuery_ZBB->index(row, 0)).row());
}

// The open editor is committed before the current index is read, so the deletion acts on a settled
// row.
void TForm_SetShiftList::deleteRow()
{
    FinishGridEdit(DBGrid_ZBB);
    const QModelIndex current = DBGrid_ZBB->currentIndex();
    if (m_readOnly || !current.isValid() || !notifier().confirm(QStringLiteral("删除记录吗？")))
        return;
    // The proxy row is mapped back to the model row, and the removal is stored at once instead of
    // waiting for the next Post.
    ADOQuery_ZBB->removeRow(GridModel_ZBB->mapToSource(current).row());
    Post();
}

} // namespace zendrik
