// The trend chart's drawing: the points handed to each series, and the axes and range labels
// that follow the chart's zoom.
#include "analysis/ui/chart/TrendChart.h"

#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

// The attribute record whose low and high bounds hold the time window of column trends; draw,
// fullYRange and fullXRange all read it.
const QString kTimeKey = QStringLiteral("DT");

// The text of a range label: a square mark before the number as ChartNumberText writes it.
// LabelChange gives the label the line's colour.
QString RangeText(double v)
{
    return QStringLiteral("■") + ChartNumberText(v);
}

// An automatic axis over values from lo to hi, with a little room so that no point sits on
// the frame.
QPair<double, double> AutomaticRange(double lo, double hi)
{
    // Callers start lo at +inf and hi at -inf, so lo > hi means no value was seen, and an empty or
    // all-NULL line gets 0 to 1.
    if (lo > hi)
        return { 0, 1 };
    // A single value gets a span of 2 around it, for example 5 gives 4 to 6.
    if (lo == hi)
        return { lo - 1, hi + 1 };
    // Five percent of room on each side, for example 10 to 30 gives 9 to 31.
    const double room = (hi - lo) * 0.05;
    return { lo - room, hi + room };
}

} // namespace

// Finds the line with the most points; with >=, a tie goes to the later line. Each category axis
// then gets that line's labels at 0, 1, 2 and so on. The range is 0 to the count rounded up to a
// multiple of 4, at least 4: 5 points give 8 and none give 4. This is the same end that fullXRange
// uses for row lines.
void TForm_Chart::placeRowAxis()
{
    qsizetype most = 0;
    const ChartLine *widest = nullptr;
    for (const ChartLine *l : m_lines)
        if (l->data.points.size() >= most) {
            most = l->data.points.size();
            widest = l;
        }
    const double top = std::max<qsizetype>(4, (most + 3) / 4 * 4);
    for (ChartLine *l : m_lines) {
        auto *axis = qobject_cast<QCategoryAxis *>(l->axisX);
        if (!axis)
            continue;
        // The labels of an earlier load are removed first, so none of them stays beside the new
        // ones.
        for (const QString &label : axis->categoriesLabels())
            axis->remove(label);
        if (widest)
            for (qsizetype i = 0; i < widest->data.labels.size(); ++i)
                axis->append(widest->data.labels[i], double(i));
        axis->setRange(0, top);
    }
}

void TForm_Chart::draw(ChartLine &line)
{
    const QList<QPointF> &p = line.data.points;
    QList<QPointF> shown;
    // A column line shows only the points inside the time window. The range ends just past the
    // point that LastPointAtOrBefore finds for the high bound.
    if (line.kind == LineKindColumn) {
        const TChartLineSet time = m_attributes.record(kTimeKey);
        auto from = std::lower_bound(p.begin(), p.end(), time.LowBound,
            [](const QPointF &a, double v) { return a.x() < v; });
        auto to = p.begin() + (LastPointAtOrBefore(p, time.HighBound) + 1);
        const auto [x0, x1] = fullXRange(line);
        const double w = x1 - x0;
        // The zoomed share of the window. For a window of 0 to 100 and a zoom of 0.25 to 0.5, this
        // gives 25 to 50.
        const double v0 = x0 + w * m_zoomLeft, v1 = x0 + w * m_zoomRight;
        // Zoomed in, the shown stretch and a point on either side of it.
        if (m_zoomLeft > 0 || m_zoomRight < 1) {
            const auto a = std::lower_bound(
                from, to, v0, [](const QPointF &q, double v) { return q.x() < v; });
            const auto b = std::upper_bound(
                from, to, v1, [](double v, const QPointF &q) { return v < q.x(); });
            // One point is kept past each end of the stretch, so the line runs on to the plot's
            // edge instead of stopping at the last point inside.
            from = a == from ? a : a - 1;
            to = b == to ? b : b + 1;
        }
        shown.reserve(stairs() ? 2 * (to - from) : to - from);
        // In stairs mode, each point after the first is preceded by a point at its x with the
        // previous y. This makes a flat step and then a rise, which is why twice the room is
        // reserved.
        for (auto it = from; it < to; ++it) {
            if (stairs() && it != from)
                shown << QPointF(it->x(), (it - 1)->y());
            shown << *it;
        }
        // Columns of the plot's pixels; before the plot is laid out, of the view's width (the
        // line is drawn again when the plot gets its place).
        const QRectF plot = chart->plotArea();
        // The plot's actual width is recorded even when the view's width is used in its place.
        const double width = plot.width() > 10 ? plot.width() : Chart_Main->width();
        m_drawnWidth = plot.width();
        // The last argument is the fractional part of the plot's left edge plus a half pixel: a
        // left edge of 10.3 gives 0.8.
        shown = ChartPixelColumns(
            shown, v0, v1, width, plot.left() + 0.5 - std::floor(plot.left() + 0.5));
    } else if (line.kind == LineKindRow && stairs()) {
        for (qsizetype i = 0; i < p.size(); ++i) {
            if (i > 0)
                shown << QPointF(p[i].x(), p[i - 1].y());
            shown << p[i];
        }
    } else {
        // Correlations, and row lines without stairs, are drawn as they were loaded.
        shown = p;
    }
    line.series->replace(shown);
}

