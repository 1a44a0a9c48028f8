// The system report panel of the main window: its rebuild and the actions of its rows.

#include "core/ui/mainwindow/MainWindow.h"

#include "analysis/SystemReport.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "analysis/ui/report/ReportWindow.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

namespace zendrik
{

namespace
{

// The order of these headers must match HintColumn, and kHintLayout holds one layout value for
// each of the six columns.
const QStringList kHintColumns
    = { QStringLiteral("ID"), QStringLiteral("Code"), QStringLiteral("日期"),
          QStringLiteral("数据组"), QStringLiteral("指标名称"), QStringLiteral("内容") };
const QList<int> kHintLayout = { 2, 2, 2, 2, 2, 3 };
enum HintColumn { HintId, HintCode, HintDate, HintGroup, HintIndicator, HintText };

// Picks the text colour for a row's category; any other category, such as
// HintUnprocessedOverLimits, gets fuchsia.
QColor categoryColour(int category)
{
    switch (category) {
    case HintReportOverdue:
        return QColor(0, 255, 0); // lime
    case HintUnconfirmedAlarms:
        return QColor(255, 0, 0);
    case HintFrequentAlarms:
        return QColor(0, 0, 255);
    case HintRetrievalOverdue:
        return QColor(0, 255, 255); // aqua
    default:
        return QColor(255, 0, 255); // fuchsia
    }
}

} // namespace

void TForm_Main::RefreshSystemReport()
{
    QList<SystemReportGroup> groups;
    for (int i = 0; i < ComboBox_Group->count(); ++i) {
        const QString description = ComboBox_Group->itemText(i);
        groups << SystemReportGroup { GetGroupInfo(m_data, description, GroupColumnId),
            description };
    }
    // Redrawing is paused while the model is emptied and refilled, then resumed at the end.
    DBGrid_Hint->setUpdatesEnabled(false);
    // clear() drops the headers too, so they are set again at once.
    ADOQuery_Hint->clear();
    ADOQuery_Hint->setHorizontalHeaderLabels(kHintColumns);
    // Before start-up has opened the session, the panel keeps its headers but no rows.
    if (m_opened) {
        const SystemReport report = BuildSystemReport(m_data, groups, m_data.session().rights());
        for (const SystemReportRow &row : report.rows) {
            QList<QStandardItem *> cells;
            for (const QVariant &v : { QVariant(row.id), QVariant(row.code), QVariant(row.date),
                     QVariant(row.group), QVariant(row.indicator), QVariant(row.text) }) {
                auto *cell = new QStandardItem;
                cell->setData(v, Qt::DisplayRole);
                cell->setEditable(false);
                cells << cell;
            }
            cells[HintText]->setForeground(categoryColour(row.category()));
            cells[HintText]->setToolTip(row.text);
            ADOQuery_Hint->appendRow(cells);
        }
    }
    // The column layout is applied again because clear() reset the columns.
    ApplyColumnLayout(DBGrid_Hint, kHintColumns, kHintLayout);
    DBGrid_Hint->resizeRowsToContents();
    DBGrid_Hint->setUpdatesEnabled(true);
}

void TForm_Main::DBGrid_HintDblClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const auto cell = [&](int column) { return ADOQuery_Hint->index(index.row(), column).data(); };
    const QString group = cell(HintGroup).toString();
    const QString indicator = cell(HintIndicator).toString();
    // Integer division: a code of 30012 gives category 3, which is matched against the Hint
    // constants below.
    const int category = cell(HintCode).toInt() / 10000;
    // A row without a group opens nothing.
    if (group.isEmpty())
        return;
    switch (category) {
    case HintReportOverdue:
        if (auto *w = OpenGroupWindow<TForm_Target>(group))
            w->GenerateOrQuery(true, true, group);
        break;
    case HintUnconfirmedAlarms:
    case HintFrequentAlarms: {
        auto *w = OpenGroupWindow<TForm_StateRecord>(group);
        if (!w)
            return;
        int view = 0;
        // Unconfirmed alarms use view 0. Frequent alarms use view 2 when the text contains "在7天"
        // and view 3 otherwise.
        if (category == HintFrequentAlarms)
            view = cell(HintText).toString().contains(QStringLiteral("在7天")) ? 2 : 3;
        w->ComboBox_Fast->setCurrentIndex(view);
        // setCurrentIndex emits no change when the index is already selected, so the handler is
        // called directly to apply the view.
        w->ComboBox_FastChange();
        // The filter is set only when the window allows it. The indicator column's filter box gets
        // "=" followed by the indicator, and the bound check skips columns without a box.
        if (category == HintFrequentAlarms && w->CheckBox_Filter->isEnabled()) {
            w->CheckBox_Filter->setChecked(true);
            if (auto *filter = w->findChild<TFilterPanel *>()) {
                const QTableView *grid = w->DBGrid_State;
                for (int c = 0; c < grid->model()->columnCount(); ++c)
                    if (GridFieldName(grid, c) == QStringLiteral("指标名称")
                        && c < filter->comboBoxes().size()) {
                        filter->comboBoxes().at(c)->setEditText(QStringLiteral("=") + indicator);
                        filter->ApplyFilter();
                    }
            }
        }
        w->ComboBox_Fast->setFocus();
        break;
    }
    // Both categories open the over-limit ledger and only move focus to its filter check box.
    case HintRetrievalOverdue:
    case HintUnprocessedOverLimits:
        if (auto *w = OpenGroupWindow<TForm_Alarm>(group))
            w->CheckBox_Filter->setFocus();
        break;
    default:
        break;
    }
}

} // namespace zendrik
