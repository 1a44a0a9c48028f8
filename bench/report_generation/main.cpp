// Report generation of a scaled demo plant against its floors. rtdb-sim runs as a process of
// its own on loopback; the databases are SQLite files on disk. For each stretch and round it
// times, on a group just made ("first": the 40 Assist and 40 Target columns are made by the
// run) and again on the same group emptied of rows ("made": the columns exist):
//   sampling   class 0 into Assist               floor: the bare history read with libztapi2
//                                                 (all points per request, in the sampler's
//                                                 chunks) plus the same rows inserted through
//                                                 the SQLite C interface, one prepared
//                                                 statement in one transaction
//   report     classes 1 to 89 (class 2 here)    floor: the reads class 2 makes, one point per
//                                                 request in its chunks, every row fetched
//   GROUP BY   what a user would do instead: the raw rows loaded into a SQLite table and the
//              period statistics computed by one GROUP BY (printed on the "made" lines)
// It prints every round, the peak resident memory, and at the end the ratios' min–max over the
// rounds.
//
// Usage: bench_report_generation [FOLDER [ROUNDS [DAYS...]]]
//   FOLDER on the disk to measure (default: here); ROUNDS (default 3); DAYS the stretches
//   (default: 1 7 31)
#include "analysis/generation/BaseSampling.h"
#include "analysis/generation/HistoryStatistics.h"
#include "analysis/generation/ReportGeneration.h"
#include "analysis/generation/TargetRowStore.h"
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
#include "core/groups/GroupTables.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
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
#include <ctime>
#include <map>
#include <sqlite3.h>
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

// The bare read of points [first, first + count) in one request per chunk: the rows of
// [start, t1), in chunks as long as the engine makes them for `count` points, every row
// fetched. Calls `onRow` with each point index, time and value.
template <class OnRow>
long readPoints(zt2_connection *h, int first, int count, int t1, OnRow &onRow)
{
    zt2_group *g = zt2_new_group();
    for (int i = first; i < first + count; ++i)
        zt2_add_group_point(g, pointName(i).toLatin1().constData());
    std::vector<int> kinds(count, 11), errors(count, 0);
    std::vector<zt2_result *> results(count, nullptr);
    const int chunk = HistoryChunkDays(kInterval, count) * 86400;
    long rows = 0;
    for (int c0 = ZTEncodeDateTime(kStart); c0 < t1; c0 += chunk) {
        const int c1 = std::min(c0 + chunk, t1);
        if (zt2_get_history_byname(
                h, g, kinds.data(), c0, c1, kInterval, results.data(), errors.data())
            != 0)
            die("history request failed");
        for (int i = 0; i < count; ++i) {
            int t;
            unsigned short status;
            double v;
            while (zt2_fetch_timed_value(results[i], &t, &status, &v)) {
                onRow(first + i, t, v);
                ++rows;
            }
            zt2_free_result(results[i]);
        }
    }
    zt2_free_group(g);
    return rows;
}

zt2_connection *connectSim(int port)
{
    zt2_connection *h = zt2_init(0, "127.0.0.1", port, 30, "sis", "pw", nullptr, 0);
    if (!h)
        die("no connection to rtdb-sim");
    return h;
}

// The sampler's read: all points per request, one interval past the end.
template <class OnRow> long bareRead(int port, const QDateTime &end, OnRow onRow)
{
    zt2_connection *h = connectSim(port);
    const long rows = readPoints(h, 0, kPoints, ZTEncodeDateTime(end) + kInterval, onRow);
    zt2_close(h);
    return rows;
}

