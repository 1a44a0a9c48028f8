// TForm_StateRecord: the state-alarm window of one data group.
#pragma once

#include "common/db/Connection.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QList>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;

namespace zendrik
{

class GridModel;
class RecordRowsModel;
class RecordNavigator;
class TForm_AlarmQuery;
class TDataModule_Data;

// The state alarms of one data group: quick views, confirming and cancelling with the
// own-shift rule, remarks, period queries.
class TForm_StateRecord : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_StateRecord(const QString &group, QWidget *parent = nullptr);

    // Shows the view chosen in ComboBox_Fast.
    void ComboBox_FastChange();
    // Makes the query dialog on first use; with a sender it is shown and, after OK, its texts
    // go to the status bar.
    void ToolButton_QureyClick(bool fromSender = true);

    // Confirms (true) or cancels the current row unless the own-shift rule refuses it; the
    // cursor moves to the next row either way.
    void SetConfirmed(bool value);
    void N_AnswerClick() { SetConfirmed(true); }
    void N_CancelClick() { SetConfirmed(false); }
    void N_AnswerAllClick() { SetAllConfirmed(true); }
    void N_CancelAllClick() { SetAllConfirmed(false); }
    void SetAllConfirmed(bool value);
    void DBGrid_StateDblClick(const QModelIndex &index);

    // Writes the pending change of the row being edited; false (said) when it is still pending
    // or another workstation had changed the row first.
    bool PostPending();

    // Replaces the rows by those of a statement over the group's StateRecord table, once a
    // pending change is written.
    bool OpenRows(const QString &sql, const SqlParams &params = {});
    QString tableName() const { return m_table; }
    TForm_AlarmQuery *queryDialog() const { return m_query; }

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QComboBox *ComboBox_Fast = nullptr;
    QCheckBox *CheckBox_Filter = nullptr;
    QTableView *DBGrid_State = nullptr;
    RecordRowsModel *ADOQuery_State = nullptr;
    GridModel *DataSource_Alarm = nullptr;
    QList<QLabel *> StatusBar_State;
    QToolButton *ToolButton_Close = nullptr, *ToolButton_SaveAs = nullptr,
                *ToolButton_Qurey = nullptr, *ToolButton_Answer = nullptr;
    QMenu *PopupMenu_Alarm = nullptr;
    QAction *N_Answer = nullptr, *N_AnswerAll = nullptr, *N_Cancel = nullptr,
            *N_CancelAll = nullptr;
    RecordNavigator *DBNavigator_SJCD = nullptr;
    QAction *Nav_First = nullptr, *Nav_Prior = nullptr, *Nav_Next = nullptr, *Nav_Last = nullptr,
            *Nav_Edit = nullptr, *Nav_Post = nullptr, *Nav_Cancel = nullptr, *Nav_Refresh = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // 1 written, 0 refused by the own-shift rule, -1 the write failed (shown).
    int applyRule(int sourceRow, bool value, const QString &teamOnDuty);
    QString teamOnDuty();
    void moveToNextRow();
    void ADOQuery_StateAfterOpen();
    // The open cell editor's text goes to the row, then the row is written; nothing is shown.
    bool finishAndPost();
    void startEdit();
    void cancelEdit();

    TDataModule_Data &m_data;
    QString m_table;
    TForm_AlarmQuery *m_query = nullptr; // made on first use, kept with the window
    bool m_moving = false; // going back to a row whose change could not be written
};

} // namespace zendrik
