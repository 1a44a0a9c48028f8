// The lines of the trend chart: adding, loading, drawing, axes and deleting.
#include "analysis/ui/chart/TrendChart.h"

#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"
#include "common/seams/Notifier.h"
#include "core/Lookups.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QHash>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

// Key of the one time record that all lines share; per-line row records use the line's tag
// followed by the same letters (for example "0DT"), which never equals this key alone.
const QString kTimeKey = QStringLiteral("DT");
// Indicator written into a time record that has none; addLine also uses it as the date axis title
// of column trends.
const QString kTimeColumn = QStringLiteral("开始时间");
// Row times are written this way both in row-trend titles and in the duplicate check of
// AddRowTrend, so the two must stay alike.
const QString kRowTimeText = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Indicator with its unit in parentheses when there is a unit: indicator "Flow" with unit "t/h"
// gives "Flow(t/h)"; an empty unit gives just "Flow".
QString AxisTitle(const TChartLineSet &r)
{
    return r.LineUnit.isEmpty() ? r.LineIndicator : r.LineIndicator + u'(' + r.LineUnit + u')';
}

// The line record as the chart keeps it: its kind, and its indicator as name when it has none.
TChartLineSet Named(const TChartLineSet &line, int kind)
{
    TChartLineSet named = line;
    named.LineKind = kind;
    if (named.LineName.isEmpty())
        named.LineName = named.LineIndicator;
    return named;
}

// Text colour for a background: white when its lightness is below 128, black otherwise.
QColor Contrast(const QColor &c)
{
    return c.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

// Creates every widget and item the other methods touch (chart, view, cursor line, label lists,
// hint panel, range labels), so it has to run before any line is added.
void TForm_Chart::buildChart()
{
    chart = new QChart;
    chart->legend()->hide();
    chart->setTitle({});
    chart->setMargins(QMargins(10, 10, 60, 20));
    // The dark background reaches the view's edges, where the range labels are written.
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    Chart_Main = new QChartView(chart, this);
    Chart_Main->setObjectName(QStringLiteral("Chart_Main"));
    Chart_Main->setRenderHint(QPainter::Antialiasing, false);
    // A line first painted before the axes are laid out leaves pixels outside the later plot
    // area that a minimal update never paints over: the whole chart is repainted instead.
    Chart_Main->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // This form's event filter sees events from both the viewport and the view itself.
    Chart_Main->viewport()->installEventFilter(this);
    Chart_Main->installEventFilter(this);
    // Cursor, labels and panel are placed in viewport pixels.
    Chart_Main->setFrameShape(QFrame::NoFrame);
    QFont small = Chart_Main->font();
    small.setPointSize(8);
    // Two range labels owned by the chart, drawn above the series at z 10 and hidden until
    // Chart_MainAfterDraw shows them for correlation charts.
    for (QGraphicsSimpleTextItem **item : { &Text_RangeMin, &Text_RangeMax }) {
        *item = new QGraphicsSimpleTextItem(chart);
        (*item)->setFont(small);
        (*item)->setZValue(10);
        (*item)->hide();
    }
    // For column trends a redraw is needed only when the plot width differs from m_drawnWidth;
    // m_redrawPending folds several signals from one event-loop turn into one deferred redraw.
    connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF &plot) {
        // The plot moves several times while axes come and go: the lines are fitted to its
        // pixels once it has settled.
        if (firstKind() == LineKindColumn && plot.width() != m_drawnWidth && !m_redrawPending) {
            m_redrawPending = true;
            QTimer::singleShot(0, this, [this] {
                m_redrawPending = false;
                // Checked again after the deferred turn, since by then the lines may have changed
                // kind or the width may be back to the drawn one.
                if (firstKind() == LineKindColumn && chart->plotArea().width() != m_drawnWidth)
                    for (ChartLine *l : m_lines)
                        draw(*l);
            });
        }
        // Range labels and a shown cursor follow the new plot area; the cursor keeps its value
        // m_cursorX and only its pixel moves.
        Chart_MainAfterDraw();
        if (m_cursorShown)
            placeCursor(m_cursorX, false);
    });

    // The cursor line; it lets mouse events through to the chart, and placeCursor sets its real
    // geometry.
    Shape_Chart = new QFrame(Chart_Main);
    Shape_Chart->setObjectName(QStringLiteral("Shape_Chart"));
    Shape_Chart->setFrameShape(QFrame::VLine);
    Shape_Chart->setStyleSheet(QStringLiteral("background: red; border: none;"));
    Shape_Chart->setAttribute(Qt::WA_TransparentForMouseEvents);
    Shape_Chart->setGeometry(0, 10, 1, 100);
    Shape_Chart->hide();

    // Top and bottom lists get one coloured entry per line in addLine, removed at the same index
    // in deleteLine.
    LabelList_Top = new TPanelLabelList(Chart_Main, false, 50, 0, 10);
    LabelList_Bottom = new TPanelLabelList(Chart_Main, true, 50, 0, 100);

    // Read-out panel holding the time label, the pin boxes and the name/value lists;
    // rearrangePanel lays these out again whenever it is shown.
    Panel_Hint = new FloatingPanel(Chart_Main);
    Panel_Hint->setObjectName(QStringLiteral("Panel_Hint"));
    {
        QPalette p = Panel_Hint->palette();
        p.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
        Panel_Hint->setPalette(p);
    }
    Label_Time = new QLabel(Panel_Hint);
    Label_Time->setObjectName(QStringLiteral("Label_Time"));
    Label_Time->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Holds one pin box per line; rearrangePanel shows it only for row trends.
    CheckListBox_Record = new QWidget(Panel_Hint);
    CheckListBox_Record->setObjectName(QStringLiteral("CheckListBox_Record"));
    CheckListBox_Record->hide();
    LabelList_Name = new TPanelLabelList(Panel_Hint, false, 120, 2, 20);
    LabelList_Value = new TPanelLabelList(Panel_Hint, false, 60, 124, 20);
    for (QWidget *w :
        { static_cast<QWidget *>(LabelList_Name), static_cast<QWidget *>(LabelList_Value) })
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    Panel_Hint->setGeometry(20, 20, 200, 60);
    Panel_Hint->hide();
    Panel_Hint->installEventFilter(this);
}

