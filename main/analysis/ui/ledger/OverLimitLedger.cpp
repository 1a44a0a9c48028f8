/*
 * Shows and edits a group's over-limit ledger. LedgerRowsModel reads the ledger rows into memory
 * and buffers edits to one row. It writes them back with an UPDATE keyed on indicator name and
 * start time, which also requires each changed cell to still hold what was read. TForm_Alarm puts
 * that model in a grid with a toolbar, a navigator and a panel of limit rows. On opening it shows
 * the rows that are not yet finished. Its checkEdit and checkPost hooks apply rights, recorder
 * ownership and the rule that responsibility shares sum to 1. Every action that reloads, confirms,
 * retrieves or closes posts the pending edit first and stops if that post fails.
 */
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "core/ui/widgets/TitledGridModel.h"

#include "analysis/records/OverLimitRetrieval.h"
#include "analysis/ui/alarms/AlarmQueryDialog.h"
#include "analysis/ui/ledger/LedgerDepartmentsDialog.h"
#include "analysis/ui/ledger/LedgerStartDateDialog.h"
#include "analysis/ui/widgets/RecordRowsModel.h"
#include "common/db/ChangedRow.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Rights.h"
#include "core/accounts/Session.h"
#include "core/ui/export/ExportDialog.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace zendrik
{

namespace
{

// Ledger columns are found by these titles. kName and kStart together are the key of every UPDATE
// and DELETE.
const QString kName = QStringLiteral("指标名称");
const QString kTeam = QStringLiteral("班组");
const QString kStart = QStringLiteral("开始时间");
const QString kEnd = QStringLiteral("结束时间");
const QString kHours = QStringLiteral("时长(h)");
const QString kReason = QStringLiteral("超标原因");
const QString kRecorder = QStringLiteral("录入人员");

// kLimitNames and kLimitCodes are paired by position for ApplyColumnLayout and both hold 23
// entries.
const QStringList kLimitNames = { QStringLiteral("序号"), QStringLiteral("主要参数"),
    QStringLiteral("用途"), QStringLiteral("统计过程"), QStringLiteral("指标计算"), kName,
    QStringLiteral("单位"), QStringLiteral("统计方法"), QStringLiteral("统计参数"),
    QStringLiteral("低超标值"), QStringLiteral("高超标值"), QStringLiteral("取值下限"),
    QStringLiteral("取值上限"), QStringLiteral("条件计算"), QStringLiteral("条件名称"),
    QStringLiteral("条件下限"), QStringLiteral("条件上限"), QStringLiteral("计分方法"),
    QStringLiteral("默认分数"), QStringLiteral("忽略数据差"), QStringLiteral("分数计算"),
    QStringLiteral("状态分析"), QStringLiteral("备注") };
const QList<int> kLimitCodes
    = { 403, 3, 2, 3, 1803, 1803, 3, 2, 2, 3, 3, 3, 3, 1803, 1803, 3, 3, 2, 2, 2, 2, 2, 1503 };

// Positions 9 to 12 are the four responsibility columns, the same indexes that
// RenamedResponsibilityColumns and checkPost read from the loaded field list. This list and
// kLedgerCodes each hold 15 entries.
const QStringList kLedgerNames = { kName, QStringLiteral("单位"), kTeam, kStart, kEnd, kHours,
    QStringLiteral("极值"), QStringLiteral("平均值"), kReason, QStringLiteral("部门1责任"),
    QStringLiteral("部门2责任"), QStringLiteral("部门3责任"), QStringLiteral("部门4责任"),
    kRecorder, QStringLiteral("备注") };
const QList<int> kLedgerCodes
    = { 1601, 1, 1, 1501, 1101, 701, 601, 601, 2203, 3, 3, 3, 3, 701, 1503 };

// The comparison ignores case. Marker rows are refused for editing, modifying and confirmation.
bool isMarker(const QVariant &name)
{
    return name.toString().compare(kRetrievalMarkerName, Qt::CaseInsensitive) == 0;
}

// Values match only when both are null or both are not null and their texts are equal. So a null
// and an empty string count as a change, while 1 and "1" count as the same.
bool same(const QVariant &a, const QVariant &b)
{
    return a.isNull() == b.isNull() && a.toString() == b.toString();
}

} // namespace

// Only the numbers 1 to 4 match, ignoring case; 部门5责任, for example, is not a default name.
bool IsDefaultResponsibilityName(const QString &name)
{
    for (int i = 1; i <= 4; ++i)
        if (name.compare(QStringLiteral("部门%1责任").arg(i), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Reads only positions 9 to 12 and stops early on a shorter list: with 11 fields only positions 9
// and 10 are checked. It returns the names there that differ from the default names.
QStringList RenamedResponsibilityColumns(const QStringList &fields)
{
    QStringList renamed;
    for (int i = 9; i <= 12 && i < fields.size(); ++i)
        if (!IsDefaultResponsibilityName(fields[i]))
            renamed << fields[i];
    return renamed;
}

LedgerRowsModel::LedgerRowsModel(
    const QString &connectionString, const QString &table, QObject *parent)
    : EditedRowsModel(parent)
    , m_connection(connectionString)
    , m_table(table)
{
}

// All rows are read before the model is reset, so a failed query leaves the previous rows, fields
// and edit untouched. A successful load drops any buffered edit without writing it, which is why
// callers post first.
bool LedgerRowsModel::load(const QString &sql, const SqlParams &params, QString &error)
{
    DbConnection connection(m_connection);
    QSqlQuery query = NewQuery(connection);
    QStringList fields;
    QList<FieldKind> kinds;
    QList<QVariantList> rows;
    const bool ok = PrepareQuery(query, sql, params) && query.exec();
    if (ok) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            fields << record.fieldName(i);
        kinds = QueryFieldKinds(query);
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < fields.size(); ++i)
                row << query.value(i);
            rows << row;
        }
    }
    // lastError is checked after reading as well, so an error raised while fetching rows also
    // counts as a failure.
    if (!ok || query.lastError().isValid()) {
        error = query.lastError().text();
        return false;
    }
    beginResetModel();
    m_fields = fields;
    m_kinds = kinds;
    m_rows = rows;
    m_editRow = -1;
    m_buffer.clear();
    endResetModel();
    return true;
}

// Fails for an unknown field or when edit refuses the row. The value only goes into the edit
// buffer, and post writes it to the table.
bool LedgerRowsModel::setValue(int row, const QString &field, const QVariant &value)
{
    const int c = columnOf(field);
    if (c < 0 || !edit(row))
        return false;
    m_buffer[c] = value;
    emit dataChanged(index(row, c), index(row, c));
    return true;
}

// No pending edit counts as success. beforePost may change the values, as checkPost does when it
// trims the reason and adds the recorder, or it may refuse. Only cells that differ from the row as
// read go into the SET list. With none changed, the row is taken over without touching the
// database.
bool LedgerRowsModel::post()
{
    if (m_editRow < 0)
        return true;
    QVariantList values = m_buffer;
    if (beforePost && !beforePost(values))
        return false;
    const QVariantList &old = m_rows[m_editRow];
    QStringList set;
    QList<int> changed;
    SqlParams params;
    for (int i = 0; i < m_fields.size(); ++i)
        if (!same(values[i], old[i])) {
            set << QuoteName(m_fields[i]) + QStringLiteral("=?");
            params << values[i];
            changed << i;
        }
    if (!set.isEmpty()) {
        DbConnection connection(m_connection);
        // The key comes from the row as read, so a changed name or start time still finds the
        // stored row.
        const QString where = QStringLiteral(" Where [指标名称]=? And [开始时间]=?");
        const SqlParams key { old.value(columnOf(kName)), old.value(columnOf(kStart)) };
        params << key;
        // Only where the changed cells still hold what was read: another workstation's entry
        // is never overwritten.
        QString unchanged;
        if (connection.open()) {
            for (int i : changed) {
                // The parameters follow the placeholder order: new values, then the two key
                // values, then the old value of each changed cell. For a changed reason and
                // recorder that order is newReason, newRecorder, name, start, oldReason,
                // oldRecorder.
                unchanged += QStringLiteral(" And ")
                    + connection.dialect()->holdsValue(QuoteName(m_fields[i]));
                params << old[i];
            }
        }
        QSqlQuery query = NewQuery(connection);
        const bool written = PrepareQuery(query,
                                 QStringLiteral(" Update ") + m_table + QStringLiteral(" Set ")
                                     + set.join(u',') + where + unchanged,
                                 params)
            && query.exec();
        // A summary row (no key columns) or a row deleted meanwhile matches nothing.
        if (!written || query.numRowsAffected() == 0) {
            // m_error becomes kRecordNotSaved when the UPDATE ran but matched no row, and the
            // driver's text when it failed. A lock-wait timeout gets a message that names the
            // locked row by its key.
            m_error = written ? kRecordNotSaved : query.lastError().text();
            if (!written && IsLockWaitTimeout(query.lastError()))
                m_error
                    = LockedRowMessage(m_table, { { kName, key.at(0) }, { kStart, key.at(1) } });
            // The buffer keeps the values, including any changes made by beforePost, so the edit
            // stays pending after a failed write.
            m_buffer = values;
            if (written)
                takeChangedRow(connection, where, key);
            return false;
        }
    }
    // On success the posted values become the row and cancel ends the edit.
    m_rows[m_editRow] = values;
    cancel();
    return true;
}

// Re-reads the edited row by its key. If the row is gone, nothing changes and m_error stays
// kRecordNotSaved. Otherwise the in-memory row takes the stored values, m_error describes them,
// and the buffered change is dropped.
void LedgerRowsModel::takeChangedRow(
    DbConnection &connection, const QString &where, const SqlParams &key)
{
    QStringList columns;
    for (const QString &field : m_fields)
        columns << QuoteName(field);
    QSqlQuery now = NewQuery(connection);
    if (!PrepareQuery(now,
            QStringLiteral(" Select ") + columns.join(u',') + QStringLiteral(" From ") + m_table
                + where,
            key)
        || !now.exec() || !now.next())
        return;
    TitledValues named { { kName, key.at(0) }, { kStart, key.at(1) } };
    TitledValues holds;
    const int row = m_editRow;
    for (int i = 0; i < m_fields.size(); ++i) {
        holds.append({ m_fields[i], now.value(i) });
        m_rows[row][i] = now.value(i);
    }
    m_error = ChangedRowMessage(named, holds, false);
    cancel();
}

// A row outside the range returns false with error left unset. The row's own pending edit is
// cancelled first. The row is removed from the model only after the DELETE succeeds, and the edit
// row index is lowered when a row above it goes.
bool LedgerRowsModel::removeRow(int row, QString &error)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    if (row == m_editRow)
        cancel();
    DbConnection connection(m_connection);
    if (!ExecuteSQL(connection,
            QStringLiteral(" Delete From ") + m_table
                + QStringLiteral(" Where [指标名称]=? And [开始时间]=?"),
            { m_rows[row].value(columnOf(kName)), m_rows[row].value(columnOf(kStart)) }, &error))
        return false;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    if (m_editRow > row)
        --m_editRow;
    endRemoveRows();
    return true;
}

