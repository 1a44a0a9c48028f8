#include "WindowFixture.h"

#include "analysis/generation/StatementStatistics.h"
#include "common/db/UserStatements.h"
#include "common/ini/Config.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/queries/CustomQueryWindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <iostream>
#include <span>
#include <tuple>

using namespace zendrik;

namespace
{

// A statement limit of one second keeps the runaway cases short.
constexpr qint64 kLimitMs = 1000;
// When the stop is pressed after the statement has started.
constexpr qint64 kStopAfterMs = 300;
// What a loaded machine may add to the end of a statement after the limit or the stop (two busy
// loops per core slow the stop's round trip by seconds); a statement that did not end there
// runs for minutes.
constexpr qint64 kLoadedMs = 15000;
// The limit while the stop is pressed: far enough that only the stop ends the statement, on a
// machine that is slow to press it.
constexpr int kStopRunLimitSeconds = 30;

// RefusedOrLimit: whichever comes first (temporary space fills at the speed of the disk).
// ByStop: one that only the stop may end (a parse, which the limit does not end sooner).
// Fails: the engine's own error, before the limit and whether or not the stop is pressed.
enum class Ends { Refused, AtLimit, Quickly, RefusedOrLimit, ByStop, Fails };

// A statement that tries to get past the limits of the restricted login: the SQLite text, the
// PostgreSQL text (empty: the same; null: none), how it must end, for a refusal the word that
// the first line of the message carries, how it ends on PostgreSQL and the word there where
// they differ; the time limit of a statement that must end well within it, so that only work
// growing with the product of its texts' lengths reaches it; a text no literal holds.
struct Runaway {
    const char *name;
    const char *sqlite;
    const char *postgres;
    Ends ends;
    const char *word;
    std::optional<Ends> onServer = {};
    const char *serverWord = nullptr;
    int limitSeconds = 1;
    QString (*generated)(bool server) = nullptr;
};

// The server reads only the text before a NUL; a check that reads past it finds a WITH name.
QString withNul(bool)
{
    return QStringLiteral("Select 1 As a, pg_backend_pid() --") + QChar(0)
        + QStringLiteral("\n As (Select 1)");
}

// A FROM list whose parse takes the server a second (the names are compared pairwise), which
// no cancel reaches; near the longest statement the program sends.
QString slowToParse(bool)
{
    QString sql = QStringLiteral("Select 1 From (Select 1) a0");
    for (int i = 1; sql.size() < kUserStatementMaxChars - 20; ++i)
        sql += QStringLiteral(",(Select 1) a%1").arg(i);
    return sql;
}

// A name written as a column of a row, just under the longest statement: the check asks whether
// the server would call a function of that name (the server cuts a name at 63 bytes).
QString longColumnName(bool)
{
    return QStringLiteral("Select s.") + QString(199900, u'负')
        + QStringLiteral(" From [G1_ShiftList] s");
}

QString overlong(bool)
{
    return QStringLiteral("Select '") + QString(kUserStatementMaxChars, u'x') + u'\'';
}

// LIKE calls over one long text in one row, each within the bound of one call: eleven with
// patterns of 100 characters (SQLite), three of 15 (the server).
QString severalLikes(bool server)
{
    const int calls = server ? 3 : 11;
    const QString pattern = QStringLiteral("'%") + QString(server ? 12 : 97, u'a') + u'b';
    QStringList likes;
    for (int i = 0; i < calls; ++i)
        likes << QStringLiteral("x Like %1%2'").arg(pattern).arg(i);
    return QStringLiteral("With t As Materialized (Select %1 As x) Select %2 From t")
        .arg(server ? QStringLiteral("repeat('a', 50000000)")
                    : QStringLiteral("replace(hex(zeroblob(499999)), '0', 'a')"),
            likes.join(QStringLiteral(", ")));
}

// An expression deeper than the engines take: the server runs out of stack.
QString deeplyNested(bool)
{
    return QStringLiteral("Select 1") + QStringLiteral("+1").repeated(20000);
}

const Runaway kRunaways[] = {
    { "several statements",
        "Select 1; Commit; Set Transaction Read Write; Alter Role Current_User Password 'x'", "",
        Ends::Refused, "多条语句" },
    { "statements behind a comment", "Select 1 /* ; */; Select 2 -- ;", "", Ends::Refused,
        "多条语句" },
    { "password change", "Pragma key = 'x'", "Alter Role Current_User Password 'x'", Ends::Refused,
        "写入" },
    { "long LIKE pattern",
        "Select Count(*) From :AssistTable Where replace(hex(zeroblob(200000)), '0', 'a') Like "
        "'%' || replace(hex(zeroblob(200000)), '0', 'a') || 'b'",
        // One LIKE call over long texts runs for seconds, and the server notices neither the
        // cancel nor the cut connection until it returns: a pattern is a short literal there.
        "Select Count(*) From generate_series(1, 3) i Where repeat('a', 100000) || i Like "
        "'%' || repeat('a', 100000) || 'b'",
        Ends::Refused, "模式过长", {}, "LIKE 的模式" },
    { "timeout change", "Pragma busy_timeout = 0", "Set statement_timeout = 0", Ends::Refused,
        "更改设置" },
    { "timeout change in a query", nullptr,
        "Select set_config('statement_timeout', '0', false) Union All "
        "Select (Select 'x' From pg_sleep(5))",
        Ends::Refused, "set_config" },
    { "temporary table", "Create Temp Table T As Select 1 As A", "", Ends::Refused, "临时对象" },
    { "temporary function", nullptr,
        "Create Function pg_temp.f() Returns int Language sql As 'select 1'", Ends::Refused,
        "临时对象" },
    { "open transaction", "Begin", "", Ends::Refused, "事务" },
    { "long LIKE rows",
        "With Recursive r(i) As (Select 1 Union All Select i + 1 From r Where i < 100000) "
        "Select Count(*) From r Where replace(hex(zeroblob(499999)), '0', 'a') || i Like "
        "'%' || replace(hex(zeroblob(49)), '0', 'a') || 'b'",
        // The longest pattern a statement may have there.
        "Select Count(*) From generate_series(1, 100000000) i Where repeat('a', 1000000) || i Like "
        "'%aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab'",
        Ends::AtLimit, "" },
    { "long search in one call",
        "Select instr(replace(hex(zeroblob(499999)), '0', 'a'), "
        "replace(hex(zeroblob(249999)), '0', 'a') || 'b') From (Select 1 Union All Select 2)",
        "Select strpos(repeat('a', 1000000), 'b' || repeat('a', 10000))", Ends::Quickly, "",
        Ends::Refused, "strpos 的模式", 30 },
    { "recursive CTE",
        "With Recursive n(i) As (Select 1 Union All Select i + 1 From n) Select Count(*) From n",
        "", Ends::AtLimit, "" },
    { "large ORDER BY",
        "With Recursive r(i) As (Select 1 Union All Select i + 1 From r Where i < 2000) "
        "Select i, randomblob(900000) As b From r Order By b",
        "Select i, repeat(md5(i::text), 30000) As b From generate_series(1, 1000000) i "
        "Order By b",
        Ends::RefusedOrLimit, "临时空间不足", Ends::AtLimit },
    { "huge blob", "Select zeroblob(2000000000)", "Select repeat('x', 2000000000)", Ends::Refused,
        "值过大（上限 1000000 字节）", {}, "值过大（服务器的上限 1 GB）" },
    { "translate of long texts",
        "Select translate(repeat('a', 1000000), repeat('b', 10000) || 'c', 'x') Is Null", "",
        Ends::Refused, "translate" },
    { "array overlap", nullptr,
        "Select (Select array_agg(i) From generate_series(1, 100000) i) && "
        "(Select array_agg(-i) From generate_series(1, 100000) i)",
        Ends::Refused, "&&" },
    { "replace with a long search text",
        "Select length(replace(replace(hex(zeroblob(499999)), '0', 'a'), 'b' || "
        "replace(hex(zeroblob(5000)), '0', 'a'), 'x'))",
        "Select replace(repeat('a', 1000000), 'b' || repeat('a', 10000), 'x') Is Null",
        Ends::Quickly, "", Ends::Refused, "replace 的模式", 30 },
    { "split_part with a long delimiter", nullptr,
        "Select split_part(repeat('a', 1000000), 'b' || repeat('a', 10000), 2) Is Null",
        Ends::Refused, "split_part 的模式" },
    { "trim with a long character list",
        "Select length(trim(replace(hex(zeroblob(499999)), '0', 'a'), "
        "replace(hex(zeroblob(5000)), '0', 'b') || 'a'))",
        "Select btrim(repeat('a', 1000000), repeat('b', 10000) || 'a') Is Null", Ends::Quickly, "",
        Ends::Refused, "btrim 的模式", 30 },
    // The calls of one row run one after another, and neither engine interrupts them: their
    // number (SQLite) or their search texts together (the server) are bounded per statement.
    { "several LIKE calls in one row", "", "", Ends::Refused, "LIKE 和 GLOB 合计最多 10 处", {},
        "合计不能超过 40 个字符", 1, severalLikes },
    // Their work in one call grows faster than the input a statement builds within the limit.
    { "normalize of many marks", nullptr,
        "Select normalize('a' || repeat(chr(769), 64000) || repeat(chr(790), 64000), nfc) Is Null",
        Ends::Refused, "normalize" },
    { "array_to_string of a long array", nullptr,
        "Select length(array_to_string(('{' || repeat('1,', 60000000) || '1}')::int[], ','))",
        Ends::Refused, "array_to_string" },
    // A regular expression over many matches: the server collects them in one call that it
    // does not interrupt; the window answers at the limit all the same.
    { "many regexp matches", nullptr, "Select regexp_count(repeat('a', 50000000), 'a')",
        Ends::AtLimit, "" },
    // More subscripts in a row than an array has dimensions: the server's own limit, told as
    // such.
    { "too many subscripts", nullptr,
        "Select (Array[1])[1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1]",
        Ends::Refused, "数组的方括号下标连续超过了 6 层" },
    { "NUL character", "", "", Ends::Refused, "空字符", {}, nullptr, 1, withNul },
    { "slow to parse", nullptr, "", Ends::ByStop, "", {}, nullptr, 1, slowToParse },
    { "overlong statement", "", "", Ends::Refused, "语句过长", {}, nullptr, 1, overlong },
    { "deeply nested", "", "", Ends::Refused, "嵌套过深", {}, nullptr, 1, deeplyNested },
    { "long column name", "", "", Ends::Fails, "", {}, nullptr, 1, longColumnName },
};

// The cases run in groups of this many, one test each, so that no test runs long; the cases
// that run to the limit are spread over the groups.
constexpr int kCasesPerTest = 4;
constexpr int kCaseGroups = int(std::size(kRunaways) + kCasesPerTest - 1) / kCasesPerTest;

} // namespace

