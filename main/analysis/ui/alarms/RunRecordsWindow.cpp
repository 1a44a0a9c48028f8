/*
 * Shows when a group's equipment ran. A checklist of indicators, built from the target-set table,
 * selects which stored run periods of the group's run-record table are loaded for a date range.
 * Each query then appends the periods that RetrieveRunRecords finds to the same grid. The
 * constructor builds two models, each behind a grid model and a grid: the run rows (CX), where the
 * remark is the editable field, and the read-only parameter rows (BZ), which are loaded once.
 * ToolButton_CXClick loads the stored rows, formats the columns through ADOQuery_CXAfterOpen,
 * appends the retrieved rows under a progress job and sorts them. Closing the window commits a
 * pending remark edit first.
 */
#include "analysis/ui/alarms/RunRecordsWindow.h"

#include "analysis/records/RunPeriodRetrieval.h"
#include "analysis/ui/widgets/RecordRowsModel.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/export/ExportDialog.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/TitledGridModel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kRemark = QStringLiteral("备注");
const QString kIncomplete = QStringLiteral("不完整的记录，编辑无效！");
const QString kEndBeforeStart = QStringLiteral("结束时间必须大于开始时间！");
// Column names and layout codes for the parameter grid, given together to ApplyColumnLayout; each
// list holds 23 entries.
const QStringList kBZNames = { "序号", "主要参数", "用途", "统计过程", "指标计算", "指标名称",
    "单位", "统计方法", "统计参数", "低超标值", "高超标值", "取值下限", "取值上限", "条件计算",
    "条件名称", "条件下限", "条件上限", "计分方法", "默认分数", "忽略数据差", "分数计算",
    "状态分析", "备注" };
const QList<int> kBZCodes
    = { 403, 2, 3, 3, 1803, 1803, 3, 2, 2, 3, 3, 2, 2, 1803, 1803, 3, 3, 2, 2, 2, 2, 2, 1503 };
// The eight run-record columns, in the same order as the values that appendRow receives for a
// retrieved run in ToolButton_CXClick.
const QStringList kCXNames
    = { "指标名称", "开始时间", "开始班组", "结束时间", "结束班组", "时长(h)", "参数均值", "备注" };
const QList<int> kCXCodes = { 1603, 1503, 3, 1103, 3, 703, 603, 1503 };

// A grid that asks before a cell's editor opens, so that a refused row takes no typing.
class AskingGrid : public QTableView
{
public:
    using QTableView::QTableView;
    // Called with the view's index. Returning false keeps the editor shut; when left empty,
    // editing works as in a plain QTableView.
    std::function<bool(const QModelIndex &)> mayEdit;

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override
    {
        // Repeats the conditions under which an editor would really open, so mayEdit, and the
        // error message it may show, is consulted only for a trigger that would start editing, and
        // not for every click or key on a cell that cannot be edited.
        const bool opens = index.isValid() && state() != EditingState && !indexWidget(index)
            && (trigger == AllEditTriggers || (editTriggers() & trigger))
            && (index.flags() & Qt::ItemIsEditable);
        // Refused and said so: the key that asked is spent, it searches no row.
        if (opens && mayEdit && !mayEdit(index))
            return true;
        return QTableView::edit(index, trigger, event);
    }
};

// Builds an AskingGrid over the model with 20-pixel rows, editing started by a double click, the
// edit key or any key, the wheel handler, and sorting on a header click. A caller may narrow the
// edit triggers afterwards, as the parameter grid does.
QTableView *NewGrid(QWidget *parent, const char *name, GridModel *model)
{
    auto *grid = new AskingGrid(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setModel(model);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed);
    InstallGridWheel(grid);
    QObject::connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, grid,
        [grid](int column) { SortGridByColumn(grid, column); });
    return grid;
}

} // namespace

