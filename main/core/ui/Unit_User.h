#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QSqlTableModel;
class QTableView;
class QToolBar;
class QAction;

namespace zendrik
{

class GridModel;
class TDataModule_Data;

// The table of program accounts: rows are added, edited and deleted in the grid; a row is
// stored when another row becomes current, on "保存" and when the window closes.
class TForm_User : public QDialog
{
    Q_OBJECT
public:
    TForm_User(QWidget *owner, TDataModule_Data &data);
    ~TForm_User() override;

    // Stores the pending rows; false (the database's message shown, the rows kept) on failure.
    bool Post();
    // Pending rows are stored first; the window stays open when that fails.
    void done(int r) override;

    QTableView *DBGrid_User = nullptr;
    QSqlTableModel *ADOQuery_User = nullptr;
    GridModel *GridModel_User = nullptr;
    QToolBar *DBNavigator_User = nullptr;
    QAction *Nav_First = nullptr, *Nav_Prior = nullptr, *Nav_Next = nullptr, *Nav_Last = nullptr,
            *Nav_Insert = nullptr, *Nav_Delete = nullptr, *Nav_Post = nullptr,
            *Nav_Cancel = nullptr, *Nav_Refresh = nullptr;
    QPushButton *Button_Close = nullptr;
    QLabel *Label_Hint = nullptr;

private:
    void insertRow();
    void deleteRow();
    void moveTo(int proxyRow);
    void finishEdit();

    TDataModule_Data &m_data;
};

} // namespace zendrik
