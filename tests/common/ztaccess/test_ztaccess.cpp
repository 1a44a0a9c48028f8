/*
 * Tests the real-time database access layer against a simulated server in the same process, with
 * the program folder's data-source settings pointing at it. SisTest gives each test a temporary
 * program folder, a notifier that records the messages shown, a fresh server and a base time t0,
 * and it closes the handle afterwards. The tests cover opening and failed-open reports, time
 * conversion across zones, point attributes, fetching rows with bad flags, and WalkHistory. For
 * WalkHistory they check its chunks, shifted points, unknown points and stop rules, and how a
 * failed request ends the running DbWork.
 */
#include "SisServer.h"

#include "common/db/Connection.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/ztaccess/HistoryWalk.h"
#include "common/ztaccess/Unit_ZTapi.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

// T holds its own library time as value (a ramp of slope 1) and is bad for the first two
// minutes from 00:03 of every hour; C is constant.
const char *kPoints
    = "user sis pw\n"
      "point W3.U1.T type=4 ED=\"一号负荷\" EU=MW HL=90.5 signal=ramp from=0 to=2000000000 "
      "period=2000000000 step=60 bad=3600:120:180\n"
      "point W3.U1.C type=4 signal=constant value=7 step=60\n";

class SisTest : public ::testing::Test
{
protected:
    // The folder must be set first because PointDataSourceAt writes into its settings. The
    // notifier is installed before any call that could show a message, and the server must be
    // running before its port can be written. t0 is the encoded library time of a fixed local
    // midnight, and T's value at each row equals that row's time.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::setProgramFolder(dir.path());
        notes = std::make_shared<RecordingNotifier>();
        setNotifier(notes);
        server = StartSisServer(kPoints);
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
        t0 = ZTEncodeDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    }
    // Closing also works on a null handle, so tests that never opened one are fine. The notifier
    // and folder are reset so later tests do not use them.
    void TearDown() override
    {
        ZTCloseConnection(handle);
        setNotifier(nullptr);
        platform::setProgramFolder({});
    }

    QTemporaryDir dir;
    std::shared_ptr<RecordingNotifier> notes;
    std::unique_ptr<rtdbsim::Server> server;
    // Null until OpenSISConnection succeeds; ZTCloseConnection sets it back to null.
    ZTHandle handle = nullptr;
    int t0 = 0;
};

TEST_F(SisTest, OpenReopensAndCloses)
{
    ASSERT_TRUE(OpenSISConnection(handle, false));
    EXPECT_EQ(zt2_status(handle), 0);
    // Opening again over a live handle makes a second connection, which the server counts.
    ASSERT_TRUE(OpenSISConnection(handle, false)); // closes the first one itself
    EXPECT_EQ(server->connections_seen(), 2u);
    EXPECT_TRUE(ZTCloseConnection(handle));
    EXPECT_EQ(handle, nullptr);
    // A second close on the now-null handle still returns true.
    EXPECT_TRUE(ZTCloseConnection(handle));
    // A successful open shows no message.
    EXPECT_TRUE(notes->texts().isEmpty());
}

