// A clock pinned to a chosen moment for the programs a test starts and for the test itself, so
// that what the test expects does not depend on the hour, the day or the year it runs at.
//
//     const PinnedClock clock = PinnedClock::at(QTime(12, 30)); // the last 12:30
//     clock.pin(env);                      // a child started with env begins at about 12:30
//     data->SetServerClock(clock.reader()); // the program in the test's own process
//     clock.today(), clock.now()           // what the test computes its expectations from
//
// The pinned clock runs on at the real pace from the moment it was pinned to; the moment is kept
// to the minute (within 30 s of the one asked for). In a child started under Debian's faketime
// (libfaketime) every clock moves, the seconds since 1970 too: the child asks a simulated
// real-time server for the data of the pinned moment, and an rtdb-sim process started with the
// same environment serves them as of that moment. The library is found as
// scripts/faketime-library.sh finds it; without it the child is given a time zone showing the
// pinned time instead (`movesEpoch()` false): its days and hours are pinned, the data it reads
// are the real moment's. A test that needs the seconds moved fails with `fakeTimeMissing()`. A
// PostgreSQL session the child opens shows the pinned time too (PGTZ): the server's clock stays,
// its LOCALTIMESTAMP follows the session's time zone. A time zone holds whole minutes and, on the
// server, at most a week: hence both bounds. Under scripts/test-at-instants.sh the test's own clock
// is already moved: the pinned clock is counted from it.
//
// To meet a moment of the simulated data on every run (an over-limit period still open when a
// run ends, say), give the point a signal that repeats every day in the points text the test
// serves (`signal=sine ... period=86400`: days of seconds since 1970, UTC days) and pin to the
// moment of the day in UTC: `PinnedClock::at(QTime(h, m), QTimeZone::utc())`. A random walk
// differs from one day to the next, so pinning an hour meets its periods only by chance.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace zendrik::testing
{

class PinnedClock
{
public:
    // The latest such time of day before now, in `zone`. A clock moved back, never forward:
    // under a clock moved forward libfaketime keeps a PostgreSQL server's time-outs from firing.
    static PinnedClock at(QTime timeOfDay, const QTimeZone &zone = QTimeZone::systemTimeZone())
    {
        const QDateTime now = QDateTime::currentDateTime().toTimeZone(zone);
        QDateTime moment(now.date(), timeOfDay, zone);
        if (moment > now)
            moment = QDateTime(now.date().addDays(-1), timeOfDay, zone);
        return PinnedClock(moment.toLocalTime());
    }
    // A moment in the local time, within six days of now.
    explicit PinnedClock(const QDateTime &moment)
        : m_offset(std::llround(double(QDateTime::currentDateTime().secsTo(moment)) / 60) * 60)
    {
    }

    QDateTime now() const { return QDateTime::currentDateTime().addSecs(m_offset); }
    QDate today() const { return now().date(); }
    // The pinned clock to the second, as the program reads its server's time.
    std::function<QDateTime()> reader() const
    {
        return [offset = m_offset] {
            const QDateTime t = QDateTime::currentDateTime().addSecs(offset);
            return t.addMSecs(-t.time().msec());
        };
    }
    // Seconds from the test's clock to the pinned one.
    qint64 offset() const { return m_offset; }
    // Whether a child's seconds since 1970 move too, not only its days and hours.
    static bool movesEpoch() { return !fakeTime().library.isEmpty(); }
    // Why a child's seconds since 1970 cannot be moved (what to install), or empty.
    static QString fakeTimeMissing() { return fakeTime().missing; }
    // The path of libfaketime's library, or empty.
    static QString library() { return fakeTime().library; }

    // Sets the clock of a process started with `env` (and of its PostgreSQL sessions).
    void pin(QProcessEnvironment &env) const
    {
        // The time zone that shows the pinned time at the server's (or the test's) seconds.
        const QDateTime moment = now();
        const qint64 shown = m_offset + moment.offsetFromUtc();
        const QString zone = QStringLiteral("<PIN>%1%2:%3")
                                 .arg(shown >= 0 ? QStringLiteral("-") : QStringLiteral("+"))
                                 .arg(std::llabs(shown) / 3600, 2, 10, QChar(u'0'))
                                 .arg(std::llabs(shown) % 3600 / 60, 2, 10, QChar(u'0'));
        env.insert(QStringLiteral("PGTZ"), zone);
        if (!movesEpoch()) {
            env.insert(QStringLiteral("TZ"), zone);
            return;
        }
        const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
        if (!preload.contains(QStringLiteral("libfaketime")))
            env.insert(QStringLiteral("LD_PRELOAD"),
                preload.isEmpty() ? library() : library() + u':' + preload);
        // libfaketime's offset counts from the real clock; the test's may be moved already.
        env.insert(QStringLiteral("FAKETIME"),
            QStringLiteral("%1%2")
                .arg(movedAlready() + m_offset >= 0 ? "+" : "")
                .arg(movedAlready() + m_offset));
        // Timers and time-outs keep the real pace.
        env.insert(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        env.remove(QStringLiteral("FAKETIME_TIMESTAMP_FILE"));
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        pin(env);
        return env;
    }

private:
    struct FakeTime {
        QString library, missing;
    };
    // Looked up once per test program, the way the scripts look it up.
    static const FakeTime &fakeTime()
    {
        static const FakeTime found = [] {
            QProcess find;
            find.start(QStringLiteral("bash"),
                { QStringLiteral(ZENDRIK_SOURCE_DIR "/scripts/faketime-library.sh") });
            FakeTime f;
            if (!find.waitForFinished(60000) || find.exitCode() != 0) {
                f.missing = QString::fromLocal8Bit(find.readAllStandardError()).trimmed();
                if (f.missing.isEmpty())
                    f.missing = QStringLiteral("scripts/faketime-library.sh did not answer");
                return f;
            }
            f.library = QString::fromLocal8Bit(find.readAllStandardOutput()).trimmed();
            return f;
        }();
        return found;
    }
    // The relative offset this process runs under ("+10h", "-90", "+1.5d"), or 0.
    static qint64 movedAlready()
    {
        if (!qEnvironmentVariable("LD_PRELOAD").contains(QStringLiteral("libfaketime")))
            return 0;
        static const QRegularExpression relative(
            QStringLiteral("^\\s*([+-]\\d+(?:\\.\\d+)?)([smhdy]?)\\s*$"));
        const QRegularExpressionMatch m = relative.match(qEnvironmentVariable("FAKETIME"));
        if (!m.hasMatch())
            return 0;
        const QString unit = m.captured(2);
        const double scale = unit == u"m" ? 60
            : unit == u"h"                ? 3600
            : unit == u"d"                ? 86400
            : unit == u"y"                ? 365 * 86400.0
                                          : 1;
        return std::llround(m.captured(1).toDouble() * scale);
    }

    qint64 m_offset;
};

} // namespace zendrik::testing