Qt::ItemFlags LedgerRowsModel::flags(const QModelIndex &index) const
{
    // Every cell reports itself editable. Whether a row can really change is decided through edit
    // in setValue.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

// Blank or whitespace-only text becomes a null string. Text in a numeric column must parse as a
// number: " 0.5 " becomes 0.5, while "abc" shows an error and leaves the cell unchanged. Other
// values pass through unchanged.
bool LedgerRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    QVariant v = value;
    if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()) {
        v = QVariant(QMetaType(QMetaType::QString));
    } else if (v.typeId() == QMetaType::QString) {
        const FieldKind kind = m_kinds.value(index.column(), FieldKind::Other);
        if (kind == FieldKind::Float || kind == FieldKind::Integer) {
            bool ok = false;
            const double number = v.toString().trimmed().toDouble(&ok);
            if (!ok) {
                notifier().error(QStringLiteral("'%1' 不是有效的数值！").arg(v.toString()));
                return false;
            }
            v = number;
        }
    }
    return setValue(index.row(), m_fields[index.column()], v);
}

TForm_Alarm::TForm_Alarm(const QString &group, QWidget *parent)
    : GroupWindow(group, parent)
    , m_data(*TDataModule_Data::instance())
{
    setObjectName(QStringLiteral("Form_Alarm"));
    setGroupCaption(QStringLiteral("超标台账"));
    deactivateGivesUpFocus();
    // A dialog runner set through defaultExecDialog replaces the modal exec for every dialog this
    // window shows.
    execDialog = defaultExecDialog ? defaultExecDialog : [](QDialog &d) { return d.exec(); };
    const QString connection = m_data.BuildConnectionString(group, GroupColumnMainDatabase, -2);

    ADOQuery_CX = new LedgerRowsModel(connection, GroupTableName(group, KindOverLimit), this);
    // The model calls checkEdit before it starts a row's edit and checkPost before it writes one.
    ADOQuery_CX->beforeEdit = [this](int row) { return checkEdit(row); };
    ADOQuery_CX->beforePost = [this](QVariantList &values) { return checkPost(values); };
    GridModel_CX = new TitledGridModel(this);
    GridModel_CX->setSourceModel(ADOQuery_CX);
    DBGrid_CX = new QTableView(this);
    DBGrid_CX->setObjectName(QStringLiteral("DBGrid_CX"));
    DBGrid_CX->setModel(GridModel_CX);
    DBGrid_CX->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid_CX->verticalHeader()->setDefaultSectionSize(20);
    DBGrid_CX->setContextMenuPolicy(Qt::CustomContextMenu);
    InstallGridWheel(DBGrid_CX);
    connect(DBGrid_CX->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int c) { SortGridByColumn(DBGrid_CX, c); });
    connect(DBGrid_CX->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) {
            // Leaving an edited row posts it; a refused post keeps it current.
            const int edited = ADOQuery_CX->editingRow();
            // m_moving stops the setCurrentRow below from running this handler a second time when
            // it moves back to the edited row.
            if (m_moving || edited < 0 || currentRow() == edited)
                return;
            if (!ADOQuery_CX->post()) {
                if (!ADOQuery_CX->lastError().isEmpty())
                    notifier().error(ADOQuery_CX->lastError());
                m_moving = true;
                setCurrentRow(edited);
                m_moving = false;
            }
            Q_UNUSED(current);
        });

    ADOQuery_BZ = new QSqlQueryModel(this);
    GridModel_BZ = new GridModel(this);
    GridModel_BZ->setSourceModel(ADOQuery_BZ);
    DBGrid_BZ = new QTableView(this);
    DBGrid_BZ->setObjectName(QStringLiteral("DBGrid_BZ"));
    DBGrid_BZ->setModel(GridModel_BZ);
    DBGrid_BZ->setEditTriggers(QAbstractItemView::NoEditTriggers);
    InstallGridWheel(DBGrid_BZ);
    connect(DBGrid_BZ->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int c) { SortGridByColumn(DBGrid_BZ, c); });
    Panel_BZ = new QWidget(this);
    Panel_BZ->setObjectName(QStringLiteral("Panel_BZ"));
    auto *limits = new QVBoxLayout(Panel_BZ);
    limits->setContentsMargins(0, 0, 0, 0);
    limits->addWidget(new QLabel(QStringLiteral("指标限值"), Panel_BZ));
    limits->addWidget(DBGrid_BZ);
    Panel_BZ->hide();

    PopupMenu_Alarm = new QMenu(this);
    N_Answer = PopupMenu_Alarm->addAction(QStringLiteral("确认"));
    N_Answer->setObjectName(QStringLiteral("N_Answer"));
    N_AnswerAll = PopupMenu_Alarm->addAction(QStringLiteral("确认全部"));
    N_AnswerAll->setObjectName(QStringLiteral("N_AnswerAll"));
    connect(N_Answer, &QAction::triggered, this, &TForm_Alarm::N_AnswerClick);
    connect(N_AnswerAll, &QAction::triggered, this, &TForm_Alarm::N_AnswerAllClick);
    connect(DBGrid_CX, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &p) { PopupMenu_Alarm->popup(DBGrid_CX->viewport()->mapToGlobal(p)); });
    // Ctrl+Del works only while the ledger grid itself has focus.
    auto *remove = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), DBGrid_CX);
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &TForm_Alarm::DeleteCurrentRow);

    ToolBar_SJCD = new QToolBar(this);
    ToolBar_SJCD->setObjectName(QStringLiteral("ToolBar_SJCD"));
    ToolBar_SJCD->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto button = [this](const char *name, const QString &text) {
        QAction *a = ToolBar_SJCD->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    ToolButton_Close = button("ToolButton_Close", QStringLiteral("关闭"));
    connect(ToolButton_Close, &QAction::triggered, this, &QWidget::close);
    ToolButton_SaveAs = button("ToolButton_SaveAs", QStringLiteral("导出"));
    connect(ToolButton_SaveAs, &QAction::triggered, this, [this] {
        TForm_SaveAs dialog(this, DBGrid_CX, windowTitle());
        execDialog(dialog);
    });
    ToolBar_SJCD->addSeparator();
    ToolButton_Setup = button("ToolButton_Setup", QStringLiteral("设置"));
    connect(ToolButton_Setup, &QAction::triggered, this, &TForm_Alarm::ToolButton_SetupClick);
    ToolButton_BZ = button("ToolButton_BZ", QStringLiteral("标准"));
    ToolButton_BZ->setCheckable(true);
    connect(ToolButton_BZ, &QAction::toggled, this, &TForm_Alarm::ToolButton_BZClick);
    ToolButton_CX = button("ToolButton_CX", QStringLiteral("查询"));
    connect(ToolButton_CX, &QAction::triggered, this, &TForm_Alarm::ToolButton_CXClick);
    ToolButton_JS = button("ToolButton_JS", QStringLiteral("检索"));
    connect(ToolButton_JS, &QAction::triggered, this, &TForm_Alarm::ToolButton_JSClick);
    ToolButton_Re = button("ToolButton_Re", QStringLiteral("刷新"));
    connect(ToolButton_Re, &QAction::triggered, this, &TForm_Alarm::ShowUnfinishedRecords);
    // Clicking the button confirms the current row, and its arrow opens the same menu that also
    // offers confirm-all.
    ToolButton_Answer = new QToolButton(ToolBar_SJCD);
    ToolButton_Answer->setObjectName(QStringLiteral("ToolButton_Answer"));
    ToolButton_Answer->setText(QStringLiteral("确认"));
    ToolButton_Answer->setMenu(PopupMenu_Alarm);
    ToolButton_Answer->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ToolButton_Answer, &QToolButton::clicked, this, &TForm_Alarm::N_AnswerClick);
    ToolBar_SJCD->addWidget(ToolButton_Answer);
    CheckBox_Filter = NewFilterCheckBox(ToolBar_SJCD, DBGrid_CX);
    ToolBar_SJCD->addWidget(CheckBox_Filter);

    DBNavigator_CX = new RecordNavigator(this, DBGrid_CX,
        { NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last, NavButton::Edit,
            NavButton::Post, NavButton::Cancel, NavButton::Refresh });
    DBNavigator_CX->setObjectName(QStringLiteral("DBNavigator_CX"));
    DBNavigator_CX->setPendingEdit([this] { return ADOQuery_CX->editingRow() >= 0; });
    // With no current row only the rights decide. A current marker row disables modification
    // whatever the rights.
    DBNavigator_CX->setCanModify([this] {
        const int row = currentRow();
        return m_data.session().rights() >= 10
            && !(row >= 0 && isMarker(ADOQuery_CX->value(row, kName)));
    });
    connect(ADOQuery_CX, &EditedRowsModel::editingChanged, DBNavigator_CX,
        &RecordNavigator::updateButtons);
    connect(DBNavigator_CX->action(NavButton::Edit), &QAction::triggered, this, [this] {
        // The grid editor opens only when the model accepted the edit, that is, when checkEdit
        // passed.
        if (currentRow() >= 0 && ADOQuery_CX->edit(currentRow()))
            DBGrid_CX->edit(DBGrid_CX->currentIndex());
    });
    connect(DBNavigator_CX->action(NavButton::Post), &QAction::triggered, this, [this] {
        // An open editor's text is committed into the buffer first, so the last typed cell is
        // posted too.
        FinishGridEdit(DBGrid_CX);
        if (!ADOQuery_CX->post() && !ADOQuery_CX->lastError().isEmpty())
            notifier().error(ADOQuery_CX->lastError());
    });
    connect(DBNavigator_CX->action(NavButton::Cancel), &QAction::triggered, this, [this] {
        // What an open editor holds goes with the rest of the change.
        if (QWidget *editor = DBGrid_CX->indexWidget(DBGrid_CX->currentIndex()))
            QMetaObject::invokeMethod(DBGrid_CX, "closeEditor", Q_ARG(QWidget *, editor),
                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::RevertModelCache));
        ADOQuery_CX->cancel();
    });
    connect(DBNavigator_CX->action(NavButton::Refresh), &QAction::triggered, this, [this] {
        QString error;
        // Reruns the last query that loaded, and loadRows posts any pending edit before it does.
        if (!loadRows(m_sql, m_params, error) && !error.isEmpty())
            notifier().error(error);
    });

    auto *status = new QHBoxLayout;
    status->setContentsMargins(2, 0, 2, 0);
    // The status panels show the group description, the query period, and what the grid shows. The
    // first two have a fixed width and the third stretches.
    const int widths[] = { 120, 300, 50 };
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusBar_Alarm%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setAlignment(i < 2 ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        panel->setMinimumWidth(widths[i]);
        if (i < 2)
            panel->setFixedWidth(widths[i]);
        status->addWidget(panel, i == 2 ? 1 : 0);
        StatusBar_Alarm << panel;
    }
    StatusBar_Alarm[0]->setText(GetGroupInfo(m_data, group, GroupColumnDescription));

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(DBGrid_CX);
    split->addWidget(Panel_BZ);
    split->setStretchFactor(0, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar_SJCD);
    layout->addWidget(DBNavigator_CX);
    layout->addWidget(split, 1);
    layout->addLayout(status);

    // FormCreate
    m_limits.setConnectionString(connection);
    const QString limitsSql = QStringLiteral(" Select * From ")
        + GroupTableName(group, KindTargetSet)
        + QStringLiteral(" Where [统计过程] Between 201 And 209 Order By [序号]");
    // The model scrolls its rows: a query that can go back, in the engine's own quoting.
    QSqlQuery limitRows(m_limits.open() ? m_limits.database() : QSqlDatabase());
    if (ExecQuery(limitRows, limitsSql)) {
        const QList<FieldKind> kinds = QueryFieldKinds(limitRows);
        ADOQuery_BZ->setQuery(std::move(limitRows));
        // Every limit row is fetched now, so the name search in N_AnswerClick covers all limit
        // rows and not just the first batch.
        while (ADOQuery_BZ->canFetchMore())
            ADOQuery_BZ->fetchMore();
        FormatFields(DBGrid_BZ, kinds);
        ApplyColumnLayout(DBGrid_BZ, kLimitNames, kLimitCodes);
    }
    // May ask for a retrieval start date before the first load.
    ShowUnfinishedRecords();
    // Setup is enabled only for rights of 22 or more.
    ToolButton_Setup->setEnabled(m_data.session().rights() >= 22);
    resize(760, 460);
}

