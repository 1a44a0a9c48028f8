/*
 * Shows a group's report rows in a grid and drives their querying, generation and recalculation.
 * TargetRowStore holds the rows. ReportRowsModel presents them as fixed columns (start, hours,
 * team), one column per indicator and a last remark column; it marks cells with state records in
 * red and sends edits of class 1 indicators back to the store. TitledGridModel sits between that
 * model and FrozenColumnGrid, which pins the first column over the scrolling view. TForm_Target
 * takes the period from TForm_TargetQuery, runs GenerateReportData, then reloads the store and
 * rebuilds formats, titles and marks, and keeps the last span and period for recalculation.
 */
#include "analysis/ui/report/ReportWindow.h"

#include "analysis/generation/ReportGeneration.h"
#include "analysis/generation/TargetRowStore.h"
#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/report/ReportQueryDialog.h"
#include "analysis/ui/report/ReportTitlesDialog.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/text/NumberText.h"
#include "common/text/TextRoutines.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/export/ExportDialog.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/widgets/TitledGridModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kStart = QStringLiteral("开始时间");
const QString kHours = QStringLiteral("时段(h)");
const QString kTeam = QStringLiteral("班组");
const QString kRemark = QStringLiteral("备注");
// kFixedNames and kFixedLayout are paired by position for ApplyColumnLayout;
// DBGridEh_MainAllColSet also uses kFixedNames to leave these columns out of the common width.
const QStringList kFixedNames = { kStart, kHours, kTeam, kRemark };
const QList<int> kFixedLayout = { 1301, 601, 601, 1801 };
// Used for the alternate row shading and for the titles of editable class 1 indicator columns.
const QColor kMoneyGreen(0xC0, 0xDC, 0xC0);
constexpr int kMonthSpanMax = 744;

QDateTime PlusHours(const QDateTime &t, int hours)
{
    return t.addSecs(qint64(hours) * 3600);
}

// What a running row shows in 时段(h): the time it reaches.
QString RunningEndText(const QDateTime &start, int hours)
{
    // hours is negative here: the count of minutes reached, so a start of 08:00 with -90 shows
    // 09:30. data passes -span*60 for a pending row, so span 24 from 08:00 shows 08:00 of the next
    // day.
    return start.addSecs(qint64(-hours) * 60).toString(QStringLiteral("hh:mm"));
}

} // namespace

ReportRowsModel::ReportRowsModel(TargetRowStore &store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
}

void ReportRowsModel::reset()
{
    beginResetModel();
    // Unsaved typed texts refer to rows by position, so every reset drops them.
    m_held = false;
    m_unsaved.clear();
    endResetModel();
}

void ReportRowsModel::hold()
{
    beginResetModel();
    // While held the model reports no rows, so views stop reading the store while generation
    // rewrites it; reset ends the hold.
    m_held = true;
    m_unsaved.clear();
    endResetModel();
}

void ReportRowsModel::setClasses(const QHash<QString, int> &classes)
{
    m_classes.clear();
    // Keys are lower-cased here and in classOf, so indicator names match regardless of case.
    for (auto it = classes.begin(); it != classes.end(); ++it)
        m_classes.insert(it.key().toLower(), it.value());
}

int ReportRowsModel::classOf(int column) const
{
    // Non-indicator columns and unknown names give class 0.
    return isIndicatorColumn(column) ? m_classes.value(fieldName(column).toLower(), 0) : 0;
}

bool ReportRowsModel::isIndicatorColumn(int column) const
{
    return column >= kFixedColumns && column < kFixedColumns + m_store.columns().size();
}

void ReportRowsModel::setMarks(const QSet<QString> &marks)
{
    m_marks = marks;
    // Marks can change any cell's colour, so the whole range is reported as changed; an empty grid
    // emits nothing.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

QString ReportRowsModel::markKey(const QDateTime &start, const QString &indicator)
{
    // ShowStateMarks builds the same key from state records, so a record highlights the cell whose
    // row start and indicator match it, ignoring case.
    return SqlDateTimeText(start) + u';' + indicator.toLower();
}

QString ReportRowsModel::fieldName(int column) const
{
    switch (column) {
    case 0:
        return kStart;
    case 1:
        return kHours;
    case 2:
        return kTeam;
    default:
        if (isIndicatorColumn(column))
            return m_store.columns().at(column - kFixedColumns);
        // Columns run start, hours, team, the indicators, then remark. E.g. with 2 indicators the
        // remark is column kFixedColumns + 2, the last one; any other column has an empty name.
        return column == columnCount() - 1 ? kRemark : QString();
    }
}

int ReportRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_held ? 0 : int(m_store.rows().size());
}

