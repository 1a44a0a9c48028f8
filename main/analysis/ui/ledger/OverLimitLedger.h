// TForm_Alarm: the over-limit ledger window of one data group.
#pragma once

#include "analysis/records/OverLimitRetrieval.h"
#include "analysis/ui/widgets/RecordRowsModel.h"
#include "common/db/Connection.h"
#include "common/db/FieldDisplay.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QMenu;
class QSqlQueryModel;
class QTableView;
class QToolBar;
class QToolButton;

namespace zendrik
{

class GridModel;
class TDataModule_Data;
class TForm_AlarmQuery;
class RecordNavigator;

// 部门1责任 to 部门4责任: a responsibility column still bearing one of them is not in use.
bool IsDefaultResponsibilityName(const QString &name);
// The responsibility columns (positions 9 to 12 of the ledger) given a department's name.
QStringList RenamedResponsibilityColumns(const QStringList &fields);

// The ledger rows on view. A row is edited in a buffer and written as a whole when posted, so
// that a reason and its shares are checked together; the row is found by its key (开始时间,
// 指标名称) as loaded.
class LedgerRowsModel : public EditedRowsModel
{
    Q_OBJECT
public:
    LedgerRowsModel(const QString &connectionString, const QString &table, QObject *parent);

    bool load(const QString &sql, const SqlParams &params, QString &error);

    // Sets a field of the row being edited (starting the edit first).
    bool setValue(int row, const QString &field, const QVariant &value);
    // Writes the edited row after beforePost; false leaves it in edit mode.
    bool post() override;
    bool removeRow(int row, QString &error);

    std::function<bool(QVariantList &values)> beforePost;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    // The edited row as another workstation left it, said in lastError(); the edit ends.
    void takeChangedRow(DbConnection &connection, const QString &where, const SqlParams &key);

    QString m_connection;
    QString m_table;
};

// The over-limit ledger of one data group: the periods the retrieval found, completed by the
// shift staff with a reason, the departments' shares and their names as recorders.
class TForm_Alarm : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_Alarm(const QString &group, QWidget *parent = nullptr);
    ~TForm_Alarm() override;

    void ShowUnfinishedRecords();
    // The retrieval; the start date of the first one is asked first.
    void ToolButton_JSClick();
    // What the last retrieval did; none when it could not start.
    const std::optional<OverLimitRetrievalResult> &lastRetrieval() const { return m_lastRetrieval; }
    void ToolButton_CXClick();
    void ToolButton_SetupClick();
    void ToolButton_BZClick(bool down);
    // The height the limits panel takes when shown lower.
    int limitsPanelHeight() const;
    void N_AnswerClick();
    void N_AnswerAllClick();
    void DeleteCurrentRow();

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;
    // What new windows take as execDialog when set (the start-date question comes at creation).
    static inline std::function<int(QDialog &)> defaultExecDialog;

    LedgerRowsModel *ADOQuery_CX = nullptr;
    GridModel *GridModel_CX = nullptr;
    QTableView *DBGrid_CX = nullptr;
    QSqlQueryModel *ADOQuery_BZ = nullptr;
    GridModel *GridModel_BZ = nullptr;
    QTableView *DBGrid_BZ = nullptr;
    QWidget *Panel_BZ = nullptr;
    QToolBar *ToolBar_SJCD = nullptr;
    RecordNavigator *DBNavigator_CX = nullptr;
    QAction *ToolButton_Close = nullptr, *ToolButton_SaveAs = nullptr, *ToolButton_Setup = nullptr,
            *ToolButton_BZ = nullptr, *ToolButton_CX = nullptr, *ToolButton_JS = nullptr,
            *ToolButton_Re = nullptr, *N_Answer = nullptr, *N_AnswerAll = nullptr;
    QToolButton *ToolButton_Answer = nullptr;
    QCheckBox *CheckBox_Filter = nullptr;
    QMenu *PopupMenu_Alarm = nullptr;
    QList<QLabel *> StatusBar_Alarm;
    TForm_AlarmQuery *queryDialog() const { return m_query; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool loadRows(const QString &sql, const SqlParams &params, QString &error);
    void loadUnfinished();
    void afterOpen();
    bool askStartDate(QDateTime &date);
    bool checkEdit(int row);
    bool checkPost(QVariantList &values);
    int currentRow() const;
    void setCurrentRow(int row);

    TDataModule_Data &m_data;
    DbConnection m_limits; // ADOQuery_BZ reads its rows through it
    TForm_AlarmQuery *m_query = nullptr;
    QString m_sql; // the view on show, for the navigator's refresh
    SqlParams m_params;
    bool m_checkPost = true;
    bool m_moving = false;
    std::optional<OverLimitRetrievalResult> m_lastRetrieval;
};

} // namespace zendrik
