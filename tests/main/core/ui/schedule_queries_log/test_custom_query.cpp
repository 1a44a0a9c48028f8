#include "WindowFixture.h"

#include "analysis/generation/GenerationLock.h"
#include "common/db/Dialect.h"
#include "common/ini/Config.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/Placeholders.h"
#include "core/queries/CustomQueries.h"
#include "core/ui/export/ExportDialog.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/queries/CustomQueryWindow.h"
#include "core/ui/widgets/FilterPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

using namespace zendrik;

TEST(CustomQueryValues, NowIsStartPlusWholeMinutesAndOnlyKnownPlaceholdersAreFilled)
{
    const QDateTime start(QDate(2024, 5, 1), QTime(8, 0));
    const QDateTime now = CustomQueryNow(start, QDateTime(QDate(2024, 5, 3), QTime(10, 17, 45)));
    EXPECT_EQ(now, QDateTime(QDate(2024, 5, 3), QTime(10, 17)));

    const Dialect &dialect = *DialectForEngine({});
    const QString sql = ApplySQLPlaceholders(
        "Select :Date, :Now, :StartTime, :EndTime, :Team, :TotallTime From :AssistTable, "
        ":ContestTable Where :GroupName",
        CustomQueryPlaceholders(
            "G1", dialect, start, QDateTime(QDate(2024, 5, 2), QTime(9, 30)), now),
        dialect.engine());
    EXPECT_EQ(sql.toStdString(),
        "Select '2024-05-03 00:00:00', '2024-05-03 10:17:00', '2024-05-01 08:00:00', "
        "'2024-05-02 09:30:00', :Team, :TotallTime From [G1_Assist], [G1_Contest] Where G1");
}

TEST(CustomQueryValues, StatusNameStopsAtTheAcceleratorSuffix)
{
    EXPECT_EQ(QueryCaptionName("产量统计(&C)").toStdString(), "产量统计");
    EXPECT_EQ(QueryCaptionName("A&B").toStdString(), "A&B");
    EXPECT_EQ(QueryCaptionName("产量").toStdString(), "产量");
}

class CustomQueryWindowTest : public zendrik::testing::OnEachEngine<WindowTest>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        server = StartSisServer("point W3.U1.A type=4 step=60 signal=constant value=5\n");
        ASSERT_TRUE(server);
        PointDataSourceAt(server->port());
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_ShiftList] Values "
            "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
            "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
        addIndicator(1, "P", 0, "[W3.U1.A]");
    }
    void addIndicator(int order, const QString &name, int cls, const QString &formula)
    {
        exec("G1", GroupColumnMainDatabase,
            "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称]) "
            "Values (?,?,?,?,?)",
            { order, "定制查询", cls, formula, name });
    }
    // Starts the sampling two hours before the server time.
    static void pickStart(TForm_MyQuery &w)
    {
        w.DateTimePicker_SD->setDate(QDate(2024, 5, 3));
        w.DateTimePicker_ST->setTime(QTime(8, 17));
    }
    static QAction *item(TForm_MyQuery &w, const QString &name)
    {
        for (QAction *a : w.queryItems())
            if (a->text() == name)
                return a;
        ADD_FAILURE() << name.toStdString();
        return nullptr;
    }
    std::unique_ptr<rtdbsim::Server> server;
};

