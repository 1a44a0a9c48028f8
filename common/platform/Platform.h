#pragma once

#include <QString>
#include <QStringList>

namespace zendrik::platform
{

// Folder of the running executable, without a trailing separator.
QString programFolder();
// Tests point the program folder elsewhere; an empty text goes back to the executable's folder.
void setProgramFolder(const QString &folder);
// `name` inside the program folder.
QString programFile(const QString &name);

// $XDG_CONFIG_HOME/Zendrik, or ~/.config/Zendrik; created when missing. Empty when it cannot
// be created.
QString userFolder();

// Host name, a backslash and the account that owns the process, as the system user database
// knows it; empty when the account has no name.
QString windowsIdentity();
QString computerName();
// Dotted text of the first non-loopback IPv4 address; empty when there is none.
QString localIPv4Address();

// Starts a program detached, never through a shell. True when it started.
bool startProgram(const QString &program, const QStringList &arguments = {},
    const QString &workingFolder = QString());
// The same with a parameter text, split as a command line is (quotes group words).
bool startProgram(const QString &program, const QString &parameters, const QString &workingFolder);

} // namespace zendrik::platform