TForm_Alarm::~TForm_Alarm()
{
    // The limit rows read through m_limits, which goes before the window's children.
    ADOQuery_BZ->clear();
}

// Returns the model row behind the current cell, not the sorted or filtered view row, and -1 when
// there is no current cell.
int TForm_Alarm::currentRow() const
{
    const QModelIndex i = DBGrid_CX->currentIndex();
    return i.isValid() ? GridModel_CX->mapToSource(i).row() : -1;
}

// Keeps the current column. A row that the filter hides maps to an invalid index, and the current
// cell stays where it is.
void TForm_Alarm::setCurrentRow(int row)
{
    const QModelIndex proxy = GridModel_CX->mapFromSource(
        ADOQuery_CX->index(row, qMax(0, DBGrid_CX->currentIndex().column())));
    if (proxy.isValid())
        DBGrid_CX->setCurrentIndex(proxy);
}

bool TForm_Alarm::loadRows(const QString &sql, const SqlParams &params, QString &error)
{
    // A pending edit that cannot be posted blocks the load.
    if (!ADOQuery_CX->post()) {
        error = ADOQuery_CX->lastError();
        if (error.isEmpty())
            return false;
        notifier().error(error);
        return false;
    }
    if (!ADOQuery_CX->load(sql, params, error))
        return false;
    // The query and parameters are stored only after a successful load, so Refresh repeats the
    // last query that worked.
    m_sql = sql;
    m_params = params;
    afterOpen();
    return true;
}

