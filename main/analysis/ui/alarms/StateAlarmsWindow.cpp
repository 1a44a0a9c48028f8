/*
 * Lists a group's state alarms and lets the user confirm them and write remarks. Rows reach one
 * held-edit model by three routes: the fast-view combo box, which builds a simple statement for
 * OpenRows; a lazily made TForm_AlarmQuery, whose open callback loads the same model; and the
 * navigator's refresh, which reloads it. Edits wait in ADOQuery_State until they are posted.
 * PostPending runs before anything that would lose them: a sort, a row change, a reload, a new
 * view, or closing. Confirmation goes through applyRule, which refuses another team's rows below a
 * rights level and posts each change.
 */
#include "analysis/ui/alarms/StateAlarmsWindow.h"

#include "analysis/ui/widgets/RecordRowsModel.h"
#include "analysis/ui/alarms/AlarmQueryDialog.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/TitledGridModel.h"
#include "core/ui/export/ExportDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kConfirmed = QStringLiteral("已确认");
const QString kTeam = QStringLiteral("班组");
const QString kRefusal = QStringLiteral("不能确认非本班报警记录！");
const QString kDetailKind = QStringLiteral("明细台账");
// Nine column names and layout codes, given together to ApplyColumnLayout.
const QStringList kLayoutNames = { "开始时间", "时段(h)", "班组", "统计值", "报警等级", "指标名称",
    "报警描述", "已确认", "备注" };
const QList<int> kLayoutCodes = { 1, 1, 1, 1, 1, 1801, 2601, 3, 1803 };
// Users with at least this rights level may confirm any row; below it, only rows of the team on
// duty or rows with no team.
constexpr int kRightsAnyTeam = 20;

QString DayText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

