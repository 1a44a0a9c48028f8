// TForm_UserIn: the login dialog.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zendrik
{

class TDataModule_Data;

// The login dialog: a program account, the Windows identity or a server login. Not interactive,
// it tries the login at once in its constructor; result() is then Accepted or Rejected.
class TForm_UserIn : public QDialog
{
    Q_OBJECT
public:
    // `editConnection` is the connection editor of a server login: it gets the string to edit
    // and returns the confirmed one, or empty when cancelled; null means the editor window.
    using ConnectionEditor = std::function<QString(const QString &connectionString)>;
    TForm_UserIn(QWidget *owner, TDataModule_Data &data, int mode, bool interactive,
        ConnectionEditor editConnection = {});

    QString UserName;
    int UserLevel = 0;

    void Button_EnterClick();
    void ComboBox_ModeChange();
    void ComboBox_UserChange();

    QComboBox *ComboBox_Mode = nullptr;
    QComboBox *ComboBox_User = nullptr;
    QLabel *Label_UserName = nullptr;
    QLabel *Label_PassWord = nullptr;
    QLineEdit *Edit_PassWord = nullptr;
    QCheckBox *CheckBox_SavePW = nullptr;
    QPushButton *Button_Enter = nullptr;
    QPushButton *Button_Cancel = nullptr;

private:
    bool programAccountLogin();
    bool windowsLogin();
    bool serverLogin();

    TDataModule_Data &m_data;
    bool m_interactive;
    ConnectionEditor m_editConnection;
    // The remembered login behind the placeholder in Edit_PassWord; cleared once the user types.
    QString m_token;
};

} // namespace zendrik