void TForm_Alarm::loadUnfinished()
{
    QString error;
    // A row is unfinished when its reason or its recorder is null or empty, because Coalesce makes
    // a null compare as ''.
    if (!loadRows(QStringLiteral(" Select * From ") + GroupTableName(group(), KindOverLimit)
                + QStringLiteral(" Where Coalesce([超标原因],'')='' Or Coalesce([录入人员],'')=''")
                + QStringLiteral(" Order By [开始时间]"),
            {}, error)) {
        if (!error.isEmpty())
            notifier().error(error);
        return;
    }
    StatusBar_Alarm[2]->setText(QStringLiteral("最新记录（未填写完成的）"));
}

void TForm_Alarm::ShowUnfinishedRecords()
{
    // askStartDate is passed in so that the start-date dialog can be shown from inside
    // EnsureRetrievalMarker.
    EnsureRetrievalMarker(m_data, group(), [this](QDateTime &d) { return askStartDate(d); });
    loadUnfinished();
}

// Returns false and leaves date unchanged on cancel. On accept, date becomes the chosen day at
// 00:00.
bool TForm_Alarm::askStartDate(QDateTime &date)
{
    TForm_AlSTime dialog(this, date);
    if (execDialog(dialog) != QDialog::Accepted)
        return false;
    date = dialog.startTime();
    return true;
}

