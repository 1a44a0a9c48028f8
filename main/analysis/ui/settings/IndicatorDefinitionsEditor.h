// TForm_SetTarget: the indicator definitions editor of one data group.
#pragma once

#include "common/db/Connection.h"
#include "common/db/StoredRowsModel.h"
#include "common/ui/FieldFormat.h"
#include "core/ui/widgets/GridNavigator.h"

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSqlRecord>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QToolBar;
class QToolButton;

namespace zendrik
{

class TDataModule_Data;
class TFilterPanel;
class TitledGridModel;

// A panel inside a window that the user drags by its face and sizes by its edges. `tag` is the
// border zone under the mouse: left +1, right +2, top +3, bottom +6.
class FloatingPanel : public QFrame
{
    Q_OBJECT
public:
    explicit FloatingPanel(QWidget *parent);
    int tag() const { return m_tag; }
    static int BorderZone(const QSize &size, const QPoint &at);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_tag = 0;
    bool m_dragging = false;
    QPoint m_pressed;
    QRect m_startGeometry;
};

// The editor of the indicator definitions (TargetSet rows) of one data group: a row is checked
// before it is stored, a single point fills name and unit, indicator groups are columns,
// report indicators of other groups are copied as class-3 indicators, and the scoring table of
// a competition indicator opens from here.
class TForm_SetTarget : public QDialog, public RecordActions
{
    Q_OBJECT
public:
    TForm_SetTarget(QWidget *owner, const QString &group);
    ~TForm_SetTarget() override;

    // The group id (the window's hint).
    QString group() const { return m_group; }
    bool isReadOnly() const { return m_readOnly; }

    // Loads (again) the rows with their formats, layout and pick lists.
    void FormCreate();
    // Stores the pending rows after checking each; false (message shown, the row kept in edit)
    // when one is refused. `quiet` keeps a refusal by the database silent.
    bool Post(bool quiet = false);
    // Pending rows are stored first; the window stays open when that fails.
    void done(int r) override;

    // The current row's value of a field, and setting it (the row goes into edit).
    QVariant currentValue(const QString &field) const;
    bool setCurrentValue(const QString &field, const QVariant &value);
    // Makes the cell of `field` in the grid's row `row` current, as a click would.
    void goToCell(int row, const QString &field);
    void InsertRow();

    void BitBtn_ZJZClick();
    void BitBtn_SCZClick();
    void BitBtn_FZClick();
    void BitBtn_Type3setClick();
    // The import wizard on the group's indicator definitions; the rows are loaded again after.
    void BitBtn_OpenClick();
    void ComboBox_GroupListChange();
    void Button_DXClick();
    void Button_QXClick();
    void Button_ShortClick(bool brief);
    void N_HideClick(const QPoint &viewportPoint);
    void N_ColVisbleClick();
    // Frees the filter row and, when ticked, puts a new one over the grid.
    void CheckBox_FilterClick();
    void DBGrid_ZBsetDblClick(const QModelIndex &index);

    // Shows a modal dialog and returns its result; tests replace it.
    std::function<int(QDialog &)> execDialog;

    QTableView *DBGrid_ZBset = nullptr;
    StoredRowsModel *ADOQuery_Setup = nullptr;
    TitledGridModel *GridModel_Setup = nullptr;
    QToolBar *DBNavigator_SJCD = nullptr;
    QList<QLabel *> StatusBar_SJCD;
    QPushButton *BitBtn_Close = nullptr, *BitBtn_ZJZ = nullptr, *BitBtn_SCZ = nullptr,
                *BitBtn_ColVisble = nullptr, *BitBtn_FZ = nullptr, *BitBtn_Type3set = nullptr,
                *BitBtn_SaveAs = nullptr, *BitBtn_Open = nullptr;
    QCheckBox *CheckBox_Filter = nullptr;
    QMenu *PopupMenu_SLCD = nullptr;
    QAction *N_Hide = nullptr, *N_ColVisble = nullptr, *N_Filter = nullptr;
    QPointer<TFilterPanel> Filter_Panel;

    FloatingPanel *Panel_SQL = nullptr;
    QLabel *Label_SQLName = nullptr;
    QPlainTextEdit *DBMemo_SQL = nullptr;

    FloatingPanel *Panel_Type3Set = nullptr;
    QLabel *Label_Type3Set = nullptr;
    QToolButton *SpeedButton_HideParent = nullptr;
    QComboBox *ComboBox_GroupList = nullptr;
    QTableView *DBGrid_Type3 = nullptr;
    QSqlQueryModel *ADOQuery_Type3 = nullptr;
    QPushButton *Button_DX = nullptr, *Button_QX = nullptr, *Button_HideTepe3 = nullptr,
                *Button_Short = nullptr, *Button_All = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A row of the grid other than `row` that has its 序号, or its name within its purpose.
    QString keyTakenProblem(int row, const QSqlRecord &record) const;
    void currentCellChanged(const QModelIndex &now, const QModelIndex &before);
    void DBGrid_ZBsetColEnter();
    void DBGrid_ZBsetColExit(int sourceRow, const QString &field);
    void ADOQuery_SetupAfterScroll();
    void memoEdited();
    void showMemoText();
    void closeRows();
    bool rowIsDirty(int sourceRow) const;
    int sourceRow() const;
    int fieldIndex(const QString &field) const;
    bool copyIndicator(const QSqlRecord &source, const QString &groupDescription);

    TDataModule_Data &m_data;
    QString m_group;
    QString m_description;
    std::unique_ptr<DbConnection> m_connection;
    std::unique_ptr<DbConnection> m_type3Connection;
    bool m_readOnly = false;
    bool m_inCellChange = false;
    bool m_loadingMemo = false;
    bool m_groupListFilled = false;
    int m_memoColumn = -1;
    QSet<int> m_insertedRows; // source rows not yet stored
    QHash<QString, int> m_textWidths; // declared widths of the text columns
    QPoint m_popupPoint { -1, -1 };
};

// Edits the cells of the definition grid: pick lists as drop-down lists that also take typed
// text, numbers as text (empty = null), booleans as the shared formats have them.
class DefinitionDelegate : public FieldFormatDelegate
{
    Q_OBJECT
public:
    using FieldFormatDelegate::FieldFormatDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    // The pick list of a column (by field name), or none.
    static const QStringList *PickList(const QString &field);
};

} // namespace zendrik
