// TForm_SetColVisible: the column chooser of the report window.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;

namespace zendrik
{

class TDataModule_Data;

// The column chooser "配置列" of one data group. With a grid it lists the grid's columns and
// OK shows the checked ones; without a grid it lists the group's report indicators and OK
// gives the checked ones as a row-trend list "[序号]...". Quick selection checks common
// columns, main parameters, members of indicator groups and names holding a text.
class TForm_SetColVisible : public QDialog
{
    Q_OBJECT
public:
    TForm_SetColVisible(
        QWidget *owner, QTableView *grid, const QString &selection, const QString &group);

    // The checked indicators after OK (indicator mode).
    QString resultText() const { return m_result; }

    void Button_AllClick(bool invert);
    void Button_GroupAllClick(bool invert);
    void Button_SelectDoClick();
    void Button_OKClick();

    QLabel *Label1 = nullptr;
    QListWidget *CheckListBox_Col = nullptr;
    QPushButton *Button_All = nullptr, *Button_UnAll = nullptr, *Button_OK = nullptr,
                *Button_CanCel = nullptr;
    QGroupBox *GroupBox_Select = nullptr;
    QCheckBox *CheckBox_Clear = nullptr, *CheckBox_Common = nullptr, *CheckBox_Mian = nullptr,
              *CheckBox_Group = nullptr, *CheckBox_Name = nullptr;
    QListWidget *CheckListBox_Group = nullptr;
    QPushButton *Button_GroupAll = nullptr, *Button_GroupUnAll = nullptr,
                *Button_SelectDo = nullptr;
    QLineEdit *Edit_Filter = nullptr;

private:
    void fillLists(const QString &selection);
    // Checks the first item named `name` (case ignored).
    void checkName(const QString &name);
    QString fieldName(int column) const;

    TDataModule_Data &m_data;
    QString m_group;
    QTableView *m_grid = nullptr;
    QStringList m_numbers; // indicator mode: 序号 of each item
    QString m_result;
};

} // namespace zendrik