// An invalid colour falls back to black. The plot area background is hidden so the chart
// background shows through, and every axis gets the contrasting text colour; addLine calls this
// again after each new pair of axes.
void TForm_Chart::setBackColor(const QColor &color)
{
    m_backColor = color.isValid() ? color : QColor(Qt::black);
    chart->setBackgroundBrush(m_backColor);
    chart->setPlotAreaBackgroundVisible(false);
    const QColor text = Contrast(m_backColor);
    for (QAbstractAxis *axis : chart->axes()) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
    }
}

bool TForm_Chart::LookUpChartSet(TChartLineSet &record)
{
    return m_source->LookUpChartSet(record);
}

QStringList TForm_Chart::ListChartSetNames(int kind, const QString &group)
{
    return m_source->ListChartSetNames(kind, group);
}

int TForm_Chart::GetLatestSpan(int def)
{
    return m_source->GetLatestSpan(def);
}

// Falls back to the server time when the source has no valid latest record time for the span.
QDateTime TForm_Chart::GetLatestRecordTime(int span)
{
    const QDateTime t = m_source->latestRecordTime(span);
    return t.isValid() ? t : GetServerTime(m_data, false);
}

QString TForm_Chart::ReadSeriesAttribute(const QString &key, const QString &attribute) const
{
    return m_attributes.read(key, attribute);
}

// The chart holds one mode at a time, read from the "Ty" attribute of the first line's Y record; X
// and Y correlation kinds count as one mode. An empty chart accepts anything. A second line with a
// title equal to name is rejected too. With showMessages false, both rejections are silent.
bool TForm_Chart::CheckChartMode(int kind, const QString &name, bool showMessages)
{
    if (m_lines.isEmpty())
        return true;
    const int first
        = m_attributes.read(QString::number(m_lines.first()->tag) + u'Y', QStringLiteral("Ty"))
              .toInt();
    const auto same = [](int a) { return a == LineKindCorrelationX ? LineKindCorrelationY : a; };
    if (same(first) != same(kind)) {
        if (showMessages)
            notifier().error(QStringLiteral("趋势图模式不一致，需删除原有曲线再行添加！"));
        return false;
    }
    for (const ChartLine *l : m_lines)
        if (l->title == name) {
            if (showMessages)
                notifier().error(QStringLiteral("趋势点重复！"));
            return false;
        }
    return true;
}