int ReportRowsModel::columnCount(const QModelIndex &parent) const
{
    // The extra column is the remark after the indicators.
    return parent.isValid() ? 0 : kFixedColumns + int(m_store.columns().size()) + 1;
}

QVariant ReportRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TargetRow &row = m_store.rows().at(index.row());
    const int c = index.column();
    // Red text marks indicator cells that have a state record.
    if (role == Qt::ForegroundRole)
        return isIndicatorColumn(c) && m_marks.contains(markKey(row.start, fieldName(c)))
            ? QVariant(QColor(Qt::red))
            : QVariant();
    // Rows whose hours differ from the loaded span are shaded cyan, including running and pending
    // rows, whose hours are negative.
    if (role == Qt::BackgroundRole)
        return row.hours != m_store.span() ? QVariant(QColor(Qt::cyan)) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (c) {
    case 0:
        return row.start;
    case 1:
        if (role == Qt::DisplayRole && row.hours < 0) {
            // A pending row is a complete period: it reaches the period's end (a month's
            // pending mark is no count of minutes).
            const bool pending = m_store.kinds().kind(row.hours) == TargetHours::Kind::Pending;
            return RunningEndText(row.start, pending ? -m_store.span() * 60 : row.hours);
        }
        return row.hours;
    case 2:
        return row.team.isEmpty() ? QVariant() : QVariant(row.team);
    default: {
        if (!isIndicatorColumn(c))
            return row.remark.isEmpty() ? QVariant() : QVariant(row.remark);
        // Text the store refused stays visible in place of the stored value until the next reset
        // or hold.
        if (const auto typed = m_unsaved.constFind({ index.row(), c }); typed != m_unsaved.cend())
            return *typed;
        const QVariant v = row.cells.value(c - kFixedColumns);
        if (role == Qt::EditRole)
            return v.isNull() ? QString() : FormatGeneralFloat(v.toDouble());
        return v;
    }
    }
}

QVariant ReportRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return fieldName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ReportRowsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only class 1 indicator columns accept edits; SetReportTitles colours their titles.
    if (classOf(index.column()) == 1)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ReportRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString text = value.toString().trimmed();
    QVariant stored;
    if (!text.isEmpty()) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok) {
            notifier().error(QStringLiteral("'%1' 不是有效的数值！").arg(text));
            return false;
        }
        stored = number;
    }
    // Any earlier unsaved text for this cell is dropped before the store is tried.
    m_unsaved.remove({ index.row(), index.column() });
    if (!m_store.setCell(index.row(), fieldName(index.column()), stored, true)) {
        // If the store reports the row was held, the typed text is kept in m_unsaved and stays
        // visible. In both failure cases the store's error is shown and false is returned.
        if (m_store.rowWasHeld())
            m_unsaved.insert({ index.row(), index.column() }, text);
        emit dataChanged(index, index);
        notifier().error(m_store.error());
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

FrozenColumnGrid::FrozenColumnGrid(QWidget *parent)
    : QTableView(parent)
{
}

void FrozenColumnGrid::freezeFirstColumn()
{
    if (!model())
        return;
    // The overlay is created once as a child of the grid; later calls only resync it with the
    // current model and look.
    if (!m_frozen) {
        m_frozen = new QTableView(this);
        m_frozen->setObjectName(objectName() + QStringLiteral("_Frozen"));
        m_frozen->setFocusPolicy(Qt::NoFocus);
        m_frozen->verticalHeader()->hide();
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_frozen->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
        // The viewport goes under the overlay, so the overlay's column 0 covers the grid's own
        // first column.
        viewport()->stackUnder(m_frozen);
        // Vertical scrolling in either view moves the other, keeping rows aligned.
        connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
        connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                // Only a resize of column 0 changes the overlay's width.
                if (section == 0) {
                    m_frozen->setColumnWidth(0, size);
                    place();
                }
            });
    }
    if (m_frozen->model() != model()) {
        m_frozen->setModel(model());
        // Sharing the selection model keeps the current cell and selection the same in both views.
        m_frozen->setSelectionModel(selectionModel());
    }
    m_frozen->setItemDelegate(itemDelegate());
    m_frozen->setPalette(palette());
    m_frozen->setAlternatingRowColors(alternatingRowColors());
    m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    m_frozen->horizontalHeader()->setDefaultAlignment(horizontalHeader()->defaultAlignment());
    // The overlay hides every column except the first, and it is shown only while that column is
    // visible in the grid.
    for (int c = 0; c < model()->columnCount(); ++c)
        m_frozen->setColumnHidden(c, c != 0);
    m_frozen->setColumnWidth(0, columnWidth(0));
    m_frozen->setVisible(model()->columnCount() > 0 && !isColumnHidden(0));
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
    place();
}

void FrozenColumnGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    place();
}

void FrozenColumnGrid::updateGeometries()
{
    QTableView::updateGeometries();
    place();
}

void FrozenColumnGrid::place()
{
    if (!m_frozen)
        return;
    m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    // Placed right of the row header inside the frame, as wide as column 0 and tall enough for the
    // header plus the viewport.
    m_frozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), columnWidth(0),
        viewport()->height() + horizontalHeader()->height());
}

TForm_Target::TForm_Target(const QString &group, QWidget *parent)
    : GroupWindow(group, parent)
    , m_data(*TDataModule_Data::instance())
    , m_store(std::make_unique<TargetRowStore>(m_data, group))
{
    setObjectName(QStringLiteral("Form_Target"));
    setGroupCaption(QStringLiteral("数据报表"));
    // Dialogs and the two window openers go through these members, which a caller can reassign; by
    // default dialogs run modally.
    execDialog = [](QDialog &d) { return d.exec(); };
    openStateRecord = [](const QString &g) {
        // The state record window opens through any TForm_Main among the top-level widgets;
        // without one nothing happens.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<TForm_Main *>(top))
                main->OpenGroupWindow<TForm_StateRecord>(g);
    };
    // Returns nullptr when no TForm_Main exists; a chart that opens is stacked with this window.
    openChart = [this]() -> TForm_Chart * {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<TForm_Main *>(top)) {
                auto *chart = main->OpenGroupWindow<TForm_Chart>(this->group());
                if (chart)
                    main->StackTwoChildren(chart, this);
                return chart;
            }
        return nullptr;
    };

    ADOQuery_Target = new ReportRowsModel(*m_store, this);
    ADOQuery_Target->setObjectName(QStringLiteral("ADOQuery_Target"));
    GridModel_Target = new TitledGridModel(this);
    GridModel_Target->setSourceModel(ADOQuery_Target);
    DBGridEh_Main = new FrozenColumnGrid(this);
    DBGridEh_Main->setObjectName(QStringLiteral("DBGridEh_Main"));
    DBGridEh_Main->setModel(GridModel_Target);
    DBGridEh_Main->setAlternatingRowColors(true);
    {
        QPalette p = DBGridEh_Main->palette();
        p.setColor(QPalette::AlternateBase, kMoneyGreen);
        DBGridEh_Main->setPalette(p);
    }
    DBGridEh_Main->verticalHeader()->setDefaultSectionSize(20);
    DBGridEh_Main->setEditTriggers(QAbstractItemView::DoubleClicked
        | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    DBGridEh_Main->setContextMenuPolicy(Qt::CustomContextMenu);

    auto action = [this](const char *name, const QString &text) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    PopupMenu_Target = new QMenu(this);
    PopupMenu_Target->setObjectName(QStringLiteral("PopupMenu_Target"));
    N_Target = action("N_Target", QStringLiteral("数据生成..."));
    N_Query = action("N_Query", QStringLiteral("查询.."));
    N_ReCalc = new QMenu(QStringLiteral("重新计算"), this);
    N_ReCalc->setObjectName(QStringLiteral("N_ReCalc"));
    N_ReCalcRow = action("N_ReCalcRow", QStringLiteral("本行"));
    N_ReCalcCol = action("N_ReCalcCol", QStringLiteral("本列"));
    N_ReCalcCell = action("N_ReCalcCell", QStringLiteral("本单元格"));
    N_ReCalc->addActions({ N_ReCalcRow, N_ReCalcCol, N_ReCalcCell });
    N_AddToChart = action("N_AddToChart", QStringLiteral("添加列趋势"));
    N_AddRecordToChart = action("N_AddRecordToChart", QStringLiteral("添加行趋势"));
    N_MainCS = action("N_MainCS", QStringLiteral("显示主要参数"));
    N_Hide = action("N_Hide", QStringLiteral("隐藏列"));
    N_SetGrid = action("N_SetGrid", QStringLiteral("配置表..."));
    N_ColVisble = action("N_ColVisble", QStringLiteral("配置列..."));
    N_SaveAs = action("N_SaveAs", QStringLiteral("导出数据..."));
    N_Close = action("N_Close", QStringLiteral("关闭"));
    PopupMenu_Target->addActions({ N_Target, N_Query });
    PopupMenu_Target->addMenu(N_ReCalc);
    PopupMenu_Target->addSeparator();
    PopupMenu_Target->addActions({ N_AddToChart, N_AddRecordToChart });
    PopupMenu_Target->addSeparator();
    PopupMenu_Target->addActions({ N_MainCS, N_Hide, N_SetGrid, N_ColVisble });
    PopupMenu_Target->addSeparator();
    PopupMenu_Target->addActions({ N_SaveAs, N_Close });
    connect(N_Target, &QAction::triggered, this, &TForm_Target::N_TargetClick);
    connect(N_Query, &QAction::triggered, this, &TForm_Target::N_QueryClick);
    connect(N_ReCalcRow, &QAction::triggered, this, [this] { ReCalc(0); });
    connect(N_ReCalcCol, &QAction::triggered, this, [this] { ReCalc(1); });
    connect(N_ReCalcCell, &QAction::triggered, this, [this] { ReCalc(2); });
    connect(N_MainCS, &QAction::triggered, this, &TForm_Target::N_MainCSClick);
    connect(N_AddToChart, &QAction::triggered, this, &TForm_Target::N_AddToChartClick);
    connect(N_AddRecordToChart, &QAction::triggered, this, &TForm_Target::N_AddRecordToChartClick);
    connect(N_ColVisble, &QAction::triggered, this, &TForm_Target::N_ColVisbleClick);
    // Hides the column under the point where the context menu was requested.
    connect(N_Hide, &QAction::triggered, this, [this] { N_HideClick(m_popupPoint); });
    connect(N_SetGrid, &QAction::triggered, this, [this] { DBGridEh_MainAllColSet(true); });
    connect(N_Close, &QAction::triggered, this, &QWidget::close);
    connect(N_SaveAs, &QAction::triggered, this, [this] {
        TForm_SaveAs dialog(this, DBGridEh_Main, windowTitle());
        execDialog(dialog);
    });
    connect(DBGridEh_Main, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // The point is kept only while the menu runs and is (-1,-1) afterwards, which N_HideClick
        // ignores. The menu opened from the 菜单 button uses popup() and records no point.
        m_popupPoint = p;
        PopupMenu_Target->exec(DBGridEh_Main->viewport()->mapToGlobal(p));
        m_popupPoint = { -1, -1 };
    });

    ToolBar_DBG = new QToolBar(this);
    ToolBar_DBG->setObjectName(QStringLiteral("ToolBar_DBG"));
    ToolBar_DBG->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Panel_MenuFont = new QToolButton(ToolBar_DBG);
    Panel_MenuFont->setObjectName(QStringLiteral("Panel_MenuFont"));
    Panel_MenuFont->setText(QStringLiteral("菜单"));
    Panel_MenuFont->setAutoRaise(true);
    connect(Panel_MenuFont, &QToolButton::clicked, this, [this] {
        PopupMenu_Target->popup(
            Panel_MenuFont->mapToGlobal(Panel_MenuFont->rect().bottomLeft() + QPoint(0, 4)));
    });
    ToolBar_DBG->addWidget(Panel_MenuFont);
    auto button
        = [this](const char *name, const QString &text, QAction *does, const QString &hint = {}) {
              QAction *a = ToolBar_DBG->addAction(text);
              a->setObjectName(QString::fromLatin1(name));
              a->setToolTip(hint.isEmpty() ? text : hint);
              // The toolbar action copies the menu action's enabled state once, at creation, and
              // triggers that action when clicked.
              a->setEnabled(does->isEnabled());
              connect(a, &QAction::triggered, does, &QAction::trigger);
              return a;
          };
    button("ToolButton_Close", QStringLiteral("关闭"), N_Close);
    button("ToolButton_SaveAs", QStringLiteral("导出"), N_SaveAs);
    button("ToolButton_Qyery", QStringLiteral("查询.."), N_Query);
    ToolButton_EndRow = ToolBar_DBG->addAction(QStringLiteral("末行"));
    ToolButton_EndRow->setObjectName(QStringLiteral("ToolButton_EndRow"));
    ToolButton_EndRow->setToolTip(QStringLiteral("重新计算末行数据"));
    connect(ToolButton_EndRow, &QAction::triggered, this, &TForm_Target::ToolButton_EndRowClick);
    button("ToolButton_AddToChart", QStringLiteral("列趋势"), N_AddToChart);
    button("ToolButton_MainCS", QStringLiteral("主参数"), N_MainCS, QStringLiteral("显示主要参数"));
    button("ToolButton_SetGrid", QStringLiteral("配置表"), N_SetGrid);
    button("ToolButton_ColVisble", QStringLiteral("配置列"), N_ColVisble);

    auto *status = new QHBoxLayout;
    status->setContentsMargins(2, 0, 2, 0);
    // Panel 0 shows the group description, panel 1 the shown period and panel 2 the span; only the
    // last one stretches.
    const int widths[] = { 120, 300, 50 };
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusBar_Target%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setAlignment(i < 2 ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        panel->setMinimumWidth(widths[i]);
        status->addWidget(panel, i == 2 ? 1 : 0);
        StatusBar_Target << panel;
    }
    StatusBar_Target[0]->setText(GetGroupInfo(m_data, group, GroupColumnDescription));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar_DBG);
    layout->addWidget(DBGridEh_Main, 1);
    layout->addLayout(status);

    // FormCreate
    bool ok = false;
    int lines = userconfig::groupValue(
        iniSection(), QString::fromLatin1(ini::TargetTableTitleHigh), QStringLiteral("5"))
                    .toInt(&ok);
    // A missing or non-numeric setting gives 5 lines, and values above 10 are reset to 5;
    // setTitleLines raises anything below 1 to 1.
    if (!ok)
        lines = 5;
    setTitleLines(lines > 10 ? 5 : lines);
    resize(760, 460);
}