// The hours column is shown as a duration. Columns of date-time kind, and columns 3 and 4 whatever
// their kind, get a date-time format; column 4 omits the year. Default-named responsibility
// columns are hidden, so only renamed ones show.
void TForm_Alarm::afterOpen()
{
    QList<FieldKind> kinds = ADOQuery_CX->kinds();
    FieldFormatDelegate *formats = FormatFields(DBGrid_CX, kinds);
    const QStringList fields = ADOQuery_CX->fields();
    for (int c = 0; c < fields.size(); ++c) {
        const FieldKind kind = kinds.value(c, FieldKind::Other);
        FieldDisplay d = DescribeField(fields[c], kind);
        if (fields[c].compare(kHours, Qt::CaseInsensitive) == 0) {
            d.duration = true;
        } else if (kind == FieldKind::DateTime || c == 3 || c == 4) {
            d.kind = FieldKind::DateTime;
            d.displayFormat
                = c == 4 ? QStringLiteral("MM-dd hh:mm:ss") : QStringLiteral("yyyy-MM-dd hh:mm:ss");
        } else {
            continue;
        }
        formats->setColumn(c, d);
    }
    ApplyColumnLayout(DBGrid_CX, kLedgerNames, kLedgerCodes);
    for (int c = 0; c < fields.size(); ++c)
        if (IsDefaultResponsibilityName(fields[c]))
            DBGrid_CX->setColumnHidden(c, true);
}

