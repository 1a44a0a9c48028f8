#pragma once

#include "common/db/Connection.h"
#include "common/seams/ProgressSink.h"

namespace zendrik
{

// The progress of one job on a group as its steps read it: the window's bar and stop button,
// and the job's database work (DbWork), whose end (a lost session, a transaction the engine
// ended) stops the steps as the stop button does, where they stand. The steps move the bar
// between statements: the work's sessions are looked at then (the stop button is also asked
// while a statement runs on another thread, and reads only what was found).
class WorkProgress : public ProgressSink
{
public:
    explicit WorkProgress(ProgressSink &shown)
        : m_shown(shown)
    {
    }

    void setLabel(const QString &text) override
    {
        m_shown.setLabel(text);
        m_work.ended();
    }
    void setMaximum(int max) override { m_shown.setMaximum(max); }
    int maximum() const override { return m_shown.maximum(); }
    void setStep(int step) override { m_shown.setStep(step); }
    void setPosition(int pos) override
    {
        m_shown.setPosition(pos);
        m_work.ended();
    }
    int position() const override { return m_shown.position(); }
    void stepIt() override
    {
        m_shown.stepIt();
        m_work.ended();
    }
    void pump() override { m_shown.pump(); }
    bool stopRequested() const override { return m_shown.stopRequested() || m_work.endedSoFar(); }

    // The stop button was pressed and the work had not been found ended first.
    bool stoppedByUser() const { return !m_work.endedSoFar() && m_shown.stopRequested(); }
    // The work was found ended (by the steps so far), and why.
    bool ended() const { return m_work.endedSoFar(); }
    QString endReason() const { return m_work.endReason(); }

private:
    ProgressSink &m_shown;
    DbWork m_work;
};

} // namespace zendrik
