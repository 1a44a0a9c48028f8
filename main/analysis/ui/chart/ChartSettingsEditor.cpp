/*
 * Edits the rows of a group's chart-settings table in a grid and turns the chosen rows into the
 * lines of a TForm_Chart. FormCreate opens a connection of its own and clears 选择 and 显示 in the
 * rows the user may see. It loads those rows into a manually submitted StoredRowsModel behind a
 * GridModel, then marks or inserts the rows that match the chart's current lines. Edits stay in
 * the model: leaving a row "posts" it by checking it and comparing it with its snapshot in
 * m_posted, which sets m_unsaved, and only 保存 submits to the table. OK applies the chart page and
 * rebuilds the chart's lines from the chosen rows, and closing asks about unsaved posts.
 * m_inChange and m_posting keep the dataChanged and currentChanged handlers from acting on the
 * dialog's own changes.
 */
#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/chart/ChartLines.h"

#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/report/ColumnChooser.h"
#include "common/db/Dialect.h"
#include "common/db/FieldDisplay.h"
#include "common/db/StoredRowsModel.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/text/TextRoutines.h"
#include "common/ui/ToolBarImages.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kChoose = QStringLiteral("选择");
const QString kShow = QStringLiteral("显示");
const QString kKind = QStringLiteral("类型");
const QString kGroup = QStringLiteral("分组");
const QString kName = QStringLiteral("标识");
const QString kY = QStringLiteral("Y指标");
const QString kX = QStringLiteral("X指标");
const QString kColor = QStringLiteral("颜色");
const QString kCreator = QStringLiteral("创建者");

// Field names in table order, used for the column layout and hints; contentOf reads them from
// index kFirstContent on, so their order decides what a post compares.
const QStringList kColumns = { QStringLiteral("ID"), kChoose, kShow, QStringLiteral("序号"), kKind,
    kGroup, kName, kY, QStringLiteral("Y单位"), QStringLiteral("Y下限"), QStringLiteral("Y上限"),
    kX, QStringLiteral("X单位"), QStringLiteral("X下限"), QStringLiteral("X上限"), kColor,
    QStringLiteral("公用"), kCreator, QStringLiteral("备注") };
// One entry per kColumns entry, handed to ApplyColumnLayout together with kColumns.
const QList<int> kLayout
    = { 2, 3, 3, 503, 603, 1003, 1503, 1503, 503, 503, 503, 1503, 503, 503, 503, 1003, 3, 1, 1503 };
// Parallel to kColumns; ShowColumnHint puts the current column's entry in the second status panel.
const QStringList kHints = { QStringLiteral("ID"), kChoose, kShow,
    QStringLiteral("序号：用于曲线显示顺序"),
    QStringLiteral("类型：空格键打开下拉列表选择，其他无效"),
    QStringLiteral("分组：用于组显示，空格键打开已有的组名列表"),
    QStringLiteral("标识：趋势线名称，如未输入，将取Y指标名称"),
    QStringLiteral("Y指标：空格键打开下拉列表或字段选择窗口（行趋势）"), QStringLiteral("Y单位"),
    QStringLiteral("Y下限：Y坐标下限，设空时自动"), QStringLiteral("Y上限：Y坐标上限，设空时自动"),
    QStringLiteral("X指标：空格键打开下拉列表"), QStringLiteral("X单位"),
    QStringLiteral("X下限：X坐标下限，设空时自动"), QStringLiteral("X上限：X坐标上限，设空时自动"),
    QStringLiteral("颜色：趋势线颜色，设空时自动"), QStringLiteral("公用"), kCreator,
    QStringLiteral("备注") };
const QStringList kKinds
    = { QStringLiteral("列趋势"), QStringLiteral("行趋势"), QStringLiteral("相关图") };
// The columns a post compares (序号 to 备注): 选择 and 显示 alone leave the settings saved.
constexpr int kFirstContent = 3;

// A chart time as the settings keep it: days of the day count that starts 1899-12-30.
double DayCount(double chartTime)
{
    // Example: a chart time of 1900-01-01 12:00 gives 2.5, two whole days after the origin plus
    // half a day; both times are taken as UTC, so no zone shift enters the difference.
    static const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const QDateTime t = ChartTimeOf(chartTime);
    return origin.msecsTo(QDateTime(t.date(), t.time(), Qt::UTC)) / 86400000.0;
}

} // namespace