INSTANTIATE_TEST_SUITE_P(
    Engines, CustomQueryWindowTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(CustomQueryWindowTest, OpensWithTheStoredQueriesInOrderAndTheLastThirtyDays)
{
    addIndicator(3, "后", 227, "Select 1");
    addIndicator(2, "前", 226, "Select 2");
    addIndicator(4, "报表", 7, "Select 3");
    TForm_MyQuery w("G1");
    EXPECT_EQ(w.windowTitle().toStdString(), "定制查询{一组}");
    EXPECT_EQ(w.StatusBar_MyQuery[0]->text().toStdString(), "一组");
    QStringList names;
    for (QAction *a : w.queryItems())
        names << a->text();
    EXPECT_EQ(names.join(',').toStdString(), "前,后");
    // Rounded server time 10:10, less 30 days.
    EXPECT_EQ(w.DateTimePicker_SD->date(), QDate(2024, 4, 3));
    EXPECT_EQ(w.DateTimePicker_ST->time(), QTime(10, 10));
    EXPECT_EQ(w.DateTimePicker_ED->date(), QDate(2024, 5, 3));
    EXPECT_EQ(w.DateTimePicker_ET->time(), QTime(10, 10));
}

TEST_P(CustomQueryWindowTest, SamplesUpToNowThenRunsTheStatementOnItsDatabase)
{
    addIndicator(2, "采样(&S)", 226,
        "Select Count(*) As N, Max(:DateTimeField) As Last From :AssistTable "
        "Where :DateTimeField Between :StartTime and :Now");
    addIndicator(3, "报表行", 227, "Select Count(*) As N From :TargetTable");
    TForm_MyQuery w("G1");
    pickStart(w);
    w.show();
    ASSERT_TRUE(w.N_MyQueryClick(item(w, "采样(&&S)")));
    // 08:17 to 10:17 every minute: both ends included.
    EXPECT_EQ(rows(w.DBGrid_MyQuery->model()), "121,2024-05-03 10:17:00");
    EXPECT_EQ(w.StatusBar_MyQuery[2]->text().toStdString(), "采样");
    saveScreen(&w, "b6-custom-query");

    ASSERT_TRUE(w.N_MyQueryClick(item(w, "报表行")));
    EXPECT_EQ(rows(w.DBGrid_MyQuery->model()), "0");
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();
}

// A placeholder is filled where the statement holds one: a cast to date and a time in a literal
// stay as written, a name goes into a literal.
TEST_P(CustomQueryWindowTest, PlaceholdersAreFilledOnlyWhereTheStatementHoldsThem)
{
    const bool server = engine() == zendrik::testing::kPostgreSQL;
    addIndicator(2, "日期", 227,
        server ? "Select Count(*) As N, Min(:DateTimeField)::date As D, ':Now' As T, "
                 "'组 :GroupName' As G From :AssistTable Where :DateTimeField::date = :Date::date"
               : "Select Count(*) As N, date(Min(:DateTimeField)) As D, ':Now' As T, "
                 "'组 :GroupName' As G From :AssistTable Where date(:DateTimeField) = date(:Date)");
    TForm_MyQuery w("G1");
    pickStart(w);
    ASSERT_TRUE(w.N_MyQueryClick(item(w, "日期"))) << notes->texts().join("\n").toStdString();
    // Sampled 08:17 to 10:17 of that day, every minute.
    EXPECT_EQ(rows(w.DBGrid_MyQuery->model()), "121,2024-05-03,:Now,组 G1");
}

TEST_P(CustomQueryWindowTest, RefusedStatementsLeaveTheGridEmptyAndTheLastNameShown)
{
    addIndicator(2, "好", 227, "Select 1 As One");
    addIndicator(3, "删除", 226, "Delete From :AssistTable");
    addIndicator(4, "班组", 226, "Select * From :AssistTable Where :TeamField = :Team");
    addIndicator(5, "语法", 227, "Selec 1");
    TForm_MyQuery w("G1");
    pickStart(w);
    ASSERT_TRUE(w.N_MyQueryClick(item(w, "好")));
    for (const char *name : { "删除", "班组", "语法" }) {
        notes->clear();
        EXPECT_FALSE(w.N_MyQueryClick(item(w, QString::fromUtf8(name)))) << name;
        EXPECT_EQ(notes->entries.size(), 1u) << name;
        EXPECT_EQ(w.DBGrid_MyQuery->model()->rowCount(), 0) << name;
        EXPECT_EQ(w.StatusBar_MyQuery[2]->text().toStdString(), "好") << name;
    }
    EXPECT_GT(count("G1", GroupColumnAssistDatabase, "Select * From [G1_Assist]"), 0);
}

TEST_P(
    CustomQueryWindowTest, RunawayStatementsEndAtTheStopOrTheTimeLimitAndForeignFunctionsAreNamed)
{
    addIndicator(2, "无尽", 227,
        "With Recursive n(i) As (Select 1 Union All Select i + 1 From n) Select Count(*) From n");
    addIndicator(3, "分词", 227, "Select fts3_tokenizer('simple')");
    ASSERT_TRUE(
        WriteConfigValue(ini::SQLServerLogin, ini::StatementTimeLimit, "1", IniWhere::Program));
    TForm_MyQuery w("G1");
    pickStart(w);
    w.show();

    // The stop pressed while the statement runs, not during the sampling before it.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [] {
        if (Form_DataQueryPlan && Form_DataQueryPlan->Label_Hint->text() == "正在执行查询...") {
            saveScreen(Form_DataQueryPlan, "b6-custom-query-running");
            Form_DataQueryPlan->BitBtn_AbortCX->click();
        }
    });
    press.start(50);
    EXPECT_FALSE(w.N_MyQueryClick(item(w, "无尽")));
    press.stop();
    EXPECT_TRUE(notes->texts().isEmpty()) << notes->texts().join("\n").toStdString();

    EXPECT_FALSE(w.N_MyQueryClick(item(w, "无尽")));
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts()[0].contains("1 秒的时间限制")) << notes->texts()[0].toStdString();

    notes->clear();
    EXPECT_FALSE(w.N_MyQueryClick(item(w, "分词")));
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts()[0].contains("fts3_tokenizer")) << notes->texts()[0].toStdString();
    EXPECT_EQ(w.DBGrid_MyQuery->model()->rowCount(), 0);
}

TEST_P(CustomQueryWindowTest, NoServerMeansNoSamplingAndNoStatement)
{
    addIndicator(2, "好", 227, "Select 1 As One");
    TForm_MyQuery w("G1");
    pickStart(w);
    server.reset();
    EXPECT_FALSE(w.N_MyQueryClick(item(w, "好")));
    EXPECT_EQ(w.DBGrid_MyQuery->model()->rowCount(), 0);
    EXPECT_EQ(notes->texts().join("|").toStdString(), "数据源连接错误，无法获取数据！");
    EXPECT_EQ(count("G1", GroupColumnAssistDatabase, "Select * From [G1_Assist]"), 0);
}

TEST_P(CustomQueryWindowTest, NothingToSampleStillRunsTheStatement)
{
    // Without a shift schedule nothing can be sampled: said once, and the query still runs.
    exec("G1", GroupColumnMainDatabase, "Delete From [G1_ShiftList]");
    addIndicator(2, "好", 227, "Select 1 As One");
    TForm_MyQuery w("G1");
    pickStart(w);
    EXPECT_TRUE(w.N_MyQueryClick(item(w, "好")));
    EXPECT_EQ(rows(w.DBGrid_MyQuery->model()), "1");
    EXPECT_EQ(notes->entries.size(), 1u);
}

TEST_P(CustomQueryWindowTest, ExportsOnlyShownRowsUnderTheQueryNameAndFiltersOnRequest)
{
    addIndicator(2, "产量", 227, "Select 1 As One Union Select 2");
    addIndicator(3, "语法", 227, "Selec 1");
    TForm_MyQuery w("G1");
    pickStart(w);
    QStringList titles;
    w.execDialog = [&](QDialog &d) {
        titles << d.windowTitle();
        return 0;
    };
    w.ToolButton_SaveAs->click();
    EXPECT_TRUE(titles.isEmpty());

    ASSERT_TRUE(w.N_MyQueryClick(item(w, "产量")));
    w.ToolButton_SaveAs->click();
    EXPECT_EQ(titles.size(), 1);

    w.CheckBox_Filter->click();
    EXPECT_EQ(w.findChildren<TFilterPanel *>().size(), 1);
    w.CheckBox_Filter->click();
    EXPECT_TRUE(w.findChildren<TFilterPanel *>().isEmpty());
    w.CheckBox_Filter->click();

    EXPECT_FALSE(w.N_MyQueryClick(item(w, "语法")));
    w.ToolButton_SaveAs->click();
    EXPECT_EQ(titles.size(), 1);
}

