#pragma once

class QDateTimeEdit;
class QTimeEdit;
class QWidget;

namespace zendrik
{

// The date of a query period: "yyyy年MM月dd日", not before 2010-01-01, with a calendar.
QDateTimeEdit *NewPeriodDateEdit(QWidget *parent, const char *name);
// Its time of day: "HH:mm".
QTimeEdit *NewPeriodTimeEdit(QWidget *parent, const char *name);

} // namespace zendrik