TForm_Target::~TForm_Target()
{
    // The grid's model reads the store: gone first.
    DBGridEh_Main->setModel(nullptr);
    delete GridModel_Target;
    delete ADOQuery_Target;
}

QString TForm_Target::iniSection() const
{
    // All per-user settings of this grid are kept under the session's group description.
    return m_data.session().groupDescription();
}

void TForm_Target::setTitleLines(int lines)
{
    m_titleLines = qMax(1, lines);
    const QFontMetrics fm(DBGridEh_Main->horizontalHeader()->font());
    // The header height is lines times line spacing plus 8 pixels, e.g. 5 lines at 16 px spacing
    // give 88 px.
    DBGridEh_Main->horizontalHeader()->setFixedHeight(m_titleLines * fm.lineSpacing() + 8);
}

void TForm_Target::GenerateOrQuery(bool generate, bool interactive, const QString &group)
{
    // The summary of the previous generation is cleared on every call, so it only ever describes
    // the latest call.
    m_lastGeneration.reset();
    // The query dialog is made once and kept, so its choices persist; the group passed on the
    // first call stays its group.
    if (!m_query)
        m_query = new TForm_TargetQuery(this, group.isEmpty() ? this->group() : group, m_data);
    m_query->setGenerating(generate);
    if (interactive) {
        if (execDialog(*m_query) != QDialog::Accepted)
            return;
    } else {
        // Without a dialog, FormShow still applies the mode, including the first-use time fitting.
        m_query->FormShow();
    }
    QDateTime start = m_query->startTime();
    const QDateTime end = m_query->endTime();
    QApplication::processEvents();
    const int span = m_query->span();
    const bool monthRows = m_query->CheckBox_Month->isChecked();
    // A span of 0 means the span text was not a number.
    if (span <= 0)
        return;

    int alarms = 0;
    if (generate) {
        ProgressJob job(this);
        // Nothing runs if the progress job cannot start.
        if (!job.started())
            return;
        ReportGenerationOptions options;
        options.group = m_query->group();
        // Without its settings nothing can be computed, and no column made or row written.
        if (QString why; !LoadReportIndicators(m_data, options.group, options.definitions, &why)) {
            m_lastGeneration.emplace();
            m_lastGeneration->problems << why;
            if (!m_data.session().unattended())
                notifier().error(GenerationStoppedText(why));
            return;
        }
        options.start = start;
        options.end = end;
        options.span = span;
        options.interval2 = m_query->SpinEdit_2JG->value();
        options.interval0 = m_query->SpinEdit_0JG->value();
        options.keep0 = m_query->CheckBox_Old0->isChecked();
        options.keep2 = m_query->CheckBox_Old2->isChecked();
        options.keep6 = m_query->CheckBox_Old67->isChecked();
        options.reAlarm = m_query->CheckBox_ReAlarm->isChecked();
        m_query->DBGrid_ZBBB->setEnabled(false);
        // The model is held so the grid does not read the store while GenerateReportData writes
        // into it.
        ADOQuery_Target->hold();
        m_lastGeneration = GenerateReportData(m_data, options, *m_store, job.sink());
        alarms = m_lastGeneration->alarms;
        m_query->DBGrid_ZBBB->setEnabled(true);
        const int days = m_query->SpinEdit_HisData->value();
        // With CheckBox_His checked and a generated period shorter than the history days, the
        // display starts earlier: e.g. 2 generated days with 31 history days show the 31 days
        // before the end.
        if (m_query->CheckBox_His->isChecked() && start.secsTo(end) < qint64(days) * 86400)
            start = end.addDays(-days);
        // The engine loaded the period into the window's rows and wrote them.
        showRows(span, options.start, options.end);
    }
    // An unattended call stops here, after the generated rows are shown, with no dialogs or
    // questions.
    if (!interactive)
        return;
    // A generation without history loading keeps the generated rows shown by showRows instead of
    // reloading.
    if (!generate || m_query->CheckBox_His->isChecked())
        ShowReportData(span, start, end, monthRows);
    ShowStateMarks(span, start, end);
    askStateAlarms(alarms);
}

