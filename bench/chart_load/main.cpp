// A year of hourly report rows (8,760) of a dozen indicators drawn as column trends in the
// trend chart, against the bare read of the same rows and columns from the same database.
// The ratio tells what loading, handing the points to the series and drawing cost.
#include "analysis/ui/chart/TrendChart.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "core/groups/GroupTables.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace zendrik;

namespace
{

// Twelve indicator columns and 8,760 rows, one per hour of a 365-day year; every loop below uses
// these two bounds, so changing them resizes the table, the reads and the chart alike.
constexpr int kLines = 12;
constexpr int kRows = 8760;
using Clock = std::chrono::steady_clock;

// The steady clock keeps wall-clock adjustments out of the timings.
double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Column names are 1-based: i = 0 gives 指标1 and i = 11 gives 指标12. The table columns, the bare
// read and the chart lines all come from here, so they always match.
QString column(int i)
{
    return QStringLiteral("指标%1").arg(i + 1);
}

// Stops at the first failing step and returns false. Otherwise it returns whether the single
// commit of all rows succeeded.
bool prepare(TDataModule_Data &data, const QDateTime &first)
{
    // BMain and BAssist are made before the group row and the group tables that name them.
    for (const QString &db : { QStringLiteral("BMain"), QStringLiteral("BAssist") })
        if (!RunDatabaseCode(data, "CreateDataBase", db, {})
            || !RunDatabaseCode(data, "SetDataBase", db, {}))
            return false;
    if (!ExecuteSQL(data.ADOConnection_Config(),
            "Insert Into [SetZendrikBase] ([数据组],[描述],[主数据库],[辅助数据库]) Values "
            "('B','基准','BMain','BAssist')")
        || !CreateGroupTables(data, "B", "BMain", "BAssist"))
        return false;
    QStringList names;
    for (int i = 0; i < kLines; ++i)
        names << column(i);
    if (!AddMissingRealColumns(data, "B", KindTarget, names))
        return false;
    // These are the same connection arguments as in bareRead, so the rows written here are the
    // ones read there.
    DbConnection c(data.BuildConnectionString("B", 2, 0));
    if (!c.open())
        return false;
    // All 8,760 inserts go in one transaction, so the file is committed once instead of once per
    // row.
    c.database().transaction();
    QSqlQuery q = NewQuery(c);
    // The statement has 13 placeholders: the start time plus one per column. The period column is
    // the literal 1.
    QStringList marks(kLines, QStringLiteral("?"));
    q.prepare("Insert Into [B_Target] ([开始时间],[时段(h)],[" + names.join("],[")
        + "]) Values (?,1," + marks.join(',') + ")");
    for (int r = 0; r < kRows; ++r) {
        // Row r starts r hours after first, so r = 24 is 2025-01-02 00:00.
        q.addBindValue(SqlDateTimeText(first.addSecs(qint64(r) * 3600)));
        for (int i = 0; i < kLines; ++i)
            q.addBindValue(100 + i * 10 + std::sin(r / 24.0 + i));
        if (!q.exec())
            return false;
    }
    return c.database().commit();
}

// The floor: every value and time text of the same rows read once.
double bareRead(TDataModule_Data &data, const QDateTime &first, double *sum)
{
    // The timing includes opening the connection, as the chart's load does.
    const auto t0 = Clock::now();
    DbConnection c(data.BuildConnectionString("B", 2, 0));
    for (int i = 0; i < kLines; ++i) {
        QSqlQuery q = NewQuery(c);
        q.setForwardOnly(true);
        // The range runs to first + 8,760 h, one hour past the last row, so all rows of each
        // column are read.
        PrepareQuery(q,
            "Select [开始时间],[" + column(i)
                + "] From [B_Target] Where [开始时间] Between ? And ?",
            { SqlDateTimeText(first), SqlDateTimeText(first.addSecs(qint64(kRows) * 3600)) });
        q.exec();
        while (q.next())
            *sum += q.value(1).toDouble() + double(q.value(0).toString().size());
    }
    return seconds(t0);
}

double chartLoad(const QDateTime &first, int *points)
{
    const auto t0 = Clock::now();
    // The timing starts before the window exists, so building, loading, showing and painting are
    // all counted.
    TForm_Chart chart("B");
    chart.resize(1200, 700);
    TChartLineSet time;
    time.LineKind = 1;
    time.LineIndicator = QStringLiteral("开始时间");
    time.LowBound = ChartTimeValue(first);
    // The upper bound is the last row's start, 8,759 hours after first.
    time.HighBound = ChartTimeValue(first.addSecs(qint64(kRows - 1) * 3600));
    for (int i = 0; i < kLines; ++i) {
        TChartLineSet line;
        line.LineKind = LineKindColumn;
        line.LineIndicator = column(i);
        chart.AddColumnTrend(time, line);
    }
    chart.show();
    // grab() forces a paint, so drawing is inside the measured time.
    chart.grab();
    *points = 0;
    // Only the last round's point count survives into the report.
    for (int i = 0; i < chart.lineCount(); ++i)
        *points += int(chart.line(i).data.points.size());
    return seconds(t0);
}

} // namespace

int main(int argc, char **argv)
{
    // This must be set before QApplication is constructed, because Qt picks the platform plugin at
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    platform::setProgramFolder(dir.path());
    programconfig::setSQLServerLogin("SQLite", dir.path(), "Zendrik", "", "", dir.path() + "/");
    ConnectionInfo server;
    server.dataSource = dir.path();
    server.userId = kAdminLogin;
    // An empty string means success; the check below treats any text as failure.
    const QString made = CreateConfigDatabase(ComposeConnectionString(server),
        QStringLiteral(ZENDRIK_SOURCE_DIR "/sql/sqlite/SQLCode.zdr"), dir.path(), "Zendrik");
    Session session;
    session.setGroup("B", "基准");
    session.setUserName("bench");
    session.setRights(80);
    TDataModule_Data data(session);
    data.ResetConfigConnection();
    const QDateTime first(QDate(2025, 1, 1), QTime(0, 0));
    if (!made.isEmpty() || !prepare(data, first)) {
        std::fprintf(stderr, "bench_chart_load: preparing the rows failed %s\n", qPrintable(made));
        return 1;
    }
    double sum = 0;
    // The minimums start at 1e9, so the first round always replaces them.
    double bare = 1e9, drawn = 1e9, lowest = 1e9, highest = 0;
    int points = 0;
    constexpr int kRounds = 5;
    // Each round times the floor next to the chart, so that load on the machine meets both.
    for (int round = 0; round < kRounds; ++round) {
        const double b = bareRead(data, first, &sum);
        const double d = chartLoad(first, &points);
        bare = std::min(bare, b);
        drawn = std::min(drawn, d);
        // Ratios are per round; for example, 0.6 s drawn against 0.05 s bare gives 12.0x.
        lowest = std::min(lowest, d / b);
        highest = std::max(highest, d / b);
    }
    std::printf("%d lines x %d rows (%d points), %d rounds\n", kLines, kRows, points, kRounds);
    std::printf("bare read of the rows:        %8.3f s (fastest round)\n", bare);
    std::printf("chart: load, series and draw: %8.3f s (fastest round)\n", drawn);
    std::printf("chart / bare read, per round: %.1f-%.1f x\n", lowest, highest);
    // Returns failure if the bare read summed nothing. Read rows always add positive values, so a
    // sum of 0 means nothing was read.
    return sum > 0 ? 0 : 1;
}
