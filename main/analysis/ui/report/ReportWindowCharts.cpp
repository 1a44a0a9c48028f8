// The report window's way to the trend chart and its column chooser.
#include "analysis/generation/TargetRowStore.h"
#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/report/ColumnChooser.h"
#include "analysis/ui/report/ReportWindow.h"
#include "core/ui/widgets/TitledGridModel.h"

#include <QWidget>
#include <algorithm>

namespace zendrik
{

namespace
{

// The time column's field name, used as the indicator of every time line that this file sends to
// the chart.
const QString kStart = QStringLiteral("开始时间");

// The unit in a column title "name\n(unit)"; empty when the title has none.
QString TitleUnit(const QString &title)
{
    // Takes the text after the last '(' and drops its final character, so "Flow\n(t/h)" gives
    // "t/h".
    const qsizetype open = title.lastIndexOf(u'(');
    return open < 0 ? QString() : title.mid(open + 1).chopped(1);
}

} // namespace

void TForm_Target::N_AddToChartClick()
{
    const QModelIndex current = DBGridEh_Main->currentIndex();
    // Only indicator columns are charted; the check uses the source column, so the fixed columns
    // and 备注 are refused even when hidden or reordered in the view.
    if (!current.isValid()
        || !ADOQuery_Target->isIndicatorColumn(GridModel_Target->mapToSource(current).column()))
        return;
    // With no openChart set, or no chart returned, nothing happens.
    TForm_Chart *chart = openChart ? openChart() : nullptr;
    if (!chart)
        return;
    TChartLineSet time, line;
    InitChartLineSet(time);
    InitChartLineSet(line);
    time.LineKind = m_span;
    time.LineIndicator = kStart;
    // Time bounds are set only when the chart has no lines yet. They span the earliest to the
    // latest row start in the store.
    if (chart->lineCount() == 0 && !m_store->rows().isEmpty()) {
        const auto [first, last]
            = std::minmax_element(m_store->rows().begin(), m_store->rows().end(),
                [](const TargetRow &a, const TargetRow &b) { return a.start < b.start; });
        time.LowBound = ChartTimeValue(first->start);
        time.HighBound = ChartTimeValue(last->start);
    }
    line.LineKind = LineKindColumn;
    line.LineIndicator = GridModel_Target->fieldName(current.column());
    line.LineUnit = TitleUnit(GridModel_Target->title(current.column()));
    chart->LookUpChartSet(line);
    chart->AddColumnTrend(time, line);
    chart->show();
}

void TForm_Target::N_AddRecordToChartClick()
{
    TForm_Chart *chart = openChart ? openChart() : nullptr;
    if (!chart)
        return;
    const QStringList names = chart->ListChartSetNames(LineKindRow, {});
    const QModelIndex current = DBGridEh_Main->currentIndex();
    // With no saved row-trend settings, no rows or no current cell, the chart's settings dialog
    // opens instead of any trend.
    if (names.isEmpty() || m_store->rows().isEmpty() || !current.isValid()) {
        chart->N_SetChartClick();
        return;
    }
    if (!chart->CheckChartMode(LineKindRow, {}, true))
        return;
    // The view row is mapped to the source row before it indexes the store.
    const QDateTime at = m_store->rows().at(GridModel_Target->mapToSource(current).row()).start;
    // Each saved row-trend setting adds one trend, all anchored at the current row's start time.
    for (const QString &name : names) {
        TChartLineSet row, line, time;
        InitChartLineSet(row);
        row.LineKind = m_span;
        row.LineIndicator = kStart;
        row.LowBound = ChartTimeValue(at);
        InitChartLineSet(line);
        line.LineKind = LineKindRow;
        line.LineName = name;
        chart->LookUpChartSet(line);
        InitChartLineSet(time);
        time.LineKind = m_span;
        time.LineIndicator = kStart;
        chart->AddRowTrend(row, line, time);
    }
    chart->show();
}

void TForm_Target::N_ColVisbleClick()
{
    TForm_SetColVisible dialog(this, DBGridEh_Main, {}, group());
    // The frozen first column is laid out again after the dialog's changes are accepted.
    if (execDialog(dialog) == QDialog::Accepted)
        DBGridEh_Main->freezeFirstColumn();
}

} // namespace zendrik
