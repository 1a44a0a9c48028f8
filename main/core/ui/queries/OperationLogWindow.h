// TForm_UseHint: the operation log window.
#pragma once

#include <QPointer>
#include <functional>

#include <QDate>
#include <QDialog>

class QCheckBox;
class QDateEdit;
class QSqlQueryModel;
class QTableView;
class QToolBar;
class QToolButton;

namespace zendrik
{

class TFilterPanel;

class Dialect;
class TitledGridModel;
class TDataModule_Data;

// The run log of the configuration database for a range of days, newest first, read-only.
class TForm_UseHint : public QDialog
{
    Q_OBJECT
public:
    TForm_UseHint(QWidget *owner, TDataModule_Data &data);
    ~TForm_UseHint() override;

    // The statement of the days [start, end]: from the start day's midnight to the midnight
    // after the end day, both included.
    static QString QueryStatement(const Dialect &dialect, const QDate &start, const QDate &end);

    // Runs the query of the picked days; false after showing the database's error.
    bool ToolButton1Click();

    QToolBar *ToolBar1 = nullptr;
    QToolButton *ToolButton_Close = nullptr, *ToolButton_SaveAs = nullptr, *ToolButton1 = nullptr;
    QDateEdit *DateTimePicker_Start = nullptr, *DateTimePicker_End = nullptr;
    QCheckBox *CheckBox_Filter = nullptr;
    QPointer<TFilterPanel> FilterPanel;
    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    void ToolButton_SaveAsClick();
    void CheckBox_FilterClick();
    QTableView *DBGrid_UseHint = nullptr;
    QSqlQueryModel *ADOQuery_UseHint = nullptr;
    TitledGridModel *GridModel_UseHint = nullptr;

private:
    TDataModule_Data &m_data;
};

} // namespace zendrik