// The time record's LineKind holds the span, used as hours: with span 24, fillTimeRecord centres a
// row window of 24 h (±43200 s) on the latest record.
int TForm_Chart::span() const
{
    return m_attributes.record(kTimeKey).LineKind;
}

// An existing time record is reused so every line shares one window and span. Otherwise a new one
// gets the latest span (default 24) and either a window centred on the latest record (row trends)
// or the time bar's window.
void TForm_Chart::fillTimeRecord(TChartLineSet &time, int kind)
{
    if (m_attributes.contains(kTimeKey)) {
        time = m_attributes.record(kTimeKey);
        return;
    }
    InitChartLineSet(time);
    time.LineKind = GetLatestSpan(24);
    time.LineIndicator = kTimeColumn;
    // Fills m_bar before its start and end are read below.
    readTimeBar();
    if (kind == LineKindRow) {
        const QDateTime latest = GetLatestRecordTime(time.LineKind);
        const qint64 half = qint64(time.LineKind) * 1800;
        time.LowBound = ChartTimeValue(latest.addSecs(-half));
        time.HighBound = ChartTimeValue(latest.addSecs(half));
    } else {
        time.LowBound = ChartTimeValue(m_bar.start);
        time.HighBound = ChartTimeValue(m_bar.end);
    }
}

// An empty name adds every member of the group. Members that the lookup cannot find are skipped,
// and the axes are refreshed once after all of them.
void TForm_Chart::addStored(int kind, const QString &group, const QString &name)
{
    const QStringList names
        = name.isEmpty() ? m_source->groupMembers(kind, group) : QStringList { name };
    if (names.isEmpty() || !CheckChartMode(kind, name, true))
        return;
    TChartLineSet time;
    fillTimeRecord(time, kind);
    for (const QString &n : names) {
        TChartLineSet line;
        // A kind of 2 is stored as LineKindCorrelationY.
        line.LineKind = kind == 2 ? LineKindCorrelationY : kind;
        line.LineGroup = group;
        line.LineName = n;
        if (!LookUpChartSet(line))
            continue;
        if (kind == LineKindColumn) {
            AddColumnTrend(time, line);
        } else if (kind == LineKindRow) {
            TChartLineSet row = time;
            // The row is taken at the latest record time, stepped back one span when it lies past
            // the window end: with span 24, a time 3 h past the high bound moves back 24 h.
            QDateTime at = GetLatestRecordTime(time.LineKind);
            if (at > ChartTimeOf(time.HighBound))
                at = at.addSecs(-qint64(time.LineKind) * 3600);
            row.LowBound = ChartTimeValue(at);
            AddRowTrend(row, line, time);
        } else {
            // The X side is looked up under the same group and name with the X kind; its lookup
            // result is not checked.
            TChartLineSet x;
            x.LineKind = LineKindCorrelationX;
            x.LineGroup = line.LineGroup;
            x.LineName = line.LineName;
            LookUpChartSet(x);
            AddCorrelation(x, line, time);
        }
    }
    RefreshAxes();
}

// Returns the new line's index, or -1 when the chart's mode or a duplicate title rejects it.
int TForm_Chart::AddColumnTrend(const TChartLineSet &time, const TChartLineSet &line)
{
    const TChartLineSet y = Named(line, LineKindColumn);
    if (!CheckChartMode(LineKindColumn, y.LineName, true))
        return -1;
    return addLine(LineKindColumn, y, {}, time, {});
}

int TForm_Chart::AddRowTrend(
    const TChartLineSet &row, const TChartLineSet &line, const TChartLineSet &time)
{
    const TChartLineSet y = Named(line, LineKindRow);
    const QDateTime at = ChartTimeOf(row.LowBound);
    // The duplicate check uses name plus row time, the same title addLine builds, so one indicator
    // may appear at several times. Messages are off because UpdateRowTrends re-adds rows that may
    // already be shown.
    if (!CheckChartMode(LineKindRow, y.LineName + u' ' + at.toString(kRowTimeText), false))
        return -1;
    return addLine(LineKindRow, y, row, time, at);
}

int TForm_Chart::AddCorrelation(
    const TChartLineSet &x, const TChartLineSet &y, const TChartLineSet &time)
{
    const TChartLineSet yy = Named(y, LineKindCorrelationY);
    if (!CheckChartMode(LineKindCorrelationY, yy.LineName, true))
        return -1;
    return addLine(LineKindCorrelationY, yy, Named(x, LineKindCorrelationX), time, {});
}

