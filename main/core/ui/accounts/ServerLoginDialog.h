// TForm_LoginConnection: the editor of a database server login.
#pragma once

#include <QDialog>

class QLineEdit;

namespace zendrik
{

// The connection editor of a server login: data source, login, password and database of a
// connection string. The password is never shown.
class TForm_LoginConnection : public QDialog
{
    Q_OBJECT
public:
    TForm_LoginConnection(const QString &connectionString, QWidget *owner = nullptr);

    // The edited string; keys the editor does not show are kept.
    QString connectionString() const;

    QLineEdit *Edit_DataSource = nullptr;
    QLineEdit *Edit_UserID = nullptr;
    QLineEdit *Edit_PassWord = nullptr;
    QLineEdit *Edit_DataBase = nullptr;

private:
    QString m_original;
};

} // namespace zendrik