// Marker rows and rights below 10 are refused without a message. A row whose recorder list does
// not name the current user can be changed only with rights of 22 or more. A row with an empty
// recorder can be changed by any user with rights of 10 or more.
bool TForm_Alarm::checkEdit(int row)
{
    const int rights = m_data.session().rights();
    if (isMarker(ADOQuery_CX->value(row, kName)) || rights < 10)
        return false;
    const QString recorders = ADOQuery_CX->value(row, kRecorder).toString();
    // A whole recorded name, not a part of one: "op" does not change the rows of "oper".
    if (!recorders.isEmpty() && !HasListedName(recorders, m_data.session().userName())
        && rights < 22) {
        notifier().error(QStringLiteral("只能修改本人录入的记录！"));
        return false;
    }
    return true;
}

bool TForm_Alarm::checkPost(QVariantList &values)
{
    const QStringList fields = ADOQuery_CX->fields();
    const int reason = ADOQuery_CX->columnOf(kReason);
    // While N_AnswerClick clears m_checkPost, every check and change below is skipped.
    if (!m_checkPost)
        return true;
    if (reason >= 0 && !values[reason].isNull())
        values[reason] = values[reason].toString().trimmed();
    // The absolute values of the renamed responsibility columns must sum to 1 within 0.0001. So
    // 0.6 and 0.4 pass, as do 0.6 and -0.4, while 0.5 alone fails. With no renamed column the sum
    // is set to 1, and only the reason is checked.
    double sum = 0;
    bool any = false;
    for (int i = 9; i <= 12 && i < fields.size(); ++i)
        if (!IsDefaultResponsibilityName(fields[i])) {
            any = true;
            sum += std::fabs(values[i].toDouble());
        }
    if (!any)
        sum = 1;
    if (reason < 0 || values[reason].toString().isEmpty() || std::fabs(sum - 1) >= 0.0001) {
        notifier().error(QStringLiteral("错误：请正确填写超标原因，并保证所有责任项之和应为1！"));
        return false;
    }
    const int recorder = ADOQuery_CX->columnOf(kRecorder);
    const QString user = m_data.session().userName();
    const QString list = values.value(recorder).toString();
    // A user not yet listed goes in front, joined with '|': a list "li" and user "wang" give
    // "wang|li".
    if (recorder >= 0 && !HasListedName(list, user))
        values[recorder] = list.isEmpty() ? user : user + u'|' + list;
    return true;
}