TEST_F(SisTest, FailedOpenIsShownUnlessUnattended)
{
    // Yields a port where a server ran and no longer does, so connecting there fails;
    // StartSisServer never hands that port out again.
    const uint16_t deadPort = [] {
        auto gone = StartSisServer(kPoints);
        const uint16_t port = gone->port();
        gone->stop();
        return port;
    }();
    // A server that greeted once and then, loaded, not within the time-out.
    auto busy = StartSisServer(kPoints);
    ASSERT_TRUE(busy);
    PointDataSourceAt(busy->port());
    // The first open succeeds while the greeting is prompt. The 20 s delay set afterwards is far
    // past the 1 s time-out written in the "no greeting in time" case.
    ASSERT_TRUE(OpenSISConnection(handle, true));
    ZTCloseConnection(handle);
    busy->set_greeting_delay(std::chrono::seconds(20));
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QStringList said; // what the unattended run's line says failed, and what to do
    };
    const std::vector<Case> cases {
        { "wrong password", [&] { PointDataSourceAt(server->port(), "sis", "nope"); },
            { "服务器拒绝登录（用户名或密码不对）", "“SIS数据源”页改正用户名和密码" } },
        { "server gone", [&] { PointDataSourceAt(deadPort); },
            { QStringLiteral("服务器 127.0.0.1:%1：无法建立连接").arg(deadPort),
                "“SIS数据源”页的服务器和端口无误" } },
        { "no greeting in time",
            [&] {
                PointDataSourceAt(busy->port());
                WriteConfigValue("DataSource", "Timeout", "1", IniWhere::Program);
            },
            { "服务器在超时时间1秒内没有发来登录问候", "加大超时时间" } },
        { "port no number",
            [&] {
                PointDataSourceAt(server->port());
                WriteConfigValue("DataSource", "Port", "82x0", IniWhere::Program);
            },
            { "[DataSource] Port 的值“82x0”不是整数" } },
    };
    // Each case runs attended and then unattended. Both runs leave the handle null, and
    // SISConnectionFailure starts with kSISConnectionError and names the cause and what to do.
    // Only the attended run shows that text through the notifier.
    for (const Case &c : cases) {
        for (bool unattended : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (unattended ? ", unattended" : ""));
            c.arrange();
            notes->clear();
            EXPECT_FALSE(OpenSISConnection(handle, unattended));
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(
                notes->texts(), unattended ? QStringList() : QStringList { kSISConnectionError });
            const QString line = SISConnectionFailure();
            EXPECT_TRUE(line.startsWith(kSISConnectionError)) << line.toStdString();
            for (const QString &part : c.said)
                EXPECT_TRUE(line.contains(part)) << line.toStdString();
            // The line must contain none of these English library words as whole words.
            EXPECT_FALSE(
                line.contains(QRegularExpression("\\b(connect|login|greeting|error|scheme)\\b",
                    QRegularExpression::CaseInsensitiveOption)))
                << "no library words: " << line.toStdString();
        }
    }
}

// Sets the process's time zone for one scope.
class ZoneGuard
{
public:
    // Saves TZ and whether it was set, so the destructor can restore it or unset it exactly. tzset
    // makes the C library read the zone again.
    explicit ZoneGuard(const char *zone)
        : m_saved(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

TEST(ZTTime, RoundTripsToWholeSecondsInEveryZone)
{
    // Zone strings for UTC, a fixed offset and a zone with daylight-saving rules; the two times
    // fall in summer and winter.
    for (const char *zone : { "UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0" }) {
        const ZoneGuard guard(zone);
        for (const QDateTime &t : { QDateTime(QDate(2025, 7, 14), QTime(13, 45, 12, 789)),
                 QDateTime(QDate(2025, 1, 14), QTime(1, 2, 3, 4)) }) {
            SCOPED_TRACE(std::string(zone) + " " + t.toString(Qt::ISODate).toStdString());
            // Encoding drops milliseconds, so the round trip gives the same time with its
            // milliseconds removed.
            EXPECT_EQ(ZTDecodeDateTime(ZTEncodeDateTime(t)), t.addMSecs(-t.time().msec()));
        }
    }
    const ZoneGuard guard("CST-8");
    // Encoded time counts seconds from the Unix epoch: 08:00 local in a zone 8 hours ahead of UTC
    // is 0.
    EXPECT_EQ(ZTEncodeDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 0))), 0);
}

TEST_F(SisTest, PointAttributesByCodeList)
{
    ASSERT_TRUE(OpenSISConnection(handle, false));
    struct Case {
        const char *point;
        const char *code;
        QVariant expected; // null: false
    };
    // Attribute codes and point names both match in any letter case. An unknown code returns false
    // and sets the value to null without a message, and ID equals the server's own id for the
    // point.
    const std::vector<Case> cases {
        { "W3.U1.T", "ed", QString("一号负荷") },
        { "w3.u1.t", "EU", QString("MW") },
        { "W3.U1.T", "HL", 90.5 },
        { "W3.U1.C", "ID", int(server->id_of("W3.U1.C")) },
        { "W3.U1.T", "XY", QVariant() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + c.code);
        // Starts as "stale" to show that every call overwrites it, failures included.
        QVariant value = "stale";
        EXPECT_EQ(ZTGetPointAttribute(handle, c.point, c.code, value), !c.expected.isNull());
        EXPECT_EQ(value, c.expected);
    }
    EXPECT_TRUE(notes->texts().isEmpty());

    QVariant value;
    EXPECT_FALSE(ZTGetPointAttribute(handle, "W3.U1.NOPE", "ED", value));
    EXPECT_TRUE(value.isNull());
    // An unknown point fails, leaves the value null and shows kPointObjectError once.
    EXPECT_EQ(notes->texts(), QStringList { kPointObjectError });
}

