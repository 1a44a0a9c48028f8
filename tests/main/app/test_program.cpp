#include "support/FileModes.h"
#include "support/QtPrinters.h"
#include "support/TestEngines.h"
#include "tests/main/core/ui/Workstation.h"

#include "tests/common/ztaccess/SisServer.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/ini/Config.h"
#include "common/ini/IniFile.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

struct ProgramRun {
    int exitCode = -1;
    QString errors;
};

// Runs a copy of the program from the workstation's program folder, so that it finds that
// folder's Config.ini.
ProgramRun runProgram(Workstation &ws, const QStringList &arguments)
{
    const QDir bin(ZENDRIK_BIN_DIR);
    for (const QString &name : bin.entryList({ "Zendrik", "*.so*" }, QDir::Files))
        QFile::copy(bin.filePath(name), ws.programFolder + "/" + name);
    QFile::setPermissions(
        ws.programFolder + "/Zendrik", QFile::permissions(bin.filePath("Zendrik")));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
    p.setProcessEnvironment(env);
    p.start(ws.programFolder + "/Zendrik", arguments);
    ProgramRun run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// The demo program folder and data folder as zendrik-makedemo leaves them (group "Demo",
// the running account an administrator), its data source pointing at `port`.
bool makeDemo(Workstation &ws, uint16_t port)
{
    const QDir bin(ZENDRIK_BIN_DIR);
    QStringList files { "zendrik-makedemo", "SQLCode.zdr" };
    files << bin.entryList({ "*.so*" }, QDir::Files);
    for (const QString &name : files)
        QFile::copy(bin.filePath(name), ws.programFolder + "/" + name);
    QFile::setPermissions(ws.programFolder + "/zendrik-makedemo",
        QFile::permissions(bin.filePath("zendrik-makedemo")));
    QProcess p;
    p.start(ws.programFolder + "/zendrik-makedemo", { ws.dataFolder });
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return false;
    }
    return programconfig::setDataSource("127.0.0.1", port, 5, "sis", "pw");
}

// Runs statements on the demo group's main database, or reads the first column of one.
QStringList demoSql(Workstation &ws, const QString &sql, const QVariantList &params = {})
{
    QStringList out;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(ws.dataFolder + "/ZendrikDemo.sqlite");
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : params)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << sql.toStdString();
        while (q.next())
            out << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// The demo group without the settings zendrik-makedemo gives it, so that a test states its own.
void emptyDemoGroup(Workstation &ws)
{
    for (const char *table : { "TargetSet", "ShiftList", "ScoreSet", "ChartSet", "MenuSet",
             "Target", "StateRecord", "Contest", "OverLimit", "RunRecord" })
        demoSql(ws, QStringLiteral("delete from Demo_%1").arg(QString::fromLatin1(table)));
}

std::unique_ptr<rtdbsim::Server> demoServer()
{
    QFile points(QStringLiteral(ZENDRIK_SOURCE_DIR "/rtdb-sim/demo-points.txt"));
    points.open(QIODevice::ReadOnly);
    return StartSisServer(points.readAll().toStdString());
}

} // namespace

