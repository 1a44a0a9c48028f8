// TForm_DataQueryPlan: the progress window of every long job.
#pragma once

#include "common/seams/ProgressSink.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace zendrik
{

// The shared progress window of every long job: a bar, a hint line and a stop button. Made on
// first use and kept for the rest of the process; one job holds it at a time.
class TForm_DataQueryPlan : public QWidget, public ProgressSink
{
    Q_OBJECT
public:
    explicit TForm_DataQueryPlan(QWidget *parent = nullptr);
    ~TForm_DataQueryPlan() override;

    QLabel *Label_Hint = nullptr;
    QProgressBar *ProgressBar_Total = nullptr;
    QPushButton *BitBtn_AbortCX = nullptr;

    // 1 once the user asked to stop, 0 otherwise (the stop button's tag).
    int abortTag() const { return m_abortTag; }
    // The window (main window, dialog or group window) of the running job; null when idle.
    QWidget *jobOwner() const { return m_owner; }
    bool busy() const { return m_depth > 0; }

    void setLabel(const QString &text) override;
    void setMaximum(int max) override;
    int maximum() const override;
    void setStep(int step) override;
    void setPosition(int pos) override;
    int position() const override;
    void stepIt() override;
    void pump() override;
    bool stopRequested() const override { return m_abortTag == 1; }

public slots:
    void BitBtn_AbortCXClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend TForm_DataQueryPlan *ShowDataQueryPlan(bool, QWidget *);
    friend class ProgressJob;
    void reset(bool keepStop);
    void finish(QWidget *owner);

    int m_abortTag = 0;
    int m_step = 1;
    int m_depth = 0; // a job's own steps may show the window again inside it
    QPointer<QWidget> m_owner;
};

// The window, null until first use and again once it is destroyed.
extern TForm_DataQueryPlan *Form_DataQueryPlan;

// Shows (`show` true) or hides the progress window for the job of `owner` (null: the main
// window), resetting bar, hint and stop flag; the owner is disabled while it shows and brought
// to the front when enabled again. A start while another job holds the window is refused
// (null, nothing changed); hiding on behalf of another window only re-enables that window.
// The job's own nested show/hide pairs keep the window up until the outermost hide, and a stop
// asked inside them reaches the outer job.
TForm_DataQueryPlan *ShowDataQueryPlan(bool show, QWidget *owner = nullptr);

// While set, the progress window keeps counting but is never shown: a run nobody watches
// (an unattended run) shows no window.
void SetProgressWindowHidden(bool hidden);

// True while the running job belongs to `window` or to a window inside it: closing such a
// window would free it under its job.
bool JobRunningIn(const QWidget *window);

// One job's hold on the progress window: shown on creation, hidden and reset on destruction.
class ProgressJob
{
public:
    explicit ProgressJob(QWidget *owner = nullptr);
    ~ProgressJob();
    ProgressJob(const ProgressJob &) = delete;
    ProgressJob &operator=(const ProgressJob &) = delete;

    // False when another job holds the window; the job must not run then.
    bool started() const { return m_form != nullptr; }
    // Valid only when started(); a silent stand-in if the window went away meanwhile.
    ProgressSink &sink();

private:
    QPointer<TForm_DataQueryPlan> m_form;
    QPointer<QWidget> m_owner;
    bool m_hadOwner = false;
    SilentProgress m_gone;
};

} // namespace zendrik
