// TForm_BaseBrowse: the database browser.
#pragma once

#include <QDialog>
#include <functional>

class QListWidget;
class QPushButton;

namespace zendrik
{

class TDataModule_Data;

// The database browser: the groups' databases with their tables; drops a table no group uses.
class TForm_BaseBrowse : public QDialog
{
    Q_OBJECT
public:
    TForm_BaseBrowse(QWidget *owner, TDataModule_Data &data);

    void Button_UpdateClick();
    void ListBox_DataBaseClick();
    void Button_DelTableClick();

    // Shows the typed-name confirmation modally and returns its result; tests replace it.
    std::function<int(QDialog &)> showDialog;

    QListWidget *ListBox_DataBase = nullptr;
    QListWidget *ListBox_TableS = nullptr;
    QPushButton *Button_Update = nullptr, *Button_DelTable = nullptr, *Button_Close = nullptr;

private:
    TDataModule_Data &m_data;
};

} // namespace zendrik