TEST(Program, AnUnattendedRunFillsReportDataAndLedgerOfEveryGroup)
{
    auto server = demoServer();
    ASSERT_TRUE(server);
    Workstation ws(false);
    ASSERT_TRUE(makeDemo(ws, server->port()));
    emptyDemoGroup(ws);
    const auto indicator = [&](int order, const char *purpose, int cls, const char *name,
                               const QVariant &low, const QVariant &high) {
        demoSql(ws,
            "insert into Demo_TargetSet (序号,用途,统计过程,指标计算,指标名称,统计方法,低超标值,"
            "高超标值) values (?,?,?,'[W3.UNIT1.LOAD]',?,'平均值',?,?)",
            { order, purpose, cls, name, low, high });
    };
    demoSql(ws,
        "insert into Demo_ShiftList values (1,'甲','白班','2024-01-01 08:00:00',"
        "'2024-01-01 20:00:00'),(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
    indicator(1, "公用", 0, "负荷", {}, {});
    indicator(2, "数据报表", 2, "平均负荷", {}, {});
    indicator(3, "超标台账", 202, "负荷超限", 300.0, 500.0);
    const QDateTime since = QDateTime::currentDateTime().addDays(-1);
    demoSql(ws, "insert into Demo_OverLimit (指标名称,开始时间) values ('上次检索时间',?)",
        { since.toString("yyyy-MM-dd hh:mm:ss") });
    // A day of report data, not the month a first generation would take.
    ASSERT_TRUE(userconfig::setGroupValue("Demo", ini::OpenHisData, "1"));

    const ProgramRun run = runProgram(ws, { "/a", "/q" });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("数据组 演示数据组（Demo）：报表数据生成 写入")
        && run.errors.contains("；完成"))
        << run.errors.toStdString();
    EXPECT_FALSE(demoSql(ws, "select 平均负荷 from Demo_Target where 平均负荷 > 0").isEmpty());
    EXPECT_FALSE(
        demoSql(ws, "select 开始时间 from Demo_OverLimit where 指标名称 = '负荷超限'").isEmpty());
    EXPECT_GT(
        demoSql(ws, "select 开始时间 from Demo_OverLimit where 指标名称 = '上次检索时间'").value(0),
        since.toString("yyyy-MM-dd hh:mm:ss"));
    EXPECT_EQ(ws.column("select Operate from OperateLog order by ID"),
        QStringList({ "Open", "Login", "Close" }));
}

// zendrik-makedemo and a run of the program under a umask that lets everyone read: every file
// in the data folder, journals included, and Config.ini are the owner's alone.
TEST(Program, TheDemoAndARunLeaveNothingOthersCanRead)
{
    const ScopedUmask everyoneReads(022);
    auto server = demoServer();
    ASSERT_TRUE(server);
    Workstation ws(false);
    ASSERT_TRUE(makeDemo(ws, server->port()));
    const QStringList made = FileModes(ws.dataFolder);
    EXPECT_TRUE(made.contains("ZendrikDemo.sqlite 600")) << made.join(' ').toStdString();
    EXPECT_EQ(made, FileModesAll(ws.dataFolder, 0600));
    EXPECT_EQ(FileMode(ws.programFolder + "/Config.ini"), 0600u);

    const ProgramRun run = runProgram(ws, { "/a", "/q" });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(FileModes(ws.dataFolder), FileModesAll(ws.dataFolder, 0600));
}

TEST(Program, AnUnattendedRunWithoutTheServerFailsWithoutAsking)
{
    auto server = demoServer();
    ASSERT_TRUE(server);
    const uint16_t port = server->port();
    server.reset();
    Workstation ws(false);
    ASSERT_TRUE(makeDemo(ws, port));
    emptyDemoGroup(ws);
    demoSql(ws,
        "insert into Demo_TargetSet (序号,用途,统计过程,指标计算,指标名称) values "
        "(1,'超标台账',202,'[W3.UNIT1.LOAD]','负荷超限')");

    const ProgramRun run = runProgram(ws, { "/a", "/q" });
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, -1) << "it did not end";
    EXPECT_TRUE(run.errors.contains("数据组 演示数据组（Demo）")
        && run.errors.contains("数据源连接错误，无法获取数据！"))
        << run.errors.toStdString();
    EXPECT_EQ(ws.column("select Operate from OperateLog order by ID").value(0), "Open");
}

TEST(Program, AGroupWithoutIndicatorsPassesThroughAnUnattendedRun)
{
    auto server = demoServer();
    ASSERT_TRUE(server);
    Workstation ws(false);
    ASSERT_TRUE(makeDemo(ws, server->port()));
    emptyDemoGroup(ws);
    const ProgramRun run = runProgram(ws, { "/a", "/q" });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("写入 0 行；超标超限检索 写入 0 条；完成"))
        << run.errors.toStdString();
    EXPECT_TRUE(demoSql(ws, "select 开始时间 from Demo_Target").isEmpty());
}

