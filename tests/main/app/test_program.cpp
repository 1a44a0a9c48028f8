#include "support/FileModes.h"
#include "support/FreezingProxy.h"
#include "support/QtPrinters.h"
#include "support/StoppedProcess.h"
#include "support/TemplateCuts.h"
#include "support/TestEngines.h"
#include "tests/main/core/ui/Workstation.h"
#include "tests/support/SmallFileSystem.h"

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
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

struct ProgramRun {
    int exitCode = -1;
    QString errors;
    QString out;
};

// Runs a program of the workstation's program folder, offscreen, with the workstation's
// per-user folder; an exit code of -1 when it did not end in time, -2 when it crashed.
ProgramRun runInFolder(Workstation &ws, const QString &program, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
    p.setProcessEnvironment(env);
    p.start(ws.programFolder + "/" + program, arguments);
    ProgramRun run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.errors = QString::fromUtf8(p.readAllStandardError());
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    return run;
}

// Runs a copy of the program from the workstation's program folder, so that it finds that
// folder's Config.ini.
// No group at all: a group table that is there and empty (an unreadable one fails the run).
void addEmptyGroupTable(Workstation &ws)
{
    ws.exec("create table SetZendrikBase ([数据组] text, [描述] text, [主数据库] text, "
            "[辅助数据库] text, [应用] int, [公用] int, [创建者] text, [权限] text, [备注] text)");
}

ProgramRun runProgram(Workstation &ws, const QStringList &arguments)
{
    // The setup tool lies beside it, as installed: an unattended run must not start it.
    ws.install({ "Zendrik", "ZendrikSetup" });
    return runInFolder(ws, "Zendrik", arguments);
}

// Processes still running a program of the folder: what a scheduled run left behind.
QStringList leftovers(const QString &folder)
{
    QStringList out;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QString exe = QFileInfo("/proc/" + pid + "/exe").symLinkTarget();
        if (!exe.isEmpty() && exe.startsWith(folder + "/")) {
            out << pid + " " + exe;
            ::kill(pid.toInt(), SIGKILL);
        }
    }
    return out;
}

struct SmallDiskRun {
    bool skipped = false;
    int status = -1;
    QString out;
    QString errors;
};

