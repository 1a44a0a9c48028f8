// TForm_ZBCX: quick selection of the competition query's indicators.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zendrik
{

class ContestIndicatorTable;
class TDataModule_Data;

// "指标快速选择": selects indicators of the competition query by indicator group or by a
// condition on one TargetSet column.
class TForm_ZBCX : public QDialog
{
    Q_OBJECT
public:
    TForm_ZBCX(QWidget *owner, ContestIndicatorTable &table, TDataModule_Data &data);

    void CheckBox_FZClick();
    void CheckBox_TJClick();
    // A text column's value loses its quotes and is enclosed in single quotes.
    void Edit_TJExit();
    void Button_OKClick();

    QCheckBox *CheckBox_FZ = nullptr, *CheckBox_TJ = nullptr, *CheckBox_Clear = nullptr;
    QListWidget *CheckListBox_ZBZ = nullptr;
    QComboBox *ComboBox_ZD = nullptr, *ComboBox_CZ = nullptr;
    QLineEdit *Edit_TJ = nullptr;
    QList<QLabel *> conditionLabels;
    QPushButton *Button_OK = nullptr, *Button_CanCel = nullptr;

private:
    ContestIndicatorTable &m_table;
    TDataModule_Data &m_data;
};

} // namespace zendrik
