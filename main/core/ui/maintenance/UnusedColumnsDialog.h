// TForm_DelField: drops the columns of a group table that no setting uses.
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

namespace zendrik
{

class TDataModule_Data;

// "清理无效字段": lists the columns of one group table that no setting uses and drops the
// ticked ones.
class TForm_DelField : public QDialog
{
    Q_OBJECT
public:
    TForm_DelField(QWidget *owner, TDataModule_Data &data, int kind, const QString &group);

    // `all`: "全选" ticks every item; otherwise "反选" inverts every tick.
    void Button_AllClick(bool all);
    void Button_DelClick();
    void FillList();

    QListWidget *CheckListBox_Field = nullptr;
    QPushButton *Button_All = nullptr, *Button_UnAll = nullptr, *Button_Del = nullptr,
                *Button_Close = nullptr;

private:
    TDataModule_Data &m_data;
    int m_kind;
    QString m_group;
};

} // namespace zendrik