// Completes the time record, gives the line its own axes and series, stores its records under
// tag-based keys, adds its labels, pin box and menu actions, then loads its data by kind. Returns
// the new index, which is always the last.
int TForm_Chart::addLine(int kind, const TChartLineSet &y, const TChartLineSet &x,
    const TChartLineSet &timeGiven, const QDateTime &rowTime)
{
    TChartLineSet time = timeGiven;
    // A span missing from the given record is taken from the stored time record.
    if (time.LineKind <= 0 && m_attributes.contains(kTimeKey))
        time.LineKind = span();
    if (time.LineIndicator.isEmpty())
        time.LineIndicator = kTimeColumn;
    // Without a fixed range, the window comes from the time bar.
    if (!time.fixedRange()) {
        readTimeBar();
        time.LowBound = ChartTimeValue(m_bar.start);
        time.HighBound = ChartTimeValue(m_bar.end);
    }
    const QDateTime start = ChartTimeOf(time.LowBound), end = ChartTimeOf(time.HighBound);

    auto *line = new ChartLine;
    // Tags grow along m_lines, so a new tag is above every current one and its attribute keys
    // never clash: with tags 0, 1 and 2, deleting 1 still gives 3.
    line->tag = m_lines.isEmpty() ? 0 : m_lines.last()->tag + 1;
    line->kind = kind;
    line->rowTime = rowTime;
    line->title
        = kind == LineKindRow ? y.LineName + u' ' + rowTime.toString(kRowTimeText) : y.LineName;
    // clNone leaves the series colour to the chart.
    line->automaticColor = y.LineColor == clNone;

    auto *axisY = new QValueAxis;
    if (y.fixedRange())
        axisY->setRange(y.LowBound, y.HighBound);
    axisY->setTitleText(kind == LineKindRow ? y.LineName : AxisTitle(y));
    axisY->setLineVisible(false);
    // Only the first line's axes and grid are visible; each later line is scaled on its own hidden
    // axes.
    axisY->setVisible(m_lines.isEmpty());
    axisY->setLabelFormat(QStringLiteral("%.4g"));
    QAbstractAxis *axisX = nullptr;
    if (kind == LineKindColumn) {
        auto *a = new QDateTimeAxis;
        a->setFormat(QStringLiteral("hh:mm\nyyyy-MM-dd"));
        a->setRange(start, end);
        axisX = a;
    } else if (kind == LineKindRow) {
        auto *a = new QCategoryAxis;
        a->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axisX = a;
    } else {
        auto *a = new QValueAxis;
        if (x.fixedRange())
            a->setRange(x.LowBound, x.HighBound);
        a->setTitleText(AxisTitle(x));
        a->setLabelFormat(QStringLiteral("%.4g"));
        axisX = a;
    }
    if (kind == LineKindColumn)
        axisX->setTitleText(time.LineIndicator);
    axisX->setVisible(m_lines.isEmpty());
    axisY->setGridLineVisible(m_lines.isEmpty());
    axisX->setGridLineVisible(m_lines.isEmpty());
    line->axisX = axisX;
    line->axisY = axisY;

    // Correlations are scatter plots with 7-pixel markers without borders; the other kinds are
    // line series.
    QXYSeries *series = kind == LineKindCorrelationY ? static_cast<QXYSeries *>(new QScatterSeries)
                                                     : new QLineSeries;
    if (auto *points = qobject_cast<QScatterSeries *>(series)) {
        points->setMarkerSize(7);
        points->setBorderColor(Qt::transparent);
    }
    series->setName(line->title);
    chart->addSeries(series);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisX);
    series->attachAxis(axisY);
    if (!line->automaticColor)
        series->setColor(ColorOfTColor(y.LineColor));
    // Read back after the series is added, so an automatic colour is the one the chart picked; all
    // labels use this colour.
    line->color = series->color();
    line->series = series;
    setBackColor(m_backColor);
    m_lines << line;

    const QString tag = QString::number(line->tag);
    // Read before the time record is overwritten below, for the same-window test of column trends.
    const TChartLineSet previousTime = m_attributes.record(kTimeKey);
    // Y record under tag+"Y", X record under tag+"X", and for rows the time record with the row
    // time as LowBound under tag+"DT".
    m_attributes.write(tag + u'Y', y);
    if (kind == LineKindCorrelationY)
        m_attributes.write(tag + u'X', x);
    if (kind == LineKindRow) {
        TChartLineSet row = time;
        row.LowBound = ChartTimeValue(rowTime);
        m_attributes.write(tag + QStringLiteral("DT"), row);
    }
    m_attributes.write(kTimeKey, time);

    LabelList_Top->LabelAdd(line->color, {});
    LabelList_Bottom->LabelAdd(line->color, {});
    // Name and value lists get one row per line, except correlations: only the first one adds two
    // rows (Y indicator, then X indicator), which readOutCorrelation fills for the nearest point
    // of any line.
    if (kind != LineKindCorrelationY || LabelList_Name->count() == 0) {
        const int rows = kind == LineKindCorrelationY ? 2 : 1;
        for (int i = 0; i < rows; ++i) {
            const QString name = kind != LineKindCorrelationY ? y.LineName
                : i == 0                                      ? y.LineIndicator
                                                              : x.LineIndicator;
            LabelList_Name->LabelAdd(line->color, name);
            LabelList_Value->LabelAdd(line->color, {});
        }
    }
    // Lambdas hold the line pointer and look up its index when fired, since deletions shift
    // indices.
    ChartLine *self = line;
    // The pin box names its row by time: the lines of a row trend share their name.
    auto *pin = new QCheckBox(
        kind == LineKindRow ? rowTime.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString(),
        CheckListBox_Record);
    pin->setFont(LabelList_Name->font());
    pin->setToolTip(line->title);
    pin->show();
    m_pins << pin;
    // Pinned lines survive UpdateRowTrends even when their row time leaves the window.
    connect(pin, &QCheckBox::toggled, this, [self](bool on) { self->pinned = on; });
    QAction *del = N_DelSeries->addAction(line->title);
    del->setToolTip(line->title);
    // Does nothing when the line is already gone.
    connect(del, &QAction::triggered, this, [this, self] {
        const int i = int(m_lines.indexOf(self));
        if (i >= 0) {
            self->pinned = false;
            deleteLine(i);
        }
    });
    QAction *show = N_ShowSeries->addAction(line->title);
    show->setToolTip(line->title);
    show->setCheckable(true);
    show->setChecked(true);
    connect(show, &QAction::triggered, this, [this, self](bool on) {
        const int i = int(m_lines.indexOf(self));
        if (i >= 0)
            setLineShown(i, on);
    });

    // A later column line in an unchanged window loads only itself; otherwise all lines are
    // brought to the window.
    if (kind == LineKindColumn) {
        const TChartLineSet before = previousTime;
        const bool sameWindow = m_lines.size() > 1 && before.LowBound == time.LowBound
            && before.HighBound == time.HighBound;
        loadColumnTrends(start, end, sameWindow ? line : nullptr);
    } else if (kind == LineKindRow) {
        // A row outside the window is pinned so the next UpdateRowTrends keeps it.
        if (rowTime < start || rowTime > end) {
            pin->setChecked(true);
        }
        // A failed read shows an error; the line is still drawn with empty data.
        if (!loadRowTrend(*line))
            showError();
        draw(*line);
        placeRowAxis();
    } else {
        loadCorrelations(start, end);
    }
    RefreshAxes();
    return int(m_lines.size()) - 1;
}