// Confirms the current row automatically by setting its reason to Auto and its recorder to the
// user, without checkPost. This needs rights of 10 or more. Below 20 it also needs the row's team
// to equal the team on duty at server time. The row must not be a marker, must have an empty
// reason and recorder, and must have a matching limit row whose 主要参数 is false. The current cell
// then moves to the next row, whether or not the row was confirmed.
void TForm_Alarm::N_AnswerClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // Another row's pending edit must pass its own check, not ride on the unchecked post below.
    if (ADOQuery_CX->editingRow() != row && !ADOQuery_CX->post()) {
        if (!ADOQuery_CX->lastError().isEmpty())
            notifier().error(ADOQuery_CX->lastError());
        return;
    }
    const int rights = m_data.session().rights();
    bool confirm = rights >= 10;
    if (confirm && rights < 20)
        confirm = ADOQuery_CX->value(row, kTeam).toString()
            == GetTeamAt(m_data, group(), GetServerTime(m_data, false));
    if (confirm
        && (isMarker(ADOQuery_CX->value(row, kName))
            || !ADOQuery_CX->value(row, kReason).toString().isEmpty()
            || !ADOQuery_CX->value(row, kRecorder).toString().isEmpty()))
        confirm = false;
    if (confirm) {
        const QString name = ADOQuery_CX->value(row, kName).toString();
        int limit = -1;
        // When several limit rows have the same name, the last one wins.
        for (int r = 0; r < ADOQuery_BZ->rowCount(); ++r)
            if (ADOQuery_BZ->record(r).value(kName).toString() == name)
                limit = r;
        confirm
            = limit >= 0 && !ADOQuery_BZ->record(limit).value(QStringLiteral("主要参数")).toBool();
    }
    if (confirm) {
        // m_checkPost is set back right after this post, so later posts are checked again.
        m_checkPost = false;
        const bool ok = ADOQuery_CX->setValue(row, kReason, QStringLiteral("Auto"))
            && ADOQuery_CX->setValue(row, kRecorder, m_data.session().userName())
            && ADOQuery_CX->post();
        m_checkPost = true;
        if (!ok) {
            if (!ADOQuery_CX->lastError().isEmpty())
                notifier().error(ADOQuery_CX->lastError());
            // A failed confirmation drops the half-set reason and recorder, so they do not stay
            // pending.
            ADOQuery_CX->cancel();
        }
    }
    // The next row is counted in view order, so in a sorted or filtered grid it is the row below
    // on screen.
    const int next = GridModel_CX->mapFromSource(ADOQuery_CX->index(row, 0)).row() + 1;
    if (next < GridModel_CX->rowCount())
        DBGrid_CX->setCurrentIndex(
            GridModel_CX->index(next, qMax(0, DBGrid_CX->currentIndex().column())));
}