TForm_StateRecord::TForm_StateRecord(const QString &group, QWidget *parent)
    : GroupWindow(group, parent)
    , m_data(*TDataModule_Data::instance())
    , m_table(GroupTableBareName(group, KindStateRecord))
{
    setObjectName(QStringLiteral("Form_StateRecord"));
    setGroupCaption(QStringLiteral("状态报警记录"));
    deactivateGivesUpFocus();
    execDialog = [](QDialog &d) { return d.exec(); };

    ADOQuery_State = new RecordRowsModel(this);
    ADOQuery_State->setObjectName(QStringLiteral("ADOQuery_State"));
    // Rights-dependent level: what this user may change in the main database.
    ADOQuery_State->setTable(m_data.BuildConnectionString(group, GroupColumnMainDatabase, -2),
        m_table, { "开始时间", "时段(h)", "指标名称" });
    ADOQuery_State->setEditableFields({ kConfirmed, QStringLiteral("备注") });
    // Held edits stay in the model until post(), which is why each action that reloads, sorts or
    // moves away calls PostPending first.
    ADOQuery_State->setHoldEdits(true);
    DataSource_Alarm = new TitledGridModel(this);
    DataSource_Alarm->setSourceModel(ADOQuery_State);
    DBGrid_State = new QTableView(this);
    DBGrid_State->setObjectName(QStringLiteral("DBGrid_State"));
    DBGrid_State->setModel(DataSource_Alarm);
    // Single cells are selected, and editing starts only from the keyboard: a double click is left
    // to DBGrid_StateDblClick, which toggles confirmation instead.
    DBGrid_State->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid_State->setEditTriggers(
        QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    DBGrid_State->verticalHeader()->setDefaultSectionSize(20);
    DBGrid_State->setContextMenuPolicy(Qt::CustomContextMenu);
    InstallGridWheel(DBGrid_State);

    PopupMenu_Alarm = new QMenu(this);
    PopupMenu_Alarm->setObjectName(QStringLiteral("PopupMenu_Alarm"));
    auto action = [this](const char *name, const QString &text) {
        QAction *a = PopupMenu_Alarm->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N_Answer = action("N_Answer", QStringLiteral("确认"));
    N_AnswerAll = action("N_AnswerAll", QStringLiteral("确认全部"));
    N_Cancel = action("N_Cancel", QStringLiteral("取消"));
    N_CancelAll = action("N_CancelAll", QStringLiteral("取消全部"));
    connect(N_Answer, &QAction::triggered, this, &TForm_StateRecord::N_AnswerClick);
    connect(N_AnswerAll, &QAction::triggered, this, &TForm_StateRecord::N_AnswerAllClick);
    connect(N_Cancel, &QAction::triggered, this, &TForm_StateRecord::N_CancelClick);
    connect(N_CancelAll, &QAction::triggered, this, &TForm_StateRecord::N_CancelAllClick);
    connect(DBGrid_State, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        PopupMenu_Alarm->exec(DBGrid_State->viewport()->mapToGlobal(p));
    });
    connect(DBGrid_State, &QAbstractItemView::doubleClicked, this,
        &TForm_StateRecord::DBGrid_StateDblClick);
    connect(
        DBGrid_State->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
            // The grid sorts only when pending edits were written; a refused post leaves the order
            // as it was.
            if (PostPending())
                SortGridByColumn(DBGrid_State, column);
        });
    connect(DBGrid_State->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &now) {
            // Leaving a changed row posts it, as the grids of the editors do; a refused post
            // keeps it current.
            const int edited = ADOQuery_State->editingRow();
            // Nothing to do while moving back, with no row in edit, with no new current index, or
            // when the new current cell is on the edited row itself.
            if (m_moving || edited < 0 || !now.isValid()
                || DataSource_Alarm->mapToSource(now).row() == edited)
                return;
            if (!PostPending()) {
                m_moving = true;
                // The edited source row is mapped back to its view row, because the grid may be
                // sorted. Setting m_moving keeps the signal this move raises from being handled
                // again.
                MoveToGridRow(DBGrid_State,
                    DataSource_Alarm->mapFromSource(ADOQuery_State->index(edited, 0)).row());
                m_moving = false;
            }
        });

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar_State"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto button = [bar](const char *name, const QString &text) {
        return AddTextToolButton(bar, name, text);
    };
    ToolButton_Close = button("ToolButton_Close", QStringLiteral("关闭"));
    ToolButton_SaveAs = button("ToolButton_SaveAs", QStringLiteral("导出"));
    ToolButton_Qurey = button("ToolButton_Qurey", QStringLiteral("查询"));
    ToolButton_Answer = button("ToolButton_Answer", QStringLiteral("确认"));
    ToolButton_Answer->setMenu(PopupMenu_Alarm);
    // A click on the button confirms the current row; its arrow opens the full menu.
    ToolButton_Answer->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ToolButton_SaveAs, &QToolButton::clicked, this, [this] {
        TForm_SaveAs dialog(this, DBGrid_State, windowTitle());
        execDialog(dialog);
    });
    connect(ToolButton_Close, &QToolButton::clicked, this, &QWidget::close);
    // The button passes true, so the dialog is shown; ComboBox_FastChange passes false, which only
    // creates it.
    connect(ToolButton_Qurey, &QToolButton::clicked, this, [this] { ToolButton_QureyClick(true); });
    connect(ToolButton_Answer, &QToolButton::clicked, this, &TForm_StateRecord::N_AnswerClick);

    DBNavigator_SJCD = new RecordNavigator(bar, DBGrid_State,
        { NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last, NavButton::Edit,
            NavButton::Post, NavButton::Cancel, NavButton::Refresh });
    DBNavigator_SJCD->setObjectName(QStringLiteral("DBNavigator_SJCD"));
    Nav_First = DBNavigator_SJCD->action(NavButton::First);
    Nav_Prior = DBNavigator_SJCD->action(NavButton::Prior);
    Nav_Next = DBNavigator_SJCD->action(NavButton::Next);
    Nav_Last = DBNavigator_SJCD->action(NavButton::Last);
    Nav_Edit = DBNavigator_SJCD->action(NavButton::Edit);
    Nav_Post = DBNavigator_SJCD->action(NavButton::Post);
    Nav_Cancel = DBNavigator_SJCD->action(NavButton::Cancel);
    Nav_Refresh = DBNavigator_SJCD->action(NavButton::Refresh);
    // The navigator asks whether a row is in edit, and refreshes its buttons whenever the model's
    // editing state changes.
    DBNavigator_SJCD->setPendingEdit([this] { return ADOQuery_State->editingRow() >= 0; });
    connect(ADOQuery_State, &EditedRowsModel::editingChanged, DBNavigator_SJCD,
        &RecordNavigator::updateButtons);
    connect(Nav_Edit, &QAction::triggered, this, &TForm_StateRecord::startEdit);
    connect(Nav_Post, &QAction::triggered, this, &TForm_StateRecord::PostPending);
    connect(Nav_Cancel, &QAction::triggered, this, &TForm_StateRecord::cancelEdit);
    // Refresh first posts held edits and stops if they are refused. A failed reload is reported,
    // but the columns are still laid out again.
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
        if (!PostPending())
            return;
        if (!ADOQuery_State->reload())
            notifier().error(ADOQuery_State->lastError());
        ADOQuery_StateAfterOpen();
    });
    bar->addWidget(DBNavigator_SJCD);
    auto *fast = new QWidget(bar);
    fast->setObjectName(QStringLiteral("Panel_Fast"));
    auto *fastLayout = new QHBoxLayout(fast);
    fastLayout->setContentsMargins(4, 0, 4, 0);
    ComboBox_Fast = new QComboBox(fast);
    ComboBox_Fast->setObjectName(QStringLiteral("ComboBox_Fast"));
    // The views are chosen by index, not by text: 0 shows unconfirmed rows, 1 to 3 are details
    // over the last 1, 7 and 30 days, and 4 and 5 are summaries over the last 7 and 30 days.
    ComboBox_Fast->addItems({ "未确认的报警", "最近一天的报警", "最近一周的报警", "最近一月的报警",
        "最近一周报警汇总", "最近一月报警汇总" });
    CheckBox_Filter = NewFilterCheckBox(fast, DBGrid_State);
    fastLayout->addWidget(ComboBox_Fast);
    fastLayout->addWidget(CheckBox_Filter);
    bar->addWidget(fast);

    auto *status = new QWidget(this);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(2, 0, 2, 0);
    // Panels 0 and 1 have minimum widths of 120 and 260, and panel 2 stretches. Panel 0 shows the
    // group's description, panel 1 the period or view name, and panel 2 the query kind or a
    // refusal message.
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(status);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        if (i < 2)
            panel->setMinimumWidth(i == 0 ? 120 : 260);
        statusLayout->addWidget(panel, i == 2 ? 1 : 0);
        StatusBar_State << panel;
    }
    StatusBar_State[0]->setText(GetGroupInfo(m_data, group, GroupColumnDescription));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(DBGrid_State, 1);
    layout->addWidget(status);

    // activated fires on a user's choice, even of the same entry, so picking a view again reloads
    // it; the constructor then opens view 0.
    connect(ComboBox_Fast, &QComboBox::activated, this, &TForm_StateRecord::ComboBox_FastChange);
    ComboBox_FastChange();
}