void TForm_Chart::showError()
{
    notifier().error(
        QStringLiteral("读取报表数据失败，请检查数据库连接后重新查询：") + m_source->error());
}

// Keeps each line's points as a cache across windows and fetches only the missing ends when the
// cached stretch looks complete; otherwise it rereads the whole window. With only set, just that
// line is loaded.
void TForm_Chart::loadColumnTrends(const QDateTime &start, const QDateTime &end, ChartLine *only)
{
    if (firstKind() != LineKindColumn)
        return;
    const int rowsSpan = span();
    const double s = ChartTimeValue(start), e = ChartTimeValue(end);
    const TChartLineSet previous = m_attributes.record(kTimeKey);
    // Compared with the stored window, which is updated only after the loop.
    const bool moved = previous.LowBound != s || previous.HighBound != e;
    // Lines of one window mostly hold the same stretch: its rows are counted once.
    QHash<QPair<double, double>, int> counted;
    QList<ChartLine *> changed;
    bool ok = true;
    for (ChartLine *l : m_lines) {
        if (only && l != only)
            continue;
        QList<QPointF> &p = l->data.points;
        // i1 is the first point at or after the window start, i2 the last point at or before its
        // end.
        const auto first = std::lower_bound(
            p.begin(), p.end(), s, [](const QPointF &a, double v) { return a.x() < v; });
        const qsizetype i1 = first - p.begin();
        const qsizetype i2 = LastPointAtOrBefore(p, e);
        const QString column
            = m_attributes.read(QString::number(l->tag) + u'Y', QStringLiteral("ED"));
        ChartPoints before, after;
        bool reread = false;
        bool complete = false;
        // The source's row count between the first and last cached times, counted once per
        // distinct stretch, decides completeness: with i1 10 and i2 19 (10 cached points) the
        // stretch counts as complete while the source holds at most 11 rows.
        if (i1 < i2) {
            const QPair<double, double> stretch(p[i1].x(), p[i2].x());
            auto it = counted.constFind(stretch);
            if (it == counted.cend())
                it = counted.insert(stretch,
                    m_source->countRows(rowsSpan, ChartTimeOf(p[i1].x()), ChartTimeOf(p[i2].x())));
            complete = *it <= i2 - i1 + 2;
        }
        if (complete) {
            const QDateTime t1 = ChartTimeOf(p[i1].x()), t2 = ChartTimeOf(p[i2].x());
            // The ends are fetched up to one minute short of the cached first and last points, so
            // those points are not read twice.
            if (start <= t1.addSecs(-60))
                ok = m_source->columnPoints(column, rowsSpan, start, t1.addSecs(-60), before) && ok;
            if (t2.addSecs(60) <= end)
                ok = m_source->columnPoints(column, rowsSpan, t2.addSecs(60), end, after) && ok;
            // The after points go in first at i2+1, so i1 still marks the right place for the
            // before points; the other order would shift i2.
            p.insert(i2 + 1, after.points.size(), QPointF());
            std::copy(after.points.begin(), after.points.end(), p.begin() + i2 + 1);
            p.insert(i1, before.points.size(), QPointF());
            std::copy(before.points.begin(), before.points.end(), p.begin() + i1);
        } else {
            reread = true;
            // When i1 > i2 nothing is removed and the fresh points go in at i1, keeping the cache
            // sorted; points outside the window stay cached.
            if (i1 <= i2)
                p.remove(i1, i2 - i1 + 1);
            ok = m_source->columnPoints(column, rowsSpan, start, end, before) && ok;
            p.insert(i1, before.points.size(), QPointF());
            std::copy(before.points.begin(), before.points.end(), p.begin() + i1);
        }
        if (auto *axis = qobject_cast<QDateTimeAxis *>(l->axisX))
            axis->setRange(start, end);
        // Only a moved window, a reread or new points makes a line redraw.
        if (moved || reread || !before.points.isEmpty() || !after.points.isEmpty())
            changed << l;
    }
    TChartLineSet time = m_attributes.record(kTimeKey);
    time.LowBound = s;
    time.HighBound = e;
    m_attributes.write(kTimeKey, time);
    // Only lines whose points or window changed are handed their points again.
    for (ChartLine *l : changed)
        draw(*l);
    if (!ok)
        showError();
}

