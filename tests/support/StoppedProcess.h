// A child program stopped at one of its stop points (ZENDRIK_TEST_STOP_AT), for a test to change
// the world around it before it goes on.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

namespace zendrik::testing
{

// Waits until `p` is stopped; false when it ended first or stayed running for two minutes.
inline bool waitUntilStopped(QProcess &p)
{
    const QString stat = QStringLiteral("/proc/%1/stat").arg(p.processId());
    for (int i = 0; i < 2400; ++i) {
        QFile f(stat);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = f.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close > 0 && text.mid(close + 2, 1) == "T")
            return true;
        if (p.waitForFinished(50))
            return false;
    }
    return false;
}

} // namespace zendrik::testing
