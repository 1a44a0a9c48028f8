// TForm_UserDroit: picks the users permitted to a data group.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

namespace zendrik
{

class TDataModule_Data;

// Picks the users permitted to a group: every program account, ticked when the permitted-users
// text names it.
class TForm_UserDroit : public QDialog
{
    Q_OBJECT
public:
    TForm_UserDroit(QWidget *owner, TDataModule_Data &data, const QString &permitted);

    // The ticked names in list order, each in braces; set by OK.
    QString permitted() const { return m_permitted; }
    void Button_OkClick();

    QListWidget *CheckListBox_User = nullptr;
    QPushButton *Button_Ok = nullptr;
    QPushButton *Button_Cancel = nullptr;
    QLabel *Label_Hint = nullptr;

private:
    QString m_permitted;
};

} // namespace zendrik