TEST(Program, AnUnattendedQuitRunLogsOpenAndCloseAndStoresThePlacement)
{
    Workstation ws;
    const ProgramRun run = runProgram(ws, { "/A", "/q" });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(
        ws.column("select Operate from OperateLog order by ID"), QStringList({ "Open", "Close" }));
    EXPECT_EQ(ws.userValue("MainFormState"), "0");
    EXPECT_EQ(ws.userValue("MainFormWidth"), "1178");
}

TEST(Program, TheMaintenanceFlagEndsItBeforeAnyWindow)
{
    for (const char *flag : { "1", "True" }) {
        Workstation ws;
        IniFile(ws.programIni()).writeString("Maintain", "Maintain", flag);
        const ProgramRun run = runProgram(ws, { "/a", "/q" });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.errors.contains("程序维护中，请退出！")) << run.errors.toStdString();
        EXPECT_TRUE(ws.column("select Operate from OperateLog").isEmpty());
        EXPECT_FALSE(QFileInfo::exists(ws.userIni()));
    }
}

TEST(Program, WithoutConfigurationAnUnattendedRunEndsWithItsMessage)
{
    Workstation ws(false);
    const ProgramRun run = runProgram(ws, { "/a", "/q" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("系统配置错误！将启动系统配置管理程序。"))
        << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ws.userIni()));
}

namespace
{

// A workstation whose configuration database "Zendrik" is made on the engine of the test's
// parameter; what Config.ini names is the test's choice.
class ProgramStart : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override
    {
        setNotifier(notes);
        if (const QString why = sandbox.setUp(GetParam(), ws.dataFolder); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(CreateConfigDatabase(ComposeConnectionString(sandbox.server()),
                      TemplateFileOf(GetParam()), ws.dataFolder, "Zendrik", kTestUserPassword),
            QString())
            << notes->texts().join('\n').toStdString();
    }
    void TearDown() override { setNotifier(nullptr); }

    void configure(const QString &server, const QString &database)
    {
        ASSERT_TRUE(programconfig::setSQLServerLogin(
            GetParam(), server, database, kTestAdminPassword, kTestUserPassword, ws.dataFolder));
    }
    QStringList operations()
    {
        DbConnection config(ComposeConnectionString(sandbox.server("Zendrik")));
        QSqlQuery q = NewQuery(config);
        QStringList out;
        if (ExecQuery(q, "select [Operate] from [OperateLog] order by [ID]"))
            while (q.next())
                out << q.value(0).toString();
        return out;
    }

    Workstation ws { false };
    EngineSandbox sandbox;
    std::shared_ptr<RecordingNotifier> notes = std::make_shared<RecordingNotifier>();
};

INSTANTIATE_TEST_SUITE_P(Engines, ProgramStart, AllEngines(), EngineName());

} // namespace

TEST_P(ProgramStart, AWorkingConfigurationStarts)
{
    configure(sandbox.serverName(), "Zendrik");
    const ProgramRun run = runProgram(ws, { "/a", "/q" });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(operations(), QStringList({ "Open", "Close" }));
}

TEST_P(ProgramStart, AConfigurationThatCannotBeUsedSaysSo)
{
    // A server that is not there: a folder that does not exist, or a port nothing listens on.
    QString away = sandbox.serverName();
    away = DialectForEngine(GetParam())->keepsDatabasesInFolder()
        ? ws.dataFolder + "/gone"
        : away.replace(QRegularExpression(":[0-9]+/"), ":1/");
    const struct {
        const char *what;
        QString server;
        QString database;
    } cases[] = {
        { "the server cannot be reached", away, "Zendrik" },
        { "the configuration database does not exist", sandbox.serverName(), "Nope" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.server, c.database);
        const ProgramRun run = runProgram(ws, { "/a", "/q" });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains("系统配置错误！将启动系统配置管理程序。"))
            << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(ws.userIni()));
    }
    EXPECT_TRUE(operations().isEmpty());
}