QPair<double, double> TForm_Chart::fullYRange(const ChartLine &line) const
{
    // A fixed range comes from the line's "<tag>Y" record. Otherwise the range is the spread of
    // the non-NaN values, taken over the time window for column lines and over every point for
    // other lines.
    const TChartLineSet y = m_attributes.record(QString::number(line.tag) + u'Y');
    if (y.fixedRange())
        return { y.LowBound, y.HighBound };
    const QList<QPointF> &p = line.data.points;
    auto from = p.begin(), to = p.end();
    if (line.kind == LineKindColumn) {
        const TChartLineSet time = m_attributes.record(kTimeKey);
        from = std::lower_bound(p.begin(), p.end(), time.LowBound,
            [](const QPointF &a, double v) { return a.x() < v; });
        to = p.begin() + (LastPointAtOrBefore(p, time.HighBound) + 1);
    }
    double lo = qInf(), hi = -qInf();
    for (auto it = from; it < to; ++it)
        if (!std::isnan(it->y())) {
            lo = std::min(lo, it->y());
            hi = std::max(hi, it->y());
        }
    return AutomaticRange(lo, hi);
}

QPair<double, double> TForm_Chart::fullXRange(const ChartLine &line) const
{
    // A column line spans the time window itself. A row line spans 0 to the rounded point count
    // shared by all lines. A correlation line takes its "<tag>X" record or the spread of its x
    // values.
    if (line.kind == LineKindColumn) {
        const TChartLineSet time = m_attributes.record(kTimeKey);
        return { time.LowBound, time.HighBound };
    }
    if (line.kind == LineKindRow) {
        qsizetype most = 0;
        for (const ChartLine *l : m_lines)
            most = std::max(most, l->data.points.size());
        return { 0, double(std::max<qsizetype>(4, (most + 3) / 4 * 4)) };
    }
    const TChartLineSet x = m_attributes.record(QString::number(line.tag) + u'X');
    if (x.fixedRange())
        return { x.LowBound, x.HighBound };
    double lo = qInf(), hi = -qInf();
    for (const QPointF &p : line.data.points) {
        lo = std::min(lo, p.x());
        hi = std::max(hi, p.x());
    }
    return AutomaticRange(lo, hi);
}

void TForm_Chart::RefreshAxes()
{
    // With no lines there are no axes or labels to set.
    if (m_lines.isEmpty())
        return;
    Shape_Chart->hide();
    for (int i = 0; i < m_lines.size(); ++i) {
        ChartLine *l = m_lines[i];
        // Only the first line shows its axes. The other lines keep their own scales, and their
        // range labels give the ends of those scales.
        l->axisY->setVisible(i == 0);
        l->axisX->setVisible(i == 0);
        // The zoom shows a share of each line's range: the labels give its ends.
        auto *axis = static_cast<QValueAxis *>(l->axisY);
        const auto [lo, hi] = fullYRange(*l);
        // The zoom is given in percent. A range of 0 to 200 with a zoom of 25 to 75 shows 50 to
        // 150.
        const double bottom = lo + (hi - lo) * m_zoomBottom / 100;
        const double top = lo + (hi - lo) * m_zoomTop / 100;
        axis->setRange(bottom, top);
        axis->setTickCount(5);
        const auto [x0, x1] = fullXRange(*l);
        const double left = x0 + (x1 - x0) * m_zoomLeft, right = x0 + (x1 - x0) * m_zoomRight;
        if (auto *x = qobject_cast<QValueAxis *>(l->axisX)) {
            x->setRange(left, right);
            x->setTickCount(5);
        } else if (auto *t = qobject_cast<QDateTimeAxis *>(l->axisX)) {
            t->setRange(ChartTimeOf(left), ChartTimeOf(right));
            t->setTickCount(5);
        } else if (auto *c = qobject_cast<QCategoryAxis *>(l->axisX)) {
            c->setRange(left, right);
        }
        // Label i belongs to line i, in both the top list and the bottom list.
        LabelList_Top->LabelChange(i, l->color, RangeText(top));
        LabelList_Bottom->LabelChange(i, l->color, RangeText(bottom));
    }
    const TChartLineSet time = m_attributes.record(kTimeKey);
    // A fixed time window is written into the time bar, with ranks set for start, end and length.
    // The bar rule is then applied with no box changed (-1).
    if (time.fixedRange()) {
        m_bar.start = ChartTimeOf(time.LowBound);
        m_bar.end = ChartTimeOf(time.HighBound);
        m_bar.rank[ChartTimeBar::Start] = 10;
        m_bar.rank[ChartTimeBar::End] = 11;
        m_bar.rank[ChartTimeBar::Long] = 12;
        writeTimeBar();
        TimeSenderSet(-1);
    }
    rearrangePanel();
    Panel_Hint->setVisible(N_ShowPanel->isChecked());
    // Correlation charts have no stairs choice.
    N_Stairs->setVisible(firstKind() != LineKindCorrelationY);
    // The cursor stays at its time while it reads one there; otherwise it goes with its values,
    // so that no line of an earlier query stands over an empty read-out.
    if (firstKind() == LineKindColumn && m_cursorShown) {
        placeCursor(m_cursorX, false);
        if (Label_Time->text().isEmpty())
            clearCursor();
    } else if (firstKind() != LineKindCorrelationY) {
        clearCursor();
    } else {
        m_cursorShown = false;
    }
    // The parts are placed for the new axes first, and the correlation range labels are drawn
    // after them.
    placeChartParts();
    Chart_MainAfterDraw();
}

} // namespace zendrik
