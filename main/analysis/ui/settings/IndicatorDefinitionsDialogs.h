// TForm_AddField, TForm_DropField, TForm_ColVisible: small dialogs of the indicator definitions editor.
#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;

namespace zendrik
{

// The small dialogs of the indicator definitions editor.

// "新增组名称": the name of a new indicator group.
class TForm_AddField : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_AddField(QWidget *owner);
    // The name as typed, without outer blanks.
    QString fieldName() const;

    QLineEdit *Edit_FieldName = nullptr;
    QPushButton *Button_OK = nullptr, *Button_Cancel = nullptr;
};

// "删除组选择": one of the indicator groups to drop.
class TForm_DropField : public QDialog
{
    Q_OBJECT
public:
    TForm_DropField(QWidget *owner, const QStringList &groups);
    // The chosen group; empty when none is selected.
    QString selected() const;

    QListWidget *ListBox_Drop = nullptr;
    QPushButton *Button_OK = nullptr, *Button_Cancel = nullptr;
};

// "显示/隐藏列": which columns of a grid are shown.
class TForm_ColVisible : public QDialog
{
    Q_OBJECT
public:
    TForm_ColVisible(QWidget *owner, QTableView *grid);
    // "全选" ticks every column, "反选" inverts every tick.
    void Button_UnAllClick(QObject *sender);
    void accept() override;

    QListWidget *CheckListBox_Col = nullptr;
    QPushButton *Button_All = nullptr, *Button_UnAll = nullptr, *Button_OK = nullptr,
                *Button_Cancel = nullptr;

private:
    QTableView *m_grid;
};

} // namespace zendrik