// Correlations keep no cache: every line's pairs are read again for the window from the "ED"
// attributes of its X and Y records.
void TForm_Chart::loadCorrelations(const QDateTime &start, const QDateTime &end)
{
    if (firstKind() != LineKindCorrelationY)
        return;
    TChartLineSet time = m_attributes.record(kTimeKey);
    time.LowBound = ChartTimeValue(start);
    time.HighBound = ChartTimeValue(end);
    m_attributes.write(kTimeKey, time);
    bool ok = true;
    for (ChartLine *l : m_lines) {
        const QString tag = QString::number(l->tag);
        l->data = {};
        ok = m_source->correlationPoints(m_attributes.read(tag + u'X', QStringLiteral("ED")),
                 m_attributes.read(tag + u'Y', QStringLiteral("ED")), time.LineKind, start, end,
                 l->data)
            && ok;
        draw(*l);
    }
    if (!ok)
        showError();
}

// Clears the line's data, then reads its row at rowTime; returns whether the source read
// succeeded.
bool TForm_Chart::loadRowTrend(ChartLine &line)
{
    line.data = {};
    return m_source->rowPoints(
        m_attributes.read(QString::number(line.tag) + u'Y', QStringLiteral("ED")), span(),
        line.rowTime, line.data);
}

// With no row times in the window, only the axes are refreshed and the lines stay. Otherwise the
// distinct "PN" names are collected before deleting, unpinned rows outside the window are dropped,
// and each name is added at each time; AddRowTrend silently skips rows already shown.
void TForm_Chart::UpdateRowTrends(const QDateTime &start, const QDateTime &end)
{
    TChartLineSet time = m_attributes.record(kTimeKey);
    const QList<QDateTime> times = m_source->rowTimes(time.LineKind, start, end);
    if (times.isEmpty()) {
        RefreshAxes();
        return;
    }
    QStringList names;
    for (const ChartLine *l : m_lines) {
        const QString n = m_attributes.read(QString::number(l->tag) + u'Y', QStringLiteral("PN"));
        if (!names.contains(n))
            names << n;
    }
    // Deleted back to front so the indices still to be visited stay valid.
    for (int i = int(m_lines.size()) - 1; i >= 0; --i)
        if (!m_lines[i]->pinned && (m_lines[i]->rowTime < start || m_lines[i]->rowTime > end))
            deleteLine(i);
    time.LowBound = ChartTimeValue(start);
    time.HighBound = ChartTimeValue(end);
    m_attributes.write(kTimeKey, time);
    for (const QDateTime &t : times)
        for (const QString &n : names) {
            TChartLineSet line;
            line.LineKind = LineKindRow;
            line.LineName = n;
            LookUpChartSet(line);
            TChartLineSet row = time;
            row.LowBound = ChartTimeValue(t);
            AddRowTrend(row, line, time);
        }
    RefreshAxes();
}

