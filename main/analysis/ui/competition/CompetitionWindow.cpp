/*
 * Shows the competition rows of one data group in a read-only grid and runs the actions that fill,
 * score and edit them. ContestRowsModel reads rows straight from the ContestRowStore that the
 * window owns and builds its columns from the shift teams passed to reset. A GridModel wraps it so
 * the grid can sort, so each load of the store has to be followed by reset before the grid is used
 * again. TForm_Contest loads the store through ShowContestData, which the query button and the
 * shortcut items reach through generate and which the score dialog calls directly. After each load
 * the window reapplies formats, the column layout and the columns that the 分数/指标/时间 boxes show.
 * The query dialog is built on first use and kept, so its indicator selection carries over from
 * one run to the next.
 */
#include "analysis/ui/competition/CompetitionWindow.h"

#include "analysis/contest/ContestGeneration.h"
#include "analysis/contest/ContestRowStore.h"
#include "analysis/contest/ContestScoring.h"
#include "analysis/contest/ContestShortcut.h"
#include "analysis/contest/ScoreSummary.h"
#include "analysis/ui/competition/CompetitionQueryDialog.h"
#include "analysis/ui/competition/CompetitionRowEditor.h"
#include "analysis/ui/competition/ScoreReportsDialog.h"
#include "common/db/Connection.h"
#include "common/ini/Config.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/TextRoutines.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/menus/ShortcutEntries.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/export/ExportDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Field names that reset uses to build the columns and that value and CheckBox_ZBClick compare
// against.
const QString kStart = QStringLiteral("开始时间");
const QString kEnd = QStringLiteral("结束时间");
const QString kSeq = QStringLiteral("序号");
const QString kName = QStringLiteral("指标名称");
const QString kUnit = QStringLiteral("单位");
const QString kTotal = QStringLiteral("汇总");
const QString kWeight = QStringLiteral("计分系数");
const QString kRemark = QStringLiteral("备注");
// Column names for ApplyColumnLayout, paired by position with kLayoutCodes; both lists hold nine
// entries.
const QStringList kLayoutNames
    = { "ID", "开始时间", "结束时间", "序号", "指标名称", "单位", "汇总", "计分系数", "备注" };
const QList<int> kLayoutCodes = { 2, 3, 3, 503, 1803, 3, 3, 3, 1803 };

// Joins both ends in yyyy-MM-dd hh:mm with " ～ " between them; an invalid QDateTime formats to an
// empty string, so a missing end leaves only the separator on that side.
QString periodText(const QDateTime &start, const QDateTime &end)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
    return start.toString(format) + QStringLiteral(" ～ ") + end.toString(format);
}

} // namespace

ContestRowsModel::ContestRowsModel(ContestRowStore &store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
}

// Rebuilds the columns from the team list: with teams A and B they are ID, 开始时间, 结束时间, 序号, 指标名称,
// 单位, A, B, 汇总, A and B each with the score suffix, 计分系数 and 备注, thirteen in all. The first six
// never move, and value relies on that to pick them by position. Views and the GridModel learn of
// new or removed store rows only through this model reset.
void ContestRowsModel::reset(const QStringList &teams)
{
    beginResetModel();
    m_teams = teams;
    m_fields = QStringList { QStringLiteral("ID"), kStart, kEnd, kSeq, kName, kUnit };
    m_fields << teams << kTotal;
    for (const QString &team : teams)
        m_fields << team + kTeamScoreSuffix;
    m_fields << kWeight << kRemark;
    endResetModel();
}

// Linear search with SameColumnName, where the first match wins; a name outside the current
// columns, such as a team that is no longer listed, gives -1.
int ContestRowsModel::columnOf(const QString &field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (SameColumnName(m_fields[i], field))
            return i;
    return -1;
}