// A query may not take, wait on or free an advisory lock: one held while the window shows its
// rows would hold up every generation of the group. Nor may it reach one through a text run as a
// query, or use a table-valued function outside the ordinary ones; the message names the function.
TEST_P(CustomQueryWindowTest, AdvisoryLocksAndOtherFunctionsOutsideTheListAreRefusedByName)
{
    const bool server = engine() == zendrik::testing::kPostgreSQL;
    const struct {
        const char *text;
        const char *named; // empty: the query runs
    } cases[] = {
        { "Select pg_advisory_lock(1)", "pg_advisory_lock" },
        { "Select PG_TRY_ADVISORY_LOCK_SHARED(1, 2) As Got", "PG_TRY_ADVISORY_LOCK_SHARED" },
        { "Select pg_catalog.pg_advisory_xact_lock(1)", "pg_advisory_xact_lock" },
        { "Select * From pg_catalog . \"pg_advisory_unlock_all\" ()", "pg_advisory_unlock_all" },
        { "Select U&\"pg\\005fadvisory_lock\"(1)", "pg_advisory_lock" },
        { "Select U&\"pg!005fadvisory_unlock\" UESCAPE '!' (1)", "pg_advisory_unlock" },
        { "Select /* pg_advisory_lock( */ 'pg_advisory_lock(1)' As T -- pg_advisory_lock", "" },
        { "Select query_to_xml('select pg_' || 'advisory_lock(1)', true, false, '')",
            "query_to_xml" },
        { "Select Count(*) As N From json_each('{\"a\": 1}')", "json_each" },
    };
    const auto name = [](int i) { return QStringLiteral("Q%1").arg(i); };
    for (int i = 0; i < int(std::size(cases)); ++i)
        addIndicator(i + 2, name(i), 227, QString::fromUtf8(cases[i].text));
    TForm_MyQuery w("G1");
    pickStart(w);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.text);
        notes->clear();
        const bool ran = w.N_MyQueryClick(item(w, name(i)));
        if (!*c.named) {
            EXPECT_TRUE(ran) << notes->texts().join("\n").toStdString();
            continue;
        }
        EXPECT_FALSE(ran);
        ASSERT_EQ(notes->texts().size(), 1);
        const QString why = notes->texts()[0];
        EXPECT_TRUE(why.contains(
            QStringLiteral("语句中的函数 %1 不允许在查询中使用").arg(QString::fromUtf8(c.named))))
            << why.toStdString();
        EXPECT_FALSE(why.contains(QStringLiteral("写入"))) << why.toStdString();
        EXPECT_EQ(w.DBGrid_MyQuery->model()->rowCount(), 0);
    }

    // Nothing holds the group: a generation takes its lock at once.
    qputenv("ZENDRIK_TEST_GENERATION_WAIT", "0");
    {
        GroupGenerationLock lock(*data, "G1");
        SilentProgress progress;
        EXPECT_TRUE(lock.acquire(progress)) << lock.error().toStdString();
    }
    qunsetenv("ZENDRIK_TEST_GENERATION_WAIT");

    // What the server refuses the restricted login whatever the program checks first.
    if (server) {
        DbConnection restricted(data->BuildConnectionString("G1", GroupColumnMainDatabase, -1));
        ASSERT_TRUE(restricted.open()) << restricted.lastError().toStdString();
        for (const char *call : { "Select pg_advisory_lock(1)", "Select pg_try_advisory_lock(1)",
                 "Select pg_advisory_unlock_all()" }) {
            QSqlQuery q(restricted.database());
            EXPECT_FALSE(q.exec(QString::fromUtf8(call))) << call;
            EXPECT_EQ(q.lastError().nativeErrorCode().toStdString(), "42501") << call;
        }
    }
}