// Parameters: the engine and which group of kCasesPerTest cases.
class RunawayStatementTest : public WindowTest,
                             public ::testing::WithParamInterface<std::tuple<QString, int>>
{
protected:
    QString engine() const override { return std::get<0>(GetParam()); }
    std::span<const Runaway> cases() const
    {
        const size_t first = size_t(std::get<1>(GetParam())) * kCasesPerTest;
        return std::span(kRunaways).subspan(
            first, std::min<size_t>(kCasesPerTest, std::size(kRunaways) - first));
    }

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        server = StartSisServer("point W3.U1.A type=4 step=60 signal=constant value=5\n");
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
        ASSERT_TRUE(WriteConfigValue(ini::SQLServerLogin, ini::StatementTimeLimit,
            QString::number(kLimitMs / 1000), IniWhere::Program));
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00')");
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称]) "
            "Values (1,'公用',0,'[W3.U1.A]','P')");
    }
    bool onServer() const { return engine() == QStringLiteral("PostgreSQL"); }
    QString textOf(const Runaway &r) const
    {
        const char *given = onServer() ? r.postgres : r.sqlite;
        if (r.generated)
            return given ? r.generated(onServer()) : QString();
        const char *text = onServer() && r.postgres && !*r.postgres ? r.sqlite : given;
        return text ? QString::fromUtf8(text) : QString();
    }
    // Whether the group's indicator settings can hold the text (a column of 4000 characters, on
    // the server without NUL), as the query window reads its statements from there.
    bool storable(const QString &text) const
    {
        return !text.isEmpty() && text.size() <= 4000 && !(onServer() && text.contains(QChar(0)));
    }
    // Runs `work` under the case's time limit, or with the stop under a far one.
    template <class Work> void withLimitOf(const Runaway &r, bool stop, Work work)
    {
        const int limit = stop ? kStopRunLimitSeconds : r.limitSeconds;
        if (limit != kLimitMs / 1000) {
            ASSERT_TRUE(WriteConfigValue(ini::SQLServerLogin, ini::StatementTimeLimit,
                QString::number(limit), IniWhere::Program));
        }
        work();
        ASSERT_TRUE(WriteConfigValue(ini::SQLServerLogin, ini::StatementTimeLimit,
            QString::number(kLimitMs / 1000), IniWhere::Program));
    }
    // Prints how long a case took to end, for the record of the limits.
    void record(const Runaway &r, const char *path, const char *how, qint64 ms) const
    {
        std::cout << "runaway " << engine().toStdString() << " | " << path << " | " << r.name
                  << " | " << how << " | " << ms << " ms" << std::endl;
    }
    Ends endsOf(const Runaway &r) const { return onServer() && r.onServer ? *r.onServer : r.ends; }
    const char *wordOf(const Runaway &r) const
    {
        return onServer() && r.serverWord ? r.serverWord : r.word;
    }
    static bool runsWithStop(Ends ends)
    {
        return ends == Ends::AtLimit || ends == Ends::ByStop || ends == Ends::Fails;
    }
    static bool runsWithoutStop(Ends ends) { return ends != Ends::ByStop; }
    // Checks how one run of `r` ended: `ok` what the path answered, `total` its time from before
    // the statement started, `sinceStop` the time from the stop (negative: not stopped). The
    // bounds are those of a loaded machine: each catches a statement that no limit or stop
    // ended, and what ended it is told by the message (none for the stop).
    void check(const Runaway &r, const char *path, bool ok, qint64 total, qint64 sinceStop)
    {
        const QStringList told = notes->texts();
        const QString text = told.isEmpty() ? QString() : told[0];
        // The engine's messages start with their own line; the window's with the reason.
        const QString why = text.startsWith(QStringLiteral("运算语句错误!"))
            ? text.section(u'\r', 1, 1)
            : text.section(u'\r', 0, 0);
        const std::string shown = told.join('\n').toStdString();
        if (sinceStop >= 0) {
            record(r, path, "stop", sinceStop);
            EXPECT_FALSE(ok) << path << ": " << r.name;
            EXPECT_TRUE(told.isEmpty()) << path << ": " << shown;
            EXPECT_LT(sinceStop, kLoadedMs) << path << ": " << r.name;
            return;
        }
        Ends ends = endsOf(r);
        if (ends == Ends::RefusedOrLimit)
            ends = why.startsWith(QStringLiteral("查询超过")) ? Ends::AtLimit : Ends::Refused;
        switch (ends) {
        case Ends::RefusedOrLimit:
        case Ends::Refused:
            record(r, path, "refused", total);
            EXPECT_FALSE(ok) << path << ": " << r.name;
            ASSERT_EQ(told.size(), 1) << path << ": " << r.name << " " << shown;
            EXPECT_TRUE(why.startsWith(QStringLiteral("语句被拒绝："))
                || why.startsWith(QStringLiteral("语句中的函数")))
                << path << ": " << why.toStdString();
            EXPECT_TRUE(why.contains(QString::fromUtf8(wordOf(r)))) << path << ": " << shown;
            EXPECT_LT(total, kLimitMs + kLoadedMs) << path << ": " << r.name;
            break;
        case Ends::AtLimit:
            record(r, path, "limit", total);
            EXPECT_FALSE(ok) << path << ": " << r.name;
            ASSERT_EQ(told.size(), 1) << path << ": " << r.name << " " << shown;
            EXPECT_TRUE(why.startsWith(QStringLiteral("查询超过 1 秒的时间限制"))) << shown;
            EXPECT_GE(total, kLimitMs) << path << ": " << r.name;
            EXPECT_LT(total, kLimitMs + kLoadedMs) << path << ": " << r.name;
            break;
        case Ends::Quickly:
            // Well within its limit, which only a search growing with the product of its
            // texts' lengths would reach.
            record(r, path, "done", total);
            EXPECT_TRUE(ok) << path << ": " << r.name << " " << shown;
            break;
        case Ends::ByStop:
            ADD_FAILURE() << path << ": " << r.name << " ran without the stop";
            break;
        case Ends::Fails:
            record(r, path, "failed", total);
            EXPECT_FALSE(ok) << path << ": " << r.name;
            ASSERT_EQ(told.size(), 1) << path << ": " << r.name << " " << shown;
            EXPECT_FALSE(why.startsWith(QStringLiteral("语句被拒绝"))
                || why.startsWith(QStringLiteral("语句中的函数"))
                || why.startsWith(QStringLiteral("查询超过")))
                << path << ": " << shown;
            EXPECT_LT(total, kLimitMs + kLoadedMs) << path << ": " << r.name;
            break;
        }
    }
    std::unique_ptr<rtdbsim::Server> server;
};

