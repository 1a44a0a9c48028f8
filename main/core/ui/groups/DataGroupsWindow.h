// TForm_SetDataBase: the list of data groups.
#pragma once

#include <QDialog>
#include <functional>

class QPushButton;
class QSqlQueryModel;
class QTableView;

namespace zendrik
{

class GridModel;
class TDataModule_Data;

// The list of data groups, from which groups are created, edited and deleted.
class TForm_SetDataBase : public QDialog
{
    Q_OBJECT
public:
    TForm_SetDataBase(QWidget *owner, TDataModule_Data &data);

    // `insert`: a new group; otherwise the current row's group.
    void Button_InsertClick(bool insert);
    void Button_DeleteClick();
    void Button_ManageClick();
    // Reloads the list, keeping the group `group` current when it is still there.
    void Requery(const QString &group);
    // The group id of the current row; empty when none.
    QString currentGroup() const;

    // Shows a modal dialog of this window and returns its result; tests replace it.
    std::function<int(QDialog &)> showDialog;

    QTableView *DBGrid_SetBase = nullptr;
    QSqlQueryModel *ADOQuery_Config = nullptr;
    GridModel *GridModel_SetBase = nullptr;
    QPushButton *Button_Insert = nullptr, *Button_Edit = nullptr, *Button_Delete = nullptr,
                *Button_Manage = nullptr, *Button_Close = nullptr;

private:
    QString currentValue(const QString &field) const;
    int execDialog(QDialog &dialog);

    TDataModule_Data &m_data;
};

} // namespace zendrik
