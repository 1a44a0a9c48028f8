/*
 * Runs the trend chart window: a toolbar of chart actions, a time bar of start, duration and end,
 * a chart view with two lists of range labels, and a popup menu of stored and current trends. The
 * time window lives in m_bar. readTimeBar copies it from the bar's widgets, writeTimeBar copies it
 * back, and TimeSenderSet settles it, with m_inTimeBar keeping the widgets' change signals from
 * re-entering. The move, today and zoom buttons set a new window through setWindow and then reload
 * through ToolButton_TimeQueryClick, which picks a loader by the kind of the first line.
 * placeChartParts fits the label lists and margins to the chart's size. The background colour and
 * the stairs option are read from the group's user settings on construction and written back on
 * close.
 */
#include "analysis/ui/chart/TrendChart.h"

#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"
#include "common/ini/Config.h"
#include "common/seams/Notifier.h"
#include "common/ui/ToolBarImages.h"
#include "core/Lookups.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QRubberBand>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXYSeries>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

// Pixel height of one label row; TopAdjust and placeChartParts both count rows in steps of it.
constexpr int kLabelHeight = 17;
// The order matters: m_bar.unit is the combo index into this list, so 0 is 天, 1 is 小时 and 2 is 分钟.
const QStringList kUnits = { QStringLiteral("天"), QStringLiteral("小时"), QStringLiteral("分钟") };

} // namespace