void TForm_Target::askStateAlarms(int alarms)
{
    // No question is asked when there are no new alarms.
    if (alarms <= 0)
        return;
    if (notifier().confirm(QStringLiteral("有 %1 条新的运行状态报警，打开窗口吗？").arg(alarms),
            MsgIcon::Information, MsgButtons::YesNo)
        && openStateRecord)
        openStateRecord(group());
}

bool TForm_Target::ShowReportData(
    int span, const QDateTime &start, const QDateTime &end, bool monthRows)
{
    m_monthRows = monthRows;
    // showRows runs even when loading fails, so the grid matches the store; the error is shown
    // afterwards.
    const bool ok = m_store->load(span, start, end, monthRows);
    showRows(span, start, end);
    if (!ok)
        notifier().error(m_store->error());
    return ok;
}

void TForm_Target::showRows(int span, const QDateTime &start, const QDateTime &end)
{
    // Kept for ReCalc, which reloads this same view after recalculating.
    m_span = span;
    m_start = start;
    m_end = end;
    ADOQuery_Target->reset();
    // The kinds follow the model's column order: three fixed columns, one Float per indicator,
    // then the remark.
    QList<FieldKind> kinds = { FieldKind::DateTime, FieldKind::Integer, FieldKind::Text };
    for (qsizetype i = 0; i < m_store->columns().size(); ++i)
        kinds << FieldKind::Float;
    kinds << FieldKind::Text;
    FieldFormatDelegate *formats = FormatFields(DBGridEh_Main, kinds);
    // A running row shows the time it reaches, as text.
    formats->setColumn(1, DescribeField(kHours, FieldKind::Text));
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
    StatusBar_Target[1]->setText(
        start.toString(format) + QStringLiteral(" ～ ") + end.toString(format));
    StatusBar_Target[2]->setText(QStringLiteral("数据报表(时段：%1h)").arg(span));
    SetReportTitles();
    DBGridEh_Main->freezeFirstColumn();
    // The last row becomes current, keeping the current column, or column 0 when there is none.
    if (GridModel_Target->rowCount() > 0)
        DBGridEh_Main->setCurrentIndex(GridModel_Target->index(
            GridModel_Target->rowCount() - 1, qMax(0, DBGridEh_Main->currentIndex().column())));
}