// Labels, pins and menu actions run parallel to m_lines and are removed at the same index;
// correlation lines skip the name/value lists, which do not have one row per line. Removing the
// last line clears all stored attributes and resets the read-out and zoom.
void TForm_Chart::deleteLine(int index)
{
    if (index < 0 || index >= m_lines.size())
        return;
    ChartLine *l = m_lines.takeAt(index);
    const QString tag = QString::number(l->tag);
    for (const QString &key : { tag + u'Y', tag + u'X', tag + QStringLiteral("DT") })
        m_attributes.remove(key);
    LabelList_Top->LabelDel(index);
    LabelList_Bottom->LabelDel(index);
    if (l->kind != LineKindCorrelationY) {
        LabelList_Name->LabelDel(index);
        LabelList_Value->LabelDel(index);
    }
    delete m_pins.takeAt(index);
    // value() gives null past the end, and deleting null does nothing.
    delete N_DelSeries->actions().value(index);
    delete N_ShowSeries->actions().value(index);
    // The chart gives up the series and axes before they are deleted.
    chart->removeSeries(l->series);
    chart->removeAxis(l->axisX);
    chart->removeAxis(l->axisY);
    delete l->series;
    delete l->axisX;
    delete l->axisY;
    delete l;
    if (m_lines.isEmpty()) {
        m_attributes.clear();
        for (TPanelLabelList *list :
            { LabelList_Top, LabelList_Bottom, LabelList_Name, LabelList_Value })
            list->LabelClear();
        Label_Time->clear();
        Shape_Chart->hide();
        Panel_Hint->hide();
        m_cursorShown = false;
        resetZoom();
        Chart_MainAfterDraw();
    } else if (index == 0) {
        RefreshAxes();
    } else {
        // The range labels left close up.
        placeChartParts();
    }
}

// Back to front, so each call removes the current last line.
void TForm_Chart::N_DelAllClick()
{
    for (int i = int(m_lines.size()) - 1; i >= 0; --i)
        deleteLine(i);
}

// Keeps series visibility and the menu tick in step; out-of-range indices are ignored.
void TForm_Chart::setLineShown(int index, bool shown)
{
    if (index < 0 || index >= m_lines.size())
        return;
    m_lines[index]->shown = shown;
    m_lines[index]->series->setVisible(shown);
    if (QAction *a = N_ShowSeries->actions().value(index))
        a->setChecked(shown);
}

void TForm_Chart::N_ShowAllClick(bool show)
{
    for (int i = 0; i < m_lines.size(); ++i)
        setLineShown(i, show);
}

} // namespace zendrik