// On the small file system: with args[0] "1" what the staging folder args[1] held goes onto
// the folder args[2] and the rest of it is filled up; then the program args[6] runs with the
// further arguments, its output in args[3] and args[4] and its per-user folder args[5].
ZENDRIK_CHILD_SCENARIO(runOnSmallDiskScenario)
{
    namespace fs = std::filesystem;
    const std::string &target = args.at(2);
    if (args.at(0) == "1") {
        std::error_code ec;
        fs::copy(args.at(1), target, fs::copy_options::recursive, ec);
        const int fd = ::open((target + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        static char zeros[4096];
        while (fd >= 0 && ::write(fd, zeros, sizeof zeros) > 0) { }
        ::close(fd);
    }
    const int o = ::open(args.at(3).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(args.at(4).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", args.at(5).c_str(), 1);
    std::vector<char *> argv;
    for (size_t i = 6; i < args.size(); ++i)
        argv.push_back(const_cast<char *>(args[i].c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return 127;
}

// Runs a program of the workstation's program folder while `folder` lies on a file system of
// `kib` KiB of its own (a private mount in a child process; nothing outside sees it). With
// `full`, what the folder held goes onto it and the rest is filled up: a disk that is full.
SmallDiskRun runOnSmallDisk(Workstation &ws, const QString &folder, int kib, const QString &program,
    const QStringList &arguments, bool full)
{
    namespace fs = std::filesystem;
    const std::string target = folder.toStdString();
    const std::string staging = (ws.dir.filePath("staging")).toStdString();
    fs::create_directories(target);
    fs::copy(target, staging, fs::copy_options::recursive);
    const std::string out = ws.dir.filePath("out.txt").toStdString();
    const std::string err = ws.dir.filePath("err.txt").toStdString();
    std::vector<std::string> args { full ? "1" : "0", staging, target, out, err,
        ws.dir.filePath("config").toStdString(), (ws.programFolder + "/" + program).toStdString() };
    for (const QString &a : arguments)
        args.push_back(a.toStdString());
    const int status
        = onSmallFileSystem(target, std::to_string(kib) + "k", "runOnSmallDiskScenario", args);
    SmallDiskRun run;
    run.status = status;
    run.skipped = status == kNoSmallFileSystem;
    QFile o(QString::fromStdString(out)), e(QString::fromStdString(err));
    if (o.open(QIODevice::ReadOnly))
        run.out = QString::fromUtf8(o.readAll());
    if (e.open(QIODevice::ReadOnly))
        run.errors = QString::fromUtf8(e.readAll());
    return run;
}

// Lines of an unattended run that are neither a group's line nor a failure's.
QStringList strayLines(const QString &errors)
{
    QStringList out;
    for (const QString &line : errors.split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith("数据组 ") && !line.startsWith("系统配置错误：")
            && !line.startsWith("系统配置数据库 ") && line != "没有可处理的数据组。")
            out << line;
    return out;
}

// zendrik-makedemo, its template file and the client library in the workstation's program
// folder.
void copyDemoMaker(Workstation &ws)
{
    ws.install({ "zendrik-makedemo", "SQLCode.zdr" });
}

// A Config.ini for zendrik-makedemo on the workstation's data folder whose real-time server is
// refused at once (a port below 1024), so that the demo is made without results.
bool configureDemoWithoutServer(Workstation &ws)
{
    return programconfig::setDataSource("127.0.0.1", 1, 5, "sis", "pw")
        && programconfig::setSQLServerLogin(
            "SQLite", ws.dataFolder, "Zendrik", "admin", "user", ws.dataFolder + "/");
}

ProgramRun runDemoMaker(Workstation &ws)
{
    return runInFolder(ws, "zendrik-makedemo", { ws.dataFolder });
}

// The demo program folder and data folder as zendrik-makedemo leaves them (group "Demo",
// the running account an administrator), its data source pointing at `port`.
bool makeDemo(Workstation &ws, uint16_t port)
{
    ws.install({ "zendrik-makedemo", "SQLCode.zdr" });
    // The first pass writes Config.ini; the second makes the demo's results from this test's
    // server, not from whatever listens on the default port.
    for (int pass = 0; pass < 2; ++pass) {
        QProcess p;
        p.start(ws.programFolder + "/zendrik-makedemo", { ws.dataFolder });
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            ADD_FAILURE() << p.readAllStandardError().toStdString();
            return false;
        }
        if (!programconfig::setDataSource("127.0.0.1", port, 30, "sis", "pw"))
            return false;
    }
    return true;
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
    EXPECT_EQ(strayLines(run.errors), QStringList()) << "one line per group, nothing else";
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
        && run.errors.contains(
            QStringLiteral("数据源连接错误，无法获取数据！（服务器 127.0.0.1:%1：").arg(port)))
        << run.errors.toStdString();
    EXPECT_EQ(strayLines(run.errors), QStringList()) << "one line per group, nothing else";
    EXPECT_EQ(leftovers(ws.programFolder), QStringList());
    EXPECT_EQ(ws.column("select Operate from OperateLog order by ID").value(0), "Open");

    // A time-out of five MiB of digits is no number: the file and the key are named.
    IniFile(ws.programIni()).writeString("DataSource", "Timeout", QString(5 << 20, '7'));
    const ProgramRun bad = runProgram(ws, { "/a", "/q" });
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.errors.contains("数据源连接错误，无法获取数据！（配置文件 " + ws.programIni()
        + " 中 [DataSource] Timeout 的值“777777777777777777777777…（共5242880个字符）”不是整数"))
        << bad.errors.left(2000).toStdString();
    EXPECT_EQ(strayLines(bad.errors), QStringList());
    EXPECT_EQ(leftovers(ws.programFolder), QStringList());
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
    addEmptyGroupTable(ws);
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
        // A scheduled run that could not start says so in its status too.
        const ProgramRun run = runProgram(ws, { "/a", "/q" });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains("程序维护中，请退出！")) << run.errors.toStdString();
        EXPECT_TRUE(ws.column("select Operate from OperateLog").isEmpty());
        EXPECT_FALSE(QFileInfo::exists(ws.userIni()));
    }
}

// As cron starts it: no display, and a Config.ini that is missing, garbled or unreadable. The
// run ends with status 1, one line naming the file and the reason, and nothing left running.
TEST(Program, AnUnattendedRunWithoutUsableConfigurationSaysWhyAndLeavesNothing)
{
    const struct {
        const char *what;
        std::function<void(const QString &ini)> spoil;
        const char *says;
    } cases[] = {
        { "missing", [](const QString &) {}, "不存在" },
        { "garbled",
            [](const QString &ini) {
                QFile f(ini);
                f.open(QIODevice::WriteOnly);
                f.write(QByteArray("\x00\xff[[=\x01\nServerName\n\xfe", 18).repeated(500));
            },
            "中没有 [SQLServerLogin] ServerName 的设置" },
        { "a folder in its place", [](const QString &ini) { QDir().mkpath(ini); },
            "无法读取：Is a directory" },
        { "unreadable",
            [](const QString &ini) {
                QFile f(ini);
                f.open(QIODevice::WriteOnly);
                f.write("[SQLServerLogin]\nServerName=/tmp\n");
                f.close();
                QFile::setPermissions(ini, QFileDevice::Permissions());
            },
            "无法读取：Permission denied" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (::geteuid() == 0 && std::string(c.what) == "unreadable")
            continue; // root reads every file
        Workstation ws(false);
        c.spoil(ws.programIni());
        const ProgramRun run = runProgram(ws, { "/a", "/q" });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.startsWith("系统配置错误：配置文件 " + ws.programIni())
            && run.errors.contains(c.says))
            << run.errors.toStdString();
        EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
        EXPECT_EQ(leftovers(ws.programFolder), QStringList());
        EXPECT_FALSE(QFileInfo::exists(ws.userIni()));
    }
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
        EXPECT_TRUE(run.errors.startsWith(QStringLiteral("系统配置错误：无法连接系统配置数据库 ")
            + c.database + "（服务器 " + c.server + "）："))
            << run.errors.toStdString();
        EXPECT_EQ(strayLines(run.errors), QStringList());
        EXPECT_EQ(leftovers(ws.programFolder), QStringList());
        EXPECT_FALSE(QFileInfo::exists(ws.userIni()));
    }
    EXPECT_TRUE(operations().isEmpty());
}

