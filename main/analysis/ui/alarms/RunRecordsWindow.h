// TForm_RunRecord: the run-record window, when a group's equipment ran.
#pragma once

#include "core/ui/widgets/GroupWindow.h"

#include <QList>
#include <QStringList>
#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;

namespace zendrik
{

class FieldFormatDelegate;
class GridModel;
class RecordNavigator;
class RecordRowsModel;
class TDataModule_Data;

// When the equipment of one data group ran: the stored run periods of the checked
// indicators over a date range, completed from the real-time history on each query.
class TForm_RunRecord : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_RunRecord(const QString &group, QWidget *parent = nullptr);

    void ToolButton_CXClick();
    void ToolButton_BZClick(bool shown);
    void Button_AllClick();
    void Button_UnAllClick();
    QStringList checkedNames() const;

    RecordRowsModel *ADOQuery_BZ = nullptr;
    RecordRowsModel *ADOQuery_CX = nullptr;
    GridModel *DataSource_BZ = nullptr;
    GridModel *DataSource_CX = nullptr;
    QTableView *DBGrid_BZ = nullptr;
    QTableView *DBGrid_CX = nullptr;
    QListWidget *CheckListBox_SB = nullptr;
    QWidget *Panel_SB = nullptr;
    QWidget *Panel_BZ = nullptr;
    QPushButton *Button_All = nullptr, *Button_UnAll = nullptr;
    QDateTimeEdit *DateTimePicker_Start = nullptr, *DateTimePicker_End = nullptr;
    QToolButton *ToolButton_Close = nullptr, *ToolButton_SaveAs = nullptr, *ToolButton_BZ = nullptr,
                *ToolButton_CX = nullptr;
    QCheckBox *CheckBox_Filter = nullptr;
    RecordNavigator *DBNavigator_CX = nullptr;
    QList<QLabel *> StatusBar_Alarm;

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void ADOQuery_CXAfterOpen();
    bool ADOQuery_CXBeforeEdit(int row);

    TDataModule_Data &m_data;
    QString m_table;
};

} // namespace zendrik
