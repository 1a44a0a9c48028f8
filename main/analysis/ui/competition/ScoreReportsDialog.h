// TForm_NewZBRecord: the score-report dialog of the competition window.
#pragma once

#include "analysis/contest/ContestRowStore.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace zendrik
{

class TDataModule_Data;
class TForm_Contest;

// The score-report dialog of a competition window: "生成指标计分表" scores the rows the window
// shows and may save them as a named report; "指标计分表查询" reopens a saved report.
class TForm_NewZBRecord : public QDialog
{
    Q_OBJECT
public:
    TForm_NewZBRecord(TForm_Contest *owner, const QString &caption, const QString &group);

    bool generating() const { return m_generate; }
    void LoadReports();
    void Edit_ScoreNameChange();
    void Button_OKClick();
    void Button_DeiScoreClick();
    // The report row selected in the list; -1 when none (or it is filtered out).
    int selectedReport() const;
    const ContestRowStore &reports() const { return m_reports; }

    QLabel *Label_Name = nullptr;
    QLineEdit *Edit_ScoreName = nullptr;
    QTableView *DBGrid_Score = nullptr;
    QStandardItemModel *ADOQuery_Score = nullptr;
    QCheckBox *CheckBox_Count = nullptr, *CheckBox_HLNoFZ = nullptr, *CheckBox_OpenOld = nullptr,
              *CheckBox_Save = nullptr;
    QPushButton *Button_OK = nullptr, *Button_Cancel = nullptr, *Button_DeiScore = nullptr;

private:
    bool saveReport(const QString &name, const QDateTime &start, const QDateTime &end);

    TForm_Contest *m_window;
    TDataModule_Data &m_data;
    QString m_group;
    QString m_description;
    bool m_generate;
    ContestRowStore m_reports;
};

} // namespace zendrik
