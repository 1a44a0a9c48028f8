// The trend chart's read-out: the cursor line and the panel with the values at it.
#include "analysis/ui/Unit_Chart.h"

#include "analysis/ui/Unit_SetTarget.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QListWidget>
#include <QXYSeries>
#include <algorithm>
#include <cmath>

namespace zendrik
{

namespace
{

// NaN becomes empty text; any other value gets three significant digits, e.g. 12.345 gives "12.3".
QString ValueText(double v)
{
    return std::isnan(v) ? QString() : QString::number(v, 'g', 3);
}

} // namespace

// The check list and an 18-pixel indent appear only for row lines. Names take 64 % of the width
// after the indent: a width of 160 with an indent of 18 gives int(142 × 0.64) = 90.
void TForm_Chart::rearrangePanel()
{
    const bool rows = firstKind() == LineKindRow;
    CheckListBox_Record->setVisible(rows);
    // At least one line, so the panel and check list never shrink below one 17-pixel row.
    const int lines = std::max(LabelList_Name->count(), 1);
    const int left = rows ? 18 : 2;
    const int width = std::max(Panel_Hint->width(), 160);
    const int nameWidth = int((width - left) * 0.64);
    Label_Time->setGeometry(left, 2, width - left - 2, 17);
    CheckListBox_Record->setGeometry(2, 20, 15, 17 * lines);
    LabelList_Name->setGeometry(left, 20, nameWidth, LabelList_Name->height());
    LabelList_Value->setGeometry(
        left + nameWidth, 20, width - left - nameWidth - 8, LabelList_Value->height());
    LabelList_Name->TopAdjust();
    LabelList_Value->TopAdjust();
    // The height is 24 pixels plus 17 per line, matching the list's top of 20.
    Panel_Hint->resize(width, 24 + 17 * lines);
}

// The first line's points decide the time label and the cursor position. Each line shows the y of
// its last point at or before x. Correlation charts are left to readOutCorrelation.
void TForm_Chart::setCursorAt(double x)
{
    if (m_lines.isEmpty() || firstKind() == LineKindCorrelationY)
        return;
    const ChartLine &first = *m_lines.first();
    const QList<QPointF> &p = first.data.points;
    const qsizetype at = LastPointAtOrBefore(p, x);
    m_cursorX = x;
    m_cursorShown = true;
    if (first.kind == LineKindColumn)
        Label_Time->setText(at < 0
                ? QString()
                : ChartTimeOf(p[at].x()).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    else
        Label_Time->setText(at < 0 ? QString() : first.data.labels.value(at));
    for (int i = 0; i < m_lines.size(); ++i) {
        const QList<QPointF> &q = m_lines[i]->data.points;
        const qsizetype k = LastPointAtOrBefore(q, x);
        LabelList_Value->LabelChange(
            i, m_lines[i]->color, k < 0 || (i == 0 && at < 0) ? QString() : ValueText(q[k].y()));
    }
    const QPointF scene = chart->mapToPosition(QPointF(x, 0), first.series);
    const QPoint view = Chart_Main->mapFromScene(chart->mapToScene(scene));
    // A 1-pixel-wide cursor line from y = 10 down to 35 pixels above the view's bottom; its height
    // is clamped at 0.
    Shape_Chart->setGeometry(view.x(), 10, 1, std::max(0, Chart_Main->height() - 35));
    Shape_Chart->show();
    // Unless the panel is pinned, it goes 4 pixels left of the cursor, or 4 pixels right when that
    // would cross the left edge.
    if (!N_ShowPanel->isChecked()) {
        int left = view.x() - Panel_Hint->width() - 4;
        if (left < 0)
            left = view.x() + 4;
        Panel_Hint->move(left, Panel_Hint->y());
    }
    Panel_Hint->show();
    Panel_Hint->raise();
}

// Needs at least two points on the first line. The mouse position is mapped through scene and
// chart into the first series' values.
void TForm_Chart::readOut(const QPoint &at, bool)
{
    if (m_lines.isEmpty() || firstKind() == LineKindCorrelationY
        || m_lines.first()->data.points.size() < 2)
        return;
    const QPointF value = chart->mapToValue(
        chart->mapFromScene(Chart_Main->mapToScene(at)), m_lines.first()->series);
    setCursorAt(value.x());
}

// Finds the point nearest the mouse across all lines by squared scene distance. The strict < keeps
// the earliest point on ties.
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
    // Row 0 shows the Y name and value, row 1 the X name and value, both read from the line's tag.
    LabelList_Name->LabelChange(
        0, found->color, m_attributes.read(tag + u'Y', QStringLiteral("PN")));
    LabelList_Name->LabelChange(
        1, found->color, m_attributes.read(tag + u'X', QStringLiteral("PN")));
    LabelList_Value->LabelChange(0, found->color, ValueText(found->data.points[index].y()));
    LabelList_Value->LabelChange(1, found->color, ValueText(found->data.points[index].x()));
    // Unless pinned, the panel sits 12 pixels right of and below the mouse.
    if (!N_ShowPanel->isChecked())
        Panel_Hint->move(at + QPoint(12, 12));
    Panel_Hint->show();
    Panel_Hint->raise();
}

} // namespace zendrik
