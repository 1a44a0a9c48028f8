/*
 * Sends every message through one process-wide notifier kept in a single shared_ptr slot.
 * notifier() and jobNotifier() read the slot, setNotifier replaces it, and CollectedMessages swaps
 * in a RecordingNotifier and puts back the earlier one when it is destroyed, so such scopes must
 * end in reverse order of creation. UnattendedNotifier prints each text and returns the safe
 * answer.
 */
#include "common/seams/Notifier.h"

#include "common/db/Connection.h"

#include <cstdio>

namespace zendrik
{

MsgAnswer UnattendedNotifier::ask(const QString &text, MsgIcon, MsgButtons, MsgAnswer safe)
{
    // Texts use '\r' as a line break; it becomes '\n' so the message prints as lines.
    const QByteArray line = text.toUtf8().replace('\r', '\n');
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    return safe;
}

MsgAnswer RecordingNotifier::ask(
    const QString &text, MsgIcon icon, MsgButtons buttons, MsgAnswer safe)
{
    entries.push_back({ text, icon, buttons });
    // Each queued answer is used once, oldest first.
    if (!answers.empty()) {
        const MsgAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    if (answerSafe)
        return safe;
    // Without the safe choice, Ok is given to Ok and OkCancel boxes and Yes to the others.
    return (buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel) ? MsgAnswer::Ok
                                                                          : MsgAnswer::Yes;
}

QStringList RecordingNotifier::texts() const
{
    QStringList out;
    for (const auto &e : entries)
        out << e.text;
    return out;
}

namespace
{
class Unheard : public Notifier
{
public:
    MsgAnswer ask(const QString &, MsgIcon, MsgButtons, MsgAnswer safe) override { return safe; }
};

// The default notifier exists from the first use, so the slot is never empty.
std::shared_ptr<Notifier> &current()
{
    static std::shared_ptr<Notifier> n = std::make_shared<UnattendedNotifier>();
    return n;
}
} // namespace

Notifier &notifier()
{
    // Inside a job whose database work has ended, no step speaks for itself (a lookup that
    // could not read, a write cut short): the job says the end once, through jobNotifier().
    static Unheard unheard;
    return DbWorkEndedSoFar() ? unheard : *current();
}

Notifier &jobNotifier()
{
    return *current();
}

void setNotifier(std::shared_ptr<Notifier> n)
{
    // A null notifier is ignored, keeping the slot filled.
    if (n)
        current() = std::move(n);
}

CollectedMessages::CollectedMessages()
    : m_previous(current())
    , m_collector(std::make_shared<RecordingNotifier>())
{
    current() = m_collector;
}

CollectedMessages::~CollectedMessages()
{
    current() = m_previous;
}

QStringList CollectedMessages::texts() const
{
    return m_collector->texts();
}

QStringList CollectedMessages::take()
{
    const QStringList out = m_collector->texts();
    // Only the recorded texts are cleared; the answer queue stays.
    m_collector->clear();
    return out;
}

} // namespace zendrik
