/*
 * Builds the two pickers of a query period, each named and parented as given: a date edit with a
 * calendar popup whose earliest date is 2010-01-01, and an hours-and-minutes time edit.
 */
#include "analysis/ui/widgets/PeriodPickers.h"

#include <QDateTimeEdit>
#include <QTimeEdit>

namespace zendrik
{

QDateTimeEdit *NewPeriodDateEdit(QWidget *parent, const char *name)
{
    auto *e = new QDateTimeEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDisplayFormat(QStringLiteral("yyyy年MM月dd日"));
    e->setCalendarPopup(true);
    e->setMinimumDate(QDate(2010, 1, 1));
    return e;
}

QTimeEdit *NewPeriodTimeEdit(QWidget *parent, const char *name)
{
    auto *e = new QTimeEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDisplayFormat(QStringLiteral("HH:mm"));
    return e;
}

} // namespace zendrik