// A query calls only functions that read. What writes or signals even in a read-only
// transaction (large objects, logical messages, notify, transaction ids), what the server cannot
// cancel at the limit (XPath, translate, array overlaps, searches for long texts) and any other
// function, type or operator off the list is refused before anything runs, naming it, however
// the grammar lets a call or a conversion be written; a name the check cannot read is refused
// as written. What reports need still runs. Search calls are bounded for the whole statement
// too, since the calls of one row add up; and the server's catalogue (its settings, other
// sessions, roles, the sources of its functions) is no query's business.
TEST_P(CustomQueryWindowTest, FunctionsOffTheListAreRefusedByNameBeforeAnythingRuns)
{
    const bool server = engine() == zendrik::testing::kPostgreSQL;
    const QString pattern = QStringLiteral("语句被拒绝：%1 的模式或要查找的文字须直接写成不超过 "
                                           "100 个字符的文字");
    // Ten and eleven LIKE calls with patterns of four characters.
    const QString tenLikes = QStringLiteral("Select Count(*) From [G1_ShiftList] Where ")
        + QStringList(10, QStringLiteral("[班组] Like '%甲乙%'")).join(" Or ");
    const QString elevenLikes = tenLikes + QStringLiteral(" Or [班次] Like '%白%'");
    const QByteArray tenLikesText = tenLikes.toUtf8();
    const QByteArray elevenLikesText = elevenLikes.toUtf8();
    const char *catalogue = "语句被拒绝：查询不能读取服务器的系统表 ";
    const QByteArray refusedTables[] = { QByteArray("语句被拒绝：SHOW 会列出服务器的设置"),
        QByteArray(catalogue) + "pg_settings（", QByteArray(catalogue) + "pg_roles（",
        QByteArray(catalogue) + "pg_user（", QByteArray(catalogue) + "pg_stat_activity（",
        QByteArray(catalogue) + "Pg_Locks（", QByteArray(catalogue) + "pg_namespace（",
        QByteArray(catalogue) + "pg_proc（", QByteArray(catalogue) + "pg_shdescription（",
        QByteArray(catalogue) + "pg_class（", QByteArray(catalogue) + "information_schema（",
        QByteArray(catalogue) + "pg_db_role_setting（" };
    const struct {
        const char *text;
        const char *named; // empty: the query runs; from "语句被拒绝：" on, the message's start
        const char *onSqlite = "="; // the same; null: refused by the engine without a name
        bool searchText = false; // on the server, refused for the search text of the one named
    } cases[] = {
        { "select count(lo_from_bytea(0, decode(repeat('ab',500000),'hex'))) "
          "from generate_series(1,50)",
            "lo_from_bytea" },
        { "Select lo_creat(-1)", "lo_creat" },
        { "Select lo_create(0)", "lo_create" },
        { "Select lo_put(1, 0, 'x')", "lo_put" },
        { "Select lo_unlink(1)", "lo_unlink" },
        { "Select pg_logical_emit_message(false, 'p', repeat('x', 900000))",
            "pg_logical_emit_message" },
        { "Select txid_current()", "txid_current" },
        { "Select pg_current_xact_id()", "pg_current_xact_id" },
        { "Select pg_notify('c', 'x')", "pg_notify" },
        { "Select Count(xpath('//b', ('<a>' || repeat('<b/>', 2000) || '</a>')::Text::xml))",
            "xpath" },
        { "Select XMLEXISTS('//b' PASSING '<a><b/></a>')", "XMLEXISTS" },
        { "Select pg_sleep(0)", "pg_sleep" },
        { "Select set_config('statement_timeout', '0', false)", "set_config" },
        { "Select U&\"pg!005fadvisory!005flock\" /* c */ UESCAPE '!' (1)", "pg_advisory_lock" },
        { "Select U&\"lo!005fcreat\"\n UESCAPE\n'!' (-1)", "lo_creat" },
        { "Select U&\"lo!005fcreat\" -- c\r UESCAPE /* c */ '!' (-1)", "lo_creat" },
        { "Select U&\"lo\\+00005fcreat\"(-1)", "lo_creat" },
        { "Select \"lo_creat\"(-1)", "lo_creat" },
        { "Select LO_CREAT(-1)", "LO_CREAT" },
        { "Select PG_CATALOG . \"lo_creat\" (-1)", "lo_creat" },
        { "Select pg_catalog.lo_creat /* ( */ (-1)", "lo_creat" },
        { "Select 1 From generate_series(1, 2) As g(n), lo_creat(-1)", "lo_creat",
            "generate_series" },
        { "Select Distinct On (1) lo_creat(-1)", "lo_creat" },
        { "With lo_creat(n) As (Select lo_creat(-1)) Select n From lo_creat", "lo_creat" },
        // A carriage return ends a comment on the server, not on SQLite.
        { "Select 1 --\r, lo_creat(-1)", "lo_creat", "" },
        { "Select E'\\'', lo_creat(-1) -- '", "lo_creat" },
        { "Select $q$ $$ $q$, lo_creat(-1)", "lo_creat", nullptr },
        // An escape that only the server would read is not guessed at.
        { "Select U&\"lo!005fcreat\" UESCAPE $$!$$ (-1)", "U&\"lo!005fcreat\"", nullptr },
        { "Select 'pg_class'::regclass", "regclass", nullptr },
        { "Select Cast('<a/>' As xml)", "xml", "" },
        { "Select /* lo_creat( */ 'lo_creat(-1)' As T -- lo_creat(", "" },
        // An operator written as OPERATOR(…), infix and prefix, before a call.
        { "Select 0 Operator(pg_catalog.+) pg_backend_pid()", "pg_backend_pid", nullptr },
        { "Select Null Operator(pg_catalog.=) xpath('/a', xml '<a><b/></a>')", "xpath", nullptr },
        { "Select '' Operator(pg_catalog.||) set_config('work_mem', '3GB', false)", "set_config",
            nullptr },
        { "Select '' OPERATOR ( pg_catalog . || ) query_to_xml('select current_user', true, "
          "true, '')",
            "query_to_xml", nullptr },
        { "Select Operator(pg_catalog.-) pg_backend_pid()", "pg_backend_pid", nullptr },
        { "Select 1 Operator(public.+) 2", "public.+", nullptr },
        { "Select 1 Operator(pg_catalog.&&) 2", "&&", nullptr },
        // A name written as a column calls the function of that name with the row.
        { "Select s.to_json From [G1_ShiftList] s", "to_json", nullptr },
        { "Select (s).row_to_json From [G1_ShiftList] s", "row_to_json", nullptr },
        { "Select s.\"pg_column_size\" From [G1_ShiftList] s", "pg_column_size", nullptr },
        { "Select S.Hash_Record From [G1_ShiftList] S", "Hash_Record", nullptr },
        { "Select (s.*).to_jsonb, 1 From [G1_ShiftList] s", "to_jsonb", nullptr },
        // Aggregates too: the server aggregates the rows into JSON.
        { "Select s.json_agg From [G1_ShiftList] s", "json_agg", nullptr },
        { "Select S.\"jsonb_agg\" From [G1_ShiftList] S", "jsonb_agg", nullptr },
        // A sampling method of an extension is a function of its own; its argument is checked
        // like any expression.
        { "Select Count(*) From [G1_ShiftList] Tablesample system_rows(1)",
            "TABLESAMPLE system_rows", nullptr },
        { "Select Count(*) From [G1_ShiftList] Tablesample public.bernoulli(1)",
            "TABLESAMPLE bernoulli", nullptr },
        { "Select Count(*) From [G1_ShiftList] Tablesample Bernoulli (pg_backend_pid() % 100) "
          "Repeatable (1)",
            "pg_backend_pid", nullptr },
        // A type written before a literal makes the value with its input function, at parse.
        { "Select regclass 'pg_authid'", "regclass", nullptr },
        { "Select regrole 'zendrikadmin', 1", "regrole", nullptr },
        { "Select xml '<a/>' Is Document", "xml", nullptr },
        { "Select '<a/>' Is Not Document", "xml", nullptr },
        { "Select pg_catalog.xml $$<a/>$$", "xml", nullptr },
        { "Select \"regclass\" 'pg_class'", "regclass", "" },
        { "Select bit(3) '101'", "bit", nullptr },
        { "Select * From generate_series(1, 2) As g(n xml)", "xml", nullptr },
        // Off the list for running past the limit: the work of one call grows with the product
        // of two lengths, and the server does not interrupt it.
        { "Select translate([班组], '甲', '乙') From [G1_ShiftList]", "translate" },
        { "Select Array[1] && Array[1]", "&&", nullptr },
        { "Select 'a' @@ 'a'", "@@", nullptr },
        { "Select like('a', 'a')", "like", "" },
        { "Select Collation For ('a')", "collation for", nullptr },
        // Its work grows with the square of the marks on one letter.
        { "Select normalize('a' || repeat(chr(769), 64000) || repeat(chr(790), 64000), nfc)",
            "normalize" },
        { "Select ('a' || repeat(chr(769), 64000)) Is Nfd Normalized", "is_normalized", nullptr },
        { "Select is_normalized('a')", "is_normalized" },
        // The search texts of one statement together; on SQLite the number of its LIKE calls.
        { tenLikesText.constData(), "" },
        { elevenLikesText.constData(),
            "语句被拒绝：一条语句中 LIKE、ILIKE 的模式和 replace、strpos、position、split_part、"
            "trim 等要查找的文字合计不能超过 40 个字符（每处至少算 1 个），本语句到 LIKE "
            "处已超过。",
            "语句被拒绝：一条语句中 LIKE 和 GLOB 合计最多 10 处，本语句超过了。" },
        { "Select replace(ltrim([班组]), 'xxx', '') || Trim([班次]) || rtrim([班组], "
          "'乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙') "
          "From [G1_ShiftList]",
            "语句被拒绝：一条语句中 LIKE、ILIKE 的模式和 replace、strpos、position、split_part、"
            "trim 等要查找的文字合计不能超过 40 个字符（每处至少算 1 个），本语句到 rtrim "
            "处已超过。",
            "" },
        // The server's catalogue: settings, sessions, roles, function sources.
        { "Show All", refusedTables[0].constData(), nullptr },
        { "Select name, setting From pg_settings", refusedTables[1].constData(), nullptr },
        { "Select rolname, rolsuper From pg_catalog.pg_roles", refusedTables[2].constData(),
            nullptr },
        { "Select usename From \"pg_user\"", refusedTables[3].constData(), nullptr },
        { "Select (Select Count(*) From pg_stat_activity) As N From [G1_ShiftList]",
            refusedTables[4].constData(), nullptr },
        { "Table Pg_Locks", refusedTables[5].constData(), nullptr },
        { "Select s.[班组], n.nspname From [G1_ShiftList] s Join pg_namespace n On True",
            refusedTables[6].constData(), nullptr },
        { "Select prosrc From pg_catalog . U&\"pg\\005fproc\" Where proname = 'restricted_login'",
            refusedTables[7].constData(), nullptr },
        { "Select description From zendrik_test.pg_catalog.pg_shdescription",
            refusedTables[8].constData(), nullptr },
        { "Select relname, relacl::text From pg_class", refusedTables[9].constData(), nullptr },
        { "Select table_name From information_schema.tables", refusedTables[10].constData(),
            nullptr },
        { "With r As (Select * From pg_db_role_setting) Select Count(*) From r",
            refusedTables[11].constData(), nullptr },
        { "Select Current_Setting('statement_timeout')", "Current_Setting", nullptr },
        { "Explain (Analyze, Settings On) Select 1",
            "语句被拒绝：EXPLAIN (SETTINGS) 会列出服务器的设置", nullptr },
        { "Explain (\"settings\") Select 1", "语句被拒绝：EXPLAIN (SETTINGS) 会列出服务器的设置",
            nullptr },
        { "Explain (Costs Off, [Settings]) Select 1",
            "语句被拒绝：EXPLAIN (SETTINGS) 会列出服务器的设置", nullptr },
        { "Explain (U&\"\\0073ettings\") Select 1",
            "语句被拒绝：EXPLAIN (SETTINGS) 会列出服务器的设置", nullptr },
        { "Explain (Costs Off) Select 1 As Settings", "", nullptr },
        // A name of that kind after another's dot is a column, after As an alias.
        { "Select pg_t.[班组] As pg_team From [G1_ShiftList] As pg_t", "" },
        // Their search texts are short literals: what one call can do is bounded.
        { "Select Count(*) From [G1_ShiftList] Where [班组] Like '%' || [班次]", "LIKE", "", true },
        { "Select Count(*) From [G1_ShiftList] Where [班组] Not ILike [班次]", "ILIKE", nullptr,
            true },
        { "Select Count(*) From [G1_ShiftList] Where [班组] Like Any (Array['%'])", "LIKE", nullptr,
            true },
        { "Select Count(*) From [G1_ShiftList] Where [班组] ~~ [班次]", "~~", nullptr, true },
        { "Select replace([班组], [班次], '') From [G1_ShiftList]", "replace", "", true },
        { "Select strpos('abc', [班组]) From [G1_ShiftList]", "strpos", "strpos", true },
        { "Select Position([班次] In [班组]) From [G1_ShiftList]", "Position", nullptr, true },
        { "Select split_part('a,b', [班组], 2) From [G1_ShiftList]", "split_part", "split_part",
            true },
        { "Select Trim(Both [班组] From 'x') From [G1_ShiftList]", "Trim", nullptr, true },
        { "Select rtrim('x', [班组]) From [G1_ShiftList]", "rtrim", "", true },
        { "Select Count(*) As N, Round(Avg(Length(:DateTimeField || '')), 2) As L "
          "From :AssistTable Where :DateTimeField Between :StartTime And :Now",
            "" },
        { "With Recursive r(i) As (Select 1 Union All Select i + 1 From r Where i < 3) "
          "Select Sum(i) As S, Max(Coalesce(Nullif(i, 2), 0)) As M From r",
            "" },
    };
    // What a report statement on the server uses of its own syntax.
    const char *serverRuns[] = {
        "Select g.n, Count(*) Filter (Where g.n > 1) Over () As c, Rank() Over (Order By g.n) "
        "From generate_series(1, 3) g(n)",
        "Select Extract(Hour From Timestamp '2024-05-03 10:00') As H, Cast(1.5 As Double "
        "Precision) As D, 2::numeric(10, 2) As N, '7'::character varying(3) As V, "
        "pg_catalog.abs(-1) As A, Greatest(1, 2) As G, Substring('abc' From 2 For 1) As S, "
        "Trim(Both ' ' From ' a ') As T, to_char(now(), 'YYYY') As Y, int4('5') As I",
        "Select Distinct On (n) n, date_trunc('day', LOCALTIMESTAMP(0)) As D From "
        "generate_series(1, 2) As s(n) Order By n",
        "With t(a) As Materialized (Values (1), (2)) Select percentile_cont(0.5) Within Group "
        "(Order By a) As P From t",
        "Select 'b' < 'a' Collate \"C\" As C, 'b' < 'a' Collate pg_catalog.\"POSIX\" As P",
        "Select Interval '1 day' As I, Timestamp(0) '2024-05-03 10:00:00' As T, Numeric(10, 2) "
        "'1.5' As N, Double Precision '1.5' As D, Character Varying(3) 'abc' As V, Time With "
        "Time Zone '10:00+08' As Z, Date '2024-05-03' + Interval '1' Hour As H",
        "Select s.[班组], s.[开始时间] At Time Zone 'UTC' As U From [G1_ShiftList] s Where "
        "s.[班组] Like '%甲%' Escape '#' And replace(s.[班组], '甲', '乙') <> '' And "
        "Position('甲' In s.[班组]) > 0 And Trim(Both ' ' From s.[班组]) <> '' And "
        "split_part(s.[班次], ',', 1) <> '' And s.[班组] !~ '^乙'",
        "Select g.n, g.o, x.a From generate_series(1, 2) With Ordinality As g(n, o), "
        "(Select 1) x(a), Lateral (Select g.n + 1) y(b)",
        "Select a, Count(*) From (Values (1), (2)) v(a) Group By Cube(a)",
        "Select Count(*) From [G1_ShiftList] Tablesample Bernoulli (100) Repeatable (1), "
        "[G1_ShiftList] s Tablesample pg_catalog.system (50 + 50)",
        "Select s.oid, s.relname From (Select 1 As oid, 'x' As relname) s Where s.relname = 'x'",
        // A relation of the statement's own whose name starts as the catalogue's do.
        "With pg_x As (Select 1 As a) Select a From pg_x",
    };
    QList<std::pair<QString, QString>> all; // statement, expected name
    for (const auto &c : cases) {
        const char *named = server || !c.onSqlite || *c.onSqlite == '=' ? c.named : c.onSqlite;
        // "~" marks a refusal for the search text.
        all.append({ QString::fromUtf8(c.text),
            server && c.searchText     ? u'~' + QString::fromUtf8(named)
                : server || c.onSqlite ? QString::fromUtf8(named)
                                       : QStringLiteral("?") });
    }
    for (const char *text : serverRuns)
        if (server)
            all.append({ QString::fromUtf8(text), {} });
    const auto name = [](qsizetype i) { return QStringLiteral("Q%1").arg(i); };
    for (qsizetype i = 0; i < all.size(); ++i)
        addIndicator(int(i) + 2, name(i), 227, all[i].first);
    TForm_MyQuery w("G1");
    pickStart(w);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto &[text, named] = all[i];
        SCOPED_TRACE(text.toStdString());
        notes->clear();
        const bool ran = w.N_MyQueryClick(item(w, name(i)));
        if (named.isEmpty()) {
            EXPECT_TRUE(ran) << notes->texts().join("\n").toStdString();
            continue;
        }
        EXPECT_FALSE(ran);
        ASSERT_EQ(notes->texts().size(), 1);
        const QString why = notes->texts()[0];
        if (named.startsWith(QStringLiteral("语句被拒绝："))) {
            EXPECT_TRUE(why.startsWith(named)) << why.toStdString();
        } else if (named.startsWith(u'~')) {
            EXPECT_TRUE(why.startsWith(pattern.arg(named.mid(1)))) << why.toStdString();
        } else if (named != u"?") {
            EXPECT_TRUE(why.startsWith(
                QStringLiteral("语句中的函数 %1 不允许在查询中使用。请改用普通的数值、日期、字符串"
                               "或统计函数。")
                    .arg(named)))
                << why.toStdString();
        }
        EXPECT_EQ(w.DBGrid_MyQuery->model()->rowCount(), 0);
    }
    if (!server)
        return;
    // Nothing of it ran: no large object was made, and no transaction id was taken.
    QVariant objects;
    sandbox.direct("zendrik_test", {}, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec("Select count(*) From pg_largeobject_metadata") && q.next())
            objects = q.value(0);
        return true;
    });
    EXPECT_EQ(objects.toInt(), 0);
    // The server refuses the restricted login what the installer took from everyone.
    DbConnection restricted(data->BuildConnectionString("G1", GroupColumnMainDatabase, -1));
    ASSERT_TRUE(restricted.open()) << restricted.lastError().toStdString();
    for (const char *call : { "Select lo_from_bytea(0, '\\x01')", "Select lo_creat(-1)",
             "Select pg_logical_emit_message(false, 'p', 'x')", "Select pg_notify('c', 'x')",
             "Select txid_current()", "Select pg_current_xact_id()" }) {
        QSqlQuery q(restricted.database());
        EXPECT_FALSE(q.exec(QString::fromUtf8(call))) << call;
        EXPECT_EQ(q.lastError().nativeErrorCode().toStdString(), "42501") << call;
    }
}

