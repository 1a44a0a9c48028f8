#include "ContestFixture.h"

#include "analysis/contest/ContestGeneration.h"
#include "core/groups/GroupTables.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <cmath>
#include <functional>
#include <utility>

using namespace zendrik;

namespace
{

// P holds 1, 2, 3 and 4 in the four quarters of every UTC day: 甲 (00-08) sees 6 h of 1 and
// 2 h of 2, 乙 (08-16) 4 h of 2 and 4 h of 3, 丙 (16-24) 2 h of 3 and 6 h of 4.
const char *kPoints = "user sis pw\n"
                      "point W3.U1.P type=4 step=60 signal=steps values=1,2,3,4 period=21600\n";

class ContestGenerationTest : public zendrik::testing::OnEachEngine<ContestTest>
{
protected:
    void SetUp() override
    {
        ContestTest::SetUp();
        if (IsSkipped())
            return;
        server = StartSisServer(kPoints);
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
        addIndicator(1, "P0", 0, "[W3.U1.P]", "平均值");
        addIndicator(11, "均值", 102, "[W3.U1.P]", "平均值");
        addIndicator(12, "最大", 102, "[W3.U1.P]", "最大值");
        addIndicator(13, "比值", 107, "[均值]/[最大]");
        addIndicator(14, "占比", 108, "[均值]/[汇总@均值]");
        addIndicator(15, "手工", 101, "");
        addIndicator(16, "不算", 104, "[W3.U1.P]", "平均值");
        addIndicator(17, "班次样本", 106,
            "Select Count(*) From :AssistTable Where :TeamField = :Team And :DateTimeField >= "
            ":StartTime And :DateTimeField < :EndTime");
        addIndicator(18, "坏语句", 109, "[均值] +* 1");
        addIndicator(19, "坏辅助", 106, "Select Count(* From :AssistTable");
        notes->clear();
    }
    bool run(bool keep102 = true, bool keep106 = true, ProgressSink *shown = nullptr)
    {
        definitions.clear();
        EXPECT_TRUE(LoadContestDefinitions(*data, "G1", definitions));
        ContestRunOptions options;
        options.interval0 = 3600;
        options.interval102 = 60;
        options.start = start;
        options.end = end;
        options.keep102 = keep102;
        options.keep106To189 = keep106;
        return GenerateContestData(*data, definitions, options, shown ? *shown : progress);
    }
    bool selected(int seq)
    {
        QVariant v;
        QueryScalar(data->BuildConnectionString("G1", GroupColumnMainDatabase, 0),
            "Select [主要参数] From [G1_TargetSet] Where [序号] = ?", v, { seq });
        return v.toBool();
    }

    bool selectedInRun(int seq) const
    {
        for (const ContestDefinition &d : definitions)
            if (d.seq == seq)
                return d.selected;
        return false;
    }