// An out-of-range row, such as the -1 that currentRow returns with no selection, yields an invalid
// QVariant, so callers get an invalid QDateTime from toDateTime.
QVariant ContestRowsModel::value(int row, const QString &field) const
{
    if (row < 0 || row >= rowCount())
        return {};
    const ContestRow &r = m_store.rows().at(row);
    // An unset optional number becomes an invalid QVariant, so the grid shows an empty cell rather
    // than 0.
    const auto number = [](std::optional<double> v) { return v ? QVariant(*v) : QVariant(); };
    // The six fixed columns are picked by position. Each later column's position depends on the
    // number of teams, so it is resolved by name.
    switch (columnOf(field)) {
    case -1:
        return {};
    case 0:
        return r.id ? QVariant(*r.id) : QVariant();
    case 1:
        return r.start;
    case 2:
        return r.end;
    case 3:
        return r.seq;
    case 4:
        return r.name;
    case 5:
        // An empty unit is returned as null so it displays and filters like a missing value.
        return r.unit.isEmpty() ? QVariant() : QVariant(r.unit);
    default:
        if (SameColumnName(field, kWeight))
            return number(r.weight);
        if (SameColumnName(field, kRemark))
            return r.remark.isEmpty() ? QVariant() : QVariant(r.remark);
        // Team value, 汇总 and team score columns are all passed by field name to the row's own
        // lookup.
        return number(r.value(field));
    }
}

int ContestRowsModel::rowCount(const QModelIndex &parent) const
{
    // The count is read from the store on every call rather than cached, so it changes as soon as
    // the store does, even before reset.
    return parent.isValid() ? 0 : int(m_store.rows().size());
}

int ContestRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant ContestRowsModel::data(const QModelIndex &index, int role) const
{
    // Only the display and edit roles carry data, and both return the same value.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), fieldName(index.column()));
}

// Horizontal headers show the raw field names; every other case falls back to the base class.
QVariant ContestRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return fieldName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

