// Report generation of a scaled demo plant against its floors. rtdb-sim runs as a process of
// its own on loopback; the databases are SQLite files on disk. For each stretch it times:
//   sampling   class 0 into Assist               floor: the bare history read with libztapi2
//                                                 plus the same rows inserted by one prepared
//                                                 statement in one transaction
//   report     classes 1 to 89 (class 2 here)    floor: the bare history read; "class 2" is
//                                                 the class-2 computations alone (one history
//                                                 request per indicator), nothing written
//   GROUP BY   what a user would do instead: the raw rows loaded into a SQLite table and the
//              period statistics computed by one GROUP BY
// and prints the ratios and the peak resident memory after each stretch.
//
// Usage: bench_report_generation [FOLDER [DAYS...]]
//   FOLDER on the disk to measure (default: here); DAYS the stretches (default: 1 7 31)
#include "analysis/BaseSampling.h"
#include "analysis/HistoryStatistics.h"
#include "analysis/ReportGeneration.h"
#include "analysis/TargetRowStore.h"
#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "common/ztaccess/HistoryWalk.h"
#include "common/ztaccess/Unit_ZTapi.h"
#include "core/GroupTables.h"
#include "core/Lookups.h"
#include "core/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "ztapi2.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace zendrik;

namespace
{

constexpr int kPoints = 40;
constexpr int kInterval = 60; // the history's row spacing and both sampling intervals
const QDateTime kStart(QDate(2024, 1, 1), QTime(0, 0));

QString pointName(int i)
{
    return QStringLiteral("W3.BENCH.P%1").arg(i, 2, 10, QChar(u'0'));
}

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "bench_report_generation: %s\n", qPrintable(why));
    std::exit(1);
}