// Reads an int colour with red in the low byte, green in the next and blue in the third, so
// 0x0000FF gives red 255 and 0xFF0000 gives blue 255; clNone, negatives and values beyond 24 bits
// give an invalid QColor.
QColor ColorOfTColor(int color)
{
    if (color == clNone || color < 0 || color > 0xFFFFFF)
        return {};
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The inverse of ColorOfTColor, so an invalid QColor goes back to clNone; QColor(0, 128, 255)
// gives 0 | 128<<8 | 255<<16 = 0xFF8000.
int TColorOf(const QColor &color)
{
    if (!color.isValid())
        return clNone;
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// Starts 1 pixel high, and TopAdjust sets the real size; anchoredBottom makes the list keep its
// bottom edge and grow upward.
TPanelLabelList::TPanelLabelList(QWidget *parent, bool anchoredBottom, int width, int left, int top)
    : QFrame(parent)
    , m_bottom(anchoredBottom)
{
    setFrameShape(QFrame::NoFrame);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(9);
    setFont(f);
    setGeometry(left, top, width, 1);
}

void TPanelLabelList::LabelAdd(const QColor &color, const QString &text)
{
    // The label is a child of the frame, and LabelDel and LabelClear delete it explicitly.
    auto *label = new QLabel(text, this);
    m_labels << label;
    // LabelChange sets the text and colour, so new labels and changed labels are styled the same
    // way; TopAdjust then places all of them again.
    LabelChange(int(m_labels.size()) - 1, color, text);
    label->show();
    TopAdjust();
}

// Returns the first label whose text matches exactly, or -1; with duplicate texts only the first
// one is ever found.
int TPanelLabelList::LabelFind(const QString &text) const
{
    for (int i = 0; i < m_labels.size(); ++i)
        if (m_labels[i]->text() == text)
            return i;
    return -1;
}

void TPanelLabelList::LabelChange(int index, const QColor &color, const QString &text)
{
    // An out-of-range index is ignored rather than asserted.
    if (index < 0 || index >= m_labels.size())
        return;
    QLabel *label = m_labels[index];
    label->setText(text);
    QPalette p = label->palette();
    p.setColor(
        QPalette::WindowText, color.isValid() ? color : palette().color(QPalette::WindowText));
    label->setPalette(p);
}

void TPanelLabelList::LabelDel(int index)
{
    if (index < 0 || index >= m_labels.size())
        return;
    // takeAt removes the label from the list before it is deleted, so TopAdjust never sees a freed
    // label.
    delete m_labels.takeAt(index);
    TopAdjust();
}

void TPanelLabelList::LabelClear()
{
    qDeleteAll(m_labels);
    m_labels.clear();
    TopAdjust();
}

QString TPanelLabelList::text(int index) const
{
    return index >= 0 && index < m_labels.size() ? m_labels[index]->text() : QString();
}

// Returns the widest label text plus 2 pixels, counting the "more" label only while it shows;
// placeChartParts uses this as the column width, with a minimum of 50.
int TPanelLabelList::textWidth() const
{
    int widest = 0;
    for (const QLabel *label : m_labels)
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(label->text()));
    if (m_more && !m_more->isHidden())
        widest = std::max(widest, m_more->fontMetrics().horizontalAdvance(m_more->text()));
    return widest + 2;
}

void TPanelLabelList::setArrangement(
    int rows, int columns, int columnWidth, int gap, const QColor &moreColor)
{
    // Rows and columns are held at 1 or more, so TopAdjust never divides by zero once an
    // arrangement is set.
    m_rows = std::max(1, rows);
    m_columns = std::max(1, columns);
    m_columnWidth = columnWidth;
    m_gap = gap;
    // The "more" label is created on the first call and stays hidden until TopAdjust needs it.
    if (!m_more) {
        m_more = new QLabel(this);
        m_more->setObjectName(QStringLiteral("LabelMore"));
        m_more->hide();
    }
    QPalette p = m_more->palette();
    p.setColor(QPalette::WindowText, moreColor);
    m_more->setPalette(p);
    TopAdjust();
}

void TPanelLabelList::TopAdjust()
{
    const int n = int(m_labels.size());
    // While m_rows is not positive, the labels stand in one column of n rows at the frame's own
    // width.
    const int rows = m_rows > 0 ? m_rows : std::max(n, 1);
    // Columns are ceil(n / rows), clamped to 1..m_columns; for example, 7 labels in 3 rows with at
    // most 2 columns give ceil 3, clamped to 2.
    const int columns = m_rows > 0 ? std::clamp((n + rows - 1) / rows, 1, m_columns) : 1;
    const int columnWidth = m_rows > 0 ? m_columnWidth : width();
    // With more labels than places the last place counts the rest.
    const int places = rows * columns;
    // Continuing the example, there are 6 places and 7 > 6, so 5 labels show and the sixth place
    // reads 另有2条.
    const int shown = n > places ? places - 1 : n;
    // Places are filled column by column; for i = 4 with 3 rows the label goes to column 1, row 1,
    // at x = columnWidth + gap + 1 and y = 18.
    auto place = [&](QLabel *label, int i) {
        label->setGeometry((i / rows) * (columnWidth + m_gap) + 1, kLabelHeight * (i % rows) + 1,
            columnWidth - 2, kLabelHeight);
    };
    for (int i = 0; i < n; ++i) {
        m_labels[i]->setVisible(i < shown);
        place(m_labels[i], i);
    }
    if (m_more) {
        m_more->setVisible(shown < n);
        m_more->setText(shown < n ? QStringLiteral("另有%1条").arg(n - shown) : QString());
        // The "more" label takes the first place after the visible labels; when it is hidden its
        // place does not matter.
        place(m_more, shown);
    }
    // The bottom edge is read before resizing, so a bottom-anchored list grows upward from it.
    const int bottom = geometry().bottom();
    // The width leaves out the gap after the last column, and the height counts only the rows in
    // use, so an empty list is 1 pixel high.
    const int width = columns * (columnWidth + m_gap) - m_gap;
    const int height = kLabelHeight * std::min(n, rows) + 1;
    if (m_bottom)
        setGeometry(x(), bottom - height + 1, width, height);
    else
        resize(width, height);
}

TForm_Chart::TForm_Chart(const QString &group, QWidget *parent)
    : GroupWindow(group, parent)
    , m_data(*TDataModule_Data::instance())
    , m_source(std::make_unique<ChartSource>(m_data, group))
{
    setObjectName(QStringLiteral("Form_Chart"));
    setGroupCaption(QStringLiteral("趋势图"));
    // Runs the settings dialog modally by default; it is a member so that it can be replaced.
    execDialog = [](QDialog &d) { return d.exec(); };
    buildToolBars();
    buildChart();
    buildMenus();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar_Chart);
    layout->addWidget(ToolBar_ChartTime);
    layout->addWidget(Chart_Main, 1);

    // FormCreate
    const QString section = m_data.session().groupDescription();
    // The group's stored background colour, "0" when nothing is stored, is converted through
    // ColorOfTColor.
    setBackColor(ColorOfTColor(
        userconfig::groupValue(section, QString::fromLatin1(ini::BackColor), QStringLiteral("0"))
            .toInt()));
    // The first window is the 60 days ending at midnight of the server's date; TimeSenderSet(-1)
    // then reads the bar back and settles it without naming any box.
    const QDateTime today(GetServerTime(m_data, false).date(), QTime(0, 0));
    m_bar.end = today;
    m_bar.start = today.addDays(-60);
    writeTimeBar();
    TimeSenderSet(-1);
    // Stairs stay on unless the stored value is exactly "0".
    N_Stairs->setChecked(
        userconfig::groupValue(section, QString::fromLatin1(ini::LineStairs), QStringLiteral("1"))
        != QStringLiteral("0"));
    BuildStoredMenus();
    resize(900, 520);
}