// The server reads brackets of its own (subscripts, slices, arrays, array types) as it always
// does, the program's bracketed names stay names on both engines, and a bracket that could be
// either is refused on the server, saying how to write each.
TEST_P(CustomQueryWindowTest, BracketsAreReadAsTheEngineReadsThem)
{
    const bool server = engine() == zendrik::testing::kPostgreSQL;
    const struct {
        const char *text;
        const char *rows; // null: refused on the server for the bracket named
        const char *onSqlite = "="; // the same; null: no such form there
    } cases[] = {
        { "Select [班组], (array_agg([班次] Order By [序号] Desc))[1] From [G1_ShiftList] "
          "Group By [班组] Order By [班组]",
            "乙,夜班|甲,白班", nullptr },
        { "Select (array_agg(s.[班组] Order By s.[序号] Desc))[1] As L, Count(*) From "
          "[G1_ShiftList] s Where s.[班组] = Any(Array['甲','乙'])",
            "乙,2", nullptr },
        { "Select (Array[1,2])[2], ('{1,2,3}'::int[])[2:3], (Array[[1,2],[3,4]])[2][1], "
          "(Cast('{4}' As Integer[]))[1]",
            "2,{2,3},3,4", nullptr },
        { "Select [班组] From [G1_ShiftList] Where [序号] = 1", "甲" },
        // After a column the server would read a subscript: refused, whatever the bracket holds.
        { "Select [班组] [组] From [G1_ShiftList] Where [序号] = 2", nullptr, "乙" },
        { "Select [序号] [1号机] From [G1_ShiftList] Where [序号] = 1", nullptr, "1" },
        { "Select [序号] [最大负荷(MW)] From [G1_ShiftList] Where [序号] = 1", nullptr, "1" },
        // Where the grammar takes no subscript (after a call, CAST, a literal, CASE … END, a
        // type, a table of FROM, RECURSIVE) a bracket is a name, whatever it holds.
        { "Select Count(*) [数量] From [G1_ShiftList]", "2" },
        { "Select Avg([序号]) [1号机平均负荷] From [G1_ShiftList]", "1.5" },
        { "Select Count(*) [班次 数] From [G1_ShiftList]", "2" },
        { "Select Max([序号]) [最大负荷(MW)] From [G1_ShiftList]", "2" },
        { "Select Round(Avg([序号]), 1) [平均 (次)] From [G1_ShiftList]", "1.5" },
        { "Select Coalesce([班组], '') [组] From [G1_ShiftList] Where [序号] = 1", "甲" },
        { "Select Count(*) Over () [总数] From [G1_ShiftList] Where [序号] = 1", "1" },
        { "Select Cast([序号] As Integer) [序号2] From [G1_ShiftList] Where [序号] = 1", "1" },
        { "Select '甲' [班组名], 1 [一]", "甲,1" },
        { "Select Case When [序号] = 1 Then '白' Else '夜' End [班] From [G1_ShiftList] "
          "Order By [序号]",
            "白|夜" },
        { "Select Sum([序号])::int [合计] From [G1_ShiftList]", "3", nullptr },
        { "Select [开始时间]::timestamp [时间], '{1,2}'::int[] [数组] From [G1_ShiftList] Where "
          "[序号] = 1",
            "2024-01-01 08:00:00,{1,2}", nullptr },
        { "Select Min([开始时间])::date [日期] From [G1_ShiftList]", "2024-01-01", nullptr },
        { "Select [s].[班组] As [组] From [G1_ShiftList] [s] Where [s].[序号] = 1", "甲" },
        { "With Recursive [R](n) As (Select 1 Union All Select n + 1 From [R] Where n < 3) "
          "Select Sum(n) As [S] From [R]",
            "6" },
    };
    QList<const char *> texts;
    for (const auto &c : cases) {
        if (server || c.onSqlite)
            texts << c.text;
    }
    for (qsizetype i = 0; i < texts.size(); ++i)
        addIndicator(int(i) + 2, QStringLiteral("B%1").arg(i), 227, QString::fromUtf8(texts[i]));
    TForm_MyQuery w("G1");
    pickStart(w);
    qsizetype i = 0;
    for (const auto &c : cases) {
        if (!server && !c.onSqlite)
            continue;
        SCOPED_TRACE(c.text);
        notes->clear();
        const bool ran = w.N_MyQueryClick(item(w, QStringLiteral("B%1").arg(i++)));
        const char *expected = server || *c.onSqlite == '=' ? c.rows : c.onSqlite;
        if (expected) {
            EXPECT_TRUE(ran) << notes->texts().join("\n").toStdString();
            EXPECT_EQ(rows(w.DBGrid_MyQuery->model()), expected);
            continue;
        }
        EXPECT_FALSE(ran);
        ASSERT_EQ(notes->texts().size(), 1);
        const QString bracket = QString::fromUtf8(c.text).section(u' ', 2, 2);
        EXPECT_TRUE(notes->texts()[0].startsWith(
            QStringLiteral("语句被拒绝：无法确定 %1 是名称还是数组的方括号。若是别名，请在前面加 "
                           "AS（AS %1）")
                .arg(bracket)))
            << notes->texts()[0].toStdString();
        EXPECT_EQ(w.DBGrid_MyQuery->model()->rowCount(), 0);
    }
}