// Both models use one connection string to the group's main database: the target-set table feeds
// the parameter grid, and the group's run-record table feeds the record grid.
TForm_RunRecord::TForm_RunRecord(const QString &group, QWidget *parent)
    : GroupWindow(group, parent)
    , m_data(*TDataModule_Data::instance())
    , m_table(GroupTableBareName(group, KindRunRecord))
{
    setObjectName(QStringLiteral("Form_RunRecord"));
    setGroupCaption(QStringLiteral("运行记录"));
    deactivateGivesUpFocus();
    execDialog = [](QDialog &d) { return d.exec(); };
    const QString connection = m_data.BuildConnectionString(group, GroupColumnMainDatabase, -2);

    ADOQuery_BZ = new RecordRowsModel(this);
    ADOQuery_BZ->setObjectName(QStringLiteral("ADOQuery_BZ"));
    ADOQuery_BZ->setTable(connection, GroupTableName(group, KindTargetSet), {});
    DataSource_BZ = new GridModel(this);
    DataSource_BZ->setSourceModel(ADOQuery_BZ);
    ADOQuery_CX = new RecordRowsModel(this);
    ADOQuery_CX->setObjectName(QStringLiteral("ADOQuery_CX"));
    ADOQuery_CX->setTable(connection, m_table, { "指标名称", "开始时间" });
    ADOQuery_CX->setEditableFields({ kRemark });
    // The model asks ADOQuery_CXBeforeEdit before a row enters editing, and the grid asks the same
    // through mayEdit before an editor opens, so an unstored row is refused at both points.
    ADOQuery_CX->beforeEdit = [this](int row) { return ADOQuery_CXBeforeEdit(row); };
    DataSource_CX = new TitledGridModel(this);
    DataSource_CX->setSourceModel(ADOQuery_CX);

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar_RunRecord"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto button = [bar](const char *name, const QString &text) {
        return AddTextToolButton(bar, name, text);
    };
    ToolButton_Close = button("ToolButton_Close", QStringLiteral("关闭"));
    ToolButton_SaveAs = button("ToolButton_SaveAs", QStringLiteral("导出"));
    connect(ToolButton_SaveAs, &QToolButton::clicked, this, [this] {
        TForm_SaveAs dialog(this, DBGrid_CX, windowTitle());
        execDialog(dialog);
    });
    bar->addSeparator();
    ToolButton_BZ = button("ToolButton_BZ", QStringLiteral("参数"));
    ToolButton_BZ->setCheckable(true);
    // Each picker gets a label in front of it on the toolbar and shows only the date, although it
    // holds a date-time; the time still counts in the end-before-start check of
    // ToolButton_CXClick.
    auto picker = [this, bar](const char *name, const QString &label) {
        bar->addWidget(new QLabel(label, bar));
        auto *p = new QDateTimeEdit(bar);
        p->setObjectName(QString::fromLatin1(name));
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        p->setCalendarPopup(true);
        bar->addWidget(p);
        return p;
    };
    DateTimePicker_Start = picker("DateTimePicker_Start", QStringLiteral(" 开始 "));
    DateTimePicker_End = picker("DateTimePicker_End", QStringLiteral(" 结束 "));
    ToolButton_CX = button("ToolButton_CX", QStringLiteral("查询"));
    connect(ToolButton_Close, &QToolButton::clicked, this, &QWidget::close);
    connect(ToolButton_BZ, &QToolButton::toggled, this, &TForm_RunRecord::ToolButton_BZClick);
    connect(ToolButton_CX, &QToolButton::clicked, this, &TForm_RunRecord::ToolButton_CXClick);

    Panel_SB = new QWidget(this);
    Panel_SB->setObjectName(QStringLiteral("Panel_SB"));
    auto *sbLayout = new QVBoxLayout(Panel_SB);
    sbLayout->setContentsMargins(2, 2, 2, 2);
    auto *sbButtons = new QHBoxLayout;
    Button_All = new QPushButton(QStringLiteral("全选"), Panel_SB);
    Button_All->setObjectName(QStringLiteral("Button_All"));
    Button_UnAll = new QPushButton(QStringLiteral("反选"), Panel_SB);
    Button_UnAll->setObjectName(QStringLiteral("Button_UnAll"));
    sbButtons->addWidget(Button_All);
    sbButtons->addWidget(Button_UnAll);
    sbLayout->addLayout(sbButtons);
    CheckListBox_SB = new QListWidget(Panel_SB);
    CheckListBox_SB->setObjectName(QStringLiteral("CheckListBox_SB"));
    sbLayout->addWidget(CheckListBox_SB, 1);
    connect(Button_All, &QPushButton::clicked, this, &TForm_RunRecord::Button_AllClick);
    connect(Button_UnAll, &QPushButton::clicked, this, &TForm_RunRecord::Button_UnAllClick);

    DBGrid_CX = NewGrid(this, "DBGrid_CX", DataSource_CX);
    // An incomplete row is refused when its remark is about to be edited, not after the typing.
    static_cast<AskingGrid *>(DBGrid_CX)->mayEdit = [this](const QModelIndex &index) {
        // The grid may be sorted or filtered, so the view row is mapped to the model's source row
        // before asking.
        return ADOQuery_CXBeforeEdit(DataSource_CX->mapToSource(index).row());
    };
    CheckBox_Filter = NewFilterCheckBox(bar, DBGrid_CX);
    bar->addWidget(CheckBox_Filter);
    DBNavigator_CX = new RecordNavigator(bar, DBGrid_CX, RecordNavigator::moveButtons());
    DBNavigator_CX->setObjectName(QStringLiteral("DBNavigator_CX"));
    bar->addWidget(DBNavigator_CX);
    DBGrid_BZ = NewGrid(this, "DBGrid_BZ", DataSource_BZ);
    // The parameter grid is read-only: this replaces the edit triggers that NewGrid set.
    DBGrid_BZ->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Panel_BZ = new QWidget(this);
    Panel_BZ->setObjectName(QStringLiteral("Panel_BZ"));
    auto *bzLayout = new QVBoxLayout(Panel_BZ);
    bzLayout->setContentsMargins(0, 0, 0, 0);
    bzLayout->addWidget(new QLabel(QStringLiteral("特征参数"), Panel_BZ));
    bzLayout->addWidget(DBGrid_BZ, 1);
    // Stays hidden until ToolButton_BZ is checked.
    Panel_BZ->hide();

    // The panels' edges are dragged by the splitters' handles.
    auto *right = new QSplitter(Qt::Vertical, this);
    right->addWidget(DBGrid_CX);
    right->addWidget(Panel_BZ);
    right->setStretchFactor(0, 1);
    auto *body = new QSplitter(Qt::Horizontal, this);
    body->addWidget(Panel_SB);
    body->addWidget(right);
    body->setStretchFactor(1, 1);
    // Initial widths are 160 pixels for the indicator list and 600 for the grids; the grid side
    // takes any extra width.
    body->setSizes({ 160, 600 });

    auto *status = new QWidget(this);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(2, 0, 2, 0);
    // Three status panels: two of fixed width (120 and 300) with centred text, and a last one
    // (width 0) that stretches. Panel 0 shows the group's description, panel 1 the queried days
    // and panel 2 the checked indicators.
    for (int width : { 120, 300, 0 }) {
        auto *panel = new QLabel(status);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        if (width) {
            panel->setFixedWidth(width);
            panel->setAlignment(Qt::AlignCenter);
        }
        statusLayout->addWidget(panel, width ? 0 : 1);
        StatusBar_Alarm << panel;
    }
    StatusBar_Alarm[0]->setText(GetGroupInfo(m_data, group, GroupColumnDescription));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(body, 1);
    layout->addWidget(status);

    // The parameter rows are loaded once, those with [统计过程] from 211 to 219 in [序号] order. A
    // failure is reported, and the window still opens, with an empty list.
    if (!ADOQuery_BZ->load(" Select * From " + QuoteName(GroupTableName(group, KindTargetSet))
                + " Where [统计过程] Between 211 and 219 Order By [序号]",
            {}))
        notifier().error(ADOQuery_BZ->lastError());
    // Only rows whose [统计过程] is 212 become checkable indicators. All start unchecked, so a query
    // finds nothing until the user checks one.
    for (int r = 0; r < ADOQuery_BZ->rowCount(); ++r)
        if (ADOQuery_BZ->value(r, QStringLiteral("统计过程")).toInt() == 212) {
            auto *item = new QListWidgetItem(
                ADOQuery_BZ->value(r, QStringLiteral("指标名称")).toString(), CheckListBox_SB);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    FormatFields(DBGrid_BZ, ADOQuery_BZ->kinds());
    ApplyColumnLayout(DBGrid_BZ, kBZNames, kBZCodes);

    // Default range: for a server date D, from D minus 60 days at 00:00 to D at 23:59:59.
    const QDate today = GetServerTime(m_data, false).date();
    DateTimePicker_Start->setDateTime(QDateTime(today.addDays(-60), QTime(0, 0)));
    DateTimePicker_End->setDateTime(QDateTime(today, QTime(23, 59, 59)));
}

