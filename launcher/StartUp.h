#pragma once

#include <QString>

namespace zendrik
{

inline const QString kStartUpCaption = QStringLiteral("启动Zendrik平台系统");

// The program the launcher starts: `Run`/`ExeFile` of Setup.ini in `folder`, trimmed; a
// relative value is taken inside `folder`; empty, or no file or key, means Zendrik in `folder`.
QString programToStart(const QString &folder);

// What ZendrikStartUp does: closes the start-up and setup windows, then starts the program of
// Setup.ini in the program folder, detached and without a shell. A program that cannot be
// started is reported through the notifier; false then.
bool runStartUp();

} // namespace zendrik
