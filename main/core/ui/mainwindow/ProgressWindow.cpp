/*
 * The one progress window shared by all long jobs, and the functions that give it to one job at a
 * time. ShowDataQueryPlan makes the window on first use, counts nested shows of the same owner in
 * m_depth, and disables the owner's frame while the job runs; only the outermost hide re-enables
 * that frame and brings it forward. A show from another owner while the window is busy gets null.
 * ProgressJob pairs that show in its constructor with the hide in its destructor, and JobRunningIn
 * tells whether the running job's owner is a given window or lies inside it.
 */
#include "core/ui/mainwindow/ProgressWindow.h"

#include "common/ui/ProgramFonts.h"
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace zendrik
{

// The destructor clears this pointer when this window is destroyed, so the next ShowDataQueryPlan
// makes a new one.
TForm_DataQueryPlan *Form_DataQueryPlan = nullptr;

namespace
{

const QString kPreparing = QStringLiteral("正在准备...");

// Takes the first visible QMainWindow among the top-level widgets; if none is visible, the first
// hidden one found; null if there is none.
QWidget *applicationMainForm()
{
    QWidget *hidden = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow *>(w))
            continue;
        if (w->isVisible())
            return w;
        if (!hidden)
            hidden = w;
    }
    return hidden;
}

// A group window lives inside an MDI frame; the frame is what the user sees and closes.
QWidget *frameOf(QWidget *owner)
{
    // Any other widget, such as a dialog, is its own frame.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(owner->parentWidget()))
        return sub;
    return owner;
}

void bringToFront(QWidget *frame)
{
    // An MDI frame comes forward by becoming its area's active subwindow; raise and activateWindow
    // are for top-level windows only.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame)) {
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        return;
    }
    frame->raise();
    frame->activateWindow();
}

} // namespace

TForm_DataQueryPlan::TForm_DataQueryPlan(QWidget *parent)
    : QWidget(
        parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form_DataQueryPlan"));
    setWindowTitle(QStringLiteral("数据处理进度"));
    setFixedSize(376, 49);

    ProgressBar_Total = new QProgressBar(this);
    ProgressBar_Total->setObjectName(QStringLiteral("ProgressBar_Total"));
    ProgressBar_Total->setGeometry(8, 6, 280, 18);
    ProgressBar_Total->setTextVisible(false);
    // The range stays 0..10000 until a job calls setMaximum; reset restores the value but not the
    // range.
    ProgressBar_Total->setRange(0, 10000);
    ProgressBar_Total->setValue(0);

    BitBtn_AbortCX = new QPushButton(
        style()->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("停止"), this);
    BitBtn_AbortCX->setObjectName(QStringLiteral("BitBtn_AbortCX"));
    BitBtn_AbortCX->setGeometry(296, 6, 72, 37);
    connect(BitBtn_AbortCX, &QPushButton::clicked, this, &TForm_DataQueryPlan::BitBtn_AbortCXClick);

    Label_Hint = new QLabel(kPreparing, this);
    Label_Hint->setObjectName(QStringLiteral("Label_Hint"));
    Label_Hint->setFont(ProgramFont(12));
    Label_Hint->setGeometry(8, 28, 280, 17);
}

TForm_DataQueryPlan::~TForm_DataQueryPlan()
{
    if (Form_DataQueryPlan == this)
        Form_DataQueryPlan = nullptr;
}

void TForm_DataQueryPlan::setLabel(const QString &text)
{
    Label_Hint->setText(text);
}
void TForm_DataQueryPlan::setMaximum(int max)
{
    ProgressBar_Total->setMaximum(max);
}
int TForm_DataQueryPlan::maximum() const
{
    return ProgressBar_Total->maximum();
}
void TForm_DataQueryPlan::setStep(int step)
{
    m_step = step;
}
void TForm_DataQueryPlan::setPosition(int pos)
{
    ProgressBar_Total->setValue(pos);
}
int TForm_DataQueryPlan::position() const
{
    return ProgressBar_Total->value();
}

void TForm_DataQueryPlan::stepIt()
{
    // The bar is clamped at the maximum: at 9995 with step 10 and maximum 10000 it stops at 10000.
    ProgressBar_Total->setValue(qMin(ProgressBar_Total->maximum(), position() + m_step));
}

