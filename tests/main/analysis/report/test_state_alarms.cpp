/*
 * Tests state-alarm generation over the target rows of group G1 on every database engine. SetUp
 * gives G1 one indicator V, whose state-analysis statement answers level 2 with 'V高' for rows
 * where V is above 5, and seeds three target rows. run loads the indicators and the 8-hour rows
 * from 00:00 to 17:00, then calls GenerateStateAlarms on them. records reads G1_StateRecord back
 * as text in start order, so each test compares one joined string.
 */
#include "../statistics/StatisticsFixture.h"

#include "analysis/generation/ReportGeneration.h"
#include "analysis/records/StateAlarms.h"
#include "analysis/generation/TargetRowStore.h"
#include "common/db/Dialect.h"
#include "common/seams/ProgressSink.h"
#include "core/Lookups.h"

#include <QSqlQuery>

using namespace zendrik;

namespace
{

// Answers for every row whose V is above 5.
const QString kHigh = "Select 2, 'V高' From [:TargetTable] Where [:StartTField] = :StartTime And "
                      "[:SubTField] = :SubTime And [V] > 5";

class StateAlarmTest : public zendrik::testing::OnEachEngine<StatisticsTest>
{
protected:
    void SetUp() override
    {
        StatisticsTest::SetUp();
        // Returns before the group is made when this engine's run is skipped.
        if (IsSkipped())
            return;
        makeGroup("G1", "一组");
        session.setGroup("G1", "一组");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[状态分析]) "
            "Values (1,'数据报表',7,'V',?)",
            { kHigh });
        addColumns("G1", KindTarget, { "V" });
        const QString insert
            = "Insert Into [G1_Target] ([开始时间],[时段(h)],[班组],[V]) Values (?,?,?,?)";
        exec("G1", GroupColumnMainDatabase, insert, { "2024-01-01 00:00:00", 8, "甲", 9 });
        exec("G1", GroupColumnMainDatabase, insert, { "2024-01-01 08:00:00", 8, "乙", 1 });
        // Span -60 with an empty team: V is 9, yet the first test expects no record for this row.
        exec("G1", GroupColumnMainDatabase, insert, { "2024-01-01 16:00:00", -60, "", 9 });
    }

    StateAlarmResult run(bool reAlarm)
    {
        QList<ReportIndicator> definitions;
        EXPECT_TRUE(LoadReportIndicators(*data, "G1", definitions));
        TargetRowStore rows(*data, "G1");
        EXPECT_TRUE(rows.load(8, at("2024-01-01 00:00:00"), at("2024-01-01 17:00:00")))
            << rows.error().toStdString();
        return GenerateStateAlarms(*data, "G1", definitions, rows, 8, at("2024-01-01 00:00:00"),
            at("2024-01-01 17:00:00"), reAlarm, progress);
    }
    // "start|span|team|value|level|description|confirmed" of every record.
    QStringList records()
    {
        QStringList out;
        DbConnection c(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0));
        QSqlQuery q = NewQuery(c);
        EXPECT_TRUE(ExecQuery(q,
            "Select [开始时间],[时段(h)],[班组],[统计值],[报警等级],[报警描述],"
            "[已确认] From [G1_StateRecord] Order By [开始时间],[时段(h)]"));
        while (q.next()) {
            QStringList f;
            // The start goes through SqlDateTimeValue and SqlDateTimeText rather than toString,
            // giving one text form for the comparison.
            f << SqlDateTimeText(SqlDateTimeValue(q.value(0)));
            for (int i = 1; i < 7; ++i)
                f << (q.isNull(i) ? QString() : q.value(i).toString());
            out << f.join('|');
        }
        return out;
    }
    void addRecord(const char *start, int span, bool confirmed)
    {
        // Writes an old record with indicator 'v', level 1 and description 'old', and no team or
        // value; confirmed is stored as 1 or 0.
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_StateRecord] ([开始时间],[时段(h)],[指标名称],[报警等级],[报警描述],"
            "[已确认]) Values (?,?,'v',1,'old',?)",
            { start, span, confirmed ? 1 : 0 });
    }

    SilentProgress progress;
};

INSTANTIATE_TEST_SUITE_P(
    Engines, StateAlarmTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(StateAlarmTest, WritesRecordsOfCompleteRowsOnly)
{
    const StateAlarmResult r = run(false);
    EXPECT_EQ(r.written, 1);
    EXPECT_TRUE(r.problems.isEmpty());
    EXPECT_EQ(records().join("\n").toStdString(), "2024-01-01 00:00:00|8|甲|9|2|V高|0");
}

TEST_P(StateAlarmTest, ReAlarmDecidesWhetherAnAnsweredRecordIsRewritten)
{
    struct Case {
        bool reAlarm;
        int written;
        QString record;
    };
    // With reAlarm off, the confirmed 00:00 record stays as it was and nothing is written; with it
    // on, the record is replaced by a fresh unconfirmed one built from the row (V 9, level 2).
    for (const Case &c : { Case { false, 0, "2024-01-01 00:00:00|8|||1|old|1" },
             Case { true, 1, "2024-01-01 00:00:00|8|甲|9|2|V高|0" } }) {
        SCOPED_TRACE(c.reAlarm);
        exec("G1", GroupColumnMainDatabase, "Delete From [G1_StateRecord]");
        addRecord("2024-01-01 00:00:00", 8, true);
        // The 08:00 row has V 1, so kHigh no longer answers for it.
        addRecord("2024-01-01 08:00:00", 8, true); // no longer answered: deleted
        addRecord("2024-01-01 08:00:00", 24, true); // another span: untouched
        const StateAlarmResult r = run(c.reAlarm);
        EXPECT_EQ(r.written, c.written);
        EXPECT_EQ(records().join("\n").toStdString(),
            (QStringList { c.record, "2024-01-01 08:00:00|24|||1|old|1" })
                .join("\n")
                .toStdString());
    }
}

TEST_P(StateAlarmTest, FailingStatementIsShownAndThePassGoesOn)
{
    // A second indicator W, ordered 0, whose statement names a column that does not exist, so it
    // fails on every row it runs for.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称],[状态分析]) "
        "Values (0,'数据报表',7,'W','Select [Nope] From [:TargetTable]')");
    for (const bool unattended : { false, true }) {
        SCOPED_TRACE(unattended);
        session.setUnattended(unattended);
        notes->clear();
        exec("G1", GroupColumnMainDatabase, "Delete From [G1_StateRecord]");
        const StateAlarmResult r = run(false);
        EXPECT_EQ(r.written, 1);
        // V's record for the 00:00 row is still written despite W's failures.
        EXPECT_EQ(r.problems.size(), 2); // once per complete row
        // Notes are shown only when the session is attended.
        ASSERT_EQ(notes->texts().size(), unattended ? 0 : 2);
        if (!unattended) {
            // Why in Chinese first, the statement last.
            EXPECT_TRUE(notes->texts()[0].startsWith("语句")) << notes->texts()[0].toStdString();
            // The statement is shown with [:TargetTable] already replaced by G1_Target.
            EXPECT_TRUE(notes->texts()[0].endsWith("Select [Nope] From [G1_Target]"));
        }
    }
}

} // namespace
