// TForm_MenuDY: the shortcut query definitions of a data group.
#pragma once

#include "common/db/Connection.h"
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

class GridModel;
class TDataModule_Data;

// "快捷查询定义": the saved competition queries of the current group (its MenuSet rows), each a
// menu item over an indicator group with a span and optional start and end times. Managers
// see public and own rows and change their own; the group's creator and administrators more.
class TForm_MenuDY : public QDialog, public RecordActions
{
    Q_OBJECT
public:
    TForm_MenuDY(QWidget *owner, TDataModule_Data &data);
    ~TForm_MenuDY() override;

    // The group the dialog was opened for.
    QString group() const { return m_group; }
    // Normalises and stores the pending rows; false (told why, rows kept) on a refusal.
    bool Post();
    void done(int r) override;
    bool readOnly() const { return m_readOnly; }

    QPushButton *BitBtn_Close = nullptr;
    QToolBar *DBNavigator_MenuDY = nullptr;
    QTableView *DBGrid_MenuDY = nullptr;
    StoredRowsModel *ADOQuery_MenuDY = nullptr;
    GridModel *GridModel_MenuDY = nullptr;
    QList<QLabel *> StatusBar_MenuDY;

private:
    void insertRow();
    void deleteRow();
    bool currentRowChangeable() const;
    // What keeps pending row `row` from being stored, with the field to correct (empty where
    // the message names it); empty when nothing does. Trims the names and normalises the times
    // first.
    QString rowProblem(int row, QString &field);
    bool rowDeleted(int row) const;
    void showCell(int row, const QString &field);

    TDataModule_Data &m_data;
    QString m_group;
    DbConnection m_connection;
    bool m_readOnly = true;
    QHash<QString, int> m_textWidths;
};

} // namespace zendrik