void TForm_Target::SetReportTitles()
{
    GridModel_Target->clearTitles();
    QHash<QString, int> classes;
    // Each lookup opens its own short-lived connection.
    DbConnection c(m_data.BuildConnectionString(group(), 2, -2));
    QSqlQuery q = NewQuery(c);
    // Uses the same filter as the query dialog's indicator list; classes are recorded even for
    // names that have no grid column.
    if (ExecQuery(q,
            QStringLiteral(" Select [统计过程],[指标名称],[单位] From ")
                + GroupTableName(group(), KindTargetSet)
                + QStringLiteral(
                    " Where [统计过程] Between 1 And 89 And [统计过程] Not In (4,5)"))) {
        while (q.next()) {
            const QString name = q.value(1).toString();
            const int statisticClass = q.value(0).toInt();
            const QString unit = q.value(2).toString().trimmed();
            classes.insert(name, statisticClass);
            const int column = GridModel_Target->columnOfField(name);
            // Names without an indicator column in the grid get no title.
            if (!ADOQuery_Target->isIndicatorColumn(column))
                continue;
            // The unit goes on a second header line below the name, in brackets.
            if (!unit.isEmpty())
                GridModel_Target->setTitle(column, name + u'\n' + u'(' + unit + u')');
            if (statisticClass == 1)
                GridModel_Target->setTitleColor(column, kMoneyGreen);
        }
    }
    ADOQuery_Target->setClasses(classes);
    // The fixed columns take their layout first, then every other column gets the stored common
    // width.
    ApplyFixedColumnLayout(DBGridEh_Main, kFixedNames, kFixedLayout);
    DBGridEh_MainAllColSet(false);
}