TEST_F(SisTest, FetchValueCountsRowsAndConsumesBadOnes)
{
    ASSERT_TRUE(OpenSISConnection(handle, false));
    zt2_group *group = zt2_new_group();
    ZTAddGroupPoint(group, "W3.U1.T");
    const int kind = 8;
    zt2_result *result = nullptr;
    int error = 0;
    // Rows at 00:02, 00:04 (bad) and 00:06.
    ASSERT_EQ(
        zt2_get_history_byname(handle, group, &kind, t0 + 120, t0 + 360, 120, &result, &error), 0);
    // Interval 120 from t0+120 to t0+360 gives rows at 120, 240 and 360 s. A bad row returns false
    // but still sets its time and value and moves on. After the last row the call returns false
    // and leaves row and time as they were.
    int row = 0, time = 0;
    double value = 0;
    EXPECT_TRUE(ZTFetchValue(result, time, value, row));
    EXPECT_EQ(time, t0 + 120);
    EXPECT_FALSE(ZTFetchValue(result, time, value, row));
    EXPECT_EQ(time, t0 + 240);
    EXPECT_EQ(value, double(t0 + 240));
    EXPECT_TRUE(ZTFetchValue(result, time, value, row));
    EXPECT_EQ(row, 3);
    EXPECT_FALSE(ZTFetchValue(result, time, value, row));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(time, t0 + 360);
    zt2_free_result(result);
    zt2_free_group(group);
}

struct Sample {
    int t;
    std::vector<HistoryPointState> points;
};

class HistoryWalkTest : public SisTest
{
protected:
    // Gathers every sample the walk delivers. The callback returns false once the count reaches
    // stopAfter, which stops the walk, and the default of -1 never matches, so the walk runs to
    // its end.
    HistoryWalkResult walk(const QList<HistoryPoint> &points, int start, int end, int interval,
        BadRowRule rule, int stopAfter = -1)
    {
        samples.clear();
        HistoryWalkOptions o;
        o.start = start;
        o.end = end;
        o.interval = interval;
        o.rule = rule;
        return WalkHistory(handle, points, o, [&](int t, const std::vector<HistoryPointState> &p) {
            samples.push_back({ t, p });
            return int(samples.size()) != stopAfter;
        });
    }
    void SetUp() override
    {
        SisTest::SetUp();
        // Every walk test starts with an open connection.
        ASSERT_TRUE(OpenSISConnection(handle, false));
    }
    std::vector<Sample> samples;
};

TEST_F(HistoryWalkTest, BadRowsSkippedOrUsedByRule)
{
    for (BadRowRule rule : { BadRowRule::SkipRow, BadRowRule::UseRow }) {
        SCOPED_TRACE(rule == BadRowRule::SkipRow ? "skip" : "use");
        // From t0 to t0+600 at 60 s gives ten samples, and rows 3 and 4 (00:03 and 00:04) are bad
        // for T. Under both rules those rows have good false and still carry their value; only
        // UseRow keeps them valid.
        const auto r = walk({ { "W3.U1.T", 8, 0 }, { "W3.U1.C", 8, 0 } }, t0, t0 + 600, 60, rule);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(samples.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            const Sample &s = samples[i];
            const bool bad = i == 3 || i == 4;
            EXPECT_EQ(s.t, t0 + 60 * i);
            EXPECT_EQ(s.points[0].good, !bad);
            EXPECT_EQ(s.points[0].time, s.t);
            EXPECT_EQ(s.points[0].value, double(s.t)); // the bad row's value too
            EXPECT_EQ(s.points[0].valid, rule == BadRowRule::UseRow || !bad);
            EXPECT_TRUE(s.points[1].valid);
            EXPECT_EQ(s.points[1].value, 7.0);
        }
    }
}

TEST_F(HistoryWalkTest, ChunksJoinWithoutGapOrRepeat)
{
    server->clear_log();
    // Forty days hourly is 960 samples, each one hour after the last.
    const int days = 40;
    ASSERT_TRUE(
        walk({ { "W3.U1.C", 11, 0 } }, t0, t0 + days * 86400, 3600, BadRowRule::SkipRow).ok());
    ASSERT_EQ(samples.size(), size_t(days * 24));
    for (size_t k = 0; k < samples.size(); ++k)
        ASSERT_EQ(samples[k].t, t0 + int(k) * 3600);
    std::vector<std::pair<int, int>> ranges;
    for (const auto &req : server->requests())
        for (const auto &h : req.history)
            ranges.emplace_back(h.start, h.end);
    // The server saw two requests, 31 days and then the remaining 9, sharing the boundary at t0 +
    // 31 days with no sample repeated.
    const std::vector<std::pair<int, int>> expected { { t0, t0 + 31 * 86400 },
        { t0 + 31 * 86400, t0 + days * 86400 } };
    EXPECT_EQ(ranges, expected);
    // In these cases the chunk length is 31 days at most and 1 day at least, shrinking as the
    // second argument grows or the interval falls.
    EXPECT_EQ(HistoryChunkDays(60, 3), 31);
    EXPECT_EQ(HistoryChunkDays(60, 100), 10);
    EXPECT_EQ(HistoryChunkDays(2, 100), 1);
}

