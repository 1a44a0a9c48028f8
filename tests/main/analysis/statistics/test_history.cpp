#include "../../../common/ztaccess/SisServer.h"

#include "analysis/generation/HistoryStatistics.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/ztaccess/Unit_ZTapi.h"
#include "core/accounts/Session.h"
#include "core/Unit_Data.h"

#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

// Each hour from 00:00: A steps through 1..10 a minute apart (six rounds an hour); D is A with
// the first row of every round flagged bad; C is 0 in even hours and 1 in odd ones; E is tiny.
const char *kPoints
    = "point W3.U1.A type=4 step=60 signal=steps values=1,2,3,4,5,6,7,8,9,10 period=60\n"
      "point W3.U1.D type=4 step=60 signal=steps values=1,2,3,4,5,6,7,8,9,10 period=60 "
      "bad=600:60:0\n"
      "point W3.U1.C type=4 step=60 signal=steps values=0,1 period=3600\n"
      "point W3.U1.E type=4 step=60 signal=constant value=0.00001\n";

using Values = std::vector<std::optional<double>>;

class HistoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The signals are laid out on UTC hours.
        qputenv("TZ", "UTC");
        tzset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::setProgramFolder(dir.path());
        notes = std::make_shared<RecordingNotifier>();
        setNotifier(notes);
        server = StartSisServer(kPoints);
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
        data = std::make_unique<TDataModule_Data>(session);
        data->SetServerClock([this] { return now; });
        ASSERT_TRUE(sis.open(false));
    }
    void TearDown() override
    {
        sis.close();
        data.reset();
        setNotifier(nullptr);
        platform::setProgramFolder({});
    }

    bool compute(const StatisticDefinition &d, const QDateTime &end, PeriodValues &periods,
        int span = 1, int interval = 60)
    {
        return ComputeHistoryStatistic(*data, d, sis.handle(), span, day, end, interval, periods);
    }
    static Values valuesOf(const PeriodValues &periods)
    {
        Values v;
        for (const PeriodValue &p : periods)
            v.push_back(p.value);
        return v;
    }

    const QDateTime day = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    const QDateTime twoHours = day.addSecs(2 * 3600);
    QDateTime now = QDateTime(QDate(2024, 2, 1), QTime(0, 0));
    QTemporaryDir dir;
    std::shared_ptr<RecordingNotifier> notes;
    std::unique_ptr<rtdbsim::Server> server;
    Session session;
    std::unique_ptr<TDataModule_Data> data;
    SISConnection sis;
};

// Over A with valid range [2, 9] and pass band [3, 7], counted only in odd hours (condition C
// at least 0.5): per hour 60 samples, 48 valid (sum 264), 30 of them in the band.
TEST_F(HistoryTest, MethodsOverAKnownSignal)
{
    struct Case {
        QString method;
        std::optional<double> divisor;
        Values values;
    };
    for (const Case &c : std::vector<Case> {
             { "平均值", {}, { {}, 5.5 } },
             { "累计值", {}, { {}, 60.0 * 264 } },
             { "累计时间", {}, { 0.0, 2880.0 } },
             { "累计时间", 0.0, { 0.0, 2880.0 } },
             { "累计时间", 3600.0, { 0.0, 0.8 } },
             { "异常时间", {}, { 0.0, 720.0 } },
             { "合格率", {}, { {}, 0.625 } },
             { "合格时间", 60.0, { {}, 30.0 } },
             { "超标时间", {}, { {}, 1080.0 } },
             { "最大值", {}, { {}, 9.0 } },
             { "最小值", {}, { {}, 2.0 } },
         }) {
        StatisticDefinition d;
        d.formula = "[W3.U1.A]";
        d.method = c.method;
        d.divisor = c.divisor;
        d.low = 3;
        d.high = 7;
        d.validMin = 2;
        d.validMax = 9;
        d.condition = "[W3.U1.C]";
        d.conditionMin = 0.5;
        PeriodValues periods;
        ASSERT_TRUE(compute(d, twoHours, periods)) << c.method.toStdString();
        ASSERT_EQ(periods.size(), 2);
        EXPECT_EQ(periods[0].start, day);
        EXPECT_EQ(periods[1].start, day.addSecs(3600));
        EXPECT_EQ(valuesOf(periods), c.values) << c.method.toStdString();
    }
    EXPECT_TRUE(notes->entries.empty());
}

// Samples outside the condition count nowhere; those inside with a value outside the valid
// range are abnormal time.
TEST_F(HistoryTest, ConditionAndFormulasAreEvaluatedPerSample)
{
    struct Case {
        QString formula;
        QString method;
        QString condition;
        std::optional<double> conditionMin;
        std::optional<double> conditionMax;
        std::optional<double> validMax;
        Values values;
    };
    for (const Case &c : std::vector<Case> {
             { "[W3.U1.A]*2+[W3.U1.C]", "平均值", "", {}, {}, {}, { 11.0, 12.0 } },
             // A value below 1E-4 from a point still adds up exactly.
             { "[W3.U1.A]+[W3.U1.E]", "平均值", "", {}, {}, {}, { 5.50001, 5.50001 } },
             { "[W3.U1.A]", "累计时间", "[W3.U1.C]*10-5", {}, 0.0, {}, { 3600.0, 0.0 } },
             { "[W3.U1.A]", "异常时间", "[W3.U1.C]*10-5", {}, 0.0, 8.0, { 720.0, 0.0 } },
             { "[W3.U1.A]", "异常时间", "", {}, {}, 8.0, { 720.0, 720.0 } },
             { "[W3.U1.A]", "异常时间", "", {}, {}, 0.5, { 3600.0, 3600.0 } },
             // Without a condition its range is not applied.
             { "[W3.U1.A]", "累计时间", "", 0.5, 0.7, {}, { 3600.0, 3600.0 } },
             // A shifted item reads one minute later: the last sample of an hour sees the next.
             { "[W3.U1.A]", "累计时间", "[W3.U1.C(avg,60)]", 0.5, {}, {}, { 60.0, 3540.0 } },
         }) {
        StatisticDefinition d;
        d.formula = c.formula;
        d.method = c.method;
        d.condition = c.condition;
        d.conditionMin = c.conditionMin;
        d.conditionMax = c.conditionMax;
        d.validMax = c.validMax;
        PeriodValues periods;
        ASSERT_TRUE(compute(d, twoHours, periods)) << c.formula.toStdString();
        ASSERT_EQ(periods.size(), 2);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(periods[k].value.has_value(), c.values[k].has_value());
            if (c.values[k]) {
                EXPECT_NEAR(*periods[k].value, *c.values[k], 1e-9)
                    << c.formula.toStdString() << " " << c.method.toStdString() << " " << k;
            }
        }
    }
    EXPECT_TRUE(notes->entries.empty());
}

