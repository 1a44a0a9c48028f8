// TForm_ZBFZ: the score table dialog of one competition indicator.
#pragma once

#include "common/db/StoredRowsModel.h"

#include <QDialog>
#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QTableView;
class QToolBar;

namespace zendrik
{

class DbConnection;
class GridModel;

// The score table of one competition indicator (its ScoreSet rows): rank or data value and the
// score. Closing refuses repeated keys and hands a one-line summary of the table to the owner.
class TForm_ZBFZ : public QDialog
{
    Q_OBJECT
public:
    // `method` is "排序" or "数据": the ScoreSet column that keys the rows.
    TForm_ZBFZ(QWidget *owner, const QString &group, DbConnection &connection,
        const QString &indicator, const QString &method);
    ~TForm_ZBFZ() override;

    QString group() const { return m_group; }
    // (Re)loads the indicator's rows in key order.
    void FormCreate();
    // Stores pending rows; false (message shown) when the database refuses.
    bool Post();
    // The duplicate check, the summary, then the owner's row; on every close.
    void done(int r) override;
    void InsertRow();
    // Exports every score row of the group, then shows the indicator's rows again.
    void BitBtn_SaveAsClick();
    // The import wizard on the group's whole scoring table; the indicator's rows come back after.
    void BitBtn_LoadClick();

    // Writes the summary into the owner's current definition; the owner sets it.
    std::function<bool(const QString &summary)> writeSummary;
    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QTableView *DBGrid_ZBFZ = nullptr;
    StoredRowsModel *ADOQuery_ZBFZ = nullptr;
    GridModel *GridModel_ZBFZ = nullptr;
    QToolBar *DBNavigator_SJCD = nullptr;
    QAction *Nav_Insert = nullptr, *Nav_Delete = nullptr, *Nav_Edit = nullptr, *Nav_Post = nullptr,
            *Nav_Cancel = nullptr, *Nav_Refresh = nullptr;
    QPushButton *BitBtn_Close = nullptr, *BitBtn_SaveAs = nullptr, *BitBtn_Load = nullptr;
    QLabel *StatusBar_ZBFZ = nullptr;

private:
    void DBGrid_ZBFZColEnter();

    QString m_group;
    DbConnection &m_connection;
    QString m_indicator;
    QString m_method;
    bool m_closing = false;
};

} // namespace zendrik
