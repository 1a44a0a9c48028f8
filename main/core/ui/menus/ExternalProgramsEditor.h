// TForm_SetProgram: the editor of outside programs on the menu.
#pragma once

#include "core/menus/ExternalPrograms.h"

#include <QDialog>
#include <functional>

class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace zendrik
{

// "外部程序配置": the workstation user's own list of outside programs ("本地") and, for system
// administrators, the list shared by every user of the workstation ("公用"), edited as rows of
// title, program and parameters.
class TForm_SetProgram : public QDialog
{
    Q_OBJECT
public:
    TForm_SetProgram(QWidget *owner, int rights);

    // Writes the per-user list, then the shared one when shown; stays open on a refusal.
    void Button_OKClick();
    // The grid of the page shown.
    QTableWidget *currentGrid() const;

    // Asks for a program file; tests replace it.
    std::function<QString()> pickProgram;

    QTabWidget *PageControl_Program = nullptr;
    QWidget *TabSheet_Client = nullptr, *TabSheet_Common = nullptr;
    QTableWidget *StringGrid_Client = nullptr, *StringGrid_Common = nullptr;
    QPushButton *Button_LN = nullptr, *Button_Del = nullptr, *Button_Inst = nullptr,
                *Button_Apped = nullptr, *Button_Up = nullptr, *Button_Down = nullptr;
    QPushButton *Button_OK = nullptr, *Button_Cancel = nullptr;

private:
    QTableWidget *newGrid(QWidget *page, const char *name, const IniEntries &entries);
    void Button_LNClick();
    void Button_DelClick();
    void Button_InstClick(bool append);
    void Button_UpClick(int step);
    // Cleans and checks one grid, then replaces the section; false after telling why.
    bool saveGrid(QTableWidget *grid, IniWhere where);

    bool m_common = false;
};

} // namespace zendrik
