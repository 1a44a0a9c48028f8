#pragma once

#include <QString>
#include <QStringList>

namespace zendrik
{

// True when a command-line parameter (the program name excluded), lower-cased in its ASCII
// letters only, equals `sw` exactly. Switches are passed in lower case ("/a", "/q").
bool HasSwitch(const QStringList &arguments, const QString &sw);

// The same test on the arguments of the running process.
bool HasSwitch(const QString &sw);

} // namespace zendrik