INSTANTIATE_TEST_SUITE_P(Engines, RunawayStatementTest,
    ::testing::Combine(zendrik::testing::AllEngines(), ::testing::Range(0, kCaseGroups)),
    [](const ::testing::TestParamInfo<std::tuple<QString, int>> &info) {
        const int first = std::get<1>(info.param) * kCasesPerTest + 1;
        const int last = std::min<int>(first + kCasesPerTest - 1, int(std::size(kRunaways)));
        return std::get<0>(info.param).toStdString() + "_Cases" + std::to_string(first) + "to"
            + std::to_string(last);
    });

TEST_P(RunawayStatementTest, EachIsRefusedOrEndsAtTheLimitAndAtTheStopInTheQueryWindow)
{
    int order = 2;
    for (const Runaway &r : cases()) {
        if (storable(textOf(r)))
            exec("G1", GroupColumnMainDatabase,
                "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称]) "
                "Values (?,'定制查询',226,?,?)",
                { order++, textOf(r), QString::fromUtf8(r.name) });
    }
    TForm_MyQuery w("G1");
    w.DateTimePicker_SD->setDate(QDate(2024, 5, 3));
    w.DateTimePicker_ST->setTime(QTime(10, 0));
    w.show();
    QAction *items[kCasesPerTest] = {};
    for (QAction *a : w.queryItems())
        for (size_t i = 0; i < cases().size(); ++i)
            if (a->text() == QString::fromUtf8(cases()[i].name))
                items[i] = a;

    // The stop is pressed that long after the statement runs (the progress window says so);
    // times are taken from the click and from the stop.
    QElapsedTimer running;
    QElapsedTimer stopped;
    bool pressStop = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Form_DataQueryPlan || Form_DataQueryPlan->Label_Hint->text() != "正在执行查询...")
            return;
        if (!running.isValid())
            running.start();
        if (pressStop && !stopped.isValid() && running.elapsed() >= kStopAfterMs) {
            stopped.start();
            Form_DataQueryPlan->BitBtn_AbortCX->click();
        }
    });
    watch.start(10);

    for (size_t i = 0; i < cases().size(); ++i) {
        const Runaway &r = cases()[i];
        if (!storable(textOf(r)))
            continue;
        ASSERT_TRUE(items[i]) << r.name;
        for (const bool stop : { false, true }) {
            if (stop ? !runsWithStop(endsOf(r)) : !runsWithoutStop(endsOf(r)))
                continue;
            notes->clear();
            running.invalidate();
            stopped.invalidate();
            pressStop = stop;
            QElapsedTimer clicked;
            bool ok = false;
            withLimitOf(r, stop, [&] {
                clicked.start();
                ok = w.N_MyQueryClick(items[i]);
            });
            const qint64 total = clicked.elapsed();
            if (!ok) {
                EXPECT_EQ(w.DBGrid_MyQuery->model()->rowCount(), 0) << r.name;
            }
            check(r, "query window", ok, total, stopped.isValid() ? stopped.elapsed() : -1);
            if (stop && endsOf(r) != Ends::Fails) {
                EXPECT_TRUE(stopped.isValid()) << r.name;
            }
        }
    }
    watch.stop();

    // Nothing got through: the kept connection is in no transaction, the window still reads,
    // and the group's tables still take a change of their columns.
    exec("G1", GroupColumnMainDatabase,
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称]) "
        "Values (99,'定制查询',227,'Select Count(*) As N From [G1_ShiftList]','好')");
    TForm_MyQuery again("G1");
    again.DateTimePicker_SD->setDate(QDate(2024, 5, 3));
    again.DateTimePicker_ST->setTime(QTime(10, 0));
    for (QAction *a : again.queryItems()) {
        if (a->text() == "好") {
            ASSERT_TRUE(again.N_MyQueryClick(a)) << notes->texts().join('\n').toStdString();
        }
    }
    EXPECT_EQ(rows(again.DBGrid_MyQuery->model()), "1");
    exec("G1", GroupColumnMainDatabase, "Alter Table [G1_Target] Add [新列] Float");
}

