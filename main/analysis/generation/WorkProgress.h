#pragma once

#include "common/db/Connection.h"
#include "common/seams/ProgressSink.h"

namespace zendrik
{

// The progress of one job on a group as its steps read it: the window's bar and stop button,
// and the job's database work (DbWork), whose end (a lost session, a transaction the engine
// ended) stops the steps as the stop button does, where they stand.
class WorkProgress : public ProgressSink
{
public:
    explicit WorkProgress(ProgressSink &shown)
        : m_shown(shown)
    {
    }

    void setLabel(const QString &text) override { m_shown.setLabel(text); }
    void setMaximum(int max) override { m_shown.setMaximum(max); }
    int maximum() const override { return m_shown.maximum(); }
    void setStep(int step) override { m_shown.setStep(step); }
    void setPosition(int pos) override { m_shown.setPosition(pos); }
    int position() const override { return m_shown.position(); }
    void stepIt() override { m_shown.stepIt(); }
    void pump() override { m_shown.pump(); }
    bool stopRequested() const override { return m_shown.stopRequested() || m_work.ended(); }

    // The stop button was pressed (and the work had not ended first).
    bool stoppedByUser() const { return !m_work.ended() && m_shown.stopRequested(); }
    bool ended() const { return m_work.ended(); }
    QString endReason() const { return m_work.endReason(); }

private:
    ProgressSink &m_shown;
    DbWork m_work;
};

} // namespace zendrik