// Widgets are built first because FormCreate, called last, fills the grid and checks boxes that
// must already exist.
TForm_SetChart::TForm_SetChart(TForm_Chart *chart, const QString &group)
    : QDialog(chart)
    , m_chart(chart)
    , m_data(*TDataModule_Data::instance())
    , m_group(group)
{
    setObjectName(QStringLiteral("Form_SetChart"));
    const QString description = GetGroupInfo(m_data, group, GroupColumnDescription);
    setWindowTitle(QStringLiteral("趋势设置{") + description + u'}');
    setToolTip(group);
    resize(1161, 366);
    // Runs modal dialogs (the column chooser) through execDialog, so a replacement can answer
    // them.
    execDialog = [](QDialog &d) { return d.exec(); };

    PageControl = new QTabWidget(this);
    TabSheet_Line = new QWidget;
    TabSheet_Line->setObjectName(QStringLiteral("TabSheet_Line"));
    TabSheet_Chart = new QWidget;
    TabSheet_Chart->setObjectName(QStringLiteral("TabSheet_Chart"));
    PageControl->addTab(TabSheet_Line, QStringLiteral("趋势配置"));
    PageControl->addTab(TabSheet_Chart, QStringLiteral("图形设置"));

    auto *chartPage = new QHBoxLayout(TabSheet_Chart);
    chartPage->addWidget(new QLabel(QStringLiteral("背景颜色："), TabSheet_Chart));
    ColorBox_Background = new QComboBox(TabSheet_Chart);
    ColorBox_Background->setObjectName(QStringLiteral("ColorBox_Background"));
    FillColorBox(ColorBox_Background, false);
    // Only the custom entry opens the colour dialog; cancelling it selects the chart's current
    // back colour, not the box's previous entry.
    connect(ColorBox_Background, &QComboBox::activated, this, [this](int i) {
        if (ColorBox_Background->itemData(i).toInt() != -2)
            return;
        const QColor chosen = QColorDialog::getColor(m_chart->backColor(), this);
        SetColorBoxValue(
            ColorBox_Background, TColorOf(chosen.isValid() ? chosen : m_chart->backColor()));
    });
    chartPage->addWidget(ColorBox_Background);
    CheckBox_ShowPanel = new QCheckBox(QStringLiteral("显示面板"), TabSheet_Chart);
    CheckBox_ShowPanel->setObjectName(QStringLiteral("CheckBox_ShowPanel"));
    CheckBox_Stairs = new QCheckBox(QStringLiteral("阶梯曲线"), TabSheet_Chart);
    CheckBox_Stairs->setObjectName(QStringLiteral("CheckBox_Stairs"));
    chartPage->addWidget(CheckBox_ShowPanel);
    chartPage->addWidget(CheckBox_Stairs);
    chartPage->addStretch(1);

    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, TabSheet_Line);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    BitBtn_Save = button("BitBtn_Save", QStringLiteral("保存"));
    BitBtn_ReLoad = button("BitBtn_ReLoad", QStringLiteral("重置"));
    BitBtn_SelectAll = button("BitBtn_SelectAll", QStringLiteral("全选"));
    BitBtn_UnSelect = button("BitBtn_UnSelect", QStringLiteral("反选"));
    SetButtonImages({ BitBtn_Save, BitBtn_ReLoad, BitBtn_SelectAll, BitBtn_UnSelect });
    CheckBox_Filter = new QCheckBox(QStringLiteral("过滤"), TabSheet_Line);
    CheckBox_Filter->setObjectName(QStringLiteral("CheckBox_Filter"));
    CheckBox_ShowX = new QCheckBox(QStringLiteral("X指标"), TabSheet_Line);
    CheckBox_ShowX->setObjectName(QStringLiteral("CheckBox_ShowX"));
    auto *tools = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *> { BitBtn_Save, BitBtn_ReLoad,
             BitBtn_SelectAll, BitBtn_UnSelect, CheckBox_Filter, CheckBox_ShowX })
        tools->addWidget(w);
    DBGrid_SetChart = new QTableView(TabSheet_Line);
    DBGrid_SetChart->setObjectName(QStringLiteral("DBGrid_SetChart"));
    DBGrid_SetChart->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_SetChart->verticalHeader()->setDefaultSectionSize(22);
    // Any key starts editing, except space, which eventFilter takes first for the list columns.
    DBGrid_SetChart->setEditTriggers(QAbstractItemView::DoubleClicked
        | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    InstallGridWheel(DBGrid_SetChart);
    // Makes DBNavigator_SetChart, which the tool row adds next.
    buildNavigator();
    tools->addWidget(DBNavigator_SetChart);
    tools->addStretch(1);
    auto *status = new QHBoxLayout;
    // Panel 0 keeps the group description, panel 1 the hint of the current column.
    for (int i = 0; i < 2; ++i) {
        auto *panel = new QLabel(TabSheet_Line);
        panel->setObjectName(QStringLiteral("StatusBar_Hint%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        status->addWidget(panel, i);
        StatusBar_Hint << panel;
    }
    StatusBar_Hint[0]->setText(description);
    auto *linePage = new QVBoxLayout(TabSheet_Line);
    linePage->addLayout(tools);
    linePage->addWidget(DBGrid_SetChart, 1);
    linePage->addLayout(status);

    Button_OK = new QPushButton(QStringLiteral("确定"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setAutoDefault(false);
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    Button_Cancel->setAutoDefault(false);
    auto *closing = new QHBoxLayout;
    closing->addStretch(1);
    closing->addWidget(Button_OK);
    closing->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(closing);

    connect(BitBtn_Save, &QPushButton::clicked, this, &TForm_SetChart::BitBtn_SaveClick);
    connect(BitBtn_ReLoad, &QPushButton::clicked, this, &TForm_SetChart::BitBtn_ReLoadClick);
    connect(
        BitBtn_SelectAll, &QPushButton::clicked, this, [this] { BitBtn_SelectAllClick(false); });
    // 反选 inverts every 选择 flag, while 全选 above sets them all.
    connect(BitBtn_UnSelect, &QPushButton::clicked, this, [this] { BitBtn_SelectAllClick(true); });
    connect(CheckBox_ShowX, &QCheckBox::toggled, this, &TForm_SetChart::CheckBox_ShowXClick);
    connect(CheckBox_Filter, &QCheckBox::toggled, this, &TForm_SetChart::CheckBox_FilterClick);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_SetChart::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Boolean columns have no editor (the delegate returns none), so a double click toggles them
    // here.
    connect(DBGrid_SetChart, &QTableView::doubleClicked, this,
        [this](const QModelIndex &index) { ToggleBooleanCell(DBGrid_SetChart, index); });
    connect(DBGrid_SetChart->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_SetChart, column); });

    // The grid's key presses pass through eventFilter so space can open lists.
    DBGrid_SetChart->installEventFilter(this);
    FormCreate();
}

void TForm_SetChart::buildNavigator()
{
    DBNavigator_SetChart = new RecordNavigator(TabSheet_Line, DBGrid_SetChart,
        { NavButton::Insert, NavButton::Delete, NavButton::Post, NavButton::Cancel,
            NavButton::Refresh });
    DBNavigator_SetChart->setObjectName(QStringLiteral("DBNavigator_SetChart"));
    DBNavigator_SetChart->fill(*this);
    // A row that fails its checks stops the insert; the new row is appended in the source model
    // and the cursor goes to where the proxy shows it.
    connect(Nav_Insert, &QAction::triggered, this, [this] {
        if (!postAll())
            return;
        const int row = insertRow();
        MoveToGridRow(DBGrid_SetChart,
            GridModel_SetChart->mapFromSource(ADOQuery_SetChart->index(row, 0)).row());
    });
    connect(Nav_Delete, &QAction::triggered, this, [this] {
        FinishGridEdit(DBGrid_SetChart);
        const int row = currentSourceRow();
        // No current row, or a declined question, deletes nothing.
        if (row < 0 || !notifier().confirm(QStringLiteral("删除记录吗？")))
            return;
        // Kept out of the table until "保存" like every other edit.
        // A new row that was never posted leaves nothing to save.
        const bool posted = postedIndex(row) >= 0;
        // m_posting stops the currentChanged handler from trimming or posting rows while the
        // removal moves the cursor.
        m_posting = true;
        ADOQuery_SetChart->removeRow(row);
        m_posting = false;
        // Removing a posted row is an unsaved change; removing a new row that was never posted
        // leaves m_unsaved as it was.
        m_unsaved = m_unsaved || posted;
        if (rowCount() > 0)
            MoveToGridRow(DBGrid_SetChart, 0);
    });
    connect(Nav_Post, &QAction::triggered, this, [this] { postAll(); });
    connect(Nav_Cancel, &QAction::triggered, this, [this] {
        FinishGridEdit(DBGrid_SetChart);
        const int row = currentSourceRow();
        if (row < 0)
            return;
        m_posting = true;
        // Drops the current row's unposted edits; for an inserted row, QSqlTableModel removes the
        // row.
        ADOQuery_SetChart->revertRow(row);
        m_posting = false;
    });
    // With unsaved posts the refresh goes through the reload question; otherwise the table is
    // reselected and a fresh snapshot taken.
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
        if (m_unsaved) {
            BitBtn_ReLoadClick();
            return;
        }
        ADOQuery_SetChart->select();
        // Fetches every row, since rowCount and the loops over rows must see the whole table.
        while (ADOQuery_SetChart->canFetchMore())
            ADOQuery_SetChart->fetchMore();
        notePosted();
    });
}

