// TForm_SetChart: the chart settings editor, the group's saved trend lines.
#pragma once

#include "common/db/Connection.h"
#include "common/db/StoredRowsModel.h"
#include "common/ui/FieldFormat.h"
#include "core/ui/widgets/GridNavigator.h"

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QWidget;

namespace zendrik
{

class GridModel;
class TDataModule_Data;
class TFilterPanel;
class TForm_Chart;

// The chart settings editor "趋势设置": the group's saved line settings (ChartSet rows) in a
// grid, the lines of the chart marked in it, edits kept until "保存" writes them all, and OK
// redrawing the chart with the selected settings and the chart options.
class TForm_SetChart : public QDialog, public RecordActions
{
    Q_OBJECT
public:
    TForm_SetChart(TForm_Chart *chart, const QString &group);
    ~TForm_SetChart() override;

    // The rows' checks before they are kept: false (message shown) when one is refused.
    bool postRow(int sourceRow);
    bool postAll();
    void BitBtn_SaveClick();
    void BitBtn_ReLoadClick();
    void BitBtn_SelectAllClick(bool invert);
    void Button_OKClick();
    void CheckBox_ShowXClick();
    void CheckBox_FilterClick();
    // The column chooser for the row's Y指标 (row trends).
    void DBGrid_SetChartEditButtonClick(int sourceRow);
    // Appends a row with the defaults of a new row; its source row.
    int insertRow();
    bool unsaved() const { return m_unsaved; }

    // Value of a field in a source row, and setting it as the grid would.
    QVariant value(int sourceRow, const QString &field) const;
    void setValue(int sourceRow, const QString &field, const QVariant &value);
    int rowCount() const;
    int fieldIndex(const QString &field) const;

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QTabWidget *PageControl = nullptr;
    QWidget *TabSheet_Chart = nullptr, *TabSheet_Line = nullptr;
    QComboBox *ColorBox_Background = nullptr;
    QCheckBox *CheckBox_ShowPanel = nullptr, *CheckBox_Stairs = nullptr;
    QPushButton *BitBtn_Save = nullptr, *BitBtn_ReLoad = nullptr, *BitBtn_SelectAll = nullptr,
                *BitBtn_UnSelect = nullptr;
    QCheckBox *CheckBox_Filter = nullptr, *CheckBox_ShowX = nullptr;
    // Add, delete, post, cancel and refresh of the grid's rows.
    RecordNavigator *DBNavigator_SetChart = nullptr;
    QTableView *DBGrid_SetChart = nullptr;
    StoredRowsModel *ADOQuery_SetChart = nullptr;
    GridModel *GridModel_SetChart = nullptr;
    QList<QLabel *> StatusBar_Hint;
    QPushButton *Button_OK = nullptr, *Button_Cancel = nullptr;
    QPointer<TFilterPanel> Filter_Panel;

    // Pick lists: report indicators with their units, and the 分组 in use.
    QStringList indicatorNames, indicatorUnits, groupNames;

    // A pending edit is kept first; unsaved changes are offered for saving.
    void done(int r) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void markChartLines();
    void fieldChanged(const QModelIndex &from, const QModelIndex &to);
    void leaveCell(int sourceRow, const QString &field);
    int currentSourceRow() const;
    bool askToSave();
    void buildNavigator();
    // Columns 序号 to 备注 of a row as text, NULL apart.
    QStringList contentOf(int sourceRow) const;
    // Every row as it stands counts as posted.
    void notePosted();
    // Index into m_posted of a row; -1 for a new row not posted yet.
    int postedIndex(int sourceRow) const;
    bool rowDirty(int sourceRow) const;

    TForm_Chart *m_chart;
    TDataModule_Data &m_data;
    QString m_group;
    std::unique_ptr<DbConnection> m_connection;
    bool m_unsaved = false;
    // Each row's content as last posted (or read): a post that changes it leaves changes to
    // save, and so does the first post of a new row.
    QList<QPair<QPersistentModelIndex, QStringList>> m_posted;
    bool m_inChange = false;
    bool m_closing = false;
    bool m_posting = false;
    int m_lastRow = -1;
    QString m_lastField;
};

// The editors of the settings grid: pick lists, the colour list with 自动, the button of a
// row trend's indicator list, and the colour cell painted in its colour.
class SetChartDelegate : public FieldFormatDelegate
{
    Q_OBJECT
public:
    SetChartDelegate(TForm_SetChart *dialog, const QList<FieldDisplay> &columns);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

protected:
    // Escape and the left and right arrows take the colour editor back to the grid.
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QString field(const QModelIndex &index) const;
    TForm_SetChart *m_dialog;
};

// The colour list of the editor: a custom entry, 自动 second, the standard colours.
void FillColorBox(QComboBox *box, bool withAuto);
// The name a colour list shows for a stored colour: 自动 for clNone, a standard colour's
// Chinese name, else its #rrggbb.
QString ColorName(int color);
// The colour chosen in such a list; clNone for 自动.
int ColorBoxValue(const QComboBox *box);
void SetColorBoxValue(QComboBox *box, int color);

} // namespace zendrik
