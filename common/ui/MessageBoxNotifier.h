#pragma once

#include "common/seams/Notifier.h"

namespace zendrik
{

// The interactive notifier: a modal message box titled with the application name. A window kept
// above all others (a job's progress window) is hidden while the box is up and shown again after.
class MessageBoxNotifier : public Notifier
{
public:
    MsgAnswer ask(const QString &text, MsgIcon icon, MsgButtons buttons, MsgAnswer safe) override;
};

} // namespace zendrik