// Each engine reads a statement by its own rules, the placeholders included: what a bracketed
// name holds is letters, comments and the quotes of names are the engine's, and a column heading
// shows the name as written.
TEST_P(CustomQueryWindowTest, StatementsAreReadByTheirEngineAndHeadingsShowWhatWasWritten)
{
    const bool server = engine() == zendrik::testing::kPostgreSQL;
    const struct {
        const char *text;
        const char *rows; // null: the engine's own error, as its client shows it
        const char *onSqlite = "="; // the same; null: the engine's own error
        const char *headings = nullptr; // joined by ","; null: not looked at
    } cases[] = {
        { "Select Count(*) [it's], :SubTime As [N], ':Now' As [T] From [G1_ShiftList]", "2,24,:Now",
            "=", "it's,N,T" },
        { "Select 1 [a--b], 2 [a\"b], 3 [a/*b], :Interval0 As [I]", "1,2,3,60", "=",
            "a--b,a\"b,a/*b,I" },
        // Two names side by side: a table and its alias.
        { "Select [T].[序号] From [G1_ShiftList][T] Where [T].[序号] = 1", "1" },
        { "Select Max([序号]) [最大负荷(MW)], Min([序号]) As [Last Start], Count(*) As \"Days\" "
          "From [G1_ShiftList] Order By [Last Start]",
            "2,1,2", "=", "最大负荷(MW),Last Start,Days" },
        // No subscript follows a value: the bracket after it is its alias.
        { "Select Count(*) As N From (Select null [空], true [真], current_date [今天]) s "
          "Where s.[空] Is Null And s.[真] And s.[今天] = current_date",
            "1" },
        // SQLite takes a text in double quotes for a literal where no name fits.
        { "Select \":GroupName\" As G", nullptr, "G1" },
        // PostgreSQL nests comments; SQLite ends one at the first "*/".
        { "Select /* a /* b */ :SubTime */ 1 As N", "1", nullptr },
        { "Select /* a /* b */ :SubTime As N", nullptr, "24" },
        { "Select E'组 :GroupName' As G", "组 G1", nullptr },
        // The server's own brackets hold code: a literal in them is a literal.
        { "Select (Array[']', ':Now'])[2] As A, :SubTime As N", ":Now,24", nullptr },
    };
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i)
        addIndicator(
            int(i) + 2, QStringLiteral("R%1").arg(i), 227, QString::fromUtf8(cases[i].text));
    TForm_MyQuery w("G1");
    pickStart(w);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.text);
        notes->clear();
        const bool ran = w.N_MyQueryClick(item(w, QStringLiteral("R%1").arg(i)));
        const char *expected = server || (c.onSqlite && *c.onSqlite == '=') ? c.rows : c.onSqlite;
        if (!expected) {
            EXPECT_FALSE(ran);
            ASSERT_EQ(notes->texts().size(), 1);
            EXPECT_TRUE(notes->texts()[0].startsWith(
                QStringLiteral("语句执行失败。请检查语句的写法和其中的表名、列名。")))
                << notes->texts()[0].toStdString();
            continue;
        }
        EXPECT_TRUE(ran) << notes->texts().join("\n").toStdString();
        QAbstractItemModel *m = w.DBGrid_MyQuery->model();
        EXPECT_EQ(rows(m), expected);
        if (!c.headings)
            continue;
        QStringList headings;
        for (int col = 0; col < m->columnCount(); ++col)
            headings << m->headerData(col, Qt::Horizontal).toString();
        EXPECT_EQ(headings.join(u',').toStdString(), c.headings);
    }
}

