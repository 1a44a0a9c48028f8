// TForm_User: the window of program accounts and their rights.
#pragma once

#include "common/db/StoredRowsModel.h"
#include "core/ui/widgets/GridNavigator.h"

#include <QDialog>
#include <QHash>

class QLabel;
class QPushButton;
class QTableView;
class QToolBar;

namespace zendrik
{

class TitledGridModel;
class TDataModule_Data;

// The table of program accounts: rows are added, edited and deleted in the grid; a row is
// stored when another row becomes current, on "保存" and when the window closes.
class TForm_User : public QDialog, public RecordActions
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
    StoredRowsModel *ADOQuery_User = nullptr;
    TitledGridModel *GridModel_User = nullptr;
    QToolBar *DBNavigator_User = nullptr;
    QPushButton *Button_Close = nullptr;
    QLabel *Label_Hint = nullptr;

private:
    void insertRow();
    void deleteRow();

    TDataModule_Data &m_data;
    QHash<QString, int> m_textWidths; // declared widths of ProjectUser's text columns
    bool m_reverting = false;
};

} // namespace zendrik