bool TForm_StateRecord::finishAndPost()
{
    // Closes any open cell editor so that its text reaches the model before the post. Errors are
    // left in lastError for the caller.
    FinishGridEdit(DBGrid_State);
    return ADOQuery_State->post();
}

bool TForm_StateRecord::PostPending()
{
    // Returns true when nothing was pending or the post succeeded. A failure with an empty
    // lastError returns false without a message.
    if (finishAndPost())
        return true;
    if (!ADOQuery_State->lastError().isEmpty())
        notifier().error(ADOQuery_State->lastError());
    return false;
}

void TForm_StateRecord::startEdit()
{
    const QModelIndex current = DBGrid_State->currentIndex();
    if (!current.isValid())
        return;
    // The model puts the row into edit first. The grid opens an editor only when that succeeds and
    // the cell is editable, so a click on a read-only column still starts editing the row.
    if (!ADOQuery_State->edit(DataSource_Alarm->mapToSource(current).row())) {
        if (!ADOQuery_State->lastError().isEmpty())
            notifier().error(ADOQuery_State->lastError());
        return;
    }
    if (current.flags() & Qt::ItemIsEditable)
        DBGrid_State->edit(current);
}

void TForm_StateRecord::cancelEdit()
{
    // The open editor's text is dropped with the rest of the row's change.
    if (QWidget *editor = DBGrid_State->indexWidget(DBGrid_State->currentIndex()))
        QMetaObject::invokeMethod(DBGrid_State, "closeEditor", Q_ARG(QWidget *, editor),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::RevertModelCache));
    ADOQuery_State->cancel();
}

