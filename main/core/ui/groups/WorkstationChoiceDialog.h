// TForm_ClientSet: the data groups and shortcut items this workstation shows.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

namespace zendrik
{

class TDataModule_Data;

// "本地设置": which data groups and which public shortcut menu items this workstation user
// sees in the main window; kept in the per-user Config.ini.
class TForm_ClientSet : public QDialog
{
    Q_OBJECT
public:
    TForm_ClientSet(QWidget *owner, TDataModule_Data &data);

    // Ticks every entry ("全选") or inverts every tick ("反选") of the list on the page shown.
    void Button_AllClick(bool invert);
    // Replaces both sections with the lists' ticks and closes with OK.
    void Button_OKClick();

    QTabWidget *PageControl_Client = nullptr;
    QWidget *TabSheet_Group = nullptr, *TabSheet_Menu = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label_Hint = nullptr;
    QListWidget *CheckListBox_Group = nullptr, *CheckListBox_Menu = nullptr;
    QPushButton *Button_All = nullptr, *Button_UnAll = nullptr, *Button_OK = nullptr,
                *ButtonCancel = nullptr;

private:
    void FormCreate();

    TDataModule_Data &m_data;
};

} // namespace zendrik