void run(DbConnection &c, const QString &sql, const SqlParams &params = {})
{
    QString error;
    if (!ExecuteSQL(c, sql, params, &error))
        die(sql + ": " + error);
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The bare read: every point's rows of the stretch, in the sampler's chunks, every row fetched.
// Calls `onRow` with each point index, time and value.
template <class OnRow> long bareRead(int port, const QDateTime &end, OnRow onRow)
{
    zt2_connection *h = zt2_init(0, "127.0.0.1", port, 30, "sis", "pw", nullptr, 0);
    if (!h)
        die("no connection to rtdb-sim");
    zt2_group *g = zt2_new_group();
    for (int i = 0; i < kPoints; ++i)
        zt2_add_group_point(g, pointName(i).toLatin1().constData());
    std::vector<int> kinds(kPoints, 11), errors(kPoints, 0);
    std::vector<zt2_result *> results(kPoints, nullptr);
    const int chunk = HistoryChunkDays(kInterval, kPoints) * 86400;
    const int t1 = ZTEncodeDateTime(end) + kInterval;
    long rows = 0;
    for (int c0 = ZTEncodeDateTime(kStart); c0 < t1; c0 += chunk) {
        const int c1 = std::min(c0 + chunk, t1);
        if (zt2_get_history_byname(
                h, g, kinds.data(), c0, c1, kInterval, results.data(), errors.data())
            != 0)
            die("history request failed");
        for (int i = 0; i < kPoints; ++i) {
            int t;
            unsigned short status;
            double v;
            while (zt2_fetch_timed_value(results[i], &t, &status, &v)) {
                onRow(i, t, v);
                ++rows;
            }
            zt2_free_result(results[i]);
        }
    }
    zt2_free_group(g);
    zt2_close(h);
    return rows;
}

// A plain SQLite file of its own, in WAL mode like the program's files; removed with `name`.
class FloorDatabase
{
public:
    FloorDatabase(const QString &folder, const QString &name)
        : m_name(name)
    {
        QFile::remove(folder + "/" + name + ".sqlite");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + "/" + name + ".sqlite");
        if (!db.open())
            die(db.lastError().text());
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    ~FloorDatabase()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// The same Assist rows through one prepared INSERT in one transaction.
double floorInsert(const QString &folder, int samples)
{
    FloorDatabase floor(folder, QStringLiteral("floor_insert"));
    QSqlDatabase db = floor.db();
    QStringList columns { QStringLiteral("[tm_tag] Text Primary Key"),
        QStringLiteral("[Team] Int") };
    QStringList marks { QStringLiteral("?"), QStringLiteral("?") };
    for (int i = 0; i < kPoints; ++i) {
        columns << QStringLiteral("[P%1] Real").arg(i);
        marks << QStringLiteral("?");
    }
    QSqlQuery(db).exec("Create Table [A] (" + columns.join(u',') + ")");
    QElapsedTimer timer;
    timer.start();
    db.transaction();
    {
        QSqlQuery insert(db);
        insert.prepare("Insert Into [A] Values (" + marks.join(u',') + ")");
        for (int s = 0; s < samples; ++s) {
            insert.bindValue(0, SqlDateTimeText(kStart.addSecs(qint64(s) * kInterval)));
            insert.bindValue(1, s % 2);
            for (int i = 0; i < kPoints; ++i)
                insert.bindValue(2 + i, double(s + i));
            if (!insert.exec())
                die(insert.lastError().text());
        }
    }
    db.commit();
    return timer.nsecsElapsed() / 1e9;
}

// What a user would do: load the raw rows, then one GROUP BY per point and hour.
double groupByAlternative(const QString &folder, int port, const QDateTime &end, int &groups)
{
    FloorDatabase floor(folder, QStringLiteral("alternative"));
    QSqlDatabase db = floor.db();
    QSqlQuery(db).exec(QStringLiteral("Create Table [Raw] ([Point] Int, [T] Int, [V] Real)"));
    QElapsedTimer timer;
    timer.start();
    db.transaction();
    {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("Insert Into [Raw] Values (?,?,?)"));
        bareRead(port, end, [&](int point, int t, double v) {
            insert.bindValue(0, point);
            insert.bindValue(1, t);
            insert.bindValue(2, v);
            insert.exec();
        });
    }
    db.commit();
    QSqlQuery stats(db);
    stats.exec(QStringLiteral("Select [Point], [T] / 3600, Avg([V]) From [Raw] Where [T] < %1 "
                              "Group By 1, 2")
                   .arg(ZTEncodeDateTime(end)));
    groups = 0;
    while (stats.next())
        ++groups;
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir dir(base + "/bench-report-XXXXXX");
    if (!dir.isValid())
        die("no folder under " + base);
    const QString folder = dir.path();
    const QString bin = QCoreApplication::applicationDirPath();

    QString points;
    for (int i = 0; i < kPoints; ++i)
        points += QStringLiteral("point %1 type=0 step=%2 signal=sine base=400 amp=100 "
                                 "period=86400 phase=%3\n")
                      .arg(pointName(i))
                      .arg(kInterval)
                      .arg(i * 600);
    QFile pointFile(folder + "/points.txt");
    if (!pointFile.open(QIODevice::WriteOnly) || pointFile.write(points.toUtf8()) < 0)
        die("cannot write the point file");
    pointFile.close();
    QProcess sim;
    sim.start(bin + "/rtdb-sim", { "--points", pointFile.fileName(), "--port", "0" });
    if (!sim.waitForReadyRead(10000))
        die("rtdb-sim did not start");
    const QString greeting = QString::fromLocal8Bit(sim.readAllStandardOutput());
    const int port = greeting.section(QStringLiteral("port "), 1).trimmed().toInt();
    if (port <= 0)
        die("rtdb-sim said: " + greeting);

    platform::setProgramFolder(folder);
    setNotifier(std::make_shared<RecordingNotifier>());
    programconfig::setSQLServerLogin("SQLite", folder, "Zendrik", "", "", folder + "/");
    programconfig::setDataSource("127.0.0.1", port, 30, "sis", "pw");
    ConnectionInfo server;
    server.dataSource = folder;
    server.userId = kAdminLogin;
    if (const QString e = CreateConfigDatabase(
            ComposeConnectionString(server), bin + "/SQLCode.zdr", folder, "Zendrik");
        !e.isEmpty())
        die(e);
    Session session;
    TDataModule_Data data(session);
    data.ResetConfigConnection();
    data.SetServerClock([] { return QDateTime(QDate(2024, 3, 1), QTime(0, 0)); });
    for (const QString db : { "BenchMain", "BenchAssist" }) {
        if (!RunDatabaseCode(data, "CreateDataBase", db, {})
            || !RunDatabaseCode(data, "SetDataBase", db, {}))
            die("cannot make " + db);
    }
    run(data.ADOConnection_Config(),
        "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库]) "
        "Values ('G1','基准','BenchMain','BenchAssist')");
    if (!CreateGroupTables(data, "G1", "BenchMain", "BenchAssist"))
        die("cannot make the group's tables");
    session.setGroup("G1", "基准");
    DbConnection main(data.BuildConnectionString("G1", GroupColumnMainDatabase, 0));
    DbConnection assist(data.BuildConnectionString("G1", GroupColumnAssistDatabase, 0));
    run(main,
        "Insert Into [G1_ShiftList] Values "
        "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
        "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
    for (int i = 0; i < kPoints; ++i) {
        for (const int cls : { 0, 2 })
            run(main,
                "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称],"
                "[统计方法]) Values (?,?,?,?,?,'平均值')",
                { cls * 100 + i, cls == 0 ? "公用" : "数据报表", cls, "[" + pointName(i) + "]",
                    QStringLiteral("%1%2").arg(cls == 0 ? "P" : "H").arg(i) });
    }
    EnsureTargetFields(data, "G1");

    std::printf("%d points of 1-minute history, %d class-0 and %d class-2 indicators, hourly "
                "periods; rtdb-sim on port %d, files in %s\n\n",
        kPoints, kPoints, kPoints, port, qPrintable(folder));
    std::printf("%-6s %9s %9s %6s | %9s %9s %6s %9s | %9s %7s | %8s\n", "days", "sampling", "floor",
        "ratio", "report", "floor", "ratio", "class 2", "GROUP BY", "rep/GB", "peak MB");
    QList<int> stretches;
    for (int i = 2; i < argc; ++i)
        stretches << QString::fromLocal8Bit(argv[i]).toInt();
    if (stretches.isEmpty())
        stretches = { 1, 7, 31 };
    for (const int days : std::as_const(stretches)) {
        const QDateTime end = kStart.addDays(days);
        run(assist, "Delete From [G1_Assist]");
        run(main, "Delete From [G1_Target]");
        SilentProgress progress;

        QElapsedTimer timer;
        timer.start();
        {
            SISConnection sis;
            if (!sis.open(true))
                die("no connection to rtdb-sim");
            const AssistSamplingResult r = GenerateAssistData(
                data, "G1", false, kInterval, kStart, end, sis.handle(), progress);
            if (!r.ok())
                die(r.problems.join("; ") + r.skipped.join("; "));
        }
        const double sampling = timer.nsecsElapsed() / 1e9;

        ReportGenerationOptions o;
        LoadReportIndicators(data, "G1", o.definitions);
        o.start = kStart;
        o.end = end;
        o.span = 1;
        o.interval0 = o.interval2 = kInterval;
        o.keep0 = true; // sampled above: class 0 finds nothing to do
        timer.restart();
        TargetRowStore rows(data, "G1");
        const ReportGenerationResult r = GenerateReportData(data, o, rows, progress);
        const double report = timer.nsecsElapsed() / 1e9;
        if (!r.ok())
            die(r.problems.join("; "));

        // Where the report's time goes: the class-2 computations alone, nothing written.
        timer.restart();
        {
            SISConnection sis;
            if (!sis.open(true))
                die("no connection to rtdb-sim");
            for (const ReportIndicator &indicator : std::as_const(o.definitions)) {
                PeriodValues values;
                ComputeHistoryStatistic(
                    data, indicator.statistic, sis.handle(), 1, kStart, end, kInterval, values);
            }
        }
        const double computing = timer.nsecsElapsed() / 1e9;

        timer.restart();
        double checksum = 0;
        const long read = bareRead(port, end, [&](int, int, double v) { checksum += v; });
        const double readFloor = timer.nsecsElapsed() / 1e9;
        const int samples = days * 1440 + 1;
        const double insertFloor = floorInsert(folder, samples);
        int groups = 0;
        const double alternative = groupByAlternative(folder, port, end, groups);
        if (read <= 0 || groups != kPoints * days * 24)
            die(QStringLiteral("floor read %1 rows, %2 groups").arg(read).arg(groups));

        const double samplingFloor = readFloor + insertFloor;
        std::printf(
            "%-6d %8.3fs %8.3fs %5.1fx | %8.3fs %8.3fs %5.1fx %8.3fs | %8.3fs %6.2fx | %8.1f\n",
            days, sampling, samplingFloor, sampling / samplingFloor, report, readFloor,
            report / readFloor, computing, alternative, report / alternative, peakMegabytes());
        std::fflush(stdout);
    }
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