// A full disk under the configuration database: the run's line says which database and that
// the disk is full, in the system's words, and the run fails.
TEST(Program, AnUnattendedRunOnAFullDiskSaysSo)
{
    Workstation ws;
    runProgram(ws, { "/a", "/q" }); // copies the program in; a first run that works
    const SmallDiskRun run
        = runOnSmallDisk(ws, ws.dataFolder, 2048, "Zendrik", { "/a", "/q" }, true);
    if (run.skipped)
        GTEST_SKIP() << "no private small file system on this machine";
    EXPECT_EQ(run.status, 1) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("Zendrik") && run.errors.contains(strerror(ENOSPC)))
        << run.errors.toStdString();
    EXPECT_EQ(strayLines(run.errors), QStringList());
    EXPECT_EQ(leftovers(ws.programFolder), QStringList());
}

// The demo maker on a disk too small for the demo: it says what failed and ends non-zero,
// never "ready". At 640 KiB the settings fit and the results of the week do not.
TEST(Program, TheDemoMakerFailsLoudlyOnAFullDisk)
{
    auto server = demoServer();
    ASSERT_TRUE(server);
    for (const int kib : { 48, 320, 640 }) {
        SCOPED_TRACE(kib);
        Workstation ws(false);
        ASSERT_TRUE(programconfig::setDataSource("127.0.0.1", server->port(), 30, "sis", "pw")
            && programconfig::setSQLServerLogin(
                "SQLite", ws.dataFolder, "Zendrik", "admin", "user", ws.dataFolder + "/"));
        ws.install({ "zendrik-makedemo", "SQLCode.zdr" });
        const SmallDiskRun run
            = runOnSmallDisk(ws, ws.dataFolder, kib, "zendrik-makedemo", { ws.dataFolder }, false);
        if (run.skipped)
            GTEST_SKIP() << "no private small file system on this machine";
        EXPECT_NE(run.status, 0) << run.out.toStdString() << run.errors.toStdString();
        EXPECT_FALSE(run.out.contains("ready")) << run.out.toStdString();
        EXPECT_TRUE(run.errors.contains("zendrik-makedemo: ")) << run.errors.toStdString();
    }
}

