// TForm_Target: the report window, a group's indicators per period and shift.
#pragma once

#include "analysis/generation/ReportGeneration.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPoint>
#include <QSet>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;

namespace zendrik
{

class TDataModule_Data;
class TForm_Chart;
class TForm_TargetQuery;
class TargetRowStore;
class TitledGridModel;

// The rows of the report window: 开始时间, 时段(h), 班组, one column per report indicator, 备注.
// Only cells of manual-entry indicators (class 1) take typed values; they go to the table at once.
class ReportRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ReportRowsModel(TargetRowStore &store, QObject *parent = nullptr);

    // Follows the store after it was loaded or written.
    void reset();
    // No rows until the next reset(): a run reloads and rewrites the store for its own period,
    // and rows the grid counted before would be read where the store holds others or none.
    void hold();
    // The statistic class of each indicator column, by field name (case ignored).
    void setClasses(const QHash<QString, int> &classes);
    int classOf(int column) const;
    // Keys "start;indicator" of the cells that raised a state alarm.
    void setMarks(const QSet<QString> &marks);
    static QString markKey(const QDateTime &start, const QString &indicator);
    QString fieldName(int column) const;
    static constexpr int kFixedColumns = 3;
    // The columns between the fixed ones in front and 备注 at the end.
    bool isIndicatorColumn(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    TargetRowStore &m_store;
    // Text typed into cells whose rows another workstation held: shown until written or the
    // rows are read again, so that the user can save it again.
    QHash<QPair<int, int>, QString> m_unsaved;
    QHash<QString, int> m_classes; // lower-cased field name -> class
    QSet<QString> m_marks;
    bool m_held = false;
};

// A grid whose first column stays in place while the others scroll sideways.
class FrozenColumnGrid : public QTableView
{
    Q_OBJECT
public:
    explicit FrozenColumnGrid(QWidget *parent = nullptr);
    // Shows the first column frozen, with the grid's model, selection and cell drawing.
    void freezeFirstColumn();
    QTableView *frozenView() const { return m_frozen; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;

private:
    void place();

    QTableView *m_frozen = nullptr;
};

// The report rows of one data group for one span and period, with the generation and query
// dialog, the state-alarm marks, manual entry of class-1 values and recalculation.
class TForm_Target : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_Target(const QString &group, QWidget *parent = nullptr);
    ~TForm_Target() override;

    // Every generation and query: the dialog (or only its defaults), the engine, the reload,
    // the question about new state alarms.
    void GenerateOrQuery(bool generate, bool interactive, const QString &group);
    // What the last GenerateOrQuery generated; none when it generated nothing.
    const std::optional<ReportGenerationResult> &lastGeneration() const { return m_lastGeneration; }
    void N_TargetClick() { GenerateOrQuery(true, true, group()); }
    void N_QueryClick() { GenerateOrQuery(false, true, group()); }

    // Loads the rows of one span and period and shows them; false after showing the error.
    bool ShowReportData(int span, const QDateTime &start, const QDateTime &end, bool monthRows);
    void ShowStateMarks(int span, const QDateTime &start, const QDateTime &end);
    void SetReportTitles();
    void ApplyFixedColumnLayout(
        QTableView *grid, const QStringList &names, const QList<int> &codes);
    // From a click: asks for title lines and width first.
    void DBGridEh_MainAllColSet(bool fromClick);

    // Recalculation of the current row (0), column (1) or cell (2).
    void ReCalc(int mode);
    void ToolButton_EndRowClick();
    void N_MainCSClick();
    // Hides the column under `viewportPoint` of the grid.
    void N_HideClick(const QPoint &viewportPoint);

    // The selected column, or the saved row-trend settings for the current row, go to the
    // group's trend chart.
    void N_AddToChartClick();
    void N_AddRecordToChartClick();
    void N_ColVisbleClick();

    TForm_TargetQuery *queryDialog() const { return m_query; }
    TargetRowStore &rows() const { return *m_store; }
    int shownSpan() const { return m_span; }
    int titleLines() const { return m_titleLines; }

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;
    // Opens the group's state-alarm window after the question; nothing while there is none.
    std::function<void(const QString &group)> openStateRecord;
    // Opens or finds the group's trend chart beside this window; tests replace it.
    std::function<TForm_Chart *()> openChart;

    FrozenColumnGrid *DBGridEh_Main = nullptr;
    ReportRowsModel *ADOQuery_Target = nullptr;
    TitledGridModel *GridModel_Target = nullptr;
    QList<QLabel *> StatusBar_Target;
    QToolBar *ToolBar_DBG = nullptr;
    QToolButton *Panel_MenuFont = nullptr;
    QMenu *PopupMenu_Target = nullptr;
    QAction *N_Target = nullptr, *N_Query = nullptr, *N_ReCalcRow = nullptr, *N_ReCalcCol = nullptr,
            *N_ReCalcCell = nullptr, *N_AddToChart = nullptr, *N_AddRecordToChart = nullptr,
            *N_MainCS = nullptr, *N_Hide = nullptr, *N_SetGrid = nullptr, *N_ColVisble = nullptr,
            *N_SaveAs = nullptr, *N_Close = nullptr, *ToolButton_EndRow = nullptr;
    QMenu *N_ReCalc = nullptr;

private:
    void showRows(int span, const QDateTime &start, const QDateTime &end);
    void askStateAlarms(int alarms);
    void setTitleLines(int lines);
    QString iniSection() const;

    TDataModule_Data &m_data;
    std::unique_ptr<TargetRowStore> m_store;
    TForm_TargetQuery *m_query = nullptr;
    int m_span = 0; // span of the rows last loaded
    QDateTime m_start, m_end;
    bool m_monthRows = false;
    bool m_marksOpen = false;
    int m_titleLines = 5;
    QPoint m_popupPoint { -1, -1 };
    std::optional<ReportGenerationResult> m_lastGeneration;
};

} // namespace zendrik