TForm_Chart::~TForm_Chart()
{
    // The lines are held as raw pointers and freed here.
    qDeleteAll(m_lines);
}

void TForm_Chart::buildToolBars()
{
    ToolBar_Chart = new QToolBar(this);
    ToolBar_Chart->setObjectName(QStringLiteral("ToolBar_Chart"));
    ToolBar_Chart->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Panel_MenuFont = new QToolButton(ToolBar_Chart);
    Panel_MenuFont->setObjectName(QStringLiteral("Panel_MenuFont"));
    Panel_MenuFont->setText(QStringLiteral("菜单"));
    Panel_MenuFont->setAutoRaise(true);
    ToolBar_Chart->addWidget(Panel_MenuFont);
    auto button = [this](const char *name, const QString &text) {
        QAction *a = ToolBar_Chart->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    ToolButton_Close = button("ToolButton_Close", QStringLiteral("关闭"));
    ToolButton_SetChart = button("ToolButton_SetChart", QStringLiteral("配置趋势..."));
    ToolButton_Prior = button("ToolButton_Prior", QStringLiteral("向前一幅"));
    ToolButton_PriorHalf = button("ToolButton_PriorHalf", QStringLiteral("向前半幅"));
    ToolButton_NextHalf = button("ToolButton_NextHalf", QStringLiteral("向后半幅"));
    ToolButton_Next = button("ToolButton_Next", QStringLiteral("向后一幅"));
    ToolButton_Today = button("ToolButton_Today", QStringLiteral("最新"));
    ToolButton_ZoomIn = button("ToolButton_ZoomIn", QStringLiteral("放大"));
    ToolButton_ZoomOut = button("ToolButton_ZoomOut", QStringLiteral("缩小"));
    // Before the first layout: the labels are placed by the window's size, and a bar that grew
    // when shown would leave them below the plot.
    SetToolBarImages(ToolBar_Chart);
    connect(ToolButton_Close, &QAction::triggered, this, &QWidget::close);
    connect(ToolButton_SetChart, &QAction::triggered, this, &TForm_Chart::N_SetChartClick);
    // The tags are halves of a window: ToolButton_MoveClick shifts by length * tag / 2, so ±2
    // moves a whole window and ±1 moves half.
    const QList<QPair<QAction *, int>> moves = { { ToolButton_Prior, -2 },
        { ToolButton_PriorHalf, -1 }, { ToolButton_NextHalf, 1 }, { ToolButton_Next, 2 } };
    for (const auto &[action, tag] : moves)
        connect(
            action, &QAction::triggered, this, [this, tag = tag] { ToolButton_MoveClick(tag); });
    connect(ToolButton_Today, &QAction::triggered, this, &TForm_Chart::ToolButton_TodayClick);
    // ToolButton_ZoomOutClick uses a half-width of length * tag / 4, so 1 halves the window (zoom
    // in) and 4 doubles it (zoom out).
    connect(ToolButton_ZoomIn, &QAction::triggered, this, [this] { ToolButton_ZoomOutClick(1); });
    connect(ToolButton_ZoomOut, &QAction::triggered, this, [this] { ToolButton_ZoomOutClick(4); });

    ToolBar_ChartTime = new QToolBar(this);
    ToolBar_ChartTime->setObjectName(QStringLiteral("ToolBar_ChartTime"));
    // The panel sits in a holder of the bar's width, where the mouse can drag it sideways.
    auto *holder = new QWidget(ToolBar_ChartTime);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *panel = new QWidget(holder);
    panel->setObjectName(QStringLiteral("Panel_Query"));
    Panel_Query = panel;
    panel->installEventFilter(this);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(2, 0, 2, 0);
    auto check = [&](const char *name, const QString &text) {
        auto *c = new QCheckBox(text, panel);
        c->setObjectName(QString::fromLatin1(name));
        row->addWidget(c);
        return c;
    };
    auto date = [&](const char *name) {
        auto *d = new QDateEdit(panel);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        row->addWidget(d);
        return d;
    };
    auto time = [&](const char *name) {
        auto *t = new QTimeEdit(panel);
        t->setObjectName(QString::fromLatin1(name));
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        row->addWidget(t);
        return t;
    };
    CheckBox_Start = check("CheckBox_Start", QStringLiteral("开始："));
    DateTimePicker_StartDate = date("DateTimePicker_StartDate");
    DateTimePicker_StartTime = time("DateTimePicker_StartTime");
    CheckBox_TimeLong = check("CheckBox_TimeLong", QStringLiteral("时长："));
    Edit_TimeLong = new QLineEdit(QStringLiteral("60"), panel);
    Edit_TimeLong->setObjectName(QStringLiteral("Edit_TimeLong"));
    Edit_TimeLong->setFixedWidth(48);
    Edit_TimeLong->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.]*")), Edit_TimeLong));
    row->addWidget(Edit_TimeLong);
    // The spinner carries only the whole part of the duration (0 to 999); Edit_TimeLong holds the
    // full value.
    UpDown_TimeLong = new QSpinBox(panel);
    UpDown_TimeLong->setObjectName(QStringLiteral("UpDown_TimeLong"));
    UpDown_TimeLong->setRange(0, 999);
    row->addWidget(UpDown_TimeLong);
    ComboBox_TimeLong = new QComboBox(panel);
    ComboBox_TimeLong->setObjectName(QStringLiteral("ComboBox_TimeLong"));
    ComboBox_TimeLong->addItems(kUnits);
    row->addWidget(ComboBox_TimeLong);
    CheckBox_End = check("CheckBox_End", QStringLiteral("结束："));
    DateTimePicker_EndDate = date("DateTimePicker_EndDate");
    DateTimePicker_EndTime = time("DateTimePicker_EndTime");
    ToolButton_TimeQuery = new QToolButton(panel);
    ToolButton_TimeQuery->setObjectName(QStringLiteral("ToolButton_TimeQuery"));
    ToolButton_TimeQuery->setText(QStringLiteral("查询"));
    row->addWidget(ToolButton_TimeQuery);
    panel->adjustSize();
    holder->setMinimumSize(panel->sizeHint());
    ToolBar_ChartTime->addWidget(holder);

    // A click tells TimeSenderSet which box was clicked and whether it is now unticked.
    auto boxSet = [this](QCheckBox *box, int which) {
        connect(
            box, &QCheckBox::clicked, this, [this, which](bool on) { TimeSenderSet(which, !on); });
    };
    boxSet(CheckBox_Start, ChartTimeBar::Start);
    boxSet(CheckBox_TimeLong, ChartTimeBar::Long);
    boxSet(CheckBox_End, ChartTimeBar::End);
    for (QDateEdit *d : { DateTimePicker_StartDate, DateTimePicker_EndDate })
        connect(d, &QDateEdit::dateChanged, this, [this, d] {
            TimeSenderSet(d == DateTimePicker_StartDate ? ChartTimeBar::Start : ChartTimeBar::End);
        });
    for (QTimeEdit *t : { DateTimePicker_StartTime, DateTimePicker_EndTime })
        connect(t, &QTimeEdit::timeChanged, this, [this, t] {
            TimeSenderSet(t == DateTimePicker_StartTime ? ChartTimeBar::Start : ChartTimeBar::End);
        });
    connect(
        Edit_TimeLong, &QLineEdit::textEdited, this, [this] { TimeSenderSet(ChartTimeBar::Long); });
    connect(ComboBox_TimeLong, &QComboBox::activated, this,
        [this] { TimeSenderSet(ChartTimeBar::Long); });
    // The spinner changes only the whole part and keeps the typed fraction, so 2.5 with the
    // spinner moved to 3 becomes 3.5; the guard stops writeTimeBar's own setValue from looping
    // back here.
    connect(UpDown_TimeLong, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_inTimeBar)
            return;
        const double typed = Edit_TimeLong->text().toDouble();
        Edit_TimeLong->setText(ChartDurationText(value + (typed - std::floor(typed))));
        TimeSenderSet(ChartTimeBar::Long);
    });
    connect(
        ToolButton_TimeQuery, &QToolButton::clicked, this, &TForm_Chart::ToolButton_TimeQueryClick);
}

