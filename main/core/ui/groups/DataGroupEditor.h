// TForm_AddGroup: the editor that creates or changes one data group.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zendrik
{

class TDataModule_Data;

// Creates or edits one data group: tests its databases and tables, creates what is missing
// and saves its SetZendrikBase row.
class TForm_AddGroup : public QDialog
{
    Q_OBJECT
public:
    // `group` empty: a new group. `newDatabase`: database names no group uses yet may be typed.
    // `readOnly`: the row is shown, never changed.
    TForm_AddGroup(QWidget *owner, TDataModule_Data &data, const QString &group,
        const QString &user, bool newDatabase, bool readOnly);

    enum EditState { Browse, Edit, Insert };
    EditState editState() const { return m_state; }

    void Button_TestClick();
    void Button_CreateBaseClick(bool assist);
    void Button_CreateTableClick();
    // True when the row was stored (or there was nothing to store).
    bool Button_PostClick();
    void Button_EditUserClick();
    void Button_CancelClick();
    void Button_HelpClick();
    void done(int r) override;

    // Shows a modal dialog of this window and returns its result; tests replace it.
    std::function<int(QDialog &)> showDialog;

    QLineEdit *DBEdit_Group = nullptr, *DBEdit_Hint = nullptr, *DBEdit_Owner = nullptr,
              *DBEdit_Droit = nullptr, *DBEdit_Remark = nullptr;
    QComboBox *DBComboBox_MainBase = nullptr, *DBComboBox_AssistBase = nullptr;
    QListWidget *ListBox_MainTable = nullptr, *ListBox_MainState = nullptr,
                *ListBox_AssistTable = nullptr;
    QCheckBox *DBCheckBox_Use = nullptr, *DBCheckBox_Common = nullptr;
    QLabel *Label_Group = nullptr, *Label_Hint = nullptr, *Label_MainBase = nullptr,
           *Label_AssietBase = nullptr, *Label_Table4 = nullptr;
    QPushButton *Button_CreateMainBase = nullptr, *Button_CreateAssietBase = nullptr,
                *Button_CreateMainTable = nullptr, *Button_CreateAssietTable = nullptr;
    QPushButton *Button_Test = nullptr, *Button_EditUser = nullptr, *Button_Help = nullptr,
                *Button_Cancel = nullptr, *Button_Post = nullptr, *Button_Close = nullptr;

private:
    void buildControls(bool newDatabase, bool readOnly);
    void loadRow();
    void setEditing();
    void resetStates();
    void setState(QLabel *label, const QString &word);
    QString testDatabase(QComboBox *box) const;
    bool post();
    // The names typed here that another group holds now (made meanwhile on another workstation,
    // say), said in one sentence; empty when none.
    QString takenNamesText() const;
    // The row's values as the controls hold them, in column order.
    QVariantList shownValues() const;

    TDataModule_Data &m_data;
    QString m_group;
    QString m_user;
    QString m_folder;
    bool m_newDatabase = false;
    bool m_readOnly = false;
    bool m_exists = false;
    bool m_loading = false;
    EditState m_state = Browse;
    QList<QLabel *> m_tagged;
    // The stored row as read, and as the controls showed it then.
    QVariantList m_read;
    QVariantList m_readShown;
};

} // namespace zendrik