TForm_Contest::TForm_Contest(const QString &group, QWidget *parent)
    : GroupWindow(group, parent)
    , m_data(*TDataModule_Data::instance())
    , m_store(std::make_unique<ContestRowStore>())
{
    setObjectName(QStringLiteral("Form_Contest"));
    setGroupCaption(QStringLiteral("指标竞赛数据"));
    deactivateGivesUpFocus();
    // By default a dialog is shown modally and exec's result is returned.
    execDialog = [](QDialog &d) { return d.exec(); };
    // Changes wait in the window until saved, as in a cached data set.
    m_store->setCached(true);

    // m_store was already built in the initializer list, and the model keeps only a reference to
    // it.
    ADOQuery_Contest = new ContestRowsModel(*m_store, this);
    ADOQuery_Contest->setObjectName(QStringLiteral("ADOQuery_Contest"));
    // The grid sees the rows only through this sort proxy, so grid indexes have to be mapped back
    // to store rows, as currentRow does.
    DataSource_Contest = new GridModel(this);
    DataSource_Contest->setSourceModel(ADOQuery_Contest);
    DBGrid_Contest = NewReadOnlyGrid(this, QStringLiteral("DBGrid_Contest"), DataSource_Contest);
    InstallGridWheel(DBGrid_Contest);
    DBGrid_Contest->setContextMenuPolicy(Qt::CustomContextMenu);
    // A double-click opens the row editor in the same way as 编辑, which does nothing when there is
    // no current row.
    connect(DBGrid_Contest, &QAbstractItemView::doubleClicked, this,
        &TForm_Contest::ToolButton_EditClick);
    // Sorting is driven by header clicks; ShowContestData clears the sort keys on each load.
    connect(DBGrid_Contest->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_Contest, column); });

    PopupMenu_Contest = new QMenu(this);
    PopupMenu_Contest->setObjectName(QStringLiteral("PopupMenu_Contest"));
    // The 快捷 submenu is shared: the grid's context menu shows it, and ToolButton_ShortCut pops it
    // up at once.
    N_ShortCut = PopupMenu_Contest->addMenu(QStringLiteral("快捷"));
    N_ShortCut->setObjectName(QStringLiteral("N_ShortCut"));
    connect(DBGrid_Contest, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        PopupMenu_Contest->exec(DBGrid_Contest->viewport()->mapToGlobal(p));
    });

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar_Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto button = [bar](const char *name, const QString &text, const QString &hint) {
        QToolButton *b = AddTextToolButton(bar, name, text);
        b->setToolTip(hint);
        return b;
    };
    ToolButton_Close = button("ToolButton_Close", QStringLiteral("关闭"), {});
    ToolButton_SaveAs = button("ToolButton_SaveAs", QStringLiteral("导出"), {});
    bar->addSeparator();
    ToolButton_ShortCut
        = button("ToolButton_ShortCut", QStringLiteral("快捷"), QStringLiteral("快捷查询"));
    ToolButton_ShortCut->setMenu(N_ShortCut);
    ToolButton_ShortCut->setPopupMode(QToolButton::InstantPopup);
    ToolButton_Contest
        = button("ToolButton_Contest", QStringLiteral("查询"), QStringLiteral("竞赛指标查询"));
    ToolButton_MakeScore
        = button("ToolButton_MakeScore", QStringLiteral("计分"), QStringLiteral("竞赛指标计分"));
    // Scoring stays off until ShowContestData shows a plain query, meaning the 指标 box ends up
    // checked.
    ToolButton_MakeScore->setEnabled(false);
    ToolButton_Score
        = button("ToolButton_Score", QStringLiteral("历史"), QStringLiteral("历史计分查询"));
    ToolButton_Edit = button("ToolButton_Edit", QStringLiteral("编辑"), QStringLiteral("编辑数据"));
    connect(ToolButton_Close, &QToolButton::clicked, this, &QWidget::close);
    connect(ToolButton_SaveAs, &QToolButton::clicked, this, [this] {
        TForm_SaveAs dialog(this, DBGrid_Contest, windowTitle());
        execDialog(dialog);
    });
    connect(
        ToolButton_Contest, &QToolButton::clicked, this, &TForm_Contest::ToolButton_ContestClick);
    // Both buttons open the same score dialog; true selects generate mode and false selects query
    // mode.
    connect(
        ToolButton_MakeScore, &QToolButton::clicked, this, [this] { ToolButton_ScoreClick(true); });
    connect(
        ToolButton_Score, &QToolButton::clicked, this, [this] { ToolButton_ScoreClick(false); });
    connect(ToolButton_Edit, &QToolButton::clicked, this, &TForm_Contest::ToolButton_EditClick);

    // The four check boxes sit in one panel inside the toolbar.
    auto *panel = new QWidget(bar);
    panel->setObjectName(QStringLiteral("Panel_Filter"));
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 0, 4, 0);
    const auto box = [panel, panelLayout](const char *name, const QString &text) {
        auto *b = new QCheckBox(text, panel);
        b->setObjectName(QString::fromLatin1(name));
        panelLayout->addWidget(b);
        return b;
    };
    CheckBox_FS = box("CheckBox_FS", QStringLiteral("分数"));
    CheckBox_ZB = box("CheckBox_ZB", QStringLiteral("指标"));
    // 指标 starts checked so the value columns show before any query.
    CheckBox_ZB->setChecked(true);
    CheckBox_Filter = box("CheckBox_Filter", QStringLiteral("过滤"));
    CheckBox_Time = box("CheckBox_Time", QStringLiteral("时间"));
    // 时间 starts from the user's config under the group's TimeShow key, with "0" as the default;
    // closeEvent writes it back.
    CheckBox_Time->setChecked(TextToBool(ReadConfigValue(QString::fromLatin1(ini::ContestGroup),
        timeShowKey(), QStringLiteral("0"), IniWhere::User)));
    bar->addWidget(panel);
    // The three column boxes share one handler that reapplies every column's visibility; 过滤
    // instead creates or removes the filter panel.
    for (QCheckBox *b : { CheckBox_FS, CheckBox_ZB, CheckBox_Time })
        connect(b, &QCheckBox::clicked, this, &TForm_Contest::CheckBox_ZBClick);
    connect(CheckBox_Filter, &QCheckBox::clicked, this, &TForm_Contest::CheckBox_FilterClick);

    auto *status = new QWidget(this);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(2, 0, 2, 0);
    // Three status panes: [0] holds the group description set below, [1] the period, and [2] the
    // query kind, report name or shortcut name. The last one stretches. ShortCutQuery reads pane 2
    // back as the shortcut name for a prior or next step.
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(status);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setMinimumWidth(i == 0 ? 120 : 260);
        statusLayout->addWidget(label, i == 2 ? 1 : 0);
        StatusBar_Contest << label;
    }
    StatusBar_Contest[0]->setText(GetGroupInfo(m_data, group, GroupColumnDescription));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(DBGrid_Contest, 1);
    layout->addWidget(status);

    // The menu is built before any query, so 前一时段 and 后一时段 exist from the start.
    BuildShortcutMenu();
    QStringList teams;
    GetShiftTeams(m_data, teams, group);
    // The columns are laid out for the group's teams while the store is still empty.
    ADOQuery_Contest->reset(teams);
    // The empty grid already looks as after a query: formats, hidden columns and widths.
    setUpGrid();
}

TForm_Contest::~TForm_Contest() = default;