// The view row count is taken once, after the pending edit posts. Each row is then made current
// and passed to N_AnswerClick, which confirms only the rows that qualify.
void TForm_Alarm::N_AnswerAllClick()
{
    const int rows = GridModel_CX->rowCount();
    if (!ADOQuery_CX->post()) {
        if (!ADOQuery_CX->lastError().isEmpty())
            notifier().error(ADOQuery_CX->lastError());
        return;
    }
    for (int r = 0; r < rows; ++r) {
        DBGrid_CX->setCurrentIndex(
            GridModel_CX->index(r, qMax(0, DBGrid_CX->currentIndex().column())));
        N_AnswerClick();
    }
}

void TForm_Alarm::DeleteCurrentRow()
{
    const int row = currentRow();
    // Deleting needs a current row, rights of 22 or more, and the user's confirmation.
    if (row < 0 || m_data.session().rights() < 22)
        return;
    if (!notifier().confirm(
            QStringLiteral("删除当前记录吗？"), MsgIcon::Question, MsgButtons::OkCancel))
        return;
    QString error;
    if (!ADOQuery_CX->removeRow(row, error))
        notifier().error(error);
}

void TForm_Alarm::ToolButton_JSClick()
{
    // The previous result is cleared first, so a refused post or a progress job that does not
    // start leaves no result.
    m_lastRetrieval.reset();
    QString error;
    if (!ADOQuery_CX->post()) {
        if (!ADOQuery_CX->lastError().isEmpty())
            notifier().error(ADOQuery_CX->lastError());
        return;
    }
    {
        // The job is scoped, so the progress window is gone before the reload below.
        ProgressJob job(this);
        if (!job.started())
            return;
        m_lastRetrieval = RetrieveOverLimits(
            m_data, group(), job.sink(), [this](QDateTime &d) { return askStartDate(d); });
    }
    // Inside a group's work that has ended (the unattended run's) nothing more is read: the
    // end was said once.
    if (!DbWorkEnded())
        loadUnfinished();
}

void TForm_Alarm::ToolButton_CXClick()
{
    // The query dialog is built once and reused, so it keeps its settings between uses. It loads
    // rows itself through loadRows.
    if (!m_query)
        m_query = new TForm_AlarmQuery(this, group(), GroupTableBareName(group(), KindOverLimit),
            [this](const QString &sql, const SqlParams &params, QString &error) {
                return loadRows(sql, params, error);
            });
    if (execDialog(*m_query) != QDialog::Accepted)
        return;
    // The status panels change only when the query dialog is accepted.
    StatusBar_Alarm[1]->setText(m_query->PeriodText());
    StatusBar_Alarm[2]->setText(m_query->KindText());
}

void TForm_Alarm::ToolButton_SetupClick()
{
    TForm_AlarmSet dialog(this, group());
    execDialog(dialog);
}

int TForm_Alarm::limitsPanelHeight() const
{
    return GridPanelHeight(Panel_BZ, DBGrid_BZ);
}

void TForm_Alarm::ToolButton_BZClick(bool down)
{
    // Showing the panel adds the limit grid below the ledger in the splitter, and hiding it
    // removes it.
    ShowGridPanelInSplitter(Panel_BZ, DBGrid_BZ, down);
}

void TForm_Alarm::closeEvent(QCloseEvent *event)
{
    // Closing is refused while a pending edit cannot be posted, so the edit is not dropped without
    // a word.
    if (!ADOQuery_CX->post()) {
        if (!ADOQuery_CX->lastError().isEmpty())
            notifier().error(ADOQuery_CX->lastError());
        event->ignore();
        return;
    }
    GroupWindow::closeEvent(event);
}

} // namespace zendrik
