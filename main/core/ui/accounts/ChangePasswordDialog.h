// TForm_ChangePassWord: the change-password dialog of a program account.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zendrik
{

class TDataModule_Data;

// Changes the password of a program account named by the user (not taken from the login).
class TForm_ChangePassWord : public QDialog
{
    Q_OBJECT
public:
    TForm_ChangePassWord(QWidget *owner, TDataModule_Data &data);

    void Button_EnterClick();

    QLineEdit *Edit_UserName = nullptr;
    QLineEdit *Edit_OldPassWord = nullptr;
    QLineEdit *Edit_NewPassWord = nullptr;
    QLineEdit *Edit_ReNewPassWord = nullptr;
    QPushButton *Button_Enter = nullptr;
    QPushButton *Button_Cancel = nullptr;

private:
    TDataModule_Data &m_data;
};

} // namespace zendrik
