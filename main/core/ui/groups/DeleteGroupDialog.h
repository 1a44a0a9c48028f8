// TForm_DelGroup: confirms the deletion of a data group.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zendrik
{

// Confirms the deletion of a group: its name typed again, and whether its tables go too.
class TForm_DelGroup : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_DelGroup(QWidget *owner);

    void CheckBox_DelTableClick();
    // The same confirmation for one table of a database: its name typed again, no check box.
    void UseForTable();

    QLabel *Label_Warn = nullptr;
    QLabel *Label_Name = nullptr;
    QLineEdit *Edit_DelGroup = nullptr;
    QCheckBox *CheckBox_DelTable = nullptr;
    QPushButton *Button_OK = nullptr;
    QPushButton *Button_Cancel = nullptr;
};

} // namespace zendrik
