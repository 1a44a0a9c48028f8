#include "core/ui/widgets/GroupWindow.h"

#include "core/Lookups.h"
#include "core/Unit_Data.h"
#include "core/ui/mainwindow/ProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiSubWindow>

namespace zendrik
{

GroupWindow::GroupWindow(const QString &group, QWidget *parent)
    : QWidget(parent)
    , m_group(group)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

QString GroupWindow::groupCaption(const QString &title, const QString &description)
{
    return title + u'{' + description + u'}';
}

void GroupWindow::setGroupCaption(const QString &title)
{
    QString description;
    if (TDataModule_Data *data = TDataModule_Data::instance())
        description = GetGroupInfo(*data, m_group, GroupColumnDescription);
    setWindowTitle(groupCaption(title, description));
}

void GroupWindow::closeEvent(QCloseEvent *event)
{
    // Its job still runs on the stack below the event loop that delivered this close.
    if (JobRunningIn(this)) {
        event->ignore();
        return;
    }
    event->accept();
    emit closing(windowTitle());
    // A window that closes itself takes its MDI frame along.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        if (!sub->isHidden())
            sub->close();
}

void GroupWindow::deactivateGivesUpFocus()
{
    m_deactivateGivesUpFocus = true;
    watchFrame();
}

bool GroupWindow::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange && m_deactivateGivesUpFocus)
        watchFrame();
    return QWidget::event(event);
}

void GroupWindow::watchFrame()
{
    disconnect(m_frameWatch);
    auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (!frame)
        return;
    m_frameWatch = connect(frame, &QMdiSubWindow::windowStateChanged, this,
        [this](Qt::WindowStates before, Qt::WindowStates now) {
            if ((before & Qt::WindowActive) && !(now & Qt::WindowActive))
                FormDeactivate();
        });
}

void GroupWindow::FormDeactivate()
{
    QWidget *main = window();
    // Leaving the program is not leaving the window.
    if (main == this || !main->isActiveWindow())
        return;
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
    if (QWidget *own = focusWidget())
        own->clearFocus();
    // A control outside the window that has the focus keeps it: the main window's group
    // selector, or the window being activated, which took it already.
    if (!focused || hadFocus)
        main->setFocus(Qt::OtherFocusReason);
}

} // namespace zendrik
