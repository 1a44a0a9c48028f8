// TForm_Contest: the competition window, indicator values and scores of the shift teams.
#pragma once

#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;

namespace zendrik
{

class ContestRowStore;
class GridModel;
class TDataModule_Data;
class TForm_ContestQuery;

// The rows of the competition window: ID, 开始时间, 结束时间, 序号, 指标名称, 单位, one value
// column per shift team, 汇总, one score column per team, 计分系数, 备注.
class ContestRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ContestRowsModel(ContestRowStore &store, QObject *parent = nullptr);

    // Follows the store after it was loaded or changed.
    void reset(const QStringList &teams);
    QStringList teams() const { return m_teams; }
    QStringList fields() const { return m_fields; }
    QString fieldName(int column) const { return m_fields.value(column); }
    int columnOf(const QString &field) const; // -1 when none; ASCII case ignored
    QVariant value(int row, const QString &field) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ContestRowStore &m_store;
    QStringList m_teams;
    QStringList m_fields;
};

// The competition window of one data group ("指标竞赛数据"): the competition rows of one period,
// one value and one score column per shift team, with the summary rows; it runs competition
// generation through its query dialog or a shortcut period, and opens the score reports and
// the manual row editor.
class TForm_Contest : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_Contest(const QString &group, QWidget *parent = nullptr);
    ~TForm_Contest() override;

    // Loads the rows to show: those of `seqList` (of the period, when given), with the rows a
    // saved report of `reportName` lists.
    void ShowContestData(const QString &group, const QString &reportName, const QString &seqList,
        QDateTime start, QDateTime end);
    // The comma list of the shown rows' 序号 up to 9980, with 9984 and 9985 when asked; "NULL".
    QString GetSeqList(bool withSummary) const;

    void ToolButton_ContestClick();
    // Generate mode ("计分") or query mode ("历史").
    void ToolButton_ScoreClick(bool generate);
    void ToolButton_EditClick();
    // A shortcut item (`direction` 0) or a step from the period shown (-1, +1).
    void ShortCutQuery(const QString &item, int direction);
    void CheckBox_ZBClick();
    void CheckBox_FilterClick();

    TForm_ContestQuery *queryDialog();
    ContestRowStore &rows() const { return *m_store; }
    ContestRowsModel *rowsModel() const { return ADOQuery_Contest; }
    // The current row of the store; -1 when none.
    int currentRow() const;
    void setCurrentRow(int row);
    // Shows the rows again after they changed in the store, keeping the current row.
    void RefreshRows();
    // Formats, layout and column sets of the rows on show.
    void setUpGrid();
    TFilterPanel *filterRow() const { return m_filterRow; }
    // Rebuilds the shortcut items of PopupMenu_Contest.
    void BuildShortcutMenu();

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QTableView *DBGrid_Contest = nullptr;
    ContestRowsModel *ADOQuery_Contest = nullptr;
    GridModel *DataSource_Contest = nullptr;
    QToolButton *ToolButton_Close = nullptr, *ToolButton_SaveAs = nullptr,
                *ToolButton_ShortCut = nullptr, *ToolButton_Contest = nullptr,
                *ToolButton_MakeScore = nullptr, *ToolButton_Score = nullptr,
                *ToolButton_Edit = nullptr;
    QCheckBox *CheckBox_FS = nullptr, *CheckBox_ZB = nullptr, *CheckBox_Filter = nullptr,
              *CheckBox_Time = nullptr;
    QMenu *PopupMenu_Contest = nullptr, *N_ShortCut = nullptr;
    QAction *N_Prior = nullptr, *N_Next = nullptr;
    QList<QLabel *> StatusBar_Contest;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Generation of the query dialog's selection over [start, end].
    void generate(const QDateTime &start, const QDateTime &end, bool keepAll);
    QString timeShowKey() const;

    TDataModule_Data &m_data;
    std::unique_ptr<ContestRowStore> m_store;
    TForm_ContestQuery *m_query = nullptr; // made on first use, kept with the window
    QPointer<TFilterPanel> m_filterRow;
};

} // namespace zendrik