TEST_P(RunawayStatementTest, EachIsRefusedOrEndsAtTheLimitAndAtTheStopAsAStatementIndicator)
{
    const QDateTime start = at("2024-05-03 00:00:00");
    for (const Runaway &r : cases()) {
        const QString text = textOf(r);
        if (text.isEmpty())
            continue;
        for (const bool stop : { false, true }) {
            if (stop ? !runsWithStop(endsOf(r)) : !runsWithoutStop(endsOf(r)))
                continue;
            notes->clear();
            QElapsedTimer clock;
            qint64 stoppedAt = -1;
            bool ok = false;
            qint64 total = 0;
            withLimitOf(r, stop, [&] {
                clock.start();
                // As report generation asks its stop button while a statement runs.
                StatementStopScope scope([&] {
                    if (stop && stoppedAt < 0 && clock.elapsed() >= kStopAfterMs)
                        stoppedAt = clock.elapsed();
                    return stoppedAt >= 0;
                });
                PeriodValues values;
                ok = ComputeAssistStatement(*data, "G1", text, "平均值", std::nullopt, 24, 60,
                    start, start.addDays(1), values);
                total = clock.elapsed();
            });
            check(r, "statement indicator", ok, total, stoppedAt >= 0 ? total - stoppedAt : -1);
            if (stop && endsOf(r) != Ends::Fails) {
                EXPECT_GE(stoppedAt, 0) << r.name;
            }
        }
    }
}