// The key is the group name followed by TimeShow, so each group keeps its own 时间 setting.
QString TForm_Contest::timeShowKey() const
{
    return group() + QStringLiteral("TimeShow");
}

void TForm_Contest::BuildShortcutMenu()
{
    // clear deletes the old actions, so N_Prior and N_Next are made again on every rebuild.
    N_ShortCut->clear();
    N_Prior = N_ShortCut->addAction(QStringLiteral("前一时段"));
    N_Prior->setObjectName(QStringLiteral("N_Prior"));
    N_Next = N_ShortCut->addAction(QStringLiteral("后一时段"));
    N_Next->setObjectName(QStringLiteral("N_Next"));
    // Prior and next pass an empty item and step -1 or +1 from the period of the current row.
    connect(N_Prior, &QAction::triggered, this, [this] { ShortCutQuery({}, -1); });
    connect(N_Next, &QAction::triggered, this, [this] { ShortCutQuery({}, 1); });
    N_ShortCut->addSeparator();
    QList<ShortcutEntry> entries;
    LoadGroupShortcuts(m_data, group(), false, entries);
    for (const ShortcutEntry &entry : entries) {
        QAction *a = N_ShortCut->addAction(entry.caption);
        a->setToolTip(entry.hint());
        // Each action captures its own entry's menuItem and queries it with direction 0.
        connect(a, &QAction::triggered, this,
            [this, item = entry.menuItem] { ShortCutQuery(item, 0); });
    }
}

int TForm_Contest::currentRow() const
{
    const QModelIndex index = DBGrid_Contest->currentIndex();
    // Maps through the sort proxy, so the result is a store row whichever way the grid is sorted.
    return index.isValid() ? DataSource_Contest->mapToSource(index).row() : -1;
}

void TForm_Contest::setCurrentRow(int row)
{
    // Targets column 4 (指标名称), which the 分数/指标/时间 boxes never hide. An out-of-range row maps to an
    // invalid index and leaves the selection as it was.
    const QModelIndex index = DataSource_Contest->mapFromSource(ADOQuery_Contest->index(row, 4));
    if (index.isValid())
        DBGrid_Contest->setCurrentIndex(index);
}

QString TForm_Contest::GetSeqList(bool withSummary) const
{
    return ContestSeqList(m_store.get(), withSummary);
}

void TForm_Contest::ShowContestData(const QString &group, const QString &reportName,
    const QString &seqList, QDateTime start, QDateTime end)
{
    // An empty group means this window's own group.
    const QString id = group.isEmpty() ? this->group() : group;
    // An open filter panel is removed before the reload, the same way as unticking 过滤.
    if (m_filterRow) {
        CheckBox_Filter->setChecked(false);
        CheckBox_FilterClick();
    }
    QString list = seqList;
    // A named report adds the 序号 list saved in its 备注 and, where the caller gave no period, its
    // own start and end. For example, seqList "1,2" with the remark "3,4" gives "1,2,3,4". An
    // unknown report name leaves the list and the period as given.
    if (!reportName.isEmpty()) {
        ContestRowStore reports;
        if (reports.loadReports(m_data, id)) {
            const int r = reports.indexOf(reportName);
            if (r >= 0) {
                const ContestRow &report = reports.rows()[r];
                if (!report.remark.isEmpty())
                    list += (list.isEmpty() ? QString() : QStringLiteral(",")) + report.remark;
                if (!start.isValid())
                    start = report.start;
                if (!end.isValid())
                    end = report.end;
            }
        }
    }
    // Duplicates are dropped while the first order is kept, so the caller's list and the report's
    // list may overlap.
    QList<int> seqs;
    for (int s : ParseSeqList(list))
        if (!seqs.contains(s))
            seqs << s;
    // The teams are read again for id, which may differ from the window's own group.
    m_store->load(m_data, id, seqs, start, end);
    QStringList teams;
    GetShiftTeams(m_data, teams, id);
    // Sort keys are cleared so the new rows appear in the store's order.
    DataSource_Contest->setSortKeys({});
    ADOQuery_Contest->reset(teams);
    FormatFields(DBGrid_Contest);
    ApplyColumnLayout(DBGrid_Contest, kLayoutNames, kLayoutCodes);
    // The first row becomes current so the score dialog and the prior and next steps have a period
    // to read.
    if (ADOQuery_Contest->rowCount() > 0)
        setCurrentRow(0);

    StatusBar_Contest[1]->setText(periodText(start, end));
    StatusBar_Contest[2]->setText(reportName.isEmpty()
            ? QStringLiteral("竞赛指标查询")
            : QStringLiteral("竞赛指标计分(") + reportName + u')');
    // A plain query shows values and allows scoring; a report load shows the score columns and
    // disables 计分.
    CheckBox_ZB->setChecked(reportName.isEmpty());
    CheckBox_FS->setChecked(!CheckBox_ZB->isChecked());
    ToolButton_MakeScore->setEnabled(CheckBox_ZB->isChecked());
    CheckBox_ZBClick();
}

