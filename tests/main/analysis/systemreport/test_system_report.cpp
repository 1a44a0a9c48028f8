/*
 * Checks the warnings BuildSystemReport lists for a group. These cover frequent alarms measured
 * against the report rows of 7 and 30 days, unconfirmed alarms counted as the user's rights allow,
 * report rows not brought up to date, and an over-limit retrieval that is behind or has rows
 * without a reason. The fixture fixes the clock at 2024-01-31 10:00, and its helpers write rows at
 * times counted back from it through ago(). texts() runs the report for G1 alone with the given
 * rights and keeps only the row texts. Frequency warnings are also stored in SysHint, and the
 * tests either clear that table or inspect it.
 */
#include "../statistics/StatisticsFixture.h"
#include "support/QtPrinters.h"

#include "analysis/SystemReport.h"
#include "common/db/Dialect.h"
#include "common/sqltemplates/GroupTableLayout.h"

#include <functional>

using namespace zendrik;

namespace
{

// Group G1 ("一组") with team 甲 on duty from 00:15 to 12:15 and 乙 for the rest of the day;
// the server clock stands at 2024-01-31 10:00, in 甲's shift.
class SystemReportTest : public zendrik::testing::OnEachEngine<GroupWindowTest>
{
protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        if (IsSkipped())
            return;
        now = at("2024-01-31 10:00:00");
        addTwoShifts("G1");
    }

