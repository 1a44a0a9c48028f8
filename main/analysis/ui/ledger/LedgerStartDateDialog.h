// TForm_AlSTime: asks where a group's first over-limit retrieval starts.
#pragma once

#include <QDateTime>
#include <QDialog>

class QDateEdit;

namespace zendrik
{

// Asks where the first over-limit retrieval of a group starts.
class TForm_AlSTime : public QDialog
{
    Q_OBJECT
public:
    TForm_AlSTime(QWidget *owner, const QDateTime &proposed);
    QDateTime startTime() const;

    QDateEdit *DateTimePicker_STime = nullptr;
};

} // namespace zendrik