// Class 2's reads: one request per indicator and chunk, over one connection.
long perPointRead(int port, const QDateTime &end)
{
    zt2_connection *h = connectSim(port);
    double checksum = 0;
    auto onRow = [&](int, int, double v) { checksum += v; };
    long rows = 0;
    for (int i = 0; i < kPoints; ++i)
        rows += readPoints(h, i, 1, ZTEncodeDateTime(end), onRow);
    zt2_close(h);
    return checksum == 0 ? 0 : rows;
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

void sqliteRun(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        die(sql + ": " + QString::fromUtf8(error));
}

// The same Assist rows (the table laid out as the group's) through the SQLite C interface: one
// prepared INSERT in one transaction on a WAL file of its own.
double floorInsert(const QString &folder, int samples)
{
    const QString file = folder + "/floor_insert.sqlite";
    QFile::remove(file);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(
            file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        die("cannot open " + file);
    sqlite3_busy_timeout(db, 5000);
    sqliteRun(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    QStringList columns { QStringLiteral("[tm_tag] DATETIME NOT NULL"),
        QStringLiteral("[Team] INT NOT NULL"), QStringLiteral("[CompleteSign] BOOLEAN NULL") };
    QStringList names { QStringLiteral("[tm_tag]"), QStringLiteral("[Team]") };
    QStringList marks { QStringLiteral("?"), QStringLiteral("?") };
    for (int i = 0; i < kPoints; ++i) {
        columns << QStringLiteral("[P%1] REAL NULL").arg(i);
        names << QStringLiteral("[P%1]").arg(i);
        marks << QStringLiteral("?");
    }
    columns << QStringLiteral("PRIMARY KEY ([tm_tag])");
    sqliteRun(db, "CREATE TABLE [A] (" + columns.join(u',') + ")");
    const QByteArray insertSql
        = ("INSERT INTO [A] (" + names.join(u',') + ") VALUES (" + marks.join(u',') + ")").toUtf8();
    const qint64 first = kStart.toSecsSinceEpoch() + kStart.offsetFromUtc();
    QElapsedTimer timer;
    timer.start();
    sqliteRun(db, QStringLiteral("BEGIN"));
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, insertSql.constData(), int(insertSql.size()), &insert, nullptr)
        != SQLITE_OK)
        die(QString::fromUtf8(sqlite3_errmsg(db)));
    for (int s = 0; s < samples; ++s) {
        char time[32];
        const time_t wall = time_t(first + qint64(s) * kInterval);
        tm parts {};
        gmtime_r(&wall, &parts);
        const size_t n = strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &parts);
        sqlite3_bind_text(insert, 1, time, int(n), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, s % 2);
        for (int i = 0; i < kPoints; ++i)
            sqlite3_bind_double(insert, 3 + i, double(s + i));
        if (sqlite3_step(insert) != SQLITE_DONE)
            die(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqliteRun(db, QStringLiteral("COMMIT"));
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return seconds;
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

struct Timing {
    double sampling = 0, report = 0;
    double readAll = 0, insert = 0, readPerPoint = 0, alternative = 0;
    double samplingFloor() const { return readAll + insert; }
};

// The groups measured, each in the same two databases, and the runs on them.
class Bench
{
public:
    Bench(TDataModule_Data &data, int port, const QString &folder)
        : m_data(data)
        , m_port(port)
        , m_folder(folder)
    {
    }

    // A group with its tables, roster and definitions, none of the indicator columns yet.
    void makeGroup(const QString &id)
    {
        run(m_data.ADOConnection_Config(),
            "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库]) "
            "Values (?,?,'BenchMain','BenchAssist')",
            { id, "基准" + id });
        if (!CreateGroupTables(m_data, id, "BenchMain", "BenchAssist"))
            die("cannot make the group's tables");
        DbConnection main(m_data.BuildConnectionString(id, GroupColumnMainDatabase, 0));
        run(main,
            "Insert Into " + GroupTableName(id, KindShiftList)
                + " Values "
                  "(1,'甲','白班','2024-01-01 08:00:00','2024-01-01 20:00:00'),"
                  "(2,'乙','夜班','2024-01-01 20:00:00','2024-01-02 08:00:00')");
        for (int i = 0; i < kPoints; ++i) {
            for (const int cls : { 0, 2 })
                run(main,
                    "Insert Into " + GroupTableName(id, KindTargetSet)
                        + " ([序号],[用途],[统计过程],[指标计算],[指标名称],"
                          "[统计方法]) Values (?,?,?,?,?,'平均值')",
                    { cls * 100 + i, cls == 0 ? "公用" : "数据报表", cls, "[" + pointName(i) + "]",
                        QStringLiteral("%1%2").arg(cls == 0 ? "P" : "H").arg(i) });
        }
    }

    void dropGroup(const QString &id)
    {
        for (int kind = 0; kind < kGroupTableKindCount; ++kind) {
            DbConnection c(m_data.BuildConnectionString(
                id, kind == KindAssist ? GroupColumnAssistDatabase : GroupColumnMainDatabase, 0));
            run(c, "Drop Table " + GroupTableName(id, kind));
        }
        run(m_data.ADOConnection_Config(), "Delete From [SetZendrikBase] Where [数据组] = ?",
            { id });
    }

    // Sampling and report of `days`; with `made` on the group's columns made by the run before.
    Timing measure(const QString &id, int days, bool made)
    {
        const QDateTime end = kStart.addDays(days);
        if (made) {
            DbConnection main(m_data.BuildConnectionString(id, GroupColumnMainDatabase, 0));
            DbConnection assist(m_data.BuildConnectionString(id, GroupColumnAssistDatabase, 0));
            run(assist, "Delete From " + GroupTableName(id, KindAssist));
            run(main, "Delete From " + GroupTableName(id, KindTarget));
        }
        SilentProgress progress;
        Timing t;
        QElapsedTimer timer;
        timer.start();
        {
            SISConnection sis;
            if (!sis.open(true))
                die("no connection to rtdb-sim");
            const AssistSamplingResult r = GenerateAssistData(
                m_data, id, false, kInterval, kStart, end, sis.handle(), progress);
            if (!r.ok())
                die(r.problems.join("; ") + r.skipped.join("; "));
        }
        t.sampling = timer.nsecsElapsed() / 1e9;

        ReportGenerationOptions o;
        o.group = id;
        LoadReportIndicators(m_data, id, o.definitions);
        o.start = kStart;
        o.end = end;
        o.span = 1;
        o.interval0 = o.interval2 = kInterval;
        o.keep0 = true; // sampled above: class 0 finds nothing to do
        timer.restart();
        {
            TargetRowStore rows(m_data, id);
            const ReportGenerationResult r = GenerateReportData(m_data, o, rows, progress);
            if (!r.ok())
                die(r.problems.join("; "));
        }
        t.report = timer.nsecsElapsed() / 1e9;

        timer.restart();
        double checksum = 0;
        const long read = bareRead(m_port, end, [&](int, int, double v) { checksum += v; });
        t.readAll = timer.nsecsElapsed() / 1e9;
        t.insert = floorInsert(m_folder, days * 1440 + 1);
        timer.restart();
        const long perPoint = perPointRead(m_port, end);
        t.readPerPoint = timer.nsecsElapsed() / 1e9;
        if (read <= 0 || perPoint <= 0)
            die("the floor read nothing");
        if (made) {
            int groups = 0;
            t.alternative = groupByAlternative(m_folder, m_port, end, groups);
            if (groups != kPoints * days * 24)
                die(QStringLiteral("GROUP BY gave %1 groups").arg(groups));
        }
        return t;
    }

private:
    TDataModule_Data &m_data;
    int m_port;
    QString m_folder;
};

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
    Bench bench(data, port, folder);
    int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    rounds = std::max(1, rounds);
    QList<int> stretches;
    for (int i = 3; i < argc; ++i)
        stretches << QString::fromLocal8Bit(argv[i]).toInt();
    if (stretches.isEmpty())
        stretches = { 1, 7, 31 };

    std::printf("%d points of 1-minute history, %d class-0 and %d class-2 indicators, hourly "
                "periods; rtdb-sim on port %d, files in %s\n\n",
        kPoints, kPoints, kPoints, port, qPrintable(folder));
    std::printf("%-5s %-6s %9s %9s %6s | %9s %9s %6s | %9s %7s | %8s\n", "days", "cols", "sampling",
        "floor", "ratio", "report", "floor", "ratio", "GROUP BY", "rep/GB", "peak MB");
    // (days, columns made) → the ratios of every round
    std::map<std::pair<int, bool>, QList<std::pair<double, double>>> ratios;
    for (int round = 0; round < rounds; ++round) {
        for (const int days : std::as_const(stretches)) {
            const QString id = QStringLiteral("R%1D%2").arg(round).arg(days);
            bench.makeGroup(id);
            for (const bool made : { false, true }) {
                const Timing t = bench.measure(id, days, made);
                ratios[{ days, made }]
                    << std::pair(t.sampling / t.samplingFloor(), t.report / t.readPerPoint);
                std::printf("%-5d %-6s %8.3fs %8.3fs %5.2fx | %8.3fs %8.3fs %5.2fx | ", days,
                    made ? "made" : "first", t.sampling, t.samplingFloor(),
                    t.sampling / t.samplingFloor(), t.report, t.readPerPoint,
                    t.report / t.readPerPoint);
                if (made)
                    std::printf("%8.3fs %6.2fx", t.alternative, t.report / t.alternative);
                else
                    std::printf("%9s %7s", "", "");
                std::printf(" | %8.1f\n", peakMegabytes());
                std::fflush(stdout);
            }
            bench.dropGroup(id);
        }
    }
    std::printf("\nmin-max over %d rounds (goal: each ratio at most 1.5)\n", rounds);
    std::printf("%-5s %-6s %15s %15s\n", "days", "cols", "sampling/floor", "report/floor");
    for (const auto &[key, list] : ratios) {
        double s0 = 1e9, s1 = 0, r0 = 1e9, r1 = 0;
        for (const auto &[sampling, report] : list) {
            s0 = std::min(s0, sampling);
            s1 = std::max(s1, sampling);
            r0 = std::min(r0, report);
            r1 = std::max(r1, report);
        }
        std::printf("%-5d %-6s %6.2f–%-6.2f %6.2f–%-6.2f\n", key.first,
            key.second ? "made" : "first", s0, s1, r0, r1);
    }
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
