// TForm_AlarmQuery: the query dialog of the state-alarm and over-limit windows (period, groups, kinds, sort).
#pragma once

#include "common/db/Connection.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QListWidget;

namespace zendrik
{

class TDataModule_Data;

// What the dialog's choices make of one statement over a ledger or state-alarm table.
struct AlarmQueryChoice {
    QString table; // bracketed
    QString timeColumn; // bracketed
    QString orderColumn; // the first of the time columns, bracketed
    QDate start, end; // end included as a whole day
    bool summary = false;
    QStringList classify; // checked classify columns, bracketed, in list order
    QStringList sums; // checked summary items: "expression{method}"
    bool count = true;
    bool total = false;
    QString itemColumn; // bracketed; empty for none
    QString itemOperator; // one of the operator items
    QString itemValue; // as shown: a number, or text in single quotes
};

struct AlarmQueryStatement {
    QString sql;
    SqlParams params;
};

// The statement of the choices; the item value is bound as a parameter, never spliced.
AlarmQueryStatement BuildAlarmQueryStatement(const AlarmQueryChoice &choice);

// The item value as shown after leaving the field: a number in the program's format, or the
// text without single quotes wrapped in them.
QString NormalizeAlarmQueryValue(const QString &typed);

// Closes the owner's rows, loads the statement on the group's main database and opens them;
// false with the database's text in `error`.
using AlarmQueryOpenFn
    = std::function<bool(const QString &sql, const SqlParams &params, QString &error)>;

// Detail list or classified summary over a group's over-limit ledger or state alarms. The
// lists follow the table's kind: the ledger's for "…_OverLimit", the state alarms' otherwise.
class TForm_AlarmQuery : public QDialog
{
    Q_OBJECT
public:
    TForm_AlarmQuery(
        QWidget *owner, const QString &group, const QString &tableName, AlarmQueryOpenFn openRows);

    void Button_EnterClick();
    void SetDefaultSelection();
    void CheckBox_TypeClick();
    void ComboBox_TypeChange();
    void Edit_TJExit();
    void FillFieldLists();

    QString PeriodText() const { return m_periodText; }
    QString KindText() const { return m_kindText; }
    QString TableName() const { return m_table; }
    bool ledgerMode() const { return m_ledger; }

    QComboBox *ComboBox_TimeXX = nullptr;
    QDateEdit *DateTimePicker_Start = nullptr;
    QDateEdit *DateTimePicker_End = nullptr;
    QCheckBox *CheckBox_Type = nullptr;
    QGroupBox *GroupBox_XX = nullptr;
    QListWidget *CheckListBox_FL = nullptr;
    QListWidget *CheckListBox_Sum = nullptr;
    QComboBox *ComboBox_Type = nullptr;
    QCheckBox *CheckBox_Count = nullptr;
    QCheckBox *CheckBox_ZJ = nullptr;
    QComboBox *ComboBox_XM = nullptr;
    QComboBox *ComboBox_CZ = nullptr;
    QLineEdit *Edit_TJ = nullptr;

private:
    TDataModule_Data &m_data;
    QString m_group;
    QString m_table; // without brackets
    AlarmQueryOpenFn m_open;
    bool m_ledger = false;
    QString m_periodText, m_kindText;
};

} // namespace zendrik
