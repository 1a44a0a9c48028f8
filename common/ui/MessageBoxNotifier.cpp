#include "common/ui/MessageBoxNotifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace zendrik
{

MsgAnswer MessageBoxNotifier::ask(
    const QString &text, MsgIcon icon, MsgButtons buttons, MsgAnswer safe)
{
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MsgIcon::None:
        boxIcon = QMessageBox::NoIcon;
        break;
    case MsgIcon::Information:
        boxIcon = QMessageBox::Information;
        break;
    case MsgIcon::Warning:
        boxIcon = QMessageBox::Warning;
        break;
    case MsgIcon::Error:
        boxIcon = QMessageBox::Critical;
        break;
    case MsgIcon::Question:
        boxIcon = QMessageBox::Question;
        break;
    }
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    switch (buttons) {
    case MsgButtons::Ok:
        set = QMessageBox::Ok;
        break;
    case MsgButtons::OkCancel:
        set = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MsgButtons::YesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        break;
    case MsgButtons::YesNoCancel:
        set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    // The texts keep the carriage returns of their Windows origin as line breaks.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // A window kept above all others (the progress window of a running job) would cover the
    // box and the words the user has to read: it steps aside while the box is up.
    QList<QPointer<QWidget>> aside;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            aside << w;
            w->hide();
        }
    QWidget *parent = QApplication::activeWindow();
    if (parent && !parent->isVisible())
        parent = nullptr;
    QMessageBox box(boxIcon, QApplication::applicationName(), shown, set, parent);
    const int answer = box.exec();
    for (const QPointer<QWidget> &w : aside)
        if (w)
            w->show();
    switch (answer) {
    case QMessageBox::Ok:
        return MsgAnswer::Ok;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    default:
        return safe;
    }
}

} // namespace zendrik