// A row with a bad status still gives the value of its sample, and the rows after it are read
// on: D counts like A.
TEST_F(HistoryTest, BadStatusRowsStandForTheirSamples)
{
    for (const auto &[method, values] : std::vector<std::pair<QString, Values>> {
             { "累计时间", { 3600.0, 3600.0 } },
             { "平均值", { 5.5, 5.5 } },
             { "最小值", { 1.0, 1.0 } },
             { "最大值", { 10.0, 10.0 } },
         }) {
        StatisticDefinition d;
        d.formula = "[W3.U1.D]";
        d.method = method;
        PeriodValues periods;
        ASSERT_TRUE(compute(d, twoHours, periods));
        EXPECT_EQ(valuesOf(periods), values) << method.toStdString();
    }
}

// The stretch ends 5 minutes before the server's time, and earlier by the largest forward
// shift; the samples after the last whole period's 5-minute rule are not counted.
TEST_F(HistoryTest, ServerTimeCutsTheStretch)
{
    struct Case {
        QString formula;
        QDateTime now;
        QDateTime end;
        Values values;
    };
    const QDateTime late(QDate(2024, 2, 1), QTime(0, 0));
    for (const Case &c : std::vector<Case> {
             { "[W3.U1.A]", day.addSecs(5700), twoHours, { 3600.0, 1800.0 } },
             { "[W3.U1.A(avg,600)]", day.addSecs(5700), twoHours, { 3600.0, 1200.0 } },
             { "[W3.U1.A]", late, day.addSecs(3600 + 360), { 3600.0, 360.0 } },
             { "[W3.U1.A]", late, day.addSecs(3600 + 240), { 3600.0 } },
         }) {
        now = c.now;
        StatisticDefinition d;
        d.formula = c.formula;
        d.method = "累计时间";
        PeriodValues periods;
        ASSERT_TRUE(compute(d, c.end, periods)) << c.formula.toStdString();
        EXPECT_EQ(valuesOf(periods), c.values) << c.formula.toStdString();
    }
    now = day.addSecs(299);
    StatisticDefinition d;
    d.formula = "[W3.U1.A]";
    d.method = "平均值";
    PeriodValues periods;
    EXPECT_FALSE(compute(d, twoHours, periods));
    EXPECT_TRUE(periods.isEmpty());
    EXPECT_TRUE(notes->entries.empty());
}

// Below two seconds the step becomes two, for the samples and for the seconds they count.
TEST_F(HistoryTest, IntervalsBelowTwoSecondsSampleEveryTwo)
{
    StatisticDefinition d;
    d.formula = "[W3.U1.A]";
    d.method = "累计时间";
    for (int interval : { 0, 1, 2 }) {
        PeriodValues periods;
        ASSERT_TRUE(compute(d, day.addSecs(3600), periods, 1, interval));
        EXPECT_EQ(valuesOf(periods), Values({ 3600.0 })) << interval;
    }
}

TEST_F(HistoryTest, DefinitionsThatCannotBeSampledAreReported)
{
    for (const auto &[formula, method] : std::vector<std::pair<QString, QString>> {
             { "[W3.U1.A]", "" },
             { "[W3.U1.A]", "中位数" },
             { "", "平均值" },
             { "[W3.U1.A(avg,x)]", "平均值" },
             { "[W3.U1.A]+[W3.U1.NOPE]", "平均值" },
         }) {
        notes->clear();
        StatisticDefinition d;
        d.formula = formula;
        d.method = method;
        PeriodValues periods;
        EXPECT_FALSE(compute(d, twoHours, periods)) << formula.toStdString();
        EXPECT_TRUE(periods.isEmpty());
        ASSERT_EQ(notes->entries.size(), 1u) << formula.toStdString();
        EXPECT_TRUE(notes->entries[0].text.startsWith("历史数据统计错误!\r" + formula + "\r"));
    }
}

TEST_F(HistoryTest, FailedRequestIsReportedUnlessUnattended)
{
    StatisticDefinition d;
    d.formula = "[W3.U1.A]";
    d.method = "平均值";
    for (bool unattended : { false, true }) {
        session.setUnattended(unattended);
        notes->clear();
        server->set_fault(rtdbsim::Fault::ErrorReply);
        PeriodValues periods;
        EXPECT_FALSE(compute(d, twoHours, periods));
        EXPECT_TRUE(periods.isEmpty());
        EXPECT_EQ(notes->entries.size(), unattended ? 0u : 1u);
        server->set_fault(rtdbsim::Fault::None);
        ASSERT_TRUE(sis.open(false)); // a failed request leaves the handle unconnected
    }
}

} // namespace
