// TForm_DelData: deletes rows of a group table within a date range.
#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace zendrik
{

class TDataModule_Data;

// "清理数据": deletes the rows of one group table within a date range, optionally only those
// meeting a condition on one column.
class TForm_DelData : public QDialog
{
    Q_OBJECT
public:
    TForm_DelData(QWidget *owner, TDataModule_Data &data, int kind, const QString &group);

    void Button_DelClick();
    // The typed condition on the chosen column refused, or the user said no: nothing deleted.
    qint64 deleted() const { return m_deleted; }
    // The table's row of the check window (数据总量, 最早时间, 最晚时间), as stored now.
    void ShowTableHint();

    QComboBox *ComboBox_Time = nullptr, *ComboBox_Field = nullptr, *ComboBox_CZ = nullptr;
    QDateEdit *DateTimePicker_ST = nullptr, *DateTimePicker_ET = nullptr;
    QLineEdit *Edit_Where = nullptr;
    QCheckBox *CheckBox_Hold = nullptr;
    QPushButton *Button_Del = nullptr, *Button_Close = nullptr;

private:
    TDataModule_Data &m_data;
    int m_kind;
    QString m_group;
    qint64 m_deleted = -1;
    QList<QLineEdit *> m_shown;
};

// The columns a condition may use for `kind`: those without "时间" in their name.
QStringList DeletionConditionColumns(int kind);

} // namespace zendrik
