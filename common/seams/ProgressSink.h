#pragma once

#include <QString>
#include <functional>

namespace zendrik
{

// What a long job drives: the shared progress window, or a silent stand-in in tests and
// unattended runs. Mirrors the bar (maximum, step, position), the hint line and the stop button.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual void setLabel(const QString &text) = 0;
    virtual void setMaximum(int max) = 0;
    virtual int maximum() const = 0;
    virtual void setStep(int step) = 0;
    virtual void setPosition(int pos) = 0;
    virtual int position() const = 0;
    virtual void stepIt() = 0;
    // Lets pending window events run; the stop button is read after it.
    virtual void pump() = 0;
    virtual bool stopRequested() const = 0;
};

class SilentProgress : public ProgressSink
{
public:
    void setLabel(const QString &text) override { label = text; }
    void setMaximum(int m) override { max = m; }
    int maximum() const override { return max; }
    void setStep(int s) override { step = s; }
    void setPosition(int p) override { pos = p; }
    int position() const override { return pos; }
    void stepIt() override { pos = qMin(max, pos + step); }
    void pump() override { ++pumps; }
    bool stopRequested() const override { return stop; }

    QString label;
    int max = 10000;
    int step = 1;
    int pos = 0;
    int pumps = 0;
    bool stop = false;
};

// The stop button as a running statement asks it: window events run first, so that a press
// is seen.
inline std::function<bool()> StopButtonOf(ProgressSink &progress)
{
    return [&progress] {
        progress.pump();
        return progress.stopRequested();
    };
}

} // namespace zendrik
