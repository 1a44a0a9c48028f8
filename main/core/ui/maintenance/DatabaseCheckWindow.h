// TForm_DataDel: the database check and clean-up window.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QSqlQueryModel;
class QTableView;

namespace zendrik
{

class GridModel;
class TDataModule_Data;

// "数据库检查清理": one row per data table of every group the user may see, with its row
// count, its time range and whether it has columns no setting uses; opens the windows that
// delete rows and drop such columns, and checks and shrinks every database.
class TForm_DataDel : public QDialog
{
    Q_OBJECT
public:
    TForm_DataDel(QWidget *owner, TDataModule_Data &data);

    void Button_JSClick();
    void Button_RestoreClick();
    // Opens the column cleanup (`fields`) or the row deletion for the current row.
    void OpenCleanup(bool fields);
    void DBGrid_DataDelDblClick();
    void ADOQuery_DataDelAfterScroll();

    // Shows a modal window and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QPushButton *Button_JS = nullptr, *Button_DelData = nullptr, *Button_DelField = nullptr,
                *Button_Restore = nullptr, *Button_Close = nullptr;
    QTableView *DBGrid_DataDel = nullptr;
    QSqlQueryModel *ADOQuery_DataDel = nullptr;
    GridModel *GridModel_DataDel = nullptr;
    QCheckBox *CheckBox_DataDel = nullptr;
    QProgressBar *ProgressBar_DataDel = nullptr;

private:
    // Reads the rows of the shown groups again, keeping the current row where it can.
    bool requery();
    QVariant currentField(const QString &field) const;

    TDataModule_Data &m_data;
    QStringList m_groups;
};

} // namespace zendrik