void TForm_Contest::RefreshRows()
{
    // After a reset the current row is lost, so it is remembered first. A row of -1 becomes 0, and
    // a row past the new end leaves no current cell.
    const int row = currentRow();
    ADOQuery_Contest->reset(ADOQuery_Contest->teams());
    setUpGrid();
    setCurrentRow(std::max(row, 0));
}

void TForm_Contest::setUpGrid()
{
    FormatFields(DBGrid_Contest);
    ApplyColumnLayout(DBGrid_Contest, kLayoutNames, kLayoutCodes);
    // Visibility is applied last because the layout step runs first and may set column widths and
    // hidden states.
    CheckBox_ZBClick();
}

void TForm_Contest::CheckBox_ZBClick()
{
    // Period columns follow 时间; unit, 汇总 and team value columns follow 指标; weight and team score
    // columns follow 分数. Any other column keeps its current state.
    const QStringList teams = ADOQuery_Contest->teams();
    for (int c = 0; c < ADOQuery_Contest->columnCount(); ++c) {
        const QString field = ADOQuery_Contest->fieldName(c);
        if (field == kStart || field == kEnd)
            DBGrid_Contest->setColumnHidden(c, !CheckBox_Time->isChecked());
        else if (field == kUnit || field == kTotal || IndexOfText(field, teams) >= 0)
            DBGrid_Contest->setColumnHidden(c, !CheckBox_ZB->isChecked());
        else if (field == kWeight || field.contains(kTeamScoreSuffix))
            DBGrid_Contest->setColumnHidden(c, !CheckBox_FS->isChecked());
    }
}

void TForm_Contest::CheckBox_FilterClick()
{
    // Replaces any panel, so calling this with the box checked builds a fresh one. m_filterRow is
    // a QPointer, so a panel already destroyed elsewhere reads as null and delete does nothing.
    delete m_filterRow;
    m_filterRow = CheckBox_Filter->isChecked() ? new TFilterPanel(DBGrid_Contest) : nullptr;
}

TForm_ContestQuery *TForm_Contest::queryDialog()
{
    if (!m_query) {
        // The callback lists the names of the rows in the store at the time it is called, not at
        // construction.
        m_query = new TForm_ContestQuery(this, group(), m_data, [this] {
            QStringList names;
            for (const ContestRow &row : m_store->rows())
                names << row.name;
            return names;
        });
        // The dialog's own modal calls go through this window's execDialog, so replacing it here
        // also covers the dialogs that the query dialog opens.
        m_query->execDialog = [this](QDialog &d) { return execDialog(d); };
    }
    return m_query;
}

void TForm_Contest::ToolButton_ContestClick()
{
    TForm_ContestQuery *dialog = queryDialog();
    // On cancel the rows stay as they were; keepAll is false, so the dialog's three keep boxes
    // decide.
    if (execDialog(*dialog) != QDialog::Accepted)
        return;
    generate(dialog->startTime(), dialog->endTime(), false);
}

void TForm_Contest::generate(const QDateTime &start, const QDateTime &end, bool keepAll)
{
    TForm_ContestQuery *dialog = queryDialog();
    // If the job cannot start, nothing is generated and the rows are not reloaded. closeEvent
    // refuses to close while a job runs in this window.
    ProgressJob job(this);
    if (!job.started())
        return;
    QList<ContestDefinition> definitions;
    // When the definitions fail to load, the method returns without generating or reloading.
    if (!LoadContestDefinitions(m_data, group(), definitions))
        return;
    // The dialog's indicator selection marks the definitions, and the 序号 of those selected become
    // the list to show afterwards.
    dialog->indicators().applyTo(definitions);
    QStringList seqs;
    for (const ContestDefinition &d : definitions)
        if (d.selected)
            seqs << QString::number(d.seq);
    ContestRunOptions options;
    options.group = group();
    options.interval0 = dialog->SpinEdit_0JG->value();
    options.interval102 = dialog->SpinEdit_102JG->value();
    options.start = start;
    options.end = end;
    // keepAll turns on all three keep flags whatever the dialog's boxes say; shortcut queries pass
    // true.
    options.keep0 = keepAll || dialog->CheckBox_Old0->isChecked();
    options.keep102 = keepAll || dialog->CheckBox_Old102->isChecked();
    options.keep106To189 = keepAll || dialog->CheckBox_Old1067->isChecked();
    GenerateContestData(m_data, definitions, options, job.sink());
    // The window shows what was stored, also after a stop.
    ShowContestData(
        group(), {}, seqs.isEmpty() ? QStringLiteral("NULL") : seqs.join(u','), start, end);
}