void TForm_Target::ApplyFixedColumnLayout(
    QTableView *grid, const QStringList &names, const QList<int> &codes)
{
    ApplyColumnLayout(grid, names, codes);
}

void TForm_Target::DBGridEh_MainAllColSet(bool fromClick)
{
    bool ok = false;
    // A stored width that is missing or not a number falls back to 60.
    int width = userconfig::groupValue(
        iniSection(), QString::fromLatin1(ini::TargetTableColWidth), QStringLiteral("60"))
                    .toInt(&ok);
    if (!ok)
        width = 60;
    // From the menu the dialog decides: when accepted it has already saved both values, and a
    // cancel changes nothing.
    if (fromClick) {
        TForm_SetMainShow dialog(this, width, m_titleLines, iniSection());
        if (execDialog(dialog) != QDialog::Accepted)
            return;
        setTitleLines(dialog.SpinEdit_TitleHigh->value());
        width = dialog.SpinEdit_AllColWidth->value();
    }
    // Every column not named in kFixedNames gets the width, so the remark keeps its fixed layout.
    for (int c = 0; c < GridModel_Target->columnCount(); ++c)
        if (IndexOfText(GridModel_Target->fieldName(c), kFixedNames) < 0)
            DBGridEh_Main->setColumnWidth(c, width);
}

void TForm_Target::ShowStateMarks(int span, const QDateTime &start, const QDateTime &end)
{
    QSet<QString> marks;
    DbConnection c(m_data.BuildConnectionString(group(), 2, -2));
    QSqlQuery q = NewQuery(c);
    // Only state records of complete periods of this span that start within the shown period are
    // marked.
    const QString sql = QStringLiteral(" Select [开始时间],[时段(h)],[指标名称] From ")
        + GroupTableName(group(), KindStateRecord)
        + QStringLiteral(" Where [开始时间] Between ? And ? And ")
        + TargetHours(span).completeCondition();
    if (PrepareQuery(q, sql, { SqlDateTimeText(start), SqlDateTimeText(end) }) && q.exec())
        while (q.next())
            marks.insert(
                ReportRowsModel::markKey(SqlDateTimeValue(q.value(0)), q.value(2).toString()));
    // Recorded so that ReCalc refreshes the marks after reloading.
    m_marksOpen = true;
    ADOQuery_Target->setMarks(marks);
    DBGridEh_Main->viewport()->update();
}

