// Sessions a test has the PostgreSQL server end (pg_terminate_backend).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace zendrik::testing
{

// Whether the server processes of these sessions (their pg_backend_pid) have exited. A session
// is gone from pg_stat_activity while its process is still on its way out, its socket open: on
// a busy machine its client may find it still there for seconds. A process that ended, or one
// of another machine's server, is not in /proc; an exited one not yet reaped is a zombie.
inline bool ServerProcessesExited(const QStringList &pids)
{
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid.trimmed()));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close > 0 && text.mid(close + 2, 1) != "Z")
            return false;
    }
    return true;
}

} // namespace zendrik::testing
