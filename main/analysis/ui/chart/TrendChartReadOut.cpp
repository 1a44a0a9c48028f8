// The trend chart's read-out: the cursor line and the panel with the values at it.
#include "analysis/ui/chart/TrendChart.h"

#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

// NaN gives empty text; other values get three significant digits, so 12345 gives "1.23e+04".
QString ValueText(double v)
{
    return std::isnan(v) ? QString() : QString::number(v, 'g', 3);
}

} // namespace

// m_arranging stops re-entry while widgets are being resized. The width is the largest of 160, the
// current width and what the texts need: with left 2 and name text 64 px, names need 2 + 100 =
// 102.
void TForm_Chart::rearrangePanel()
{
    if (m_arranging)
        return;
    m_arranging = true;
    const bool rows = firstKind() == LineKindRow;
    CheckListBox_Record->setVisible(rows);
    const int lines = std::max(LabelList_Name->count(), 1);
    int pinWidth = 0;
    for (QCheckBox *pin : std::as_const(m_pins))
        pinWidth = std::max(pinWidth, pin->sizeHint().width());
    // For row trends the pins take a column with 2 pixels on each side.
    const int left = rows ? 2 + pinWidth + 2 : 2;
    // The panel grows to what it shows (the user may widen it further): names take 0.64 of
    // the room right of the pins, values the rest less 8.
    const int names = LabelList_Name->textWidth(), values = LabelList_Value->textWidth();
    const int needed = std::max(
        { 160, left + int(std::ceil(names / 0.64)), left + int(std::ceil((values + 8) / 0.36)),
            left + Label_Time->fontMetrics().horizontalAdvance(Label_Time->text()) + 4 });
    const int width = std::max(Panel_Hint->width(), needed);
    const int nameWidth = int((width - left) * 0.64);
    Label_Time->setGeometry(left, 2, width - left - 2, 17);
    CheckListBox_Record->setGeometry(2, 20, pinWidth, 17 * lines);
    for (int i = 0; i < m_pins.size(); ++i)
        m_pins[i]->setGeometry(0, 17 * i, pinWidth, 17);
    LabelList_Name->setGeometry(left, 20, nameWidth, LabelList_Name->height());
    LabelList_Value->setGeometry(
        left + nameWidth, 20, width - left - nameWidth - 8, LabelList_Value->height());
    LabelList_Name->TopAdjust();
    LabelList_Value->TopAdjust();
    // Height is 24 plus 17 per row, with at least one row even when the lists are empty.
    Panel_Hint->resize(width, 24 + 17 * lines);
    m_arranging = false;
}

// With at.x 300, gap 4 and width 200, leftFirst gives x 96; at at.x 100 the left side would be
// -104, so the panel flips to 104.
void TForm_Chart::placePanel(const QPoint &at, int gap, bool leftFirst, bool followY)
{
    rearrangePanel();
    // On the side asked for, flipped to the other side of `at` where the chart ends, and
    // never past the chart's edges.
    const QSize room = Chart_Main->size(), size = Panel_Hint->size();
    const int before = at.x() - gap - size.width(), after = at.x() + gap;
    int x = leftFirst ? before : after;
    if (leftFirst ? x < 0 : x + size.width() > room.width())
        x = leftFirst ? after : before;
    // followY false keeps the panel at its current height.
    int y = followY ? at.y() + gap : Panel_Hint->y();
    if (followY && y + size.height() > room.height())
        y = at.y() - gap - size.height();
    // max(0, ...) keeps the clamp bounds in order when the panel is larger than the view, pinning
    // it at 0.
    x = std::clamp(x, 0, std::max(0, room.width() - size.width()));
    y = std::clamp(y, 0, std::max(0, room.height() - size.height()));
    Panel_Hint->move(x, y);
}

// The plot area in view pixels, the space the cursor and zoom rectangles use.
QRect TForm_Chart::plotRect() const
{
    return Chart_Main->mapFromScene(chart->mapToScene(chart->plotArea())).boundingRect();
}

