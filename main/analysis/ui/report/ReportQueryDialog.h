// TForm_TargetQuery: the query dialog of the report window (period, span, generation).
#pragma once

#include "common/db/Connection.h"

#include <QDateTime>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSqlQueryModel;
class QTabWidget;
class QTableView;
class QTimeEdit;

namespace zendrik
{

class TDataModule_Data;
class TitledGridModel;

// The period, span and generation options of a group's report window. The window keeps one
// instance, so the last choices stay between uses; generation shows the page "统计设置",
// a query hides it.
class TForm_TargetQuery : public QDialog
{
    Q_OBJECT
public:
    TForm_TargetQuery(QWidget *owner, const QString &group, TDataModule_Data &data);
    ~TForm_TargetQuery() override;

    QString group() const { return m_group; }
    bool generating() const { return m_generate; }
    void setGenerating(bool generate) { m_generate = generate; }

    // Caption, page, first-use times and span box; run by showing, or alone for a run that
    // shows no dialog.
    void FormShow();

    void LoadIndicators();
    void LoadSpans();
    void InitTimes();
    // False when the user cancelled the question or the fitted end lies beyond now.
    bool FitStartTime(bool adjust);
    QDateTime LatestPeriodEnd(int span, const QDateTime &t);
    bool CheckTimes();
    void Button_OKClick();
    void Edit_FilterChange();
    void ComboBox_SubTimeExit();
    void CheckBox_HisClick();
    void CheckBox_MonthClick();

    QDateTime startTime() const;
    QDateTime endTime() const;
    // The integer of the span text; 0 when it is none.
    int span() const;

    QDateTimeEdit *DateTimePicker_StartD = nullptr, *DateTimePicker_EndD = nullptr;
    QTimeEdit *DateTimePicker_StartT = nullptr, *DateTimePicker_EndT = nullptr;
    QComboBox *ComboBox_SubTime = nullptr;
    QCheckBox *CheckBox_Month = nullptr;
    QTabWidget *PageControl_ZBBB = nullptr;
    QWidget *TabSheet_ZBAndTime = nullptr, *TabSheet_Set = nullptr;
    QTableView *DBGrid_ZBBB = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    QSpinBox *SpinEdit_2JG = nullptr, *SpinEdit_0JG = nullptr, *SpinEdit_HisData = nullptr;
    QCheckBox *CheckBox_Old2 = nullptr, *CheckBox_Old0 = nullptr, *CheckBox_Old67 = nullptr,
              *CheckBox_ReAlarm = nullptr, *CheckBox_His = nullptr, *CheckBox_Time = nullptr;
    QSqlQueryModel *ADOQuery_Setup = nullptr;
    TitledGridModel *GridModel_Setup = nullptr;
    QPushButton *Button_OK = nullptr, *Button_Cancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setSpanText(const QString &text);
    void setStart(const QDateTime &t);
    void setEnd(const QDateTime &t);
    QString mainConnectionString() const;

    QString m_group;
    TDataModule_Data &m_data;
    bool m_generate = false;
    int m_tag = 0; // first uses: +1 at the first query, +2 at the first generation
    DbConnection m_connection; // of ADOQuery_Setup
};

} // namespace zendrik
