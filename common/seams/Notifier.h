#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace zendrik
{

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// Every message box and question of the programs goes through here, so that tests can read
// what was said and an unattended run never blocks on a modal box.
class Notifier
{
public:
    virtual ~Notifier() = default;

    // `safe` is the answer that changes and deletes nothing; the unattended form gives it.
    virtual MsgAnswer ask(const QString &text, MsgIcon icon, MsgButtons buttons, MsgAnswer safe)
        = 0;

    void error(const QString &text) { ask(text, MsgIcon::Error, MsgButtons::Ok, MsgAnswer::Ok); }
    void warning(const QString &text)
    {
        ask(text, MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok);
    }
    void information(const QString &text)
    {
        ask(text, MsgIcon::Information, MsgButtons::Ok, MsgAnswer::Ok);
    }
    // True only on OK or Yes.
    bool confirm(const QString &text, MsgIcon icon = MsgIcon::Question,
        MsgButtons buttons = MsgButtons::OkCancel)
    {
        const MsgAnswer safe = buttons == MsgButtons::OkCancel ? MsgAnswer::Cancel : MsgAnswer::No;
        const MsgAnswer a = ask(text, icon, buttons, safe);
        return a == MsgAnswer::Ok || a == MsgAnswer::Yes;
    }
};

// Writes each text to the standard error stream and answers with the safe choice.
class UnattendedNotifier : public Notifier
{
public:
    MsgAnswer ask(const QString &text, MsgIcon icon, MsgButtons buttons, MsgAnswer safe) override;
};

// For tests: keeps every message and answers from a queue (then with `fallback`, or the safe one).
class RecordingNotifier : public Notifier
{
public:
    struct Entry {
        QString text;
        MsgIcon icon;
        MsgButtons buttons;
    };
    MsgAnswer ask(const QString &text, MsgIcon icon, MsgButtons buttons, MsgAnswer safe) override;

    std::vector<Entry> entries;
    std::vector<MsgAnswer> answers; // consumed front first
    bool answerSafe = true; // when the queue is empty: safe answer, else Ok/Yes
    QStringList texts() const;
    void clear() { entries.clear(); }
};

// While it lives, every message goes into texts() instead of being shown (a question gets its
// safe answer), so that a routine of many steps can say what happened in one message.
class CollectedMessages
{
public:
    CollectedMessages();
    ~CollectedMessages();
    CollectedMessages(const CollectedMessages &) = delete;
    CollectedMessages &operator=(const CollectedMessages &) = delete;
    // The texts collected so far; take() also forgets them.
    QStringList texts() const;
    QStringList take();

private:
    std::shared_ptr<Notifier> m_previous;
    std::shared_ptr<RecordingNotifier> m_collector;
};

// The process-wide notifier; programs install theirs at start-up. While the database work of
// the thread (DbWork) has ended, it says nothing and answers every question with the safe
// choice.
Notifier &notifier();
// The same notifier also after the work has ended: for the job that says how it ended.
Notifier &jobNotifier();
void setNotifier(std::shared_ptr<Notifier> n);

} // namespace zendrik