void TForm_DataQueryPlan::pump()
{
    // The job runs on the GUI thread, so a stop click is delivered only when the job pumps.
    QCoreApplication::processEvents();
}

void TForm_DataQueryPlan::BitBtn_AbortCXClick()
{
    // This only raises the flag; the job reads it through stopRequested and ends itself.
    m_abortTag = 1;
}

void TForm_DataQueryPlan::closeEvent(QCloseEvent *event)
{
    // Only the job hides the window; the title bar cannot close it.
    event->ignore();
}

void TForm_DataQueryPlan::reset(bool keepStop)
{
    ProgressBar_Total->setValue(0);
    Label_Hint->setText(kPreparing);
    if (!keepStop)
        m_abortTag = 0;
}

void TForm_DataQueryPlan::finish(QWidget *owner)
{
    // Never below zero, so an extra finish does no harm. From depth 2 it drops to 1 and reset
    // keeps the stop flag, so a stop asked in the inner job still reaches the outer one.
    m_depth = qMax(0, m_depth - 1);
    reset(m_depth > 0);
    if (m_depth > 0)
        return;
    m_owner = nullptr;
    hide();
    if (owner) {
        QWidget *frame = frameOf(owner);
        frame->setEnabled(true);
        bringToFront(frame);
    }
}

namespace
{
bool progressHidden = false;
} // namespace

void SetProgressWindowHidden(bool hidden)
{
    progressHidden = hidden;
}

TForm_DataQueryPlan *ShowDataQueryPlan(bool show, QWidget *owner)
{
    // A null owner means the main window, also when the window is hidden.
    if (!owner)
        owner = applicationMainForm();
    if (!Form_DataQueryPlan)
        Form_DataQueryPlan = new TForm_DataQueryPlan;
    TForm_DataQueryPlan *form = Form_DataQueryPlan;

    // A second job would reset the running job's stop flag and bar under it.
    if (form->busy() && form->m_owner != owner) {
        if (show)
            return nullptr;
        if (owner)
            frameOf(owner)->setEnabled(true);
        return form;
    }

    if (!show) {
        // An idle hide still resets everything and re-enables the owner.
        if (form->busy()) {
            form->finish(owner);
        } else {
            form->reset(false);
            form->hide();
            if (owner) {
                frameOf(owner)->setEnabled(true);
                bringToFront(frameOf(owner));
            }
        }
        return form;
    }

    // A nested show by the same owner keeps the stop flag; a fresh show clears it.
    form->reset(form->busy());
    ++form->m_depth;
    form->m_owner = owner;
    if (owner) {
        QWidget *frame = frameOf(owner);
        // The window is centred on the owner's frame in screen coordinates.
        const QPoint centre = frame->mapToGlobal(frame->rect().center());
        form->move(centre - QPoint(form->width() / 2, form->height() / 2));
        frame->setEnabled(false);
    }
    // The depth and owner are set even when the window stays hidden, so busy() and JobRunningIn
    // still see the job.
    if (!progressHidden) {
        form->show();
        form->raise();
    }
    return form;
}

bool JobRunningIn(const QWidget *window)
{
    if (!window || !Form_DataQueryPlan || !Form_DataQueryPlan->busy())
        return false;
    const QWidget *owner = Form_DataQueryPlan->jobOwner();
    // The job's owner can be a dialog or group window inside `window`, not just `window` itself.
    return owner && (owner == window || window->isAncestorOf(owner));
}

// m_hadOwner keeps apart "no owner was given" and "the owner was destroyed", since the QPointer
// m_owner is null in both cases.
ProgressJob::ProgressJob(QWidget *owner)
    : m_owner(owner)
    , m_hadOwner(owner != nullptr)
{
    m_form = ShowDataQueryPlan(true, owner);
}

ProgressJob::~ProgressJob()
{
    if (!m_form)
        return;
    // An owner that went away must not be replaced by the main window here.
    if (m_hadOwner && !m_owner)
        m_form->finish(nullptr);
    else
        ShowDataQueryPlan(false, m_owner);
}

ProgressSink &ProgressJob::sink()
{
    if (m_form)
        return *m_form;
    // m_form is a QPointer, so a destroyed window falls back to the silent sink.
    return m_gone;
}

} // namespace zendrik