bool TForm_StateRecord::OpenRows(const QString &sql, const SqlParams &params)
{
    // If held edits cannot be written, the current rows stay and false is returned. A failed load
    // is reported, but ADOQuery_StateAfterOpen still runs on whatever the model holds.
    if (!PostPending())
        return false;
    const bool ok = ADOQuery_State->load(sql, params);
    if (!ok)
        notifier().error(ADOQuery_State->lastError());
    ADOQuery_StateAfterOpen();
    return ok;
}

void TForm_StateRecord::ADOQuery_StateAfterOpen()
{
    // Clears the sort keys and marks the confirmed column as boolean when it exists, so a summary
    // without it shows no check column. After the layout, the first cell becomes current, so
    // confirming and navigation start at a row.
    DataSource_Alarm->setSortKeys({});
    const int confirmed = ADOQuery_State->columnOf(kConfirmed);
    DataSource_Alarm->setBooleanColumns(confirmed >= 0 ? QSet<int> { confirmed } : QSet<int> {});
    FormatFields(DBGrid_State, ADOQuery_State->kinds());
    ApplyColumnLayout(DBGrid_State, kLayoutNames, kLayoutCodes);
    if (DataSource_Alarm->rowCount() > 0)
        DBGrid_State->setCurrentIndex(DataSource_Alarm->index(0, 0));
}

void TForm_StateRecord::ComboBox_FastChange()
{
    if (!PostPending())
        return;
    const int view = ComboBox_Fast->currentIndex();
    const QDateTime now = GetServerTime(m_data, false);
    // The summaries are built by the query dialog without showing it: its default selection, a
    // start 7 or 30 days before the server date, the summary box checked, and then Enter runs it
    // through the open callback.
    if (view >= 4) {
        ToolButton_QureyClick(false);
        m_query->SetDefaultSelection();
        m_query->DateTimePicker_Start->setDate(now.date().addDays(view == 4 ? -7 : -30));
        m_query->CheckBox_Type->setChecked(true);
        m_query->Button_EnterClick();
        StatusBar_State[1]->setText(m_query->PeriodText());
        StatusBar_State[2]->setText(m_query->KindText());
        return;
    }
    QString where;
    SqlParams params;
    // View 0 takes rows where a null confirmed value counts as unconfirmed. Views 1 to 3 take rows
    // that start after the day 1, 7 or 30 days before the server date; for example, view 2 binds
    // that date minus 7 as yyyy-MM-dd.
    if (view == 0) {
        where = " Where COALESCE([已确认],0)=0 ";
    } else {
        where = " Where [开始时间] > ? ";
        params << DayText(now.date().addDays(view == 1 ? -1 : view == 2 ? -7 : -30));
    }
    OpenRows(" Select * From " + QuoteName(m_table) + where + " Order By [开始时间]", params);
    StatusBar_State[1]->setText(ComboBox_Fast->currentText());
    StatusBar_State[2]->setText(kDetailKind);
}

void TForm_StateRecord::ToolButton_QureyClick(bool fromSender)
{
    // The dialog is made once and kept, so its choices last between openings.
    if (!m_query)
        m_query = new TForm_AlarmQuery(this, group(), m_table,
            [this](const QString &sql, const SqlParams &params, QString &error) {
                // Unlike OpenRows, the callback shows no error itself; it hands lastError to the
                // dialog and returns the load's result.
                if (!finishAndPost()) {
                    error = ADOQuery_State->lastError();
                    return false;
                }
                const bool ok = ADOQuery_State->load(sql, params);
                error = ADOQuery_State->lastError();
                ADOQuery_StateAfterOpen();
                return ok;
            });
    if (!fromSender)
        return;
    // The status texts change only when the dialog is accepted.
    if (execDialog(*m_query) != QDialog::Accepted)
        return;
    StatusBar_State[1]->setText(m_query->PeriodText());
    StatusBar_State[2]->setText(m_query->KindText());
}