// zendrik-makedemo on a file system too small for the configuration database (at 16 KiB its
// first section fails on the file it made, at 64 KiB a later one): it fails naming the section
// and the template file, leaves nothing in the data folder, and once the file system has room
// the same Config.ini makes the demo.
TEST(Program, TheDemoMakerOnAFullDiskLeavesNoDatabaseAndSucceedsWithRoom)
{
    // Both runs in one private mount namespace, so that the second finds what the first left.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=$4 tmpfs \"$1\" || exit 77\n"
        "\"$2/zendrik-makedemo\" \"$1\" >\"$3/out1\" 2>\"$3/err1\"; echo $? >\"$3/rc1\"\n"
        "ls -A \"$1\" >\"$3/left1\"\n"
        "mount -o remount,size=16m tmpfs \"$1\" || exit 77\n"
        "\"$2/zendrik-makedemo\" \"$1\" >\"$3/out2\" 2>\"$3/err2\"; echo $? >\"$3/rc2\"\n");
    for (const char *size : { "16k", "64k" }) {
        SCOPED_TRACE(size);
        Workstation ws(false);
        ASSERT_TRUE(configureDemoWithoutServer(ws));
        copyDemoMaker(ws);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
        p.setProcessEnvironment(env);
        p.start("unshare",
            { "-rm", "sh", "-c", script, "sh", ws.dataFolder, ws.programFolder, ws.dir.path(),
                size });
        ASSERT_TRUE(p.waitForFinished(240000));
        if (p.error() == QProcess::FailedToStart || p.exitCode() != 0)
            GTEST_SKIP() << "no private small file system on this machine (unshare -rm, tmpfs): "
                         << p.readAllStandardError().toStdString();
        const auto read = [&](const char *name) {
            QFile f(ws.dir.filePath(name));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed()
                                               : "<none>";
        };
        const QString err1 = read("err1");
        EXPECT_EQ(read("rc1"), "1");
        EXPECT_TRUE(err1.contains("SQL模板文件 " + ws.programFolder + "/SQLCode.zdr 中的段“")
            && err1.contains("错误操作："))
            << err1.toStdString();
        EXPECT_EQ(read("left1"), "") << "the first run left files behind";
        EXPECT_EQ(read("rc2"), "0") << read("err2").toStdString();
        EXPECT_TRUE(read("out2").contains("ready")) << read("out2").toStdString();
    }
}