TEST_F(HistoryWalkTest, ShiftedPointReadsLaterRowsOverAWiderRange)
{
    server->clear_log();
    // T is shifted by 600 s, so each of its samples carries the value read 600 s later, and its
    // request ends 600 s past the walk's end.
    ASSERT_TRUE(walk({ { "W3.U1.T", 8, 600 }, { "W3.U1.C", 8, 0 } }, t0 + 4200, t0 + 4500, 60,
        BadRowRule::UseRow)
                    .ok());
    ASSERT_EQ(samples.size(), 5u);
    for (const Sample &s : samples)
        EXPECT_EQ(s.points[0].value - s.t, 600.0);
    ASSERT_FALSE(server->requests().empty());
    EXPECT_EQ(server->requests().back().history.at(0).end, t0 + 4500 + 600);
}

TEST_F(HistoryWalkTest, UnknownPointHasItsCodeOthersGoOn)
{
    // An unknown point gets a nonzero error and is never valid, while the walk still succeeds and
    // the other point stays valid.
    ASSERT_TRUE(
        walk({ { "W3.U1.NOPE", 8, 0 }, { "W3.U1.C", 8, 0 } }, t0, t0 + 300, 60, BadRowRule::SkipRow)
            .ok());
    ASSERT_EQ(samples.size(), 5u);
    for (const Sample &s : samples) {
        EXPECT_NE(s.points[0].error, 0);
        EXPECT_FALSE(s.points[0].valid);
        EXPECT_EQ(s.points[1].error, 0);
        EXPECT_TRUE(s.points[1].valid);
    }
}

TEST_F(HistoryWalkTest, EndsOnAFailedRequestOrWhenTheCallerStops)
{
    // Stopping after the third sample ends the walk with Stopped and no further samples.
    auto stopped = walk({ { "W3.U1.C", 8, 0 } }, t0, t0 + 600, 60, BadRowRule::UseRow, 3);
    EXPECT_EQ(stopped.end, HistoryWalkEnd::Stopped);
    EXPECT_EQ(samples.size(), 3u);

    // A point the server does not know is that point's own: the job's work goes on.
    const DbWork work;
    ASSERT_TRUE(walk({ { "W3.U1.NOPE", 8, 0 } }, t0, t0 + 300, 60, BadRowRule::UseRow).ok());
    EXPECT_FALSE(work.ended());

    // A request that fails is the server's: it ends the work of the job that made it, in a
    // sentence that names the server and says what to do.
    server->set_fault(rtdbsim::Fault::ErrorReply);
    // With an error reply from the server, the walk ends RequestFailed before any sample and
    // returns a nonzero code. The live DbWork ends with a reason that names the server's host and
    // port, gives the code and asks for a rerun.
    auto failed = walk({ { "W3.U1.C", 8, 0 } }, t0, t0 + 600, 60, BadRowRule::UseRow);
    EXPECT_EQ(failed.end, HistoryWalkEnd::RequestFailed);
    EXPECT_NE(failed.code, 0);
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(work.ended());
    const QString why = work.endReason();
    EXPECT_TRUE(why.contains(QStringLiteral("实时数据库服务器 127.0.0.1:%1").arg(server->port())))
        << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("错误码 %1").arg(failed.code))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("重新运行"))) << why.toStdString();
}

TEST_F(HistoryWalkTest, AFailedRequestOutsideAJobEndsNothing)
{
    // The server closes in the middle of a reply. With no DbWork alive nothing is marked ended,
    // and a DbWork made afterwards starts unended.
    server->set_fault(rtdbsim::Fault::CloseMidReply);
    EXPECT_EQ(walk({ { "W3.U1.C", 8, 0 } }, t0, t0 + 600, 60, BadRowRule::UseRow).end,
        HistoryWalkEnd::RequestFailed);
    EXPECT_FALSE(DbWorkEndedSoFar());
    // A work made afterwards starts whole.
    const DbWork work;
    EXPECT_FALSE(work.ended());
}

} // namespace
