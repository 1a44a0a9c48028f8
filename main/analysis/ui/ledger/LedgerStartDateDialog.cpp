/*
 * Asks for the date on which a group's first over-limit retrieval starts. The date editor opens on
 * the proposed date. startTime returns the chosen day at 00:00, so the proposed time of day is
 * never returned. The window flags give a title bar without the default window buttons.
 */
#include "analysis/ui/ledger/LedgerStartDateDialog.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zendrik
{

TForm_AlSTime::TForm_AlSTime(QWidget *owner, const QDateTime &proposed)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form_AlSTime"));
    setWindowTitle(QStringLiteral("超标台账开始检索时间"));
    DateTimePicker_STime = new QDateEdit(proposed.date(), this);
    DateTimePicker_STime->setObjectName(QStringLiteral("DateTimePicker_STime"));
    DateTimePicker_STime->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimePicker_STime->setCalendarPopup(true);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("确定超标台账开始检索时间："), this));
    layout->addWidget(DateTimePicker_STime);
    layout->addWidget(buttons);
}

QDateTime TForm_AlSTime::startTime() const
{
    // The time part is always 00:00, even when the proposed time was later in the day.
    return QDateTime(DateTimePicker_STime->date(), QTime(0, 0));
}

} // namespace zendrik
