#include "core/ui/widgets/GroupWindow.h"

#include "core/Lookups.h"
#include "core/Unit_Data.h"
#include "core/ui/mainwindow/ProgressWindow.h"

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

} // namespace zendrik