void TForm_Chart::buildMenus()
{
    auto action = [this](QMenu *menu, const char *name, const QString &text) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto submenu = [this](QMenu *menu, const char *name, const QString &text) {
        QMenu *m = menu->addMenu(text);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    PopupMenu_Chart = new QMenu(this);
    PopupMenu_Chart->setObjectName(QStringLiteral("PopupMenu_Chart"));
    N_SetChart = action(PopupMenu_Chart, "N_SetChart", QStringLiteral("配置趋势..."));
    N_OldSet = submenu(PopupMenu_Chart, "N_OldSet", QStringLiteral("已配置趋势"));
    N_OldGroup = submenu(N_OldSet, "N_OldGroup", QStringLiteral("趋势组"));
    N_OldLine = submenu(N_OldSet, "N_OldLine", QStringLiteral("列趋势"));
    N_OldRecord = submenu(N_OldSet, "N_OldRecord", QStringLiteral("行趋势"));
    N_OldPoint = submenu(N_OldSet, "N_OldPoint", QStringLiteral("相关图"));
    N_All = submenu(PopupMenu_Chart, "N_All", QStringLiteral("所有趋势"));
    N_DelAll = action(N_All, "N_DelAll", QStringLiteral("全部删除"));
    N_ShowAll = action(N_All, "N_ShowAll", QStringLiteral("全部显示"));
    N_HideAll = action(N_All, "N_HideAll", QStringLiteral("全部隐藏"));
    N_DelSeries = submenu(PopupMenu_Chart, "N_DelSeries", QStringLiteral("删除趋势"));
    N_ShowSeries = submenu(PopupMenu_Chart, "N_ShowSeries", QStringLiteral("显示趋势"));
    N_ShowPanel = action(PopupMenu_Chart, "N_ShowPanel", QStringLiteral("显示面板"));
    N_ShowPanel->setCheckable(true);
    N_Stairs = action(PopupMenu_Chart, "N_Stairs", QStringLiteral("阶梯曲线"));
    N_Stairs->setCheckable(true);
    // This is the default only; the constructor then overrides it from the user settings.
    N_Stairs->setChecked(true);
    PopupMenu_Chart->addSeparator();
    N_Close = action(PopupMenu_Chart, "N_Close", QStringLiteral("关闭"));

    connect(N_SetChart, &QAction::triggered, this, &TForm_Chart::N_SetChartClick);
    connect(N_DelAll, &QAction::triggered, this, &TForm_Chart::N_DelAllClick);
    connect(N_ShowAll, &QAction::triggered, this, [this] { N_ShowAllClick(true); });
    connect(N_HideAll, &QAction::triggered, this, [this] { N_ShowAllClick(false); });
    // The menu has ticked or unticked them already.
    connect(N_ShowPanel, &QAction::triggered, this, &TForm_Chart::applyShowPanel);
    connect(N_Stairs, &QAction::triggered, this, &TForm_Chart::applyStairs);
    connect(N_Close, &QAction::triggered, this, &QWidget::close);
    connect(PopupMenu_Chart, &QMenu::aboutToShow, this, &TForm_Chart::PopupMenu_ChartPopup);
    connect(Panel_MenuFont, &QToolButton::clicked, this, [this] {
        PopupMenu_Chart->popup(Panel_MenuFont->mapToGlobal(Panel_MenuFont->rect().bottomLeft()));
    });
}

// Each call clears the four submenus first, so rebuilding after the settings dialog does not
// duplicate entries.
void TForm_Chart::BuildStoredMenus()
{
    for (QMenu *m : { N_OldGroup, N_OldLine, N_OldRecord, N_OldPoint })
        m->clear();
    for (const StoredChartEntry &e : m_source->storedGroups()) {
        // Group entries read "(kind word)group" and add the whole stored group.
        QAction *a = N_OldGroup->addAction(u'(' + ChartKindWord(e.kind) + u')' + e.group);
        connect(a, &QAction::triggered, this, [this, e] { addStored(e.kind, e.group, {}); });
    }
    QMenu *byKind[] = { N_OldLine, N_OldRecord, N_OldPoint };
    for (const StoredChartEntry &e : m_source->storedLines()) {
        // Line entries of kinds 0, 1 and 2 go to the column, row and correlation menus in that
        // order; any other kind is skipped.
        if (e.kind < 0 || e.kind > 2)
            continue;
        QAction *a = byKind[e.kind]->addAction(e.name);
        connect(a, &QAction::triggered, this, [this, e] { addStored(e.kind, {}, e.name); });
    }
}

void TForm_Chart::PopupMenu_ChartPopup()
{
    // Ticks are matched to m_lines by position, only as far as both lists reach.
    const QList<QAction *> items = N_ShowSeries->actions();
    for (int i = 0; i < items.size() && i < m_lines.size(); ++i)
        items[i]->setChecked(m_lines[i]->shown);
    // The stairs option is hidden for correlation charts, where it does not apply.
    N_Stairs->setVisible(firstKind() != LineKindCorrelationY);
}

void TForm_Chart::readTimeBar()
{
    m_bar.start = QDateTime(DateTimePicker_StartDate->date(), DateTimePicker_StartTime->time());
    m_bar.end = QDateTime(DateTimePicker_EndDate->date(), DateTimePicker_EndTime->time());
    m_bar.duration = Edit_TimeLong->text().toDouble();
    m_bar.unit = ComboBox_TimeLong->currentIndex();
}

void TForm_Chart::writeTimeBar()
{
    // The previous guard value is restored at the end, so a call from inside TimeSenderSet keeps
    // the outer guard set.
    const bool was = m_inTimeBar;
    m_inTimeBar = true;
    DateTimePicker_StartDate->setDate(m_bar.start.date());
    DateTimePicker_StartTime->setTime(m_bar.start.time());
    DateTimePicker_EndDate->setDate(m_bar.end.date());
    DateTimePicker_EndTime->setTime(m_bar.end.time());
    Edit_TimeLong->setText(ChartDurationText(m_bar.duration));
    ComboBox_TimeLong->setCurrentIndex(m_bar.unit);
    UpDown_TimeLong->setValue(int(std::floor(m_bar.duration)));
    CheckBox_Start->setChecked(m_bar.given(ChartTimeBar::Start));
    CheckBox_TimeLong->setChecked(m_bar.given(ChartTimeBar::Long));
    CheckBox_End->setChecked(m_bar.given(ChartTimeBar::End));
    m_inTimeBar = was;
}

// box -1 names no box. The widgets are read, the window is settled and the widgets are written
// back; the guard makes the change signals that writeTimeBar fires return at once instead of
// recursing.
void TForm_Chart::TimeSenderSet(int box, bool unchecked)
{
    if (m_inTimeBar)
        return;
    m_inTimeBar = true;
    readTimeBar();
    m_bar.apply(box, unchecked);
    writeTimeBar();
    m_inTimeBar = false;
}

void TForm_Chart::setWindow(const QDateTime &start, const QDateTime &end)
{
    m_bar.start = start;
    m_bar.end = end;
    // Start, end and duration get the fixed ranks 10, 11 and 12 in that order, so the window just
    // given decides how the bar settles.
    m_bar.rank[ChartTimeBar::Start] = 10;
    m_bar.rank[ChartTimeBar::End] = 11;
    m_bar.rank[ChartTimeBar::Long] = 12;
    writeTimeBar();
    TimeSenderSet(-1);
}

void TForm_Chart::ToolButton_TimeQueryClick()
{
    TimeSenderSet(-1);
    // With no lines the bar is still settled, but nothing is loaded.
    if (m_lines.isEmpty())
        return;
    if (m_bar.start >= m_bar.end) {
        notifier().error(QStringLiteral("结束时间必须大于开始时间！"));
        return;
    }
    // Updates stay off while the series are reloaded, so the chart draws once; the axes are
    // refreshed afterwards.
    Chart_Main->setUpdatesEnabled(false);
    resetZoom();
    // Column and row kinds have their own loaders; every other first kind is loaded as a
    // correlation.
    switch (firstKind()) {
    case LineKindColumn:
        loadColumnTrends(m_bar.start, m_bar.end);
        break;
    case LineKindRow:
        UpdateRowTrends(m_bar.start, m_bar.end);
        break;
    default:
        loadCorrelations(m_bar.start, m_bar.end);
    }
    Chart_Main->setUpdatesEnabled(true);
    RefreshAxes();
}

void TForm_Chart::ToolButton_MoveClick(int tag)
{
    readTimeBar();
    // For a 60-day window, tag -1 moves back 30 days and tag 2 moves forward 60 days.
    const qint64 shift = m_bar.start.secsTo(m_bar.end) * tag / 2;
    setWindow(m_bar.start.addSecs(shift), m_bar.end.addSecs(shift));
    ToolButton_TimeQueryClick();
}

void TForm_Chart::ToolButton_TodayClick()
{
    readTimeBar();
    const qint64 length = m_bar.start.secsTo(m_bar.end);
    if (length <= 0) {
        notifier().error(QStringLiteral("结束时间必须大于开始时间！"));
        return;
    }
    const QDateTime now = GetServerTime(m_data, false);
    QDateTime start = m_bar.start, end = m_bar.end;
    // Whole window lengths, so that the window keeps its place in the day.
    if (now > end) {
        const qint64 steps = end.secsTo(now) / length;
        start = start.addSecs(steps * length);
        end = end.addSecs(steps * length);
    }
    while (now < end) {
        start = start.addSecs(-length);
        end = end.addSecs(-length);
    }
    setWindow(start, end);
    ToolButton_TimeQueryClick();
}

void TForm_Chart::ToolButton_ZoomOutClick(int tag)
{
    readTimeBar();
    const qint64 length = m_bar.start.secsTo(m_bar.end);
    // The centre is the window's middle, or the cursor's time when the cursor shows on a column
    // chart.
    QDateTime centre = m_bar.start.addSecs(length / 2);
    if (m_cursorShown && firstKind() == LineKindColumn)
        centre = ChartTimeOf(m_cursorX);
    const qint64 half = length * tag / 4;
    setWindow(centre.addSecs(-half), centre.addSecs(half));
    ToolButton_TimeQueryClick();
}

void TForm_Chart::N_SetChartClick()
{
    // The dialog lives on the stack, and the menus are rebuilt afterwards from the settings it may
    // have saved.
    TForm_SetChart dialog(this, group());
    execDialog(dialog);
    BuildStoredMenus();
}

void TForm_Chart::N_ShowPanelClick()
{
    // Toggles the tick itself; the menu action reaches applyShowPanel already toggled.
    N_ShowPanel->setChecked(!N_ShowPanel->isChecked());
    applyShowPanel();
}

void TForm_Chart::applyShowPanel()
{
    // The panel shows only when it is ticked and at least one line exists.
    Panel_Hint->setVisible(N_ShowPanel->isChecked() && !m_lines.isEmpty());
}

bool TForm_Chart::panelShown() const
{
    return N_ShowPanel->isChecked();
}

void TForm_Chart::N_StairsClick()
{
    N_Stairs->setChecked(!N_Stairs->isChecked());
    applyStairs();
}

void TForm_Chart::applyStairs()
{
    // Each line is drawn again, so it picks up stairs() as it now stands.
    for (ChartLine *l : m_lines)
        draw(*l);
}

bool TForm_Chart::stairs() const
{
    return N_Stairs->isChecked();
}

void TForm_Chart::resizeEvent(QResizeEvent *event)
{
    GroupWindow::resizeEvent(event);
    placeChartParts();
}

void TForm_Chart::placeChartParts()
{
    if (!Chart_Main)
        return;
    const int w = Chart_Main->width(), h = Chart_Main->height();
    // The range labels widen to their values, and the plot leaves them room. The top list goes
    // down from the top, the bottom list up from the bottom, each in the half of the height it
    // has; more labels than a half holds stand in more columns, and the plot keeps at least half
    // the width (the labels beyond say how many they are). A chart too low for a label above
    // another puts the two lists side by side.
    constexpr int top = 10, bottom = 20, edge = 4, gap = 4;
    // For example, with h = 300 the room is 270 and rows is (135 - 1) / 17 = 7, and 2 * (17 * 7 +
    // 1) = 240 <= 270 stacks the lists; with h = 60 the room is 30, rows is 1, 36 > 30 fails, so
    // the lists stand side by side with 1 row each.
    const int width = std::max({ 50, LabelList_Top->textWidth(), LabelList_Bottom->textWidth() });
    const int room = h - top - bottom;
    int rows = std::max(1, (room / 2 - 1) / kLabelHeight);
    const bool stacked = 2 * (kLabelHeight * rows + 1) <= room;
    if (!stacked)
        rows = std::max(1, (room - 1) / kLabelHeight);
    const int lists = stacked ? 1 : 2;
    const int needed = std::max(1, (LabelList_Top->count() + rows - 1) / rows);
    // For example, with w = 800, width 100 and gap 4, (400 + 4) / 104 gives 3 columns when stacked
    // and 1 when side by side.
    const int most = std::max(1, (w / 2 + gap) / (width + gap) / lists);
    const int columns = std::min(needed, most);
    // The "N more" text is white on a dark background and black on a light one.
    const QColor more = m_backColor.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    LabelList_Top->setArrangement(rows, columns, width, gap, more);
    LabelList_Bottom->setArrangement(rows, columns, width, gap, more);
    const int block = LabelList_Top->width();
    // The right margin covers one or two label blocks, with at least 60; setMargins is called only
    // when the value changes.
    const int right = std::max(60, lists * (block + gap) - gap + 10);
    if (chart->margins().right() != right)
        chart->setMargins(QMargins(10, 10, right, 20));
    LabelList_Top->move(w - block - edge, top);
    // When the lists are side by side, the bottom list moves one block further left so that it
    // does not overlap the top list.
    LabelList_Bottom->move(
        w - lists * (block + gap) + gap - edge, h - bottom - LabelList_Bottom->height());
    if (m_cursorShown)
        placeCursor(m_cursorX, false);
    // A panel left shown stays inside a chart that became smaller.
    Panel_Hint->move(std::clamp(Panel_Hint->x(), 0, std::max(0, w - Panel_Hint->width())),
        std::clamp(Panel_Hint->y(), 0, std::max(0, h - Panel_Hint->height())));
}

void TForm_Chart::closeEvent(QCloseEvent *event)
{
    const QString section = m_data.session().groupDescription();
    // Both values go to the same group section that the constructor reads.
    userconfig::setGroupValue(
        section, QString::fromLatin1(ini::BackColor), QString::number(TColorOf(m_backColor)));
    userconfig::setGroupValue(section, QString::fromLatin1(ini::LineStairs),
        N_Stairs->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    GroupWindow::closeEvent(event);
}

void TForm_Chart::Panel_QueryMouseDown(QMouseEvent *event)
{
    auto *holder = Panel_Query->parentWidget();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A press records the x position inside the panel and grabs the mouse, so moves outside
        // the panel still drag it.
        if (event->button() == Qt::LeftButton) {
            m_queryDragFrom = int(event->position().x());
            Panel_Query->grabMouse(Qt::SizeAllCursor);
        }
        break;
    case QEvent::MouseMove:
        if (m_queryDragFrom >= 0) {
            // The panel moves by the mouse's horizontal delta and is clamped inside its holder.
            const int x = Panel_Query->x() + int(event->position().x()) - m_queryDragFrom;
            Panel_Query->move(
                std::clamp(x, 0, std::max(0, holder->width() - Panel_Query->width())), 0);
        }
        break;
    default:
        // Any other event ends the drag and releases a grab only if one was taken.
        if (m_queryDragFrom >= 0)
            Panel_Query->releaseMouse();
        m_queryDragFrom = -1;
    }
}

bool TForm_Chart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel_Query
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease)) {
        Panel_QueryMouseDown(static_cast<QMouseEvent *>(event));
        // Mouse presses, moves and releases on the panel are consumed here.
        return true;
    }
    // The panel is no layout's item: it takes the size its controls ask for (fonts come
    // later than the panel), and its holder keeps room for it.
    if (watched == Panel_Query
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        // The resize is deferred to the event loop, so the size hint is read after the pending
        // layout has settled.
        QTimer::singleShot(0, Panel_Query, [this] {
            Panel_Query->resize(Panel_Query->sizeHint());
            Panel_Query->parentWidget()->setMinimumSize(Panel_Query->size());
        });
    }
    // Sized by its edges, the panel lays its columns out again.
    if (Panel_Hint && watched == Panel_Hint && event->type() == QEvent::Resize)
        rearrangePanel();
    // The chart also changes size when the bars above it do.
    if (Chart_Main && watched == Chart_Main && event->type() == QEvent::Resize)
        placeChartParts();
    if (Chart_Main && watched == Chart_Main->viewport()) {
        switch (event->type()) {
        // The wheel is swallowed, so the chart view neither scrolls nor zooms with it.
        case QEvent::Wheel:
            return true;
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            // The zoom rectangle: the middle button, or the left one with Shift.
            if (e->button() == Qt::MiddleButton
                || (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier))) {
                if (!m_band)
                    m_band = new QRubberBand(QRubberBand::Rectangle, Chart_Main->viewport());
                m_bandFrom = e->position().toPoint();
                m_band->setGeometry(QRect(m_bandFrom, QSize()));
                m_band->show();
                return true;
            }
            // A plain left press starts a read-out that follows the mouse while the button is
            // held.
            if (e->button() == Qt::LeftButton) {
                m_dragging = true;
                readOut(e->position().toPoint(), false);
                return true;
            }
            if (e->button() == Qt::RightButton) {
                PopupMenu_Chart->popup(e->globalPosition().toPoint());
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (m_band && m_band->isVisible()) {
                m_band->setGeometry(QRect(m_bandFrom, e->position().toPoint()).normalized());
                return true;
            }
            // Correlation charts read out on every move; the other kinds read out only while
            // dragging.
            if (firstKind() == LineKindCorrelationY)
                readOutCorrelation(e->position().toPoint());
            else if (m_dragging)
                readOut(e->position().toPoint(), true);
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_band && m_band->isVisible()) {
                m_band->hide();
                const QPoint to = static_cast<QMouseEvent *>(event)->position().toPoint();
                // Drawn right and down it zooms; any other way it shows everything again.
                if (to.x() > m_bandFrom.x() + 3 && to.y() > m_bandFrom.y() + 3)
                    Chart_MainZoom(QRect(m_bandFrom, to));
                else
                    Chart_MainUnZoom();
                return true;
            }
            if (m_dragging) {
                m_dragging = false;
                // On release the panel shows again under the same rule as applyShowPanel.
                Panel_Hint->setVisible(N_ShowPanel->isChecked() && !m_lines.isEmpty());
            }
            break;
        default:
            break;
        }
    }
    return GroupWindow::eventFilter(watched, event);
}

} // namespace zendrik
