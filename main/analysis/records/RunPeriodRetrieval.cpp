#include "analysis/records/RunPeriodRetrieval.h"

#include "analysis/generation/HistoryStatistics.h"
#include "analysis/generation/ReportPeriods.h"
#include "analysis/generation/WorkProgress.h"
#include "common/db/Dialect.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace zendrik
{

namespace
{

constexpr int kRunInterval = 2;
// Stretches closer than this count as touching.
constexpr qint64 kTouching = 2;
const QString kWholeRange = QStringLiteral("全时段");

// `later` lies more than the touching margin after `earlier`.
bool after(const QDateTime &later, const QDateTime &earlier)
{
    return WallSecondsBetween(earlier, later) > kTouching;
}

const QString kRunColumns = QStringLiteral(
    " ([指标名称],[开始时间],[开始班组],[结束时间],[结束班组],[时长(h)],[参数均值])"
    " Values (?,?,?,?,?,?,?)");
const QString kMarkerColumns
    = QStringLiteral(" ([指标名称],[开始时间],[结束时间],[时长(h)]) Values (?,?,?,-1)");

// What one searched stretch found goes to the table together (its records and its markers),
// through statements prepared once: a run killed in between leaves no marker without records.
class RunRecordWriter
{
public:
    RunRecordWriter(TDataModule_Data &data, const QString &group)
        : m_connection(DetectionMainDatabase(data, group))
        , m_table(GroupTableName(group, KindRunRecord))
    {
    }
    ~RunRecordWriter()
    {
        if (m_open)
            m_connection.database().rollback();
    }

    bool begin(QString &error)
    {
        if (!m_connection.open()) {
            error = m_connection.lastError();
            return false;
        }
        m_open = m_connection.database().transaction();
        if (!m_open) {
            error = m_connection.database().lastError().text();
            m_connection.sessionLost(); // a session lost while idle ends the work here
        }
        return m_open;
    }
    bool commit(QString &error)
    {
        if (ended())
            return false;
        m_open = false;
        QSqlDatabase db = m_connection.database();
        if (db.commit())
            return true;
        error = db.lastError().text();
        if (!m_connection.transactionEnded(db.lastError().databaseText()))
            db.rollback();
        return false;
    }
    bool storeRun(const RunRecordRow &row, QString &error)
    {
        return insert(m_run, kRunColumns,
            { row.name, SqlDateTimeText(row.start), row.startTeam, SqlDateTimeText(row.end),
                row.endTeam, *row.hours, *row.average },
            error);
    }
    bool mark(const QString &name, const QDateTime &from, const QDateTime &to, QString &error)
    {
        return insert(
            m_marker, kMarkerColumns, { name, SqlDateTimeText(from), SqlDateTimeText(to) }, error);
    }

    // The stretch's transaction is gone with all it wrote, and nothing more is to be written in
    // this retrieval: a statement after it would run in a transaction of its own, or on a new
    // session. The database work ended (a lost session, a transaction the engine ended), or a
    // row could not be undone alone and the writer undid the whole stretch.
    bool ended() const { return m_undone || DbWorkEnded(); }
    // Why, when the work goes on and only the writer ended.
    QString undoneReason() const
    {
        return QStringLiteral("数据库未能单独撤销一条写入失败的记录（%1），本时段的写入已全部撤销，"
                              "检索到此停止；请检查数据库后重新查询。")
            .arg(m_undoneWhy);
    }

private:
    bool insert(QSqlQuery &query, const QString &columns, const SqlParams &values, QString &error)
    {
        if (ended())
            return false;
        if (query.lastQuery().isEmpty()) {
            query = NewQuery(m_connection);
            if (!PrepareQuery(query, QStringLiteral(" Insert Into ") + m_table + columns)) {
                error = query.lastError().text();
                m_connection.transactionEnded(query.lastError().databaseText());
                query = QSqlQuery();
                return false;
            }
        }
        // One refused row must not take the stretch's other rows with it (PostgreSQL ends the
        // whole transaction at an error): each row is undone alone.
        QSqlQuery savepoint = NewQuery(m_connection);
        if (!ExecQuery(savepoint, QStringLiteral("Savepoint run_row"))) {
            error = savepoint.lastError().text();
            m_connection.transactionEnded(savepoint.lastError().databaseText());
            return false;
        }
        BindParams(query, values);
        if (query.exec()) {
            // Where the savepoint is gone with the transaction, the row went with it.
            return ExecQuery(savepoint, QStringLiteral("Release Savepoint run_row"))
                || !m_connection.transactionEnded(savepoint.lastError().databaseText());
        }
        error = query.lastError().text();
        // Where the engine ended the whole transaction, the rows of the stretch went with it,
        // and a savepoint after it would open a transaction of its own.
        if (m_connection.transactionEnded(query.lastError().databaseText()))
            return false;
        if (!ExecQuery(savepoint, QStringLiteral("Rollback To Savepoint run_row"))) {
            m_undoneWhy = query.lastError().databaseText().simplified();
            m_undone = !m_connection.transactionEnded(savepoint.lastError().databaseText());
            if (m_undone)
                m_connection.database().rollback();
            m_open = false;
        }
        return false;
    }

    DbConnection m_connection;
    QString m_table;
    bool m_open = false;
    bool m_undone = false;
    QString m_undoneWhy;
    // After the connection: the statements go before it.
    QSqlQuery m_run;
    QSqlQuery m_marker;
};

} // namespace

bool FindUnsearchedWindows(TDataModule_Data &data, const QString &group, const QString &name,
    const QDateTime &rangeStart, const QDateTime &rangeEnd, QList<QDateTime> &starts,
    QList<QDateTime> &ends)
{
    if (starts.isEmpty() || ends.isEmpty())
        return false;
    const QString g = DetectionGroup(data, group);
    DbConnection connection(DetectionMainDatabase(data, g));
    QSqlQuery query = NewQuery(connection);
    if (!connection.dialect())
        return false;
    const QString s = SqlDateTimeText(rangeStart);
    const QString e = SqlDateTimeText(rangeEnd);
    if (!PrepareQuery(query,
            QStringLiteral(
                " Select [开始时间],[结束时间] From %1 Where %2 And ([开始时间] Between ? "
                "And ? Or [结束时间] Between ? And ? Or ([开始时间]<? And [结束时间]>?))"
                " Order By [开始时间]")
                .arg(GroupTableName(g, KindRunRecord),
                    connection.dialect()->sameName(QStringLiteral("[指标名称]"))),
            { name, s, e, s, e, s, e })
        || !query.exec())
        return false;

    const QDateTime rangeEndWindow = ends.first();
    QList<QDateTime> windowStarts { starts.first() };
    QList<QDateTime> windowEnds;
    while (query.next()) {
        const QDateTime from = SqlDateTimeValue(query.value(0));
        const QDateTime to = SqlDateTimeValue(query.value(1));
        if (!from.isValid() || !to.isValid())
            continue;
        if (after(from, windowStarts.last())) {
            windowEnds << from;
            windowStarts << to;
        } else {
            windowStarts.last() = to;
        }
    }
    if (query.lastError().isValid())
        return false;
    if (after(rangeEndWindow, windowStarts.last()))
        windowEnds << rangeEndWindow;
    else
        windowStarts.removeLast();
    starts = windowStarts;
    ends = windowEnds;
    return true;
}

bool EvaluateRunPeriods(TDataModule_Data &data, const QString &group,
    const LimitIndicator &indicator, ZTHandle handle, const QDateTime &windowStart,
    const QDateTime &windowEnd, int interval, QList<TRunPeriod> &periods, QString &problem,
    ProgressSink *progress)
{
    periods.clear();
    LimitSampler sampler;
    problem = sampler.prepare(indicator, interval);
    if (!problem.isEmpty())
        return false;
    interval = sampler.interval();
    const QDateTime last = HistoryStatisticEnd(data, windowEnd, sampler.largestShift());
    if (WallSecondsBetween(windowStart, last) <= 1)
        return true;

    bool running = false;
    double sum = 0;
    int openedAt = 0;
    const auto onSample = [&](int t, double v, double c) {
        const bool inside = sampler.inside(v, c);
        if (inside && !running) {
            periods.append({ indicator.name, ZTDecodeDateTime(t), {}, {}, {}, 0 });
            openedAt = t;
            sum = 0;
        } else if (!inside && running) {
            periods.last().End = ZTDecodeDateTime(t);
            periods.last().Average = float(sum / (double(t - openedAt) / interval));
        }
        running = inside;
        if (running)
            sum += v;
        return true;
    };
    const auto afterChunk = [&] {
        if (progress)
            progress->pump();
    };
    const int lastTime = ZTEncodeDateTime(last);
    if (sampler.walk(handle, ZTEncodeDateTime(windowStart), lastTime, onSample, afterChunk, problem)
        != LimitSampler::WalkEnd::Completed)
        return false;

    if (running) {
        periods.last().End = last;
        periods.last().Average = float(sum / (double(lastTime - openedAt) / interval));
    }
    ShiftRoster roster;
    roster.load(data, DetectionGroup(data, group));
    for (TRunPeriod &p : periods) {
        ShiftAt at;
        if (roster.shiftAt(AddWallSeconds(p.Start, 1), at))
            p.StartTeam = at.team;
        if (roster.shiftAt(AddWallSeconds(p.End, 1), at))
            p.EndTeam = at.team;
    }
    return true;
}

bool InsertSearchedWindow(TDataModule_Data &data, const QString &group, const QString &name,
    const QDateTime &from, const QDateTime &to)
{
    const QString g = DetectionGroup(data, group);
    DbConnection connection(DetectionMainDatabase(data, g));
    return ExecuteSQL(connection,
        QStringLiteral(" Insert Into ") + GroupTableName(g, KindRunRecord) + kMarkerColumns,
        { name, SqlDateTimeText(from), SqlDateTimeText(to) });
}

RunRetrievalResult RetrieveRunRecords(TDataModule_Data &data, const QString &group,
    const QStringList &names, const QDate &startDate, const QDate &endDate, ProgressSink &shown)
{
    RunRetrievalResult result;
    const QString g = DetectionGroup(data, group);
    // A lost session or a transaction the engine ended ends the retrieval where it stands, as
    // the stop button does: a new session or transaction would write beside what was undone.
    WorkProgress progress(shown);
    QString endedHere; // what the end left unstored, and why
    // Said, not passed over in silence: a stretch not searched or a run not stored would pass
    // for a time in which the equipment did not run.
    const auto finish = [&] {
        if (progress.ended()) {
            result.writingEnded = true;
            endedHere += progress.endReason();
        }
        if (!endedHere.isEmpty())
            result.problems << endedHere;
        if (!result.problems.isEmpty())
            jobNotifier().warning(QStringLiteral("运行记录检索未完成：\n")
                + result.problems.join(QStringLiteral("\n")));
        return result;
    };
    QList<LimitIndicator> rows;
    if (names.isEmpty())
        return result;
    if (!ReadLimitIndicators(data, g, 211, 219, rows, names)) {
        if (!progress.ended())
            result.problems
                << QStringLiteral("无法读取数据表%1。").arg(GroupTableName(g, KindTargetSet));
        return finish();
    }
    if (rows.isEmpty())
        return result;
    SISConnection sis;
    if (!sis.open(data.session().unattended()))
        return result;

    progress.setLabel(QStringLiteral("正在检索运行记录..."));
    progress.setStep(progress.maximum() / int(rows.size()));
    progress.pump();
    const QDateTime rangeStart(startDate, QTime(0, 0));
    const QDateTime rangeEnd(endDate.addDays(1), QTime(0, 0));
    const QDateTime now = GetServerTime(data, true);
    for (const LimitIndicator &row : rows) {
        if (row.statisticClass != 212)
            continue;
        // What the end of the work cut short is not told row by row: the end is said once.
        const auto problem = [&](const QString &text) {
            if (!progress.ended())
                result.problems << QStringLiteral("指标“%1”：%2").arg(row.name, text);
        };
        RunRecordWriter writer(data, g);
        QString writeError;
        // A marker that cannot be written only costs a second search of its stretch later: the
        // stretch's runs are kept and the marker is reported once they are.
        QStringList unmarked;
        const auto mark = [&](const QDateTime &from, const QDateTime &to) {
            QString error;
            if (!writer.ended() && !writer.mark(row.name, from, to, error) && !writer.ended())
                unmarked << QStringLiteral(
                    "已检索时段 %1 至 %2 未能记下：%3。该时段的运行记录已保存；"
                    "请检查表中同一指标、同一开始时间的记录，否则下次查询将"
                    "重新检索该时段。")
                                .arg(SqlDateTimeText(from), SqlDateTimeText(to), error);
        };
        const QDateTime searchedFrom = std::min(rangeStart, now);
        QList<QDateTime> starts { searchedFrom };
        QList<QDateTime> ends { std::min(rangeEnd, now) };
        if (!FindUnsearchedWindows(data, g, row.name, rangeStart, rangeEnd, starts, ends)) {
            problem(QStringLiteral("无法读取已检索的记录"));
            starts.clear();
        }
        int k = 0;
        for (; k < starts.size() && !writer.ended(); ++k) {
            writeError.clear();
            unmarked.clear();
            const bool first = k == 0;
            const bool lastWindow = k == starts.size() - 1;
            QList<TRunPeriod> periods;
            QString why;
            const bool evaluated = EvaluateRunPeriods(data, g, row, sis.handle(), starts[k],
                ends[k], kRunInterval, periods, why, &progress);
            if (!evaluated)
                problem(QStringLiteral("%1 至 %2 未能检索：%3")
                            .arg(SqlDateTimeText(starts[k]), SqlDateTimeText(ends[k]), why));
            // Only now: a transaction would wait idle through the history requests, holding
            // what it wrote, on a server other workstations share.
            if (writer.ended() || !writer.begin(writeError)) {
                problem(QStringLiteral("运行记录写入失败：%1").arg(writeError));
                break;
            }
            const qsizetype firstRow = result.rows.size();
            for (int i = 0; i < periods.size() && !writer.ended(); ++i) {
                const TRunPeriod &p = periods[i];
                RunRecordRow r;
                r.name = p.Name;
                // A window that begins after the searched range's start begins where a stored
                // row ends: a run starting there starts at a known time, even in the first
                // window.
                if (after(p.Start, searchedFrom)) {
                    r.start = p.Start;
                    r.startTeam = p.StartTeam;
                }
                if (p.End.isValid() && after(ends.last(), p.End)) {
                    r.end = p.End;
                    r.endTeam = p.EndTeam;
                }
                if (r.start.isValid() && r.end.isValid()) {
                    r.hours = WallSecondsBetween(p.Start, p.End) / 3600.0;
                    r.average = p.Average;
                    QString error;
                    r.stored = writer.storeRun(r, error);
                    if (!r.stored && !writer.ended())
                        problem(QStringLiteral("运行记录写入失败：%1").arg(error));
                } else if (!r.start.isValid() && !r.end.isValid()) {
                    r.remark = kWholeRange;
                }
                result.rows << r;
                if (i > 0)
                    mark(periods[i - 1].End, p.Start);
            }
            // A stretch whose evaluation failed was not searched to its end: no marker there.
            if (periods.isEmpty()) {
                if (evaluated && after(starts[k], starts.first()) && after(ends.last(), ends[k]))
                    mark(starts[k], ends[k]);
            } else {
                if (!first && after(periods.first().Start, starts[k]))
                    mark(starts[k], periods.first().Start);
                if (!lastWindow && evaluated && after(ends[k], periods.last().End))
                    mark(periods.last().End, ends[k]);
            }
            if (writer.commit(writeError)) {
                for (const QString &text : std::as_const(unmarked))
                    problem(text);
            } else {
                // Nothing of the stretch reached the table: no row of it is shown as stored.
                for (qsizetype i = firstRow; i < result.rows.size(); ++i)
                    result.rows[i].stored = false;
                if (writer.ended())
                    break;
                problem(QStringLiteral("运行记录写入失败：%1").arg(writeError));
            }
            progress.pump();
        }
        if (writer.ended()) {
            endedHere = k < starts.size()
                ? QStringLiteral("指标“%1”：%2 至 %3 的运行记录均未保存，")
                      .arg(row.name, SqlDateTimeText(starts[k]), SqlDateTimeText(ends[k]))
                : QStringLiteral("指标“%1”：检索到此停止，").arg(row.name);
            endedHere += QStringLiteral("此前各时段保存的记录保留，重新查询将补全其余时段。");
            if (!progress.ended())
                endedHere += writer.undoneReason();
            break;
        }
        progress.stepIt();
        progress.pump();
        if (progress.stopRequested()) {
            result.stopped = progress.stoppedByUser();
            break;
        }
    }
    return finish();
}

} // namespace zendrik
