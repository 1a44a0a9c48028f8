// TForm_MyQuery: the custom query window of a data group.
#pragma once

#include <QPointer>
#include <functional>

#include "common/db/Connection.h"
#include "common/db/SqlEngine.h"
#include "core/queries/CustomQueries.h"
#include "core/ui/widgets/GroupWindow.h"

#include <memory>

class QAction;
class QDialog;
class QCheckBox;
class QDateEdit;
class QLabel;
class QMenu;
class QSqlQueryModel;
class QTableView;
class QTimeEdit;
class QToolBar;
class QToolButton;

namespace zendrik
{

class TFilterPanel;

class GridModel;
class TDataModule_Data;

// The statements stored as a group's custom queries: the group's samples are brought up to
// date, then the chosen statement runs under the restricted login and its rows are shown.
class TForm_MyQuery : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_MyQuery(const QString &group, QWidget *parent = nullptr);
    ~TForm_MyQuery() override;

    // Runs the query of a menu item; false when nothing was shown (every failure was told).
    bool N_MyQueryClick(QAction *item);
    // The query items under N_MyQuery, in stored order.
    QList<QAction *> queryItems() const;

    QToolBar *ToolBar1 = nullptr;
    QToolButton *ToolButton_Close = nullptr, *ToolButton_SaveAs = nullptr, *ToolButton_CX = nullptr;
    QDateEdit *DateTimePicker_SD = nullptr, *DateTimePicker_ED = nullptr;
    QTimeEdit *DateTimePicker_ST = nullptr, *DateTimePicker_ET = nullptr;
    QCheckBox *CheckBox_Filter = nullptr;
    QPointer<TFilterPanel> FilterPanel;
    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    void ToolButton_SaveAsClick();
    void CheckBox_FilterClick();
    QToolBar *DBNavigator_SJCD = nullptr;
    QTableView *DBGrid_MyQuery = nullptr;
    QSqlQueryModel *ADOQuery_MyQuery = nullptr;
    GridModel *GridModel_MyQuery = nullptr;
    QList<QLabel *> StatusBar_MyQuery;
    QMenu *PopupMenu_MyQuery = nullptr;
    QMenu *N_MyQuery = nullptr;

private:
    void moveTo(int row);
    void showWrittenHeadings(const QString &sql, SqlEngine engine);
    // Tells why a statement failed: its limits in plain words, else the engine's error.

    TDataModule_Data &m_data;
    std::unique_ptr<DbConnection> m_connection;
};

} // namespace zendrik