bool TForm_SetChart::eventFilter(QObject *watched, QEvent *event)
{
    // The space key opens a cell's list (or the column chooser) instead of typing a blank.
    if (watched == DBGrid_SetChart && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        const QModelIndex current = DBGrid_SetChart->currentIndex();
        const QString field
            = current.isValid() ? GridModel_SetChart->fieldName(current.column()) : QString();
        // Only the list and colour columns react; in other columns space is typed as usual.
        if (QStringList { kKind, kGroup, kY, kX, kColor }.contains(field)) {
            const int row = GridModel_SetChart->mapToSource(current).row();
            // For the second kind, the Y indicator is picked in the column chooser instead of a
            // list.
            if (field == kY && value(row, kKind).toString() == kKinds[1]) {
                DBGrid_SetChartEditButtonClick(row);
                return true;
            }
            DBGrid_SetChart->edit(current);
            // The open editor may be the cell's index widget or a combo box under the viewport;
            // either gets its popup opened.
            if (auto *combo = qobject_cast<QComboBox *>(DBGrid_SetChart->indexWidget(current)))
                combo->showPopup();
            else if (auto *combo = DBGrid_SetChart->viewport()->findChild<QComboBox *>())
                combo->showPopup();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The filter panel goes first, and the grid lets go of its model before the proxy and then its
// source model are deleted.
TForm_SetChart::~TForm_SetChart()
{
    delete Filter_Panel;
    DBGrid_SetChart->setModel(nullptr);
    delete GridModel_SetChart;
    delete ADOQuery_SetChart;
}

void TForm_SetChart::FormCreate()
{
    const Session &session = m_data.session();
    // BitBtn_SaveClick and askToSave both check this, so without the rights nothing is ever
    // submitted.
    BitBtn_Save->setEnabled(session.rights() >= 10);
    m_connection = std::make_unique<DbConnection>(m_data.BuildConnectionString(m_group, 2, -2));
    if (!m_connection->open())
        notifier().error(m_connection->lastError());
    const QString creator = u'{' + session.userName() + u'}';
    // Without a connection (said above) the statements fail anyway.
    const Dialect *dialect = m_connection->dialect();
    // Below the rights level, and only with a dialect, rows are limited by a filter bound to the
    // creator text; otherwise every row is visible.
    const QString visible
        = session.rights() < 40 && dialect ? VisibleChartSetRows(*dialect) : QString();
    QString error;
    // Clears the flags of the visible rows, so that only markChartLines sets them for the chart's
    // present lines; a failure is shown and loading goes on.
    if (!ExecuteSQL(*m_connection,
            QStringLiteral(" Update ") + GroupTableName(m_group, KindChartSet)
                + QStringLiteral(" Set [选择] = 0, [显示] = 0")
                + (visible.isEmpty() ? QString() : QStringLiteral(" Where ") + visible),
            visible.isEmpty() ? SqlParams() : SqlParams { creator }, &error))
        notifier().error(error);

    ADOQuery_SetChart = new StoredRowsModel(this, m_connection->database());
    ADOQuery_SetChart->setObjectName(QStringLiteral("ADOQuery_SetChart"));
    // Edits reach the table only through submitAll in BitBtn_SaveClick.
    ADOQuery_SetChart->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ADOQuery_SetChart->setTable(
        GroupTableBareName(m_group, KindChartSet), GroupTableFixedColumns(KindChartSet));
    if (!visible.isEmpty())
        ADOQuery_SetChart->setFilter(visible, { creator });
    // Sorts by column 3, 序号 in kColumns.
    ADOQuery_SetChart->setSort(3, Qt::AscendingOrder);
    if (!ADOQuery_SetChart->select())
        notifier().error(ADOQuery_SetChart->lastError().text());
    while (ADOQuery_SetChart->canFetchMore())
        ADOQuery_SetChart->fetchMore();
    GridModel_SetChart = new GridModel(this);
    GridModel_SetChart->setSourceModel(ADOQuery_SetChart);
    DBGrid_SetChart->setModel(GridModel_SetChart);

    QList<FieldKind> kinds;
    {
        // The Where 1 = 0 query returns no rows but gives the field kinds the formats and boolean
        // columns need.
        QSqlQuery q = NewQuery(*m_connection);
        if (ExecQuery(q,
                QStringLiteral(" Select * From ") + GroupTableName(m_group, KindChartSet)
                    + QStringLiteral(" Where 1 = 0")))
            kinds = QueryFieldKinds(q);
    }
    // The formatting delegate only lends its column list to SetChartDelegate and is deleted
    // afterwards.
    FieldFormatDelegate *formats = FormatFields(DBGrid_SetChart, kinds);
    auto *delegate = new SetChartDelegate(this, formats->columns());
    DBGrid_SetChart->setItemDelegate(delegate);
    delete formats;
    // Leaving the colour box, other than by Tab, moves to the next column.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
        [this](QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
            if (editor->objectName() != QStringLiteral("ColorBox_Color")
                || hint == QAbstractItemDelegate::EditNextItem
                || hint == QAbstractItemDelegate::EditPreviousItem)
                return;
            const QModelIndex current = DBGrid_SetChart->currentIndex();
            if (!current.isValid() || GridModel_SetChart->fieldName(current.column()) != kColor)
                return;
            const QHeaderView *header = DBGrid_SetChart->horizontalHeader();
            for (int v = header->visualIndex(current.column()) + 1; v < header->count(); ++v) {
                const int c = header->logicalIndex(v);
                if (!header->isSectionHidden(c)) {
                    DBGrid_SetChart->setCurrentIndex(current.siblingAtColumn(c));
                    break;
                }
            }
        });
    // Field kinds are taken by position, so column c of the query is column c of the grid.
    QSet<int> booleans;
    for (int c = 0; c < kinds.size(); ++c)
        if (kinds.at(c) == FieldKind::Boolean)
            booleans.insert(c);
    GridModel_SetChart->setBooleanColumns(booleans);
    ApplyColumnLayout(DBGrid_SetChart, kColumns, kLayout);

    // Every 分组 of the table, whoever's rows hold it.
    {
        QSqlQuery q = NewQuery(*m_connection);
        if (ExecQuery(q,
                QStringLiteral(" Select Distinct [分组] From ")
                    + GroupTableName(m_group, KindChartSet)
                    + QStringLiteral(" Where [分组] Is Not Null Order By [分组]")))
            while (q.next()) {
                const QString g = q.value(0).toString();
                // Blank and repeated names are left out of the group list.
                if (!g.trimmed().isEmpty() && !groupNames.contains(g))
                    groupNames << g;
            }
    }
    // The names and units are parallel lists; leaveCell looks a unit up by the name's position.
    for (const ReportColumn &c : m_chart->source().reportColumns()) {
        indicatorNames << c.name;
        indicatorUnits << c.unit;
    }

    // The X columns start visible when the chart's first line is a correlation.
    CheckBox_ShowX->setChecked(m_chart->firstKind() == LineKindCorrelationY);
    CheckBox_ShowXClick();
    // The snapshot is taken after marking, so the marks alone do not count as posted changes.
    markChartLines();
    notePosted();
    SetColorBoxValue(ColorBox_Background, TColorOf(m_chart->backColor()));
    CheckBox_ShowPanel->setChecked(m_chart->panelShown());
    CheckBox_Stairs->setChecked(m_chart->stairs());

    // Connected after marking, so markChartLines sets both flags itself without fieldChanged's
    // coupling.
    connect(
        ADOQuery_SetChart, &QAbstractItemModel::dataChanged, this, &TForm_SetChart::fieldChanged);
    connect(DBGrid_SetChart->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &now, const QModelIndex &before) {
            if (before.isValid() && !m_posting) {
                const int row = GridModel_SetChart->mapToSource(before).row();
                leaveCell(row, GridModel_SetChart->fieldName(before.column()));
                if (!now.isValid() || GridModel_SetChart->mapToSource(now).row() != row)
                    postRow(row);
            }
            ShowColumnHint(DBGrid_SetChart, kColumns, kHints, StatusBar_Hint[1]);
            // Entering the colour cell, by column or by row, opens its colour box.
            if (now.isValid() && GridModel_SetChart->fieldName(now.column()) == kColor)
                QTimer::singleShot(0, DBGrid_SetChart, [this, cell = QPersistentModelIndex(now)] {
                    // An open box is only focused again.
                    if (cell.isValid() && DBGrid_SetChart->currentIndex() == cell)
                        DBGrid_SetChart->edit(cell);
                });
        });
    // The dialog starts with nothing unsaved, whatever marking and loading did.
    m_unsaved = false;
    // The grid holds new rows: the navigator follows them.
    DBNavigator_SetChart->updateButtons();
}

// Returns -1 for an unknown field, so value then reads an invalid index and gives an invalid
// QVariant.
int TForm_SetChart::fieldIndex(const QString &field) const
{
    return ADOQuery_SetChart->record().indexOf(field);
}

int TForm_SetChart::rowCount() const
{
    return ADOQuery_SetChart->rowCount();
}

QVariant TForm_SetChart::value(int sourceRow, const QString &field) const
{
    return ADOQuery_SetChart->data(ADOQuery_SetChart->index(sourceRow, fieldIndex(field)));
}

void TForm_SetChart::setValue(int sourceRow, const QString &field, const QVariant &value)
{
    ADOQuery_SetChart->setData(ADOQuery_SetChart->index(sourceRow, fieldIndex(field)), value);
}

int TForm_SetChart::currentSourceRow() const
{
    const QModelIndex current = DBGrid_SetChart->currentIndex();
    return current.isValid() ? GridModel_SetChart->mapToSource(current).row() : -1;
}

// Each chart line finds its row by kind word and case-insensitive name, or gets a new row, and its
// settings are copied in; bounds are written only for fixed ranges.
void TForm_SetChart::markChartLines()
{
    const QString creator = u'{' + m_data.session().userName() + u'}';
    for (int i = 0; i < m_chart->lineCount(); ++i) {
        const QString tag = QString::number(m_chart->line(i).tag);
        const TChartLineSet y = m_chart->seriesRecord(tag + u'Y');
        const QString kind = ChartKindWord(y.LineKind);
        int row = -1;
        for (int r = 0; r < rowCount() && row < 0; ++r)
            if (value(r, kKind).toString() == kind
                && value(r, kName).toString().compare(y.LineName, Qt::CaseInsensitive) == 0)
                row = r;
        if (row < 0)
            row = insertRow();
        setValue(row, kChoose, true);
        setValue(row, kShow, m_chart->line(i).shown);
        setValue(row, kKind, kind);
        setValue(row, kName, y.LineName);
        setValue(row, kY, y.LineIndicator);
        setValue(row, QStringLiteral("Y单位"), y.LineUnit);
        if (y.fixedRange()) {
            setValue(row, QStringLiteral("Y下限"), y.LowBound);
            setValue(row, QStringLiteral("Y上限"), y.HighBound);
        }
        if (y.LineKind == LineKindColumn) {
            // A column trend's X bounds come from the chart's time series, converted to the day
            // counts the table keeps.
            const TChartLineSet time = m_chart->seriesRecord(QStringLiteral("DT"));
            if (time.fixedRange()) {
                setValue(row, QStringLiteral("X下限"), DayCount(time.LowBound));
                setValue(row, QStringLiteral("X上限"), DayCount(time.HighBound));
            }
        }
        if (y.LineKind == LineKindCorrelationY) {
            const TChartLineSet x = m_chart->seriesRecord(tag + u'X');
            setValue(row, kX, x.LineIndicator);
            setValue(row, QStringLiteral("X单位"), x.LineUnit);
            if (x.fixedRange()) {
                setValue(row, QStringLiteral("X下限"), x.LowBound);
                setValue(row, QStringLiteral("X上限"), x.HighBound);
            }
        }
        if (y.LineColor != clNone)
            setValue(row, kColor, y.LineColor);
        // A row found by name keeps its creator; only an empty creator is filled with the current
        // user.
        if (value(row, kCreator).toString().isEmpty())
            setValue(row, kCreator, creator);
    }
}

// m_inChange keeps fieldChanged from coupling the flags while the defaults are set; the new row is
// the last source row.
int TForm_SetChart::insertRow()
{
    const int row = rowCount();
    m_inChange = true;
    ADOQuery_SetChart->insertRow(row);
    for (const QString &f : { kChoose, kShow, QStringLiteral("公用") })
        setValue(row, f, false);
    setValue(row, kCreator, u'{' + m_data.session().userName() + u'}');
    m_inChange = false;
    return row;
}

// Ticking or clearing 选择 copies it to 显示, and ticking 显示 also ticks 选择; clearing 显示 leaves 选择
// alone.
void TForm_SetChart::fieldChanged(const QModelIndex &from, const QModelIndex &to)
{
    if (m_inChange)
        return;
    m_inChange = true;
    for (int c = from.column(); c <= to.column(); ++c) {
        const QString f = ADOQuery_SetChart->record().fieldName(c);
        for (int r = from.row(); r <= to.row(); ++r) {
            if (f == kChoose)
                setValue(r, kShow, VariantToBool(value(r, kChoose)));
            else if (f == kShow && VariantToBool(value(r, kShow)))
                setValue(r, kChoose, true);
        }
    }
    m_inChange = false;
}

// Example: leaving "Y指标" with a listed indicator writes its unit to "Y单位", the field's first
// letter plus 单位; an empty 标识 takes the trimmed Y indicator.
void TForm_SetChart::leaveCell(int row, const QString &field)
{
    if (row < 0 || row >= rowCount())
        return;
    const QVariant v = value(row, field);
    if (v.typeId() == QMetaType::QString && v.toString() != v.toString().trimmed())
        setValue(row, field, v.toString().trimmed());
    if (field == kY && value(row, kName).toString().trimmed().isEmpty()
        && !value(row, kY).toString().trimmed().isEmpty())
        setValue(row, kName, value(row, kY).toString().trimmed());
    if (field == kY || field == kX) {
        const int at = int(indicatorNames.indexOf(value(row, field).toString()));
        if (at >= 0)
            setValue(row, field.left(1) + QStringLiteral("单位"), indicatorUnits.value(at));
    }
}

// A null value becomes the one-character marker \x01, so null and empty text compare as different.
QStringList TForm_SetChart::contentOf(int row) const
{
    QStringList out;
    for (int c = kFirstContent; c < kColumns.size(); ++c) {
        const QVariant v = value(row, kColumns[c]);
        out << (v.isNull() ? QStringLiteral("\x01") : v.toString());
    }
    return out;
}

// Persistent indexes follow rows as others are removed; a removed row's entry turns invalid and is
// skipped.
int TForm_SetChart::postedIndex(int row) const
{
    for (int i = 0; i < m_posted.size(); ++i)
        if (m_posted[i].first.isValid() && m_posted[i].first.row() == row)
            return i;
    return -1;
}

void TForm_SetChart::notePosted()
{
    m_posted.clear();
    for (int r = 0; r < rowCount(); ++r)
        m_posted.append({ QPersistentModelIndex(ADOQuery_SetChart->index(r, 0)), contentOf(r) });
}

bool TForm_SetChart::rowDirty(int row) const
{
    for (int c = 0; c < ADOQuery_SetChart->columnCount(); ++c)
        if (ADOQuery_SetChart->isDirty(ADOQuery_SetChart->index(row, c)))
            return true;
    return false;
}

// A row without changes passes at once; a row with an empty Y indicator is reverted and passes; a
// bad kind, an empty name or a repeated kind and name is shown and fails. A passing row sets
// m_unsaved only when it is new to the snapshot or its content differs.
bool TForm_SetChart::postRow(int row)
{
    if (row < 0 || row >= rowCount() || !rowDirty(row))
        return true;
    const QModelIndex current = DBGrid_SetChart->currentIndex();
    if (current.isValid() && GridModel_SetChart->mapToSource(current).row() == row) {
        FinishGridEdit(DBGrid_SetChart);
        leaveCell(row, GridModel_SetChart->fieldName(current.column()));
    }
    if (value(row, kY).toString().trimmed().isEmpty()) {
        // Reverting moves the current cell, which must not post again.
        m_posting = true;
        ADOQuery_SetChart->revertRow(row);
        m_posting = false;
        return true;
    }
    const QString kind = value(row, kKind).toString();
    const QString name = value(row, kName).toString().trimmed();
    if (!kKinds.contains(kind) || name.isEmpty()) {
        notifier().error(
            QStringLiteral("设置错误，请检查：\r1、类型必须从下拉列表选择；\r2、标识不得为空。"));
        return false;
    }
    for (int r = 0; r < rowCount(); ++r)
        if (r != row && value(r, kKind).toString() == kind
            && value(r, kName).toString().trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            notifier().error(QStringLiteral("关键字段“类型”、“标识”重复！请修改“标识”字段！"));
            return false;
        }
    const int posted = postedIndex(row);
    const QStringList content = contentOf(row);
    if (posted < 0) {
        m_posted.append({ QPersistentModelIndex(ADOQuery_SetChart->index(row, 0)), content });
        m_unsaved = true;
    } else if (m_posted[posted].second != content) {
        m_posted[posted].second = content;
        m_unsaved = true;
    }
    return true;
}

// The current row goes first so its open editor is written; the rest go from the last row down,
// because reverting an inserted row removes it and would shift the rows after it.
bool TForm_SetChart::postAll()
{
    FinishGridEdit(DBGrid_SetChart);
    const int current = currentSourceRow();
    if (current >= 0) {
        leaveCell(current, GridModel_SetChart->fieldName(DBGrid_SetChart->currentIndex().column()));
        if (!postRow(current))
            return false;
    }
    for (int r = rowCount() - 1; r >= 0; --r)
        if (!postRow(r))
            return false;
    return true;
}

void TForm_SetChart::BitBtn_SaveClick()
{
    if (!BitBtn_Save->isEnabled() || !postAll())
        return;
    // After a failed submit, m_unsaved follows what is still dirty and the snapshot is taken anew.
    if (!ADOQuery_SetChart->submitAll()) {
        notifier().error(QStringLiteral("保存趋势设置失败，请检查后重新保存：")
            + ADOQuery_SetChart->lastError().text());
        // A save stopped by another workstation's change reloaded the rows: nothing is pending.
        m_unsaved = ADOQuery_SetChart->isDirty();
        notePosted();
        return;
    }
    // submitAll reselects the table, so every row is fetched again before the snapshot.
    while (ADOQuery_SetChart->canFetchMore())
        ADOQuery_SetChart->fetchMore();
    notePosted();
    m_unsaved = false;
}

void TForm_SetChart::BitBtn_ReLoadClick()
{
    if (!notifier().confirm(
            QStringLiteral("撤销所有编辑吗？"), MsgIcon::Warning, MsgButtons::OkCancel))
        return;
    // Drops every unsubmitted edit, inserted rows included, before reselecting.
    ADOQuery_SetChart->revertAll();
    ADOQuery_SetChart->select();
    while (ADOQuery_SetChart->canFetchMore())
        ADOQuery_SetChart->fetchMore();
    notePosted();
    m_unsaved = false;
}

void TForm_SetChart::BitBtn_SelectAllClick(bool invert)
{
    // Rows are posted first so a refused row stops the change; each setValue on 选择 also sets 显示
    // through fieldChanged.
    if (!postAll())
        return;
    for (int r = 0; r < rowCount(); ++r)
        setValue(r, kChoose, invert ? !VariantToBool(value(r, kChoose)) : true);
}

// The four X columns are hidden unless CheckBox_ShowX is ticked.
void TForm_SetChart::CheckBox_ShowXClick()
{
    for (const char *f : { "X指标", "X单位", "X下限", "X上限" })
        DBGrid_SetChart->setColumnHidden(
            GridModel_SetChart->columnOfField(QString::fromUtf8(f)), !CheckBox_ShowX->isChecked());
}

void TForm_SetChart::CheckBox_FilterClick()
{
    // Any panel is removed, and a new one is made only while the box is ticked.
    delete Filter_Panel;
    if (CheckBox_Filter->isChecked())
        Filter_Panel = new TFilterPanel(DBGrid_SetChart);
}

void TForm_SetChart::DBGrid_SetChartEditButtonClick(int row)
{
    TForm_SetColVisible chooser(this, nullptr, value(row, kY).toString(), m_group);
    if (execDialog(chooser) != QDialog::Accepted)
        return;
    // An open editor is closed first so it cannot write over the chosen text afterwards.
    FinishGridEdit(DBGrid_SetChart);
    setValue(row, kY, chooser.resultText());
}

void TForm_SetChart::Button_OKClick()
{
    if (!postAll())
        return;
    QList<int> chosen;
    // Chosen rows are gathered in the order the grid shows them, so the chart's lines follow the
    // grid's sorting.
    for (int r = 0; r < GridModel_SetChart->rowCount(); ++r) {
        const int row = GridModel_SetChart->mapToSource(GridModel_SetChart->index(r, 0)).row();
        if (VariantToBool(value(row, kChoose)))
            chosen << row;
    }
    // Mixed kinds are refused before anything on the chart is changed.
    for (int row : chosen)
        if (value(row, kKind) != value(chosen.first(), kKind)) {
            notifier().error(QStringLiteral("只能选择相同类型的趋势！"));
            return;
        }
    m_chart->setBackColor(ColorOfTColor(ColorBoxValue(ColorBox_Background)));
    // Stairs and the panel are toggled only when the box differs from the chart.
    if (CheckBox_Stairs->isChecked() != m_chart->stairs())
        m_chart->N_StairsClick();
    if (CheckBox_ShowPanel->isChecked() != m_chart->panelShown())
        m_chart->N_ShowPanelClick();
    if (!chosen.isEmpty()) {
        const int kind = ChartKindOfWord(value(chosen.first(), kKind).toString());
        TChartLineSet time;
        // A chart with lines keeps its time record; an empty chart gets a span from
        // GetLatestSpan(24).
        if (m_chart->lineCount() > 0) {
            time = m_chart->seriesRecord(QStringLiteral("DT"));
        } else {
            time.LineKind = m_chart->GetLatestSpan(24);
            time.LineIndicator = QStringLiteral("开始时间");
            if (kind == LineKindRow) {
                const QDateTime latest = m_chart->GetLatestRecordTime(time.LineKind);
                // The row-trend window is centred on the latest record time: half is span × 1800
                // s, e.g. a span of 24 gives 43200 s, twelve hours each side.
                const qint64 half = qint64(time.LineKind) * 1800;
                time.LowBound = ChartTimeValue(latest.addSecs(-half));
                time.HighBound = ChartTimeValue(latest.addSecs(half));
            } else {
                time.LowBound = ChartTimeValue(m_chart->windowStart());
                time.HighBound = ChartTimeValue(m_chart->windowEnd());
            }
        }
        m_chart->setUpdatesEnabled(false);
        // All present lines are removed, then one is added for each chosen row.
        m_chart->N_DelAllClick();
        for (int row : chosen) {
            TChartLineSet y;
            // The kind word's value 2 is stored as LineKindCorrelationY.
            y.LineKind = kind == 2 ? LineKindCorrelationY : kind;
            y.LineGroup = value(row, kGroup).toString();
            y.LineName = value(row, kName).toString();
            y.LineIndicator = value(row, kY).toString();
            y.LineUnit = value(row, QStringLiteral("Y单位")).toString();
            y.LowBound = value(row, QStringLiteral("Y下限")).toDouble();
            y.HighBound = value(row, QStringLiteral("Y上限")).toDouble();
            y.LineColor = value(row, kColor).isNull() ? clNone : value(row, kColor).toInt();
            y.LineRemark = value(row, QStringLiteral("备注")).toString();
            int added = -1;
            if (kind == LineKindColumn) {
                added = m_chart->AddColumnTrend(time, y);
            } else if (kind == LineKindRow) {
                QDateTime at = m_chart->GetLatestRecordTime(time.LineKind);
                // A latest record time past the window's end is moved back one span in hours
                // before it becomes the row record's start.
                if (at > ChartTimeOf(time.HighBound))
                    at = at.addSecs(-qint64(time.LineKind) * 3600);
                TChartLineSet rowRecord = time;
                rowRecord.LowBound = ChartTimeValue(at);
                added = m_chart->AddRowTrend(rowRecord, y, time);
            } else {
                TChartLineSet x = y;
                x.LineKind = LineKindCorrelationX;
                x.LineIndicator = value(row, kX).toString();
                x.LineUnit = value(row, QStringLiteral("X单位")).toString();
                x.LowBound = value(row, QStringLiteral("X下限")).toDouble();
                x.HighBound = value(row, QStringLiteral("X上限")).toDouble();
                added = m_chart->AddCorrelation(x, y, time);
            }
            // A line that was not added (index below zero) gets no 显示 flag.
            if (added >= 0)
                m_chart->setLineShown(added, VariantToBool(value(row, kShow)));
        }
        m_chart->setUpdatesEnabled(true);
        m_chart->RefreshAxes();
    }
    accept();
}

// Returns false when a row fails its checks or the answer is Cancel; Yes returns true only if the
// save left nothing unsaved; No drops all edits.
bool TForm_SetChart::askToSave()
{
    if (!postAll())
        return false;
    if (!BitBtn_Save->isEnabled() || !m_unsaved)
        return true;
    switch (notifier().ask(QStringLiteral("趋势设置未保存，要保存吗？"), MsgIcon::Question,
        MsgButtons::YesNoCancel, MsgAnswer::Cancel)) {
    case MsgAnswer::Yes:
        BitBtn_SaveClick();
        return !m_unsaved;
    case MsgAnswer::No:
        ADOQuery_SetChart->revertAll();
        return true;
    default:
        return false;
    }
}

void TForm_SetChart::done(int r)
{
    // m_closing lets the dialog close only once; reject comes here as well, so cancelling also
    // asks about unsaved posts.
    if (m_closing || !askToSave())
        return;
    m_closing = true;
    QDialog::done(r);
}

} // namespace zendrik