    QList<ContestDefinition> definitions;
    std::unique_ptr<rtdbsim::Server> server;
};

void expectRow(const ContestTest::Row &row, const std::vector<std::optional<double>> &expected)
{
    const char *columns[] = { "甲", "乙", "丙", "汇总" };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(columns[i]);
        const auto it = row.find(QString::fromUtf8(columns[i]));
        ASSERT_NE(it, row.end());
        ASSERT_EQ(it->second.has_value(), expected[i].has_value());
        if (expected[i]) {
            EXPECT_NEAR(*it->second, *expected[i], 1e-5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, ContestGenerationTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(ContestGenerationTest, ComputesEveryClassPerShiftTeam)
{
    session.setUnattended(true);
    const bool finished = run();
    EXPECT_TRUE(finished);
    const auto rows = contestRows();

    // Class 102: each sample counted for the team on duty and for 汇总.
    ASSERT_EQ(rows.count("均值"), 1u);
    expectRow(rows.at("均值"), { 1.25, 2.5, 3.75, 2.5 });
    expectRow(rows.at("最大"), { 2.0, 3.0, 4.0, 4.0 });
    EXPECT_EQ(rows.at("均值").at("序号"), 11.0);
    // [X] in the column computed; [C@X] in column C.
    expectRow(rows.at("比值"), { 1.25 / 2, 2.5 / 3, 3.75 / 4, 2.5 / 4 });
    expectRow(rows.at("占比"), { 0.5, 1.0, 1.5, 1.0 });
    // Class 106: :Team is the team's position; for 汇总 every sample of the period.
    expectRow(rows.at("班次样本"), { 8.0, 8.0, 8.0, 24.0 });
    // Manual entry gives an empty row; class 104 writes nothing.
    expectRow(rows.at("手工"), { {}, {}, {}, {} });
    EXPECT_EQ(rows.count("不算"), 0u);
    // A failing statement is said, also unattended: over the competition rows it leaves its
    // row empty, over Assist it writes no row.
    expectRow(rows.at("坏语句"), { {}, {}, {}, {} });
    EXPECT_EQ(rows.count("坏辅助"), 0u);
    const QString said = notes->texts().join('\n');
    // The reason comes between the title and the statement.
    EXPECT_TRUE(said.contains(QStringLiteral("运算语句错误！\r语句执行失败。")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\r[均值] +* 1"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("SQL语句错误！"))) << said.toStdString();

    // Team columns and score columns were added for the roster.
    QStringList columns;
    ASSERT_TRUE(GetTableFieldNames(*data, "G1", KindContest, columns));
    for (const char *c : { "甲", "乙", "丙", "甲分数", "乙分数", "丙分数" })
        EXPECT_TRUE(columns.contains(QString::fromUtf8(c))) << c;
}

TEST_P(ContestGenerationTest, RowChangedByHandIsKeptUnlessTheUserAgrees)
{
    ASSERT_TRUE(run());
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_Contest] Set [备注] = '改过' Where [指标名称] In ('均值', '比值')");
    struct Case {
        const char *name;
        bool keep102;
        bool keep106;
        std::vector<MsgAnswer> answers;
        const char *indicator; // the one not kept by its option
        int seq;
        const char *formula; // named by the question; none when not asked
        double value; // its 甲 afterwards
        bool finished;
        bool selectedAfter; // still in the run's selection
    };
    for (const Case &c : std::vector<Case> {
             { "kept by the option", true, true, {}, "均值", 11, nullptr, 99, true, false },
             { "no keeps it", false, true, { MsgAnswer::No }, "均值", 11, "[W3.U1.P]", 99, true,
                 false },
             // What an unattended run answers: the row changed by hand stays.
             { "the safe answer keeps it", false, true, {}, "均值", 11, "[W3.U1.P]", 99, true,
                 false },
             { "cancel ends the run", false, true, { MsgAnswer::Cancel }, "均值", 11, "[W3.U1.P]",
                 99, false, true },
             { "yes recomputes", false, true, { MsgAnswer::Yes }, "均值", 11, "[W3.U1.P]", 1.25,
                 true, true },
             { "statements have their own option", true, false, { MsgAnswer::Yes }, "比值", 13,
                 "[均值]/[最大]", 99.0 / 2, true, true },
         }) {
        SCOPED_TRACE(c.name);
        exec("G1", GroupColumnMainDatabase,
            "Update [G1_Contest] Set [甲] = 99 Where [指标名称] In ('均值', '比值')");
        exec("G1", GroupColumnMainDatabase, "Update [G1_TargetSet] Set [主要参数] = 1");
        notes->clear();
        notes->answers = c.answers;
        EXPECT_EQ(run(c.keep102, c.keep106), c.finished);
        QStringList questions;
        for (const auto &e : notes->entries)
            if (e.buttons == MsgButtons::YesNoCancel)
                questions << e.text;
        // The question names the indicator by its formula.
        EXPECT_EQ(questions.size(), c.formula ? 1 : 0);
        if (c.formula) {
            EXPECT_EQ(questions.value(0),
                QStringLiteral("指标：") + QString::fromUtf8(c.formula)
                    + QStringLiteral(" 已存在并修改过，要重新查询计算吗？\r"
                                     "如重新查询计算，将覆盖原有数据，原修改过的数据将不复存在！"));
        }
        const auto rows = contestRows();
        EXPECT_NEAR(*rows.at(QString::fromUtf8(c.indicator)).at("甲"), c.value, 1e-5);
        // An indicator kept is taken out of the run's selection, never out of TargetSet.
        EXPECT_EQ(selectedInRun(c.seq), c.selectedAfter);
        EXPECT_TRUE(selected(c.seq));
    }
}

// The bar of a run whose sessions the server ends when it comes to a step: the steps run there.
class EndingSessionsAt : public SilentProgress
{
public:
    EndingSessionsAt(const QString &label, std::function<void()> end)
        : m_label(label)
        , m_end(std::move(end))
    {
    }
    void setLabel(const QString &text) override
    {
        SilentProgress::setLabel(text);
        if (text == m_label && m_end)
            std::exchange(m_end, nullptr)();
    }

private:
    QString m_label;
    std::function<void()> m_end;
};

// The server ends the run's sessions as it comes to class 102: the run stops there and says so
// once, in the program's words, with no box of a statement or a write it cut short; nothing is
// written after, and the next run writes what an undisturbed run writes.
TEST_P(ContestGenerationTest, ALostSessionEndsTheRunWhereItStands)
{
    if (engine() != zendrik::testing::kPostgreSQL)
        GTEST_SKIP() << "only a server ends sessions";
    session.setUnattended(true);
    ASSERT_TRUE(run());
    auto withoutIds = [](std::map<QString, Row> rows) {
        for (auto &[name, row] : rows)
            std::erase_if(row, [](const auto &cell) {
                return cell.first.compare("ID", Qt::CaseInsensitive) == 0;
            });
        return rows;
    };
    const auto undisturbed = withoutIds(contestRows());
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_Contest]");
    notes->clear();

    EndingSessionsAt ending(QStringLiteral("正在处理第 102 类统计..."), [this] {
        ASSERT_TRUE(sandbox.direct("zendrik_test", {}, [](QSqlDatabase &db) {
            const QString sessions = "From pg_stat_activity Where datname = current_database() "
                                     "And usename <> 'zendrik_test'";
            QSqlQuery q(db);
            if (!q.exec("Select pg_terminate_backend(pid) " + sessions))
                return false;
            for (int i = 0; i < 200; ++i) {
                if (q.exec("Select Count(*) " + sessions) && q.next() && q.value(0).toInt() == 0)
                    return true;
                QThread::msleep(20);
            }
            return false;
        }));
    });
    EXPECT_FALSE(run(true, true, &ending));
    // The server ended the program's sessions, the configuration's too: the test reads on new
    // ones (a window's next action would reconnect the same way).
    data->ADOConnection_Config().close();
    CloseKeptConnections();
    const QStringList said = notes->texts();
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said.first().contains("的连接已断开")) << said.first().toStdString();
    // Class 101 came before.
    const auto left = withoutIds(contestRows());
    EXPECT_EQ(left.size(), 1u);
    for (const auto &[name, row] : left)
        EXPECT_EQ(row, undisturbed.at(name)) << name.toStdString();

    notes->clear();
    EXPECT_TRUE(run());
    EXPECT_EQ(withoutIds(contestRows()), undisturbed);
}

TEST_P(ContestGenerationTest, RefusedRosterStopsTheRun)
{
    exec("G1", GroupColumnMainDatabase, "Update [G1_ShiftList] Set [序号] = 7 Where [序号] = 3");
    EXPECT_FALSE(run());
    EXPECT_TRUE(contestRows().empty());
    EXPECT_TRUE(notes->texts().contains(kShiftListError));
}

TEST_P(ContestGenerationTest, DuplicateRowsOfAPeriodAreRemovedOnLoad)
{
    ASSERT_TRUE(EnsureContestFields(*data, "G1"));
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Contest] ([开始时间],[结束时间],[序号],[指标名称],[汇总],[备注]) Values "
        "('2024-01-01 00:00:00','2024-01-02 00:00:00',11,'均值',1,'改过'),"
        "('2024-01-01 00:00:00','2024-01-02 00:00:00',11,'均值',2,NULL),"
        "('2024-01-01 00:00:00','2024-01-02 00:00:00',11,'均值',3,NULL),"
        "('2024-01-02 00:00:00','2024-01-03 00:00:00',11,'均值',4,NULL)");
    ContestRowStore store;
    ASSERT_TRUE(store.load(*data, "G1", { 11 }, start, end));
    ASSERT_EQ(store.rows().size(), 1);
    EXPECT_EQ(store.rows()[0].remark, QStringLiteral("改过"));
    // The row changed by hand is the one left in the period; other periods are not touched.
    EXPECT_EQ(count("G1", GroupColumnMainDatabase, "Select * From [G1_Contest]"), 2);
    EXPECT_EQ(RunContestStatement(*data, "G1", "[均值]", "汇总", start, end), 1.0);
    // A statement names an indicator as the keys compare names: ASCII case aside.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Contest] ([开始时间],[结束时间],[序号],[指标名称],[汇总]) Values "
        "('2024-01-01 00:00:00','2024-01-02 00:00:00',20,'Ab',7)");
    EXPECT_EQ(RunContestStatement(*data, "G1", "[aB]", "汇总", start, end), 7.0);
}