void TForm_Contest::ShortCutQuery(const QString &item, int direction)
{
    QString name = item;
    QDateTime start, end;
    // For a step, the name comes from status pane 2 and the base period from the current row; a
    // step without a current row that has both times does nothing.
    if (direction != 0) {
        name = StatusBar_Contest[2]->text();
        const int row = currentRow();
        start = ADOQuery_Contest->value(row, kStart).toDateTime();
        end = ADOQuery_Contest->value(row, kEnd).toDateTime();
        if (!start.isValid() || !end.isValid())
            return;
    }
    // Keeps what follows the first carriage return when there is one: "a\rb" gives "b", and "b"
    // stays "b".
    name = name.section(u'\r', name.contains(u'\r') ? 1 : 0);
    ShortcutDefinition definition;
    // The period is computed against the server time; if either reading the definition or
    // computing the period fails, the window is left unchanged.
    if (!ReadShortcutDefinition(m_data, group(), name, definition)
        || !ComputeShortcutPeriod(definition, direction, GetServerTime(m_data, true), start, end))
        return;
    // The kept query dialog's selection is replaced by the shortcut's group and the indicators it
    // references, so a later manual query starts from this selection.
    TForm_ContestQuery *dialog = queryDialog();
    if (!dialog->indicators().isLoaded())
        dialog->LoadIndicators();
    dialog->indicators().selectOnlyGroup(definition.indicatorGroup);
    dialog->indicators().addReferencedIndicators();
    dialog->indicatorModel()->selectionChanged();
    // keepAll is true, so a shortcut run never lets the dialog's keep boxes drop earlier data.
    generate(start, end, true);
    // An empty grid says why, or the user cannot tell a wrong shortcut from a quiet period.
    QString why;
    // The reason is worked out after generation because the selected count is only known once the
    // group has been applied.
    if (definition.indicatorGroup.trimmed().isEmpty())
        why = QStringLiteral("：快捷查询没有指标组，请在“快捷查询设置”中为它选择指标组");
    else if (dialog->indicators().selectedCount() == 0)
        why = QStringLiteral("：指标组“%1”中没有竞赛指标，请在“统计功能设置”中把指标归入该组")
                  .arg(definition.indicatorGroup);
    // Written after generate so it replaces the text ShowContestData set. Pane 2 keeps the name
    // that a later prior or next step reads back.
    StatusBar_Contest[1]->setText(periodText(start, end) + why);
    StatusBar_Contest[2]->setText(name);
    dialog->setOkTag(1);
}

void TForm_Contest::ToolButton_ScoreClick(bool generate)
{
    // The dialog picks its mode by comparing this caption with 生成指标计分表, so the two strings must
    // stay identical.
    TForm_NewZBRecord dialog(this,
        generate ? QStringLiteral("生成指标计分表") : QStringLiteral("指标计分表查询"), group());
    execDialog(dialog);
}

void TForm_Contest::ToolButton_EditClick()
{
    // With no current row the editor would have nothing to edit, so no dialog opens.
    if (currentRow() < 0)
        return;
    TForm_EditRecord dialog(this, group());
    execDialog(dialog);
}

void TForm_Contest::closeEvent(QCloseEvent *event)
{
    // A running job keeps the window open, and the 时间 setting is not saved in that case.
    if (JobRunningIn(this)) {
        event->ignore();
        return;
    }
    WriteConfigValue(QString::fromLatin1(ini::ContestGroup), timeShowKey(),
        CheckBox_Time->isChecked() ? QStringLiteral("-1") : QStringLiteral("0"), IniWhere::User);
    GroupWindow::closeEvent(event);
}

} // namespace zendrik