QString TForm_StateRecord::teamOnDuty()
{
    // The team on duty at the server's current time.
    return GetTeamAt(m_data, QString(), GetServerTime(m_data, false));
}

int TForm_StateRecord::applyRule(int sourceRow, bool value, const QString &teamOnDuty)
{
    // Returns 1 when the row was written, 0 when it was refused as another team's row (the refusal
    // is noted in panel 2 and nothing is written), and -1 when setValue or post fails. A row with
    // an empty team passes the team test.
    if (m_data.session().rights() < kRightsAnyTeam) {
        const QString team = ADOQuery_State->value(sourceRow, kTeam).toString();
        if (!team.isEmpty() && team != teamOnDuty) {
            StatusBar_State[2]->setText(kRefusal);
            return 0;
        }
    }
    // The row is edited, changed and posted together with what else it waited to write.
    if (!ADOQuery_State->setValue(sourceRow, kConfirmed, value) || !ADOQuery_State->post()) {
        if (!ADOQuery_State->lastError().isEmpty())
            notifier().error(ADOQuery_State->lastError());
        return -1;
    }
    return 1;
}

void TForm_StateRecord::moveToNextRow()
{
    const QModelIndex current = DBGrid_State->currentIndex();
    // On the last row the current cell stays where it is.
    if (current.isValid() && current.row() + 1 < DataSource_Alarm->rowCount())
        DBGrid_State->setCurrentIndex(current.siblingAtRow(current.row() + 1));
}

void TForm_StateRecord::SetConfirmed(bool value)
{
    // An open editor is finished first, so its text is in the model before the post in applyRule.
    FinishGridEdit(DBGrid_State);
    const QModelIndex current = DBGrid_State->currentIndex();
    if (!current.isValid() || ADOQuery_State->columnOf(kConfirmed) < 0)
        return;
    // A row that could not be written stays current.
    if (applyRule(DataSource_Alarm->mapToSource(current).row(), value, teamOnDuty()) >= 0)
        moveToNextRow();
}

void TForm_StateRecord::SetAllConfirmed(bool value)
{
    // Posts held edits, sorts by the confirmed column, and takes a list of source rows in view
    // order before any value changes. Refused rows are skipped, and the loop stops at the first
    // write failure. Painting is suspended during the loop, and the last row becomes current
    // afterwards.
    const int column = ADOQuery_State->columnOf(kConfirmed);
    if (column < 0 || !PostPending())
        return;
    DBGrid_State->setUpdatesEnabled(false);
    SortGridByColumn(DBGrid_State, column);
    // The rows in the order the sort left them; a changed value does not move a row still due.
    QList<int> rows;
    for (int r = 0; r < DataSource_Alarm->rowCount(); ++r)
        rows << DataSource_Alarm->mapToSource(DataSource_Alarm->index(r, 0)).row();
    const QString team = teamOnDuty();
    for (int row : rows)
        if (applyRule(row, value, team) < 0)
            break;
    if (!rows.isEmpty())
        DBGrid_State->setCurrentIndex(DataSource_Alarm->index(DataSource_Alarm->rowCount() - 1, 0));
    DBGrid_State->setUpdatesEnabled(true);
}

void TForm_StateRecord::DBGrid_StateDblClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // A double click on the confirmed column, matched without regard to case, goes through
    // SetConfirmed, so the team rule and the post apply. Other columns are left to
    // ToggleBooleanCell.
    if (DataSource_Alarm->fieldName(index.column()).compare(kConfirmed, Qt::CaseInsensitive) == 0) {
        DBGrid_State->setCurrentIndex(index);
        const int row = DataSource_Alarm->mapToSource(index).row();
        SetConfirmed(!ADOQuery_State->value(row, kConfirmed).toBool());
        return;
    }
    ToggleBooleanCell(DBGrid_State, index);
}

void TForm_StateRecord::closeEvent(QCloseEvent *event)
{
    // Held edits must post before the window closes; a refused post cancels the close.
    if (!PostPending()) {
        event->ignore();
        return;
    }
    GroupWindow::closeEvent(event);
}

} // namespace zendrik