TEST_P(ContestGenerationTest, TeamThatCannotBeAColumnIsRefused)
{
    exec("G1", GroupColumnMainDatabase,
        "Update [G1_ShiftList] Set [班组] = 'x]y' Where [班组] = '丙'");
    EXPECT_TRUE(EnsureContestFields(*data, "G1"));
    EXPECT_FALSE(EnsureContestFields(*data, "G1"));
    QStringList columns;
    ASSERT_TRUE(GetTableFieldNames(*data, "G1", KindContest, columns));
    EXPECT_FALSE(columns.contains("x]y"));
    EXPECT_TRUE(columns.contains(QStringLiteral("甲分数")));
    EXPECT_FALSE(notes->entries.empty());
}

TEST_P(ContestGenerationTest, StatementReferencesTakeTheirOwnPeriod)
{
    ContestRowStore store;
    ASSERT_TRUE(store.load(*data, "G1", { 11 }, start, end));
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_Contest] ([开始时间],[结束时间],[序号],[指标名称],[汇总]) Values "
        "('2024-01-01 00:00:00','2024-01-02 00:00:00',11,'均值',4),"
        "('2024-01-02 00:00:00','2024-01-03 00:00:00',11,'均值',40)");
    EXPECT_EQ(RunContestStatement(*data, "G1", "[均值] * 2", "汇总", start, end), 8.0);
    EXPECT_EQ(
        RunContestStatement(*data, "G1", " :TotallTime ", "汇总", start, end.addDays(1)), 2.0);
    EXPECT_FALSE(RunContestStatement(*data, "G1", "  ", "汇总", start, end));
    // Names that placeholders bring in are no references.
    EXPECT_EQ(RunContestStatement(
                  *data, "G1", "(Select Count(*) From :ContestTable)", "汇总", start, end),
        2.0);
    // Another period, or an indicator without a row: no value, and nothing to report.
    EXPECT_FALSE(RunContestStatement(*data, "G1", "[均值]", "汇总", start, end.addDays(1)));
    EXPECT_FALSE(RunContestStatement(*data, "G1", "[无此]", "汇总", start, end));
    EXPECT_TRUE(notes->entries.empty());
    // A reference that cannot be a column name is refused, not spliced.
    EXPECT_FALSE(RunContestStatement(*data, "G1", "[a'b]", "汇总", start, end));
    EXPECT_EQ(notes->entries.size(), 1u);
}

} // namespace
