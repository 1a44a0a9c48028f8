// TForm_ContestQuery: the query dialog of the competition window (period, teams, indicators).
#pragma once

#include "analysis/contest/ContestSelection.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimeEdit;

namespace zendrik
{

class TitledGridModel;
class TDataModule_Data;

// The query dialog's indicators; the selection (主要参数) is held in memory only.
class ContestIndicatorModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ContestIndicatorModel(ContestIndicatorTable &table, QObject *parent = nullptr);
    void reset();
    int selectColumn() const;
    void toggle(int row);
    // The selection changed in the table behind the model.
    void selectionChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ContestIndicatorTable &m_table;
};

// "指标竞赛数据查询": the period, the competition indicators and the generation options of a
// competition window, which keeps one instance, so the choices stay between uses.
class TForm_ContestQuery : public QDialog
{
    Q_OBJECT
public:
    // `shownNames` gives the 指标名称 of the rows the competition window shows.
    TForm_ContestQuery(QWidget *owner, const QString &group, TDataModule_Data &data,
        std::function<QStringList()> shownNames = {});

    QString group() const { return m_group; }
    ContestIndicatorTable &indicators() { return m_table; }
    ContestIndicatorModel *indicatorModel() const { return ADOQuery_ContestQuery; }

    bool LoadIndicators();
    // Loads the indicators when needed, clears the name filter and, after an earlier run, also
    // ticks the indicators the competition window shows.
    void FormShow();
    void Button_OKClick();
    void Button_CancelClick();
    void Button_AllClick(bool all);
    void Button_GroupClick();
    void Edit_FilterChange();
    // A click or key on a row of the grid flips its selection.
    void DBGrid_ContestQueryCellClick(const QModelIndex &index);

    QDateTime startTime() const;
    QDateTime endTime() const;
    void setPeriod(const QDateTime &start, const QDateTime &end);
    // 1 after an OK or a shortcut run, 0 after Cancel.
    int okTag() const { return m_okTag; }
    void setOkTag(int tag) { m_okTag = tag; }

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QDateTimeEdit *DateTimePicker_StartD = nullptr, *DateTimePicker_EndD = nullptr;
    QTimeEdit *DateTimePicker_StartT = nullptr, *DateTimePicker_EndT = nullptr;
    QTableView *DBGrid_ContestQuery = nullptr;
    ContestIndicatorModel *ADOQuery_ContestQuery = nullptr;
    TitledGridModel *DataSource_ContestQuery = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    QPushButton *Button_All = nullptr, *Button_UnAll = nullptr, *Button_Group = nullptr,
                *Button_OK = nullptr, *Button_Cancel = nullptr;
    QSpinBox *SpinEdit_102JG = nullptr, *SpinEdit_0JG = nullptr;
    QCheckBox *CheckBox_Old102 = nullptr, *CheckBox_Old0 = nullptr, *CheckBox_Old1067 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDataModule_Data &m_data;
    QString m_group;
    ContestIndicatorTable m_table;
    std::function<QStringList()> m_shownNames;
    QDateTime m_latest; // the rounded server time when the dialog was made
    int m_okTag = 0;
};

} // namespace zendrik