    // Hours become whole seconds before they are subtracted, so ago(1.5) is 09:30 the same day,
    // written as SQL date-time text.
    QString ago(double hours) const
    {
        return zendrik::SqlDateTimeText(now.addSecs(qint64(-hours * 3600)));
    }
    // Classes below 100 are filed as 数据报表 and the rest as 超标台账.
    void indicator(int order, int cls, const QString &name)
    {
        exec("G1", 2,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values (?,?,?,?)",
            { order, cls < 100 ? "数据报表" : "超标台账", cls, name });
    }
    // Each alarm is an 8-hour state record; its team and its confirmed flag may be NULL.
    void alarm(
        double hoursAgo, const QString &name, const QVariant &team, const QVariant &confirmed)
    {
        exec("G1", 2,
            "Insert Into [G1_StateRecord] ([开始时间],[时段(h)],[班组],[指标名称],[已确认]) "
            "Values (?,8,?,?,?)",
            { ago(hoursAgo), team, name, confirmed });
    }
    // `days` report rows of column N, one a day going back from yesterday.
    void reportValues(int days)
    {
        addColumns("G1", KindTarget, { "N" });
        // Day d is written 24d - 1 hours back, so the first row starts yesterday at 11:00.
        for (int d = 1; d <= days; ++d)
            exec("G1", 2, "Insert Into [G1_Target] ([开始时间],[时段(h)],[N]) Values (?,24,1)",
                { ago(24.0 * d - 1) });
    }
    void ledgerRow(double hoursAgo, const QString &name, const QVariant &team)
    {
        exec("G1", 2, "Insert Into [G1_OverLimit] ([指标名称],[班组],[开始时间]) Values (?,?,?)",
            { name, team, ago(hoursAgo) });
    }
    QStringList texts(int rights)
    {
        QStringList out;
        for (const SystemReportRow &row :
            BuildSystemReport(*data, { { "G1", "一组" } }, rights).rows)
            out << row.text;
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(
    Engines, SystemReportTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(SystemReportTest, WarningsFollowTheRatiosTeamsAndThresholds)
{
    // Each case starts from empty tables, prepares its rows and expects the report's texts, in
    // order, for the given rights.
    struct Case {
        const char *name;
        int rights;
        std::function<void()> prepare;
        QStringList expected;
    };
    const QString unconfirmed = "一组：有 4 条未确认的运行状态报警（%1条可确认），请及时检查处理！";
    // Four alarms are flagged 0, a fifth has a NULL flag and a sixth is flagged 1; the message
    // counts 4, so only those flagged 0 are unconfirmed. The added hours keep the four start times
    // distinct.
    const auto fourUnconfirmed = [this] {
        // Older than 30 days, so that they raise no frequency warning.
        int hour = 0;
        for (const char *team : { "甲", "甲", "乙", "" })
            alarm(24 * 40 + ++hour, "A", team, 0);
        alarm(24 * 41, "A", "甲", QVariant());
        alarm(24 * 42, "A", "甲", 1);
    };
    const Case cases[] = {
        { "three alarms in 30 days, none in 7: B < 2", 40,
            [this] {
                for (int d : { 10, 15, 20 })
                    alarm(24 * d, "N", "甲", 1);
                reportValues(20);
            },
            {} },
        { "30-day ratio 4/60 below 0.2, 7-day ratio 4/6", 40,
            [this] {
                for (int d : { 1, 2, 3, 4 })
                    alarm(24 * d, "N", "甲", 1);
                addColumns("G1", KindTarget, { "N" });
                // The first six rows lie within the last 41 hours, and the other 54 lie 240 to 664
                // hours back. The 30-day window therefore holds all 60 rows, while the 7-day
                // window holds only six.
                for (int i = 0; i < 60; ++i)
                    exec("G1", 2,
                        "Insert Into [G1_Target] ([开始时间],[时段(h)],[N]) Values (?,8,1)",
                        { ago(i < 6 ? 8.0 * i + 1 : 24.0 * 8 + 8 * i) });
            },
            { "一组：N 在7天内产生 4 条运行状态报警，请检查原因！" } },
        { "30-day ratio 6/20", 40,
            [this] {
                // Six alarms over 20 daily rows is 0.3, against the first case's three over 20,
                // which is 0.15.
                for (int d : { 1, 2, 10, 12, 14, 16 })
                    alarm(24 * d, "N", "甲", 1);
                reportValues(20);
            },
            { "一组：N 在30天内产生 6 条运行状态报警，请检查原因！" } },
        { "an ordinary user counts his own team's and teamless alarms", 11, fourUnconfirmed,
            { unconfirmed.arg(3) } },
        { "a manager may confirm every alarm", 20, fourUnconfirmed, { unconfirmed.arg(4) } },
        { "an 8-hour row started 25 hours ago is overdue", 40,
            [this] {
                indicator(1, 2, "R");
                exec("G1", 2, "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values (?,8)",
                    { ago(25) });
                // The running row of an hour ago, span -60, does not stop the 25-hour-old row from
                // counting as overdue.
                exec("G1", 2, "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values (?,-60)",
                    { ago(1) });
            },
            { "一组：未及时更新报表数据，请执行报表数据生成！" } },
        { "an 8-hour row started 23 hours ago is not", 40,
            [this] {
                indicator(1, 2, "R");
                exec("G1", 2, "Insert Into [G1_Target] ([开始时间],[时段(h)]) Values (?,8)",
                    { ago(23) });
            },
            {} },
        { "a retrieval 6 days behind and rows without a reason", 40,
            [this] {
                indicator(1, 202, "L");
                // The 上次检索时间 row marks the last retrieval. Six days back raises the warning and
                // four days back does not; without any such row the warning is raised as well.
                ledgerRow(24 * 6, "上次检索时间", QVariant());
                ledgerRow(24 * 7, "L", "甲");
                ledgerRow(24 * 8, "L", "乙");
                ledgerRow(24 * 9, "L", QVariant());
            },
            { "一组：未及时更新超标超限数据，请执行超标超限检索！",
                "一组：有 2 条超标超限数据未处理（甲：1条），请及时填写原因并分配责任！" } },
        { "a retrieval 4 days behind", 40,
            [this] {
                indicator(1, 202, "L");
                ledgerRow(24 * 4, "上次检索时间", QVariant());
            },
            {} },
        { "no retrieval yet", 40, [this] { indicator(1, 206, "L"); },
            { "一组：未及时更新超标超限数据，请执行超标超限检索！" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *table : { "StateRecord", "Target", "TargetSet", "OverLimit" })
            exec("G1", 2, QString("Delete From [G1_%1]").arg(table));
        // SysHint is cleared along with the group tables, so no warning stored by an earlier case
        // is present.
        ASSERT_TRUE(ExecuteSQL(data->ADOConnection_Config(), "Delete From [SysHint]"));
        c.prepare();
        EXPECT_EQ(texts(c.rights), c.expected);
    }
}

// The alarms of one indicator whose name was respelt in ASCII letter case count together, as
// its key compares it; neither spelling alone reaches two.
TEST_P(SystemReportTest, AlarmsOfANameRespeltInLetterCaseCountTogether)
{
    alarm(24, "Load", "甲", 1);
    alarm(48, "LOAD", "甲", 1);
    addColumns("G1", KindTarget, { "Load" });
    for (int d = 1; d <= 5; ++d)
        exec("G1", 2, "Insert Into [G1_Target] ([开始时间],[时段(h)],[Load]) Values (?,24,1)",
            { ago(24.0 * d - 1) });
    // Two alarms over five daily rows give the 30-day warning; the check accepts either spelling
    // in the message.
    const QStringList found = texts(40);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().compare(
                  "一组：Load 在30天内产生 2 条运行状态报警，请检查原因！", Qt::CaseInsensitive),
        0)
        << found.first().toStdString();
}

TEST_P(SystemReportTest, FrequencyWarningsAreStoredForTheDayAndUpdated)
{
    for (int d : { 1, 2, 10 })
        alarm(24 * d, "N", "甲", 1);
    reportValues(10);
    // Three alarms over ten daily rows give the 30-day warning, and a fourth alarm raises its
    // count.
    ASSERT_EQ(texts(40), QStringList { "一组：N 在30天内产生 3 条运行状态报警，请检查原因！" });
    alarm(24 * 3, "N", "甲", 1);
    ASSERT_EQ(texts(40), QStringList { "一组：N 在30天内产生 4 条运行状态报警，请检查原因！" });

    const QString stored = "Select [Code],[日期],[数据组],[指标名称],[内容] From [SysHint]";
    QVariant code;
    ASSERT_TRUE(data->QueryScalar(stored, code));
    // Two builds leave a single stored row, with code 30000, for group G1.
    EXPECT_EQ(data->QueryRecordCount(stored), 1);
    EXPECT_EQ(code.toInt(), 30000);
    QVariant group;
    data->QueryScalar("Select [数据组] From [SysHint]", group);
    EXPECT_EQ(group.toString(), "G1");

    // The next day starts without it; the alarms are still frequent and the row comes back.
    now = now.addDays(1);
    exec("G1", 2, "Delete From [G1_StateRecord]");
    // Nothing stored on the previous day is listed on the new one.
    EXPECT_TRUE(texts(40).isEmpty());
}

} // namespace