void TForm_Chart::setCursorAt(double x)
{
    placeCursor(x, true);
}

// Names stay, values are blanked.
void TForm_Chart::clearCursor()
{
    m_cursorShown = false;
    Shape_Chart->hide();
    Label_Time->clear();
    for (int i = 0; i < LabelList_Value->count(); ++i)
        LabelList_Value->LabelChange(i, {}, {});
}

// x is in the first series' value units. The time label comes from the first line's last point at
// or before x, as a date for column trends and as the point's label for rows. Every line shows its
// own last value at or before x, and the first line shows none when it has no such point.
void TForm_Chart::placeCursor(double x, bool showPanel)
{
    if (m_lines.isEmpty() || firstKind() == LineKindCorrelationY)
        return;
    const ChartLine &first = *m_lines.first();
    const QPointF scene = chart->mapToPosition(QPointF(x, 0), first.series);
    const int at = Chart_Main->mapFromScene(chart->mapToScene(scene)).x();
    const QRect plot = plotRect();
    if (at < plot.left() || at > plot.right()) {
        // A cursor off the plot reads nothing: no line stays behind with old values.
        clearCursor();
        return;
    }
    const QList<QPointF> &p = first.data.points;
    const qsizetype k0 = LastPointAtOrBefore(p, x);
    m_cursorX = x;
    m_cursorShown = true;
    if (first.kind == LineKindColumn)
        Label_Time->setText(k0 < 0
                ? QString()
                : ChartTimeOf(p[k0].x()).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    else
        Label_Time->setText(k0 < 0 ? QString() : first.data.labels.value(k0));
    for (int i = 0; i < m_lines.size(); ++i) {
        const QList<QPointF> &q = m_lines[i]->data.points;
        const qsizetype k = LastPointAtOrBefore(q, x);
        LabelList_Value->LabelChange(
            i, m_lines[i]->color, k < 0 || (i == 0 && k0 < 0) ? QString() : ValueText(q[k].y()));
    }
    Shape_Chart->setGeometry(at, plot.top(), 1, plot.height());
    Shape_Chart->show();
    Shape_Chart->raise();
    // Only a click shows a hidden read-out.
    if (!showPanel && !Panel_Hint->isVisible()) {
        rearrangePanel();
        return;
    }
    // With N_ShowPanel unchecked the panel follows the cursor, preferring its left side; checked,
    // it stays where it is.
    if (!N_ShowPanel->isChecked()) {
        placePanel(Chart_Main->viewport()->mapTo(Chart_Main, QPoint(at, 0)), 4, true, false);
    } else {
        rearrangePanel();
    }
    Panel_Hint->show();
    Panel_Hint->raise();
}

// The zoom is kept as fractions, 0 to 1 across and 0 to 100 up, each new one nested in the current
// one: on a 400-pixel plot starting at 0, a rectangle from 100 to 199 turns 0..1 into 0.25..0.5.
void TForm_Chart::Chart_MainZoom(const QRect &viewRect)
{
    const QRect plot = plotRect();
    const QRect r = viewRect.normalized().intersected(plot);
    if (m_lines.isEmpty() || r.width() < 2 || r.height() < 2)
        return;
    const double w = m_zoomRight - m_zoomLeft, h = m_zoomTop - m_zoomBottom;
    const double left = m_zoomLeft + w * (r.left() - plot.left()) / plot.width();
    const double right = m_zoomLeft + w * (r.right() + 1 - plot.left()) / plot.width();
    const double top = m_zoomTop - h * (r.top() - plot.top()) / plot.height();
    const double bottom = m_zoomTop - h * (r.bottom() + 1 - plot.top()) / plot.height();
    m_zoomLeft = left;
    m_zoomRight = right;
    m_zoomTop = top;
    m_zoomBottom = bottom;
    for (ChartLine *l : m_lines)
        draw(*l);
    RefreshAxes();
}

void TForm_Chart::Chart_MainUnZoom()
{
    resetZoom();
    for (ChartLine *l : m_lines)
        draw(*l);
    RefreshAxes();
}

// The full view, the state deleteLine returns to when no lines are left.
void TForm_Chart::resetZoom()
{
    m_zoomBottom = 0;
    m_zoomTop = 100;
    m_zoomLeft = 0;
    m_zoomRight = 1;
}

// Only correlation charts with more than one line show the first line's X range at the plot's
// lower corners; that axis is a QValueAxis for correlations.
void TForm_Chart::Chart_MainAfterDraw()
{
    const bool shown = firstKind() == LineKindCorrelationY && m_lines.size() > 1;
    Text_RangeMin->setVisible(shown);
    Text_RangeMax->setVisible(shown);
    if (!shown)
        return;
    const auto *axis = static_cast<const QValueAxis *>(m_lines.first()->axisX);
    const QColor text = backColor().lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    const QRectF plot = chart->plotArea();
    const qreal bottom = chart->rect().bottom() - 2;
    Text_RangeMin->setText(ChartNumberText(axis->min()));
    Text_RangeMax->setText(ChartNumberText(axis->max()));
    for (QGraphicsSimpleTextItem *item : { Text_RangeMin, Text_RangeMax })
        item->setBrush(text);
    Text_RangeMin->setPos(plot.left(), bottom - Text_RangeMin->boundingRect().height());
    Text_RangeMax->setPos(plot.right() - Text_RangeMax->boundingRect().width(),
        bottom - Text_RangeMax->boundingRect().height());
}

// The first line needs at least two points; the view point is mapped to its value units and the
// cursor moved there.
void TForm_Chart::readOut(const QPoint &at, bool)
{
    if (m_lines.isEmpty() || firstKind() == LineKindCorrelationY
        || m_lines.first()->data.points.size() < 2)
        return;
    const QPointF value = chart->mapToValue(
        chart->mapFromScene(Chart_Main->mapToScene(at)), m_lines.first()->series);
    setCursorAt(value.x());
}

// Picks the nearest point over all lines by squared scene distance and fills rows 0 and 1 with its
// Y and X values; with no points at all nothing changes.
void TForm_Chart::readOutCorrelation(const QPoint &at)
{
    const QPointF scene = Chart_Main->mapToScene(at);
    double best = qInf();
    const ChartLine *found = nullptr;
    qsizetype index = -1;
    for (const ChartLine *l : m_lines)
        for (qsizetype i = 0; i < l->data.points.size(); ++i) {
            const QPointF p = chart->mapToScene(chart->mapToPosition(l->data.points[i], l->series));
            const double d = (p.x() - scene.x()) * (p.x() - scene.x())
                + (p.y() - scene.y()) * (p.y() - scene.y());
            if (d < best) {
                best = d;
                found = l;
                index = i;
            }
        }
    if (!found)
        return;
    const QString tag = QString::number(found->tag);
    Label_Time->setText(found->data.labels.value(index));
    // Both sides carry the line's name: the rows name the indicators.
    LabelList_Name->LabelChange(
        0, found->color, m_attributes.read(tag + u'Y', QStringLiteral("ED")));
    LabelList_Name->LabelChange(
        1, found->color, m_attributes.read(tag + u'X', QStringLiteral("ED")));
    LabelList_Value->LabelChange(0, found->color, ValueText(found->data.points[index].y()));
    LabelList_Value->LabelChange(1, found->color, ValueText(found->data.points[index].x()));
    if (!N_ShowPanel->isChecked())
        placePanel(Chart_Main->viewport()->mapTo(Chart_Main, at), 12, false, true);
    else
        rearrangePanel();
    Panel_Hint->show();
    Panel_Hint->raise();
}

} // namespace zendrik