// zendrik-makedemo with a template file cut inside a section: the failure names the section,
// the template file and the engine's reason; a cut section of the configuration database leaves
// none behind, and the next run with the sound file makes the demo.
TEST(Program, TheDemoMakerNamesTheTemplateThatFailedAndMakesTheDemoOnceItIsSound)
{
    QFile shippedFile(QStringLiteral(ZENDRIK_BIN_DIR "/SQLCode.zdr"));
    ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
    const QString shipped = QString::fromUtf8(shippedFile.readAll());
    const struct {
        const char *section;
        QString says;
        bool configuration;
    } cases[] = {
        { "ProjectUser", "中的段“ProjectUser”执行失败", true },
        { "Assist", "中的SQL模板“Assist”（载入自模板文件 ", false },
        { "Target", "中的SQL模板“Target”（载入自模板文件 ", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section);
        Workstation ws(false);
        ASSERT_TRUE(configureDemoWithoutServer(ws));
        copyDemoMaker(ws);
        const QString templateFile = ws.programFolder + "/SQLCode.zdr";
        {
            QFile f(templateFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(zendrik::testing::CutInsideSection(shipped, c.section).toUtf8());
        }
        const ProgramRun cut = runDemoMaker(ws);
        EXPECT_EQ(cut.exitCode, 1);
        EXPECT_TRUE(cut.errors.contains(c.says) && cut.errors.contains(templateFile)
            && cut.errors.contains("incomplete input"))
            << cut.errors.toStdString();
        if (c.configuration) {
            EXPECT_EQ(QDir(ws.dataFolder).entryList(QDir::Files), QStringList());
        }

        copyDemoMaker(ws);
        const ProgramRun sound = runDemoMaker(ws);
        EXPECT_EQ(sound.exitCode, 0) << sound.errors.toStdString();
        EXPECT_TRUE(sound.out.contains("ready")) << sound.out.toStdString();
    }
}

// zendrik-makedemo where the data folder holds journals of a configuration database whose file
// is gone, and with a template file that ends inside a section: the journals are set aside and
// said so, the template is named with its path, a failed run leaves nothing of its own, and the
// next run with the sound file makes the demo.
TEST(Program, TheDemoMakerSetsAsideStrayJournalsAndNamesATemplateFileCutShort)
{
    QFile shippedFile(QStringLiteral(ZENDRIK_BIN_DIR "/SQLCode.zdr"));
    ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
    const QString shipped = QString::fromUtf8(shippedFile.readAll());
    const qsizetype table
        = shipped.indexOf("CREATE TABLE", shipped.indexOf("--ProjectUser Begin--"));
    ASSERT_GT(table, 0);
    const QString endsInside = shipped.left(shipped.indexOf('\n', table) + 1);
    const struct {
        const char *what;
        QString templateText;
        QStringList journals;
        QString says; // after the template file's path
    } cases[] = {
        { "stray journals, a section that fails",
            zendrik::testing::CutInsideSection(shipped, "ProjectUser"),
            { "Zendrik.sqlite-wal", "Zendrik.sqlite-shm" }, " 中的段“ProjectUser”执行失败" },
        { "a file that ends inside a section", endsInside, {},
            QStringLiteral("”格式错误（第%1行）：文件在段“ProjectUser”的备注行")
                .arg(endsInside.count('\n')) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Workstation ws(false);
        ASSERT_TRUE(configureDemoWithoutServer(ws));
        copyDemoMaker(ws);
        const QString templateFile = ws.programFolder + "/SQLCode.zdr";
        {
            QFile f(templateFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.templateText.toUtf8());
        }
        for (const QString &journal : c.journals) {
            QFile f(ws.dataFolder + "/" + journal);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("stale");
        }
        const ProgramRun failed = runDemoMaker(ws);
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_TRUE(failed.errors.contains(templateFile + c.says)) << failed.errors.toStdString();
        QStringList left = QDir(ws.dataFolder).entryList(QDir::Files);
        for (const QString &journal : c.journals) {
            const QStringList aside = left.filter(QRegularExpression(
                "^" + QRegularExpression::escape(journal) + "\\.stray-\\d{8}-\\d{6}$"));
            ASSERT_EQ(aside.size(), 1) << left.join(", ").toStdString();
            EXPECT_TRUE(failed.errors.contains("日志文件 " + ws.dataFolder + "/" + journal
                + " 已改名为 " + ws.dataFolder + "/" + aside.first()))
                << failed.errors.toStdString();
            left.removeAll(aside.first());
        }
        EXPECT_EQ(left, QStringList()) << "the failed run left files behind";

        copyDemoMaker(ws);
        const ProgramRun sound = runDemoMaker(ws);
        EXPECT_EQ(sound.exitCode, 0) << sound.errors.toStdString();
        EXPECT_TRUE(sound.out.contains("ready")) << sound.out.toStdString();
    }
}

// A per-user settings file that cannot be one (far too large, binary, a log file in its place)
// is set aside under a new name, said so, and the program runs on the defaults and writes a new
// one; a real file with odd lines among its settings keeps working.
TEST(Program, ADamagedPerUserSettingsFileIsSetAsideAndARealOneKept)
{
    QByteArray random(20 << 20, '\0');
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    QByteArray log;
    for (int i = 0; i < 200; ++i)
        log += "2026-12-15 10:00:" + QByteArray::number(i % 60) + " started job "
            + QByteArray::number(i) + "\n";
    const QByteArray real
        = QByteArray("\xEF\xBB\xBF[ProgramSet]\r\nMainFormState=0\r\n这一行是手写的备注\r\n"
                     "; comment\r\n# note\r\n[UseGroup]\r\n演示数据组=0\r\nodd line\r\n");
    const struct {
        const char *what;
        QByteArray bytes;
        bool damaged;
    } cases[] = {
        { "20 MiB of random bytes", random, true },
        { "a few KiB of random bytes", random.left(4096), true },
        { "a log file", log, true },
        { "a real file with odd lines", real, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Workstation ws;
        addEmptyGroupTable(ws);
        QDir().mkpath(QFileInfo(ws.userIni()).absolutePath());
        {
            QFile f(ws.userIni());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        const ProgramRun run = runProgram(ws, { "/a", "/q" });
        EXPECT_EQ(run.exitCode, 0) << run.errors.left(2000).toStdString();
        const QStringList aside
            = QDir(QFileInfo(ws.userIni()).absolutePath()).entryList({ "Config.ini.damaged-*" });
        EXPECT_EQ(ws.userValue("MainFormWidth"), "1178");
        if (!c.damaged) {
            EXPECT_EQ(aside, QStringList());
            EXPECT_FALSE(run.errors.contains("个人设置文件")) << run.errors.toStdString();
            QFile kept(ws.userIni());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(kept.readAll());
            EXPECT_TRUE(text.contains("这一行是手写的备注") && text.contains("演示数据组=0")
                && text.contains("odd line"))
                << text.toStdString();
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        const QString setAside = QFileInfo(ws.userIni()).absolutePath() + "/" + aside.first();
        EXPECT_TRUE(run.errors.contains("个人设置文件 " + ws.userIni() + " 已损坏")
            && run.errors.contains("已改名为 " + setAside))
            << run.errors.left(2000).toStdString();
        QFile moved(setAside);
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(moved.readAll() == c.bytes) << "the set-aside file is the user's, unchanged";
        EXPECT_LT(QFileInfo(ws.userIni()).size(), 4096);
    }
}

namespace
{

// A PostgreSQL server of the test's own (scripts/pg-test-server.sh) that it may stop and start,
// with the demo made on it; skipped where the tests have no PostgreSQL.
class OwnPostgresServer
{
public:
    OwnPostgresServer()
    {
        QFile::setPermissions(m_root.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        m_dir = m_root.filePath("pg");
    }
    ~OwnPostgresServer() { script("stop"); }
    // Empty when it runs (already, or now); else why not.
    QString start()
    {
        if (m_running)
            return {};
        const QString place = script("start").trimmed();
        if (place.isEmpty())
            return "the PostgreSQL server could not be started";
        m_socket = place.left(place.lastIndexOf(':'));
        m_port = place.mid(place.lastIndexOf(':') + 1);
        m_running = true;
        return {};
    }
    void halt()
    {
        script("halt");
        m_running = false;
    }
    QString socket() const { return m_socket; }
    QString port() const { return m_port; }
    // Runs statements as the server's own administrator in database `database`.
    bool exec(const QStringList &sql, const QString &database = "postgres")
    {
        const QString name = QUuid::createUuid().toString();
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
            db.setHostName(m_socket);
            db.setPort(m_port.toInt());
            db.setDatabaseName(database);
            db.setUserName("zendrik_test");
            ok = db.open();
            for (const QString &s : sql) {
                QSqlQuery q(db);
                ok = ok && q.exec(s);
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    // The first value of a query as the server's own administrator; empty when none.
    QString value(const QString &sql, const QString &database = "postgres")
    {
        const QString name = QUuid::createUuid().toString();
        QString out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
            db.setHostName(m_socket);
            db.setPort(m_port.toInt());
            db.setDatabaseName(database);
            db.setUserName("zendrik_test");
            QSqlQuery q(db);
            if (db.open() && q.exec(sql) && q.next())
                out = q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }

private:
    QString script(const QString &action)
    {
        QProcess p;
        p.start("bash", { ZENDRIK_SOURCE_DIR "/scripts/pg-test-server.sh", action, m_dir });
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QTemporaryDir m_root;
    QString m_dir, m_socket, m_port;
    bool m_running = false;
};

// zendrik-makedemo makes the demo on database zdemo of the server (logins zendrikadmin and the
// restricted one), then the workstation's data source is the simulated server at `sisPort`;
// what went wrong, or empty.
std::string makePgDemo(
    OwnPostgresServer &pg, Workstation &ws, const QProcessEnvironment &env, uint16_t sisPort)
{
    QProcessEnvironment demo = env;
    demo.insert("ZENDRIK_DEMO_PG", pg.socket() + ":" + pg.port() + "/zdemo");
    demo.insert("ZENDRIK_DEMO_PG_ADMIN_PW", "admin-pw");
    demo.insert("ZENDRIK_DEMO_PG_USER_PW", "user-pw");
    demo.insert("ZENDRIK_DEMO_PG_SERVER_ADMIN", "zendrik_test");
    QProcess make;
    make.setProcessEnvironment(demo);
    make.start(ws.programFolder + "/zendrik-makedemo", { ws.dataFolder });
    if (!make.waitForFinished(120000) || make.exitCode() != 0)
        return "zendrik-makedemo: " + make.readAllStandardError().toStdString();
    if (!programconfig::setDataSource("127.0.0.1", sisPort, 30, "sis", "pw"))
        return "Config.ini not written";
    return {};
}

} // namespace

// The database server stops during an unattended run and starts again afterwards: the run ends
// with status 1 and says, in the program's words, which server is away and why; no line of the
// driver's own, no reason left empty. The next run, with the server back, works.
TEST(Program, AnUnattendedRunWhoseDatabaseServerStopsSaysWhichAndWhy)
{
    if (qEnvironmentVariable("ZENDRIK_TEST_PG").isEmpty())
        GTEST_SKIP() << "no PostgreSQL for the tests: ZENDRIK_TEST_PG is not set";
    OwnPostgresServer pg;
    if (const QString why = pg.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(pg.exec({ "CREATE ROLE zendrikadmin LOGIN PASSWORD 'admin-pw'",
        "CREATE DATABASE zdemo", "GRANT CONNECT, CREATE ON DATABASE zdemo TO zendrikadmin" }));
    auto sis = demoServer();
    ASSERT_TRUE(sis);
    Workstation ws(false);
    ws.install({ "Zendrik", "zendrik-makedemo", "SQLCode.zdr", "postgresql/SQLCode.zdr" });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(makePgDemo(pg, ws, env, sis->port()), "");
    }
    ASSERT_TRUE(userconfig::setGroupValue("Demo", ini::OpenHisData, "1"));
    // Before the run reaches the server, and with a session open and a write of it under way.
    for (const char *point : { "class-0", "in-class-2" }) {
        SCOPED_TRACE(point);
        ASSERT_EQ(pg.start(), QString());
        // Work left for the run: the last day's samples and report rows.
        ASSERT_TRUE(pg.exec({ "DELETE FROM zendrikdemoassist.demo_assist WHERE tm_tag > "
                              "LOCALTIMESTAMP - interval '1 day'",
                                "DELETE FROM zendrikdemo.demo_target WHERE 开始时间 > "
                                "LOCALTIMESTAMP - interval '1 day'" },
            "zdemo"));
        QProcess run;
        QProcessEnvironment stopping = env;
        stopping.insert("ZENDRIK_TEST_STOP_AT", point);
        run.setProcessEnvironment(stopping);
        run.start(ws.programFolder + "/Zendrik", { "/a", "/q" });
        ASSERT_TRUE(waitUntilStopped(run)) << run.readAllStandardError().toStdString();
        pg.halt();
        ::kill(pid_t(run.processId()), SIGCONT);
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString errors = QString::fromUtf8(run.readAllStandardError());
        RecordProperty(point, errors.toStdString());
        EXPECT_EQ(run.exitCode(), 1) << errors.toStdString();
        const QString server
            = "数据库服务器（套接字目录 " + pg.socket() + "，端口 " + pg.port() + "）";
        EXPECT_TRUE(errors.contains(server)) << errors.toStdString();
        for (const char *never : { "Driver not loaded", "未设置数据库连接" })
            EXPECT_FALSE(errors.contains(never)) << errors.toStdString();
        EXPECT_FALSE(errors.contains(
            QRegularExpression("失败：\\s*(；|$)", QRegularExpression::MultilineOption)))
            << errors.toStdString();
        // Every line is the program's own sentence: none starts as a driver's text does.
        for (const QString &line : errors.split('\n', Qt::SkipEmptyParts))
            EXPECT_TRUE(line.front().unicode() >= 0x4E00 && line.front().unicode() <= 0x9FFF)
                << line.toStdString();
        EXPECT_EQ(leftovers(ws.programFolder), QStringList());
    }

    ASSERT_EQ(pg.start(), QString());
    const ProgramRun again = runProgram(ws, { "/a", "/q" });
    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_TRUE(again.errors.contains("；完成")) << again.errors.toStdString();
}

// The network between a workstation and its database server goes quiet while an unattended
// run writes samples (the proxy holds what either side sends), long enough for the server to
// end the session, and then comes back. The run hears that its session is gone, stops writing
// on it, and ends with status 1 and a line that names the server; it does not crash.
TEST(Program, AnUnattendedRunCutFromItsDatabaseServerEndsSayingSo)
{
    if (qEnvironmentVariable("ZENDRIK_TEST_PG").isEmpty())
        GTEST_SKIP() << "no PostgreSQL for the tests: ZENDRIK_TEST_PG is not set";
    OwnPostgresServer pg;
    if (const QString why = pg.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(pg.exec({ "CREATE ROLE zendrikadmin LOGIN PASSWORD 'admin-pw'",
        "CREATE DATABASE zdemo", "GRANT CONNECT, CREATE ON DATABASE zdemo TO zendrikadmin" }));
    auto sis = demoServer();
    ASSERT_TRUE(sis);
    Workstation ws(false);
    ws.install({ "Zendrik", "zendrik-makedemo", "SQLCode.zdr", "postgresql/SQLCode.zdr" });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", ws.dir.filePath("config"));
    ASSERT_EQ(makePgDemo(pg, ws, env, sis->port()), "");
    ASSERT_TRUE(userconfig::setGroupValue("Demo", ini::OpenHisData, "1"));
    // Samples left to take.
    ASSERT_TRUE(pg.exec({ "DELETE FROM zendrikdemoassist.demo_assist WHERE tm_tag > "
                          "LOCALTIMESTAMP - interval '1 day'" },
        "zdemo"));

    // The workstation reaches the server over TCP, through the proxy.
    FreezingProxy proxy(QStringLiteral("%1/.s.PGSQL.%2").arg(pg.socket(), pg.port()));
    ASSERT_GT(proxy.port(), 0);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    IniFile(ws.programFolder + "/Config.ini")
        .writeString("SQLServerLogin", "ServerName", server + "/zdemo");
    QProcess run;
    QProcessEnvironment cut = env;
    cut.insert("ZENDRIK_TEST_STOP_AT", "in-sampling");
    // The server ends a session idle in its transaction this many seconds after the network
    // went, not the two minutes a workstation gets.
    cut.insert("ZENDRIK_TEST_PG_IDLE_IN_TRANSACTION", "2");
    run.setProcessEnvironment(cut);
    run.start(ws.programFolder + "/Zendrik", { "/a", "/q" });
    ASSERT_TRUE(waitUntilStopped(run)) << run.readAllStandardError().toStdString();
    proxy.freeze();
    ::kill(pid_t(run.processId()), SIGCONT);
    const QString held = "select count(*) from pg_stat_activity where usename = 'zendrikadmin' "
                         "and state like 'idle in transaction%'";
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = pg.value(held) == "0";
        if (!ended)
            run.waitForFinished(100);
    }
    ASSERT_TRUE(ended) << "the server kept the cut workstation's transaction";
    EXPECT_EQ(run.state(), QProcess::Running) << "the run waits for the server's answer";
    proxy.resume();
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(run.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("与数据库服务器 " + server + "的连接已断开"))
        << errors.toStdString();
    // Once: the run stopped writing on the session that was gone.
    EXPECT_FALSE(errors.contains("个采样写入")) << errors.toStdString();
}
