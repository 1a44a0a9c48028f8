// TForm_Chart: the trend chart window, lines of report columns, rows or correlations over time.
#pragma once

#include "analysis/chart/ChartLines.h"
#include "analysis/chart/ChartTimeBar.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTimeEdit;
class QToolBar;
class QToolButton;
class QAbstractAxis;
class QGraphicsSimpleTextItem;
class QRubberBand;
class QChart;
class QChartView;
class QXYSeries;

namespace zendrik
{

class FloatingPanel;
class TDataModule_Data;

// A stored colour (0x00BBGGRR, clNone for automatic) and back.
QColor ColorOfTColor(int color);
int TColorOf(const QColor &color);

// A column of labels, 17 pixels each, kept at the top or (anchored to the bottom) at the
// bottom of where it was placed; or, arranged, columns of them side by side.
class TPanelLabelList : public QFrame
{
    Q_OBJECT
public:
    TPanelLabelList(QWidget *parent, bool anchoredBottom, int width, int left, int top);
    void LabelAdd(const QColor &color, const QString &text);
    int LabelFind(const QString &text) const;
    void LabelChange(int index, const QColor &color, const QString &text);
    void LabelDel(int index);
    void LabelClear();
    void TopAdjust();
    // From now on the labels stand in columns of `rows` labels, `columnWidth` wide and `gap`
    // apart, left to right, at most `columns` of them: where more labels than places are, the
    // last place says how many are not shown, in `moreColor`. The list takes the size they need.
    void setArrangement(int rows, int columns, int columnWidth, int gap, const QColor &moreColor);
    int count() const { return int(m_labels.size()); }
    QString text(int index) const;
    // The width at which every label shows its whole text.
    int textWidth() const;

private:
    bool m_bottom;
    QList<QLabel *> m_labels;
    int m_rows = 0; // 0: one column of every label, the list's width
    int m_columns = 1;
    int m_columnWidth = 0;
    int m_gap = 0;
    QLabel *m_more = nullptr;
};

// One line of the chart: its series and axes, the points loaded from the report rows (a NULL
// value as NaN), and for row trends the row it shows.
struct ChartLine {
    int tag = 0;
    int kind = 0;
    QString title;
    QXYSeries *series = nullptr;
    QAbstractAxis *axisY = nullptr;
    QAbstractAxis *axisX = nullptr;
    ChartPoints data;
    QColor color;
    bool automaticColor = true;
    bool shown = true;
    bool pinned = false;
    QDateTime rowTime;
};

// The trend chart "趋势图" of one data group: report columns over time (column trends),
// report rows across chosen columns (row trends) or one column against another (correlation),
// with a time bar that reloads the lines, a cursor line with its read-out panel, and the
// saved line settings of the group's ChartSet table.
class TForm_Chart : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_Chart(const QString &group, QWidget *parent = nullptr);
    ~TForm_Chart() override;

    bool LookUpChartSet(TChartLineSet &record);
    QStringList ListChartSetNames(int kind, const QString &group);
    // With lines present, the kind must be theirs and the name new; the refusal is shown
    // when asked.
    bool CheckChartMode(int kind, const QString &name, bool showMessages);

    // Each returns the new line's index, or -1 when the chart refuses it.
    int AddColumnTrend(const TChartLineSet &time, const TChartLineSet &line);
    int AddRowTrend(const TChartLineSet &row, const TChartLineSet &line, const TChartLineSet &time);
    int AddCorrelation(const TChartLineSet &x, const TChartLineSet &y, const TChartLineSet &time);

    QString ReadSeriesAttribute(const QString &key, const QString &attribute) const;
    TChartLineSet seriesRecord(const QString &key) const { return m_attributes.record(key); }
    void RefreshAxes();
    int GetLatestSpan(int def);
    // Server time when the group has no such row.
    QDateTime GetLatestRecordTime(int span);
    void UpdateRowTrends(const QDateTime &start, const QDateTime &end);

    void N_SetChartClick();
    void N_ShowPanelClick();
    void N_DelAllClick();
    void N_StairsClick();
    void N_ShowAllClick(bool show);
    void deleteLine(int index);
    void setLineShown(int index, bool shown);
    // Adds a stored setting with the current window; every member of a 分组 when `name` is
    // empty.
    void addStored(int kind, const QString &group, const QString &name);

    void ToolButton_TimeQueryClick();
    void ToolButton_MoveClick(int tag);
    void ToolButton_TodayClick();
    void ToolButton_ZoomOutClick(int tag);
    // Sets start and end into the pickers (both given) and applies the time bar rule.
    void setWindow(const QDateTime &start, const QDateTime &end);
    QDateTime windowStart() const { return m_bar.start; }
    QDateTime windowEnd() const { return m_bar.end; }
    const ChartTimeBar &timeBar() const { return m_bar; }
    // The time bar rule after a change of one of its boxes (-1: none).
    void TimeSenderSet(int box, bool unchecked = false);