void TForm_Target::ReCalc(int mode)
{
    const QModelIndex current = DBGridEh_Main->currentIndex();
    if (!current.isValid() || m_store->rows().isEmpty())
        return;
    // An open editor is committed first, so the recalculation sees the latest typed value.
    if (QWidget *editor = DBGridEh_Main->indexWidget(current))
        QMetaObject::invokeMethod(DBGridEh_Main, "commitData", Q_ARG(QWidget *, editor));
    QString indicator;
    // Mode 0 recalculates every indicator of the row. Modes 1 and 2 recalculate only the current
    // indicator column, and nothing when the current column is not an indicator.
    if (mode != 0) {
        indicator = GridModel_Target->fieldName(current.column());
        if (!ADOQuery_Target->isIndicatorColumn(GridModel_Target->mapToSource(current).column()))
            return;
    }
    const int span = m_span;
    const int row = GridModel_Target->mapToSource(current).row();
    const QList<TargetRow> &rows = m_store->rows();
    // Row and cell modes cover one period of the current row. Column mode runs from the first
    // row's start to the end of the last row's period, e.g. span 8 with rows from 00:00 to 16:00
    // gives 00:00 to 24:00. The end never passes the server's now.
    const QDateTime start = (mode == 1 ? rows.first() : rows.at(row)).start;
    QDateTime end = PlusHours((mode == 1 ? rows.last() : rows.at(row)).start, span);
    const QDateTime now = GetServerTime(m_data, true);
    if (end > now)
        end = now;

    ReportGenerationOptions options;
    options.group = group();
    QList<ReportIndicator> all;
    // With an empty indicator name every definition is kept.
    LoadReportIndicators(m_data, group(), all);
    for (const ReportIndicator &d : all)
        if (indicator.isEmpty() || d.name.compare(indicator, Qt::CaseInsensitive) == 0)
            options.definitions << d;
    options.start = start;
    options.end = end;
    options.span = span;
    // Recalculation uses fixed options: default intervals, existing class 0 data kept, class 2 and
    // 6–89 data recomputed and state records regenerated.
    options.interval2 = 10;
    options.interval0 = 60;
    options.keep0 = true;
    options.keep2 = false;
    options.keep6 = false;
    options.reAlarm = true;
    int alarms = 0;
    {
        ProgressJob job(this);
        if (!job.started())
            return;
        // The engine writes into a separate store, so the shown rows change only through the
        // reload below.
        TargetRowStore copy(m_data, group());
        alarms = GenerateReportData(m_data, options, copy, job.sink()).alarms;
    }
    askStateAlarms(alarms);
    const int column = current.column();
    // The view reloads with the remembered span and period, plus marks if they were shown, and the
    // same row and column become current again if they still exist.
    ShowReportData(m_span, m_start, m_end, m_monthRows);
    if (m_marksOpen)
        ShowStateMarks(m_span, m_start, m_end);
    if (row < GridModel_Target->rowCount())
        DBGridEh_Main->setCurrentIndex(GridModel_Target->index(row, column));
}

void TForm_Target::ToolButton_EndRowClick()
{
    const int last = GridModel_Target->rowCount() - 1;
    if (last < 0)
        return;
    // Selects the last row, keeping the column, and then recalculates that row.
    DBGridEh_Main->setCurrentIndex(
        GridModel_Target->index(last, qMax(0, DBGridEh_Main->currentIndex().column())));
    ReCalc(0);
}

void TForm_Target::N_MainCSClick()
{
    DbConnection c(m_data.BuildConnectionString(group(), 2, -2));
    QSqlQuery q = NewQuery(c);
    if (!ExecQuery(q,
            QStringLiteral(" Select [主要参数],[指标名称] From ")
                + GroupTableName(group(), KindTargetSet)))
        return;
    // Each indicator is shown or hidden by its 主要参数 flag; columns without a settings row keep
    // their state.
    while (q.next()) {
        const int column = GridModel_Target->columnOfField(q.value(1).toString());
        if (column >= 0)
            DBGridEh_Main->setColumnHidden(column, !VariantToBool(q.value(0)));
    }
}

void TForm_Target::N_HideClick(const QPoint &viewportPoint)
{
    // A negative x means no context-menu point was recorded.
    if (viewportPoint.x() < 0)
        return;
    const int column = DBGridEh_Main->columnAt(viewportPoint.x());
    if (column >= 0)
        DBGridEh_Main->setColumnHidden(column, true);
}

} // namespace zendrik
