// TForm_AlarmSet: names of the departments of the over-limit ledger's responsibility columns.
#pragma once

#include <QDialog>

class QTableWidget;

namespace zendrik
{

class TDataModule_Data;

// Gives the ledger's four responsibility columns the names of the departments.
class TForm_AlarmSet : public QDialog
{
    Q_OBJECT
public:
    TForm_AlarmSet(QWidget *owner, const QString &group);

    void Button_InitiallyClick();
    // Renames the changed columns; false (dialog kept open) on a refused name or a failure.
    bool Button_EnterClick();

    QTableWidget *StringGrid_Field = nullptr;

private:
    TDataModule_Data &m_data;
    QString m_group;
};

} // namespace zendrik