void TForm_RunRecord::ToolButton_BZClick(bool shown)
{
    // Follows the checkable button's toggle: checked shows the parameter panel in the splitter,
    // unchecked hides it.
    ShowGridPanelInSplitter(Panel_BZ, DBGrid_BZ, shown);
}

void TForm_RunRecord::Button_AllClick()
{
    for (int i = 0; i < CheckListBox_SB->count(); ++i)
        CheckListBox_SB->item(i)->setCheckState(Qt::Checked);
}

// Inverts each item's check instead of clearing them all, so the checked and unchecked items swap.
void TForm_RunRecord::Button_UnAllClick()
{
    for (int i = 0; i < CheckListBox_SB->count(); ++i) {
        QListWidgetItem *item = CheckListBox_SB->item(i);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

// The checked indicator names, in list order, as they are shown.
QStringList TForm_RunRecord::checkedNames() const
{
    QStringList names;
    for (int i = 0; i < CheckListBox_SB->count(); ++i)
        if (CheckListBox_SB->item(i)->checkState() == Qt::Checked)
            names << CheckListBox_SB->item(i)->text();
    return names;
}

void TForm_RunRecord::ToolButton_CXClick()
{
    // Compares full date-times, so with the default times an end on the same day as the start
    // passes, while equal values are refused.
    if (DateTimePicker_End->dateTime() <= DateTimePicker_Start->dateTime()) {
        notifier().error(kEndBeforeStart);
        return;
    }
    const QStringList names = checkedNames();
    // With nothing checked the query does nothing and shows no message; the grid keeps its rows.
    if (names.isEmpty())
        return;
    const QDate startDate = DateTimePicker_Start->date();
    const QDate endDate = DateTimePicker_End->date();
    const QString s = startDate.toString(QStringLiteral("yyyy-MM-dd"));
    // The upper bound is the day after the end date, so the Between tests cover the whole last
    // day; for an end date D, e is D + 1 as yyyy-MM-dd.
    const QString e = endDate.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    QStringList marks;
    // Six bounds for the three period tests, in order: start in range, end in range, or start
    // before s and end after e, which catches a run spanning the whole range. One '?' per
    // indicator follows, so the names are bound and not spliced into the text.
    SqlParams params { s, e, s, e, s, e };
    for (const QString &name : names) {
        marks << QStringLiteral("?");
        params << name;
    }
    const QString sql = QStringList {
        " Select * ",
        " From " + QuoteName(m_table),
        " Where ([时长(h)] > 0) ",
        " and (([开始时间] Between ? and ?) ",
        " or ([结束时间] Between ? and ?) ",
        " or (([开始时间] < ?) ",
        " and ([结束时间] > ?))) ",
        " and [指标名称] In (" + marks.join(u',') + ") ",
        " Order By [指标名称], [开始时间]",
    }.join(u'\n');
    // A failed load is reported, but the work continues: the columns are formatted and retrieval
    // still runs. Retrieved rows are then appended only if the model has columns.
    if (!ADOQuery_CX->load(sql, params))
        notifier().error(ADOQuery_CX->lastError());
    ADOQuery_CXAfterOpen();

    bool stopped = false;
    {
        // The block ends the job's lifetime before the sort and the status texts.
        ProgressJob job(this);
        if (job.started()) {
            const RunRetrievalResult found
                = RetrieveRunRecords(m_data, group(), names, startDate, endDate, job.sink());
            stopped = found.stopped;
            if (ADOQuery_CX->columnCount() > 0)
                for (const RunRecordRow &row : found.rows) {
                    // An invalid time or an absent number becomes a null QVariant rather than a
                    // zero or a default time.
                    auto time
                        = [](const QDateTime &t) { return t.isValid() ? QVariant(t) : QVariant(); };
                    auto number = [](const std::optional<double> &v) {
                        return v ? QVariant(*v) : QVariant();
                    };
                    // row.stored is passed along, so isStored answers for it later and
                    // ADOQuery_CXBeforeEdit can refuse a run that exists only in the retrieval.
                    ADOQuery_CX->appendRow(
                        { row.name, time(row.start), row.startTeam, time(row.end), row.endTeam,
                            number(row.hours), number(row.average), row.remark },
                        row.stored);
                }
        }
    }
    // Found runs join the stored ones in one order: by indicator, then by start; a stopped
    // retrieval leaves them as they came.
    if (!stopped) {
        // Column 1 is the start time and column 0 the indicator name, following kCXNames. The
        // indicator sort runs last, which makes it the leading key.
        SortGridByColumn(DBGrid_CX, 1);
        SortGridByColumn(DBGrid_CX, 0);
    }
    // The view opens at its first row.
    MoveToGridRow(DBGrid_CX, 0);
    DBGrid_CX->scrollToTop();

    // Panel 1 shows the end date itself, not the exclusive bound e used in the query.
    StatusBar_Alarm[1]->setText(
        s + QStringLiteral(" ～ ") + endDate.toString(QStringLiteral("yyyy-MM-dd")));
    StatusBar_Alarm[2]->setText(QStringLiteral("运行记录(") + names.join(u',') + u')');
}

void TForm_RunRecord::ADOQuery_CXAfterOpen()
{
    // Runs after every load, failed or not. It drops the sort keys of the earlier query and
    // reformats from the model's field kinds. It then overrides the duration and time columns by
    // field name, so the overrides follow the field to whatever position it has.
    DataSource_CX->setSortKeys({});
    FieldFormatDelegate *formats = FormatFields(DBGrid_CX, ADOQuery_CX->kinds());
    for (int c = 0; c < ADOQuery_CX->columnCount(); ++c) {
        const QString field = ADOQuery_CX->fields().value(c);
        FieldDisplay display = formats->columns().value(c);
        if (field == QStringLiteral("时长(h)")) {
            display.duration = true;
        } else if (field == QStringLiteral("开始时间") || field == QStringLiteral("结束时间")) {
            display.kind = FieldKind::DateTime;
            // The end time is shown without its year; the start keeps it.
            display.displayFormat = field == QStringLiteral("结束时间")
                ? QStringLiteral("MM-dd hh:mm:ss")
                : QStringLiteral("yyyy-MM-dd hh:mm:ss");
        } else {
            continue;
        }
        formats->setColumn(c, display);
    }
    ApplyColumnLayout(DBGrid_CX, kCXNames, kCXCodes);
}

// Stored rows may be edited. Rows added from retrieval are refused with a message. Both the model
// and AskingGrid call this.
bool TForm_RunRecord::ADOQuery_CXBeforeEdit(int row)
{
    if (ADOQuery_CX->isStored(row))
        return true;
    notifier().error(kIncomplete);
    return false;
}

void TForm_RunRecord::closeEvent(QCloseEvent *event)
{
    // A pending remark edit is committed before closing. If the commit fails, the close is refused
    // and the window stays open with the edit.
    if (!ADOQuery_CX->commitEdit(DBGrid_CX)) {
        event->ignore();
        return;
    }
    GroupWindow::closeEvent(event);
}

} // namespace zendrik