// The time limit holds between one second and one day: a value outside is taken as the nearer
// bound and one that is no number as the default, said once, naming the file and the key, and
// statements run under it on both engines.
TEST_P(CustomQueryWindowTest, AStatementTimeLimitOutsideOneSecondToADayIsTakenAsTheNearerBound)
{
    addIndicator(2, "好", 227, "Select 1 As One");
    addIndicator(3, "无尽", 227,
        "With Recursive n(i) As (Select 1 Union All Select i + 1 From n) Select Count(*) From n");
    const struct {
        const char *written;
        int seconds;
    } cases[] = { { "3000000", 86400 }, { "2147483647", 86400 }, { "99999999999999999999", 86400 },
        { "abc", 60 }, { "1.5", 60 }, { "60s", 60 }, { "0", 1 }, { "-5", 1 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        ASSERT_TRUE(WriteConfigValue(
            ini::SQLServerLogin, ini::StatementTimeLimit, c.written, IniWhere::Program));
        notes->clear();
        TForm_MyQuery w("G1");
        pickStart(w);
        for (int run = 0; run < 2; ++run)
            EXPECT_TRUE(w.N_MyQueryClick(item(w, "好")));
        EXPECT_EQ(rows(w.DBGrid_MyQuery->model()), "1");
        // Once, however many statements read it.
        ASSERT_EQ(notes->texts().size(), 1) << notes->texts().join("\n").toStdString();
        const QString said = notes->texts()[0];
        for (const QString &part :
            { QStringLiteral("Config.ini"), QStringLiteral("StatementTimeLimit=%1").arg(c.written),
                QStringLiteral("按 %1 秒执行").arg(c.seconds) })
            EXPECT_TRUE(said.contains(part)) << said.toStdString();
        EXPECT_EQ(notes->entries[0].icon, MsgIcon::Warning);
    }
    // Taken as one second, the limit ends a runaway statement there.
    notes->clear();
    TForm_MyQuery w("G1");
    pickStart(w);
    EXPECT_FALSE(w.N_MyQueryClick(item(w, "无尽")));
    ASSERT_EQ(notes->texts().size(), 1);
    EXPECT_TRUE(notes->texts()[0].contains("1 秒的时间限制")) << notes->texts()[0].toStdString();
}