    // The cursor at a time (column trends) or position (row trends), as a click would put it;
    // outside the plot it is hidden and the read-out cleared.
    void setCursorAt(double x);
    bool cursorShown() const { return m_cursorShown; }
    // The chart's own zoom to a rectangle of the viewport, and back to the whole window.
    void Chart_MainZoom(const QRect &viewRect);
    void Chart_MainUnZoom();
    // The range labels of a correlation chart of more than one line.
    void Chart_MainAfterDraw();
    // The plot area in viewport pixels.
    QRect plotRect() const;
    bool stairs() const;
    bool panelShown() const;
    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor &color);

    int lineCount() const { return int(m_lines.size()); }
    const ChartLine &line(int index) const { return *m_lines.at(index); }
    int firstKind() const { return m_lines.isEmpty() ? LineKindEmpty : m_lines.first()->kind; }
    ChartSource &source() { return *m_source; }

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QToolBar *ToolBar_Chart = nullptr;
    QToolButton *Panel_MenuFont = nullptr;
    QAction *ToolButton_Close = nullptr, *ToolButton_SetChart = nullptr,
            *ToolButton_Prior = nullptr, *ToolButton_PriorHalf = nullptr,
            *ToolButton_NextHalf = nullptr, *ToolButton_Next = nullptr, *ToolButton_Today = nullptr,
            *ToolButton_ZoomIn = nullptr, *ToolButton_ZoomOut = nullptr;
    QToolBar *ToolBar_ChartTime = nullptr;
    QCheckBox *CheckBox_Start = nullptr, *CheckBox_TimeLong = nullptr, *CheckBox_End = nullptr;
    QDateEdit *DateTimePicker_StartDate = nullptr, *DateTimePicker_EndDate = nullptr;
    QTimeEdit *DateTimePicker_StartTime = nullptr, *DateTimePicker_EndTime = nullptr;
    QLineEdit *Edit_TimeLong = nullptr;
    QSpinBox *UpDown_TimeLong = nullptr;
    QComboBox *ComboBox_TimeLong = nullptr;
    QToolButton *ToolButton_TimeQuery = nullptr;
    QWidget *Panel_Query = nullptr;
    // Left and right ends of the bottom edge (correlation charts of more than one line).
    QGraphicsSimpleTextItem *Text_RangeMin = nullptr, *Text_RangeMax = nullptr;
    QChartView *Chart_Main = nullptr;
    QChart *chart = nullptr;
    QFrame *Shape_Chart = nullptr;
    FloatingPanel *Panel_Hint = nullptr;
    QLabel *Label_Time = nullptr;
    // The pin boxes of row-trend lines, one per line.
    QWidget *CheckListBox_Record = nullptr;
    TPanelLabelList *LabelList_Top = nullptr, *LabelList_Bottom = nullptr,
                    *LabelList_Name = nullptr, *LabelList_Value = nullptr;
    QMenu *PopupMenu_Chart = nullptr, *N_OldSet = nullptr, *N_OldGroup = nullptr,
          *N_OldLine = nullptr, *N_OldRecord = nullptr, *N_OldPoint = nullptr, *N_All = nullptr,
          *N_DelSeries = nullptr, *N_ShowSeries = nullptr;
    QAction *N_SetChart = nullptr, *N_DelAll = nullptr, *N_ShowAll = nullptr, *N_HideAll = nullptr,
            *N_ShowPanel = nullptr, *N_Stairs = nullptr, *N_Close = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyShowPanel();
    void applyStairs();
    void buildToolBars();
    void buildChart();
    void buildMenus();
    // The range labels at the chart's right edge, the plot's room for them, the cursor line.
    void placeChartParts();
    void BuildStoredMenus();
    void PopupMenu_ChartPopup();
    void readTimeBar();
    void writeTimeBar();
    // The window and span a new line takes when the caller gives none.
    void fillTimeRecord(TChartLineSet &time, int kind);
    int addLine(int kind, const TChartLineSet &y, const TChartLineSet &x, const TChartLineSet &time,
        const QDateTime &rowTime);
    // Every line, or only `only` when the other lines hold this window already.
    void loadColumnTrends(const QDateTime &start, const QDateTime &end, ChartLine *only = nullptr);
    void loadCorrelations(const QDateTime &start, const QDateTime &end);
    bool loadRowTrend(ChartLine &line);
    void draw(ChartLine &line);
    // The full ranges the zoom takes its share of.
    QPair<double, double> fullYRange(const ChartLine &line) const;
    QPair<double, double> fullXRange(const ChartLine &line) const;
    void resetZoom();
    void Panel_QueryMouseDown(QMouseEvent *event);
    void placeRowAxis();
    void rearrangePanel();
    // The read-out panel `gap` pixels left or right of `at` (a point of the chart view) and,
    // following y, below it; inside the view.
    void placePanel(const QPoint &at, int gap, bool leftFirst, bool followY);
    void readOut(const QPoint &at, bool moving);
    // The cursor at `x` with its values; a hidden read-out is shown only with `showPanel`.
    void placeCursor(double x, bool showPanel);
    void clearCursor();
    void readOutCorrelation(const QPoint &at);
    void showError();
    int span() const;

    TDataModule_Data &m_data;
    std::unique_ptr<ChartSource> m_source;
    ChartAttributes m_attributes;
    QList<ChartLine *> m_lines;
    QList<QCheckBox *> m_pins;
    ChartTimeBar m_bar;
    bool m_inTimeBar = false;
    QColor m_backColor;
    bool m_dragging = false;
    bool m_arranging = false;
    double m_cursorX = 0;
    bool m_cursorShown = false;
    // Zoom: the shown share of each line's vertical range in percent (the hidden left axis of
    // the chart), and of its horizontal range as fractions.
    double m_zoomBottom = 0, m_zoomTop = 100;
    double m_zoomLeft = 0, m_zoomRight = 1;
    QRubberBand *m_band = nullptr;
    QPoint m_bandFrom;
    int m_queryDragFrom = -1;
    double m_drawnWidth = 0;
    bool m_redrawPending = false;
};

} // namespace zendrik
