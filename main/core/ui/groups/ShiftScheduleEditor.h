// TForm_SetShiftList: the shift schedule editor of a data group.
#pragma once

#include "common/db/Connection.h"
#include "common/db/StoredRowsModel.h"
#include "core/ui/widgets/GridNavigator.h"

#include <QDialog>
#include <QSqlRecord>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class QToolBar;

namespace zendrik
{

class GridModel;
class TDataModule_Data;

// The shift schedule of the current group: one rotation cycle, edited in the grid (from rights
// 22), checked on every attempt to close.
class TForm_SetShiftList : public QDialog, public RecordActions
{
    Q_OBJECT
public:
    TForm_SetShiftList(QWidget *owner, TDataModule_Data &data);
    ~TForm_SetShiftList() override;

    // Stores the pending rows; false (the database's message shown, the rows kept) on failure.
    bool Post();
    // True when the rows form one cycle and the team list can be read; shows why not.
    bool FormCloseQuery();
    // The import wizard on the schedule's table; the grid shows the rows afterwards.
    void Button_LoadClick();
    void done(int r) override;

    bool readOnly() const { return m_readOnly; }
    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QLabel *Label1 = nullptr;
    QTableView *DBGrid_ZBB = nullptr;
    StoredRowsModel *ADOQuery_ZBB = nullptr;
    GridModel *GridModel_ZBB = nullptr;
    QToolBar *DBNavigator_ZBB = nullptr;
    QPushButton *Button_Load = nullptr;
    QPushButton *Button_SaveAs = nullptr;
    QPushButton *Button_Close = nullptr;

private:
    void insertRow();
    void deleteRow();
    // Puts back the rows the table held when the window opened; false when it cannot.
    bool restoreOpeningRows();

    TDataModule_Data &m_data;
    DbConnection m_connection;
    bool m_readOnly = true;
    bool m_opened = false;
    // The table as the window found it: what "leave without saving" goes back to.
    QList<QSqlRecord> m_openingRows;
};

} // namespace zendrik
