/*
 * Finds the periods in which indicators of statistic class 202 (sampled from history through a
 * formula) and 206 (returned by a user statement) left their limits, and stores them in the
 * group's OverLimit table. That table also holds a marker row, named kRetrievalMarkerName, whose
 * 开始时间 is where the next retrieval starts. RetrieveOverLimits reads the settings, takes the
 * group's generation lock, opens the real-time connection, makes sure the marker exists and
 * generates the assist samples from the marker to server time. It then detects and writes each
 * indicator's periods from its last stored position, and finally moves the marker to the earliest
 * position any indicator reached.
 */
#include "analysis/records/OverLimitRetrieval.h"

#include "analysis/generation/BaseSampling.h"
#include "analysis/generation/GenerationLock.h"
#include "analysis/generation/HistoryStatistics.h"
#include "analysis/generation/KillPoint.h"
#include "analysis/generation/ReportPeriods.h"
#include "analysis/generation/WorkProgress.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/UserStatements.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/Placeholders.h"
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

constexpr double kNoLimit = 1.7E308;
// These are the sample intervals handed to the history detection, the statement placeholders and
// the assist sampling; the history sampler may replace the one it is given.
constexpr int kHistoryInterval = 2;
constexpr int kStatementInterval = 60;
constexpr int kBaseInterval = 60;
const QString kStatementError = QStringLiteral("运算语句错误!");

// Where the marker row stands; false when there is none (or the table cannot be read).
bool readMarker(TDataModule_Data &data, const QString &group, QDateTime &marker)
{
    QVariant value;
    if (!QueryScalar(DetectionMainDatabase(data, group),
            QStringLiteral(" Select [开始时间] From ") + GroupTableName(group, KindOverLimit)
                + QStringLiteral(" Where [指标名称]=?"),
            value, { kRetrievalMarkerName }))
        return false;
    // A marker whose 开始时间 does not give a valid time counts as missing, so EnsureRetrievalMarker
    // will ask for a start again.
    marker = SqlDateTimeValue(value);
    return marker.isValid();
}

// Moves the marker row, or makes it when it is missing.
bool writeMarker(TDataModule_Data &data, const QString &group, const QDateTime &position)
{
    DbConnection connection(DetectionMainDatabase(data, group));
    const QString table = GroupTableName(group, KindOverLimit);
    QSqlQuery query = NewQuery(connection);
    if (!PrepareQuery(query,
            QStringLiteral(" Update ") + table
                + QStringLiteral(" Set [开始时间]=? Where [指标名称]=?"),
            { SqlDateTimeText(position), kRetrievalMarkerName })
        || !query.exec())
        return false;
    // When no row is updated there is no marker row yet, and only then is one inserted.
    if (query.numRowsAffected() > 0)
        return true;
    return ExecuteSQL(connection,
        QStringLiteral(" Insert Into ") + table
            + QStringLiteral(" ([指标名称],[开始时间]) Values (?,?)"),
        { kRetrievalMarkerName, SqlDateTimeText(position) });
}

// The end of the indicator's last stored period, or the start of its open one; invalid when
// it has none. False when the table cannot be read.
bool lastStoredPosition(
    TDataModule_Data &data, const QString &group, const QString &name, QDateTime &position)
{
    DbConnection connection(DetectionMainDatabase(data, group));
    if (!connection.open())
        return false;
    QVariant value;
    // Coalesce lets a period still open (no 结束时间) count by its start, so the search resumes where
    // that period opened.
    const bool ok = QueryScalar(connection,
        QStringLiteral(" Select Max(Coalesce([结束时间],[开始时间])) From %1 Where %2")
            .arg(GroupTableName(group, KindOverLimit),
                connection.dialect()->sameName(QStringLiteral("[指标名称]"))),
        value, { name });
    position = SqlDateTimeValue(value);
    return ok;
}

// A period found again (same indicator and start) completes its row; all of an indicator's
// periods are written or none, through one prepared UPDATE and INSERT per row shape (a period
// with or without its end).
bool writePeriods(TDataModule_Data &data, const QString &group, const QString &unit,
    const QList<TOverLimitPeriod> &periods, QString &error)
{
    DbConnection connection(DetectionMainDatabase(data, group));
    if (!connection.open()) {
        error = connection.lastError();
        return false;
    }
    const QString table = GroupTableName(group, KindOverLimit);
    const QString sameName = connection.dialect()->sameName(QStringLiteral("[指标名称]"));
    QSqlDatabase db = connection.database();
    // Index 0 holds the statements for a period still open and index 1 those for a period with its
    // end; each period picks its pair by p.End.isValid().
    QSqlQuery updates[2] = { NewQuery(connection), NewQuery(connection) };
    QSqlQuery inserts[2] = { NewQuery(connection), NewQuery(connection) };
    for (const bool ended : { false, true }) {
        QString set = QStringLiteral("[单位]=?,[班组]=?");
        QStringList columns { QStringLiteral("[单位]"), QStringLiteral("[班组]") };
        if (ended) {
            set += QStringLiteral(",[结束时间]=?,[时长(h)]=?,[极值]=?,[平均值]=?");
            columns << QStringLiteral("[结束时间]") << QStringLiteral("[时长(h)]")
                    << QStringLiteral("[极值]") << QStringLiteral("[平均值]");
        }
        // Name and start come last, both in the UPDATE (through its Where) and in the INSERT's
        // column list, so the single values list built for each period binds either statement in
        // order.
        columns << QStringLiteral("[指标名称]") << QStringLiteral("[开始时间]");
        const QStringList marks(columns.size(), QStringLiteral("?"));
        QSqlQuery &update = updates[ended];
        QSqlQuery &insert = inserts[ended];
        if (!PrepareQuery(update,
                QStringLiteral(" Update ") + table + QStringLiteral(" Set ") + set
                    + QStringLiteral(" Where ") + sameName + QStringLiteral(" And [开始时间]=?"))
            || !PrepareQuery(insert,
                QStringLiteral(" Insert Into ") + table + u'(' + columns.join(u',')
                    + QStringLiteral(") Values (") + marks.join(u',') + u')')) {
            error = (update.lastError().isValid() ? update : insert).lastError().text();
            return false;
        }
    }
    const auto run = [&](QSqlQuery &query, const SqlParams &values) {
        BindParams(query, values);
        if (query.exec())
            return true;
        error = StatementFailureText(connection, query.lastError());
        // Ends the retrieval when the engine ended the transaction (the session gone too).
        connection.transactionEnded(query.lastError().text());
        return false;
    };
    // All of the indicator's periods go in one transaction, so a failed statement rolls back
    // everything the earlier ones wrote.
    db.transaction();
    for (const TOverLimitPeriod &p : periods) {
        SqlParams values { unit, p.Team };
        if (p.End.isValid())
            values << SqlDateTimeText(p.End) << WallSecondsBetween(p.Start, p.End) / 3600.0
                   << double(p.Extreme) << double(p.Average);
        values << p.Name << SqlDateTimeText(p.Start);
        QSqlQuery &update = updates[p.End.isValid()];
        if (!run(update, values)) {
            db.rollback();
            return false;
        }
        // An UPDATE that found the row (same name and start, such as an open period that has now
        // ended) completes it; otherwise the period is new and is inserted.
        if (update.numRowsAffected() > 0)
            continue;
        if (!run(inserts[p.End.isValid()], values)) {
            db.rollback();
            return false;
        }
    }
    // A retrieval that has ended commits nothing more: its group may be another's by now.
    if (DbWorkEnded() || !db.commit()) {
        error
            = DbWorkEnded() ? DbWorkEndReason() : StatementFailureText(connection, db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

// Empty once `roster` holds the group's valid roster; else why not: it could not be read, or
// it is wrong.
QString rosterProblem(TDataModule_Data &data, const QString &group, ShiftRoster &roster)
{
    // A roster that loads but is not valid has no load error and gives kShiftListError; a load
    // error gives the unreadable text with its reason.
    if (roster.load(data, group) && roster.isValid())
        return {};
    return roster.loadError().isEmpty() ? kShiftListError
                                        : RosterUnreadableText(group, roster.loadError());
}

QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

QDateTime ProposedRetrievalStart(TDataModule_Data &data)
{
    // Goes five days back from server time, then to the first of that month at midnight. On the
    // 3rd this proposes the first of the month before; on the 20th, the first of the same month.
    const QDate d = AddWallSeconds(GetServerTime(data, false), -5LL * 86400).date();
    return QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0));
}

bool EnsureRetrievalMarker(
    TDataModule_Data &data, const QString &group, const RetrievalStartDateFn &askStartDate)
{
    const QString g = DetectionGroup(data, group);
    QDateTime marker;
    // An existing marker needs nothing more. Otherwise a marker is made only when the group has
    // class 202 or 206 indicators and a caller can be asked for the start.
    if (readMarker(data, g, marker))
        return true;
    const int detected = QueryRecordCount(DetectionMainDatabase(data, g),
        QStringLiteral(" Select [序号] From ") + GroupTableName(g, KindTargetSet)
            + QStringLiteral(" Where [统计过程] In (202,206)"));
    if (detected == 0 || !askStartDate)
        return false;
    QDateTime date = ProposedRetrievalStart(data);
    // The caller may change the proposed date; a refusal or an invalid date leaves no marker
    // written.
    if (!askStartDate(date) || !date.isValid())
        return false;
    return writeMarker(data, g, date);
}

bool DetectHistoryOverLimits(TDataModule_Data &data, const QString &group,
    const LimitIndicator &indicator, ZTHandle handle, const QDateTime &start, const QDateTime &end,
    int interval, QList<TOverLimitPeriod> &periods, QDateTime &reached, QString &problem,
    ProgressSink *progress)
{
    periods.clear();
    // `reached` starts at `start`, so a call that samples nothing leaves the position unchanged.
    reached = start;
    LimitSampler sampler;
    problem = sampler.prepare(indicator, interval);
    if (!problem.isEmpty())
        return false;
    // The sampler decides the interval actually used, and the averages below divide by it.
    interval = sampler.interval();
    const QDateTime last = HistoryStatisticEnd(data, end, sampler.largestShift());
    // When the last time HistoryStatisticEnd allows lies at most one second after `start`, there
    // is nothing to sample, and the call succeeds with no periods.
    if (WallSecondsBetween(start, last) <= 1)
        return true;

    // A period belongs to the team on duty: without a roster to read, no period is detected.
    ShiftRoster roster;
    if (!(problem = rosterProblem(data, DetectionGroup(data, group), roster)).isEmpty())
        return false;
    int previous = 0;
    qint64 shiftEnd = 0;
    QString team;
    double sum = 0;
    double extreme = 0;
    int openedAt = 0;
    std::optional<int> lastSample;
    bool noShift = false;
    const auto onSample = [&](int t, double v, double c) {
        // shiftEnd starts at 0, so the first sample always looks up its shift; the lookup is made
        // one unit after t.
        if (t >= shiftEnd) {
            ShiftAt at;
            if (!roster.shiftAt(ZTDecodeDateTime(t + 1), at)) {
                problem
                    = QStringLiteral("值班表中没有 %1 的班次").arg(timeText(ZTDecodeDateTime(t)));
                noShift = true;
                return false;
            }
            team = at.team;
            shiftEnd = ZTEncodeDateTime(at.endTime);
            previous *= 2; // a period open at the shift change closes and opens again
        }
        // Doubling turns an open state of 1 into 2 (or -1 into -2), which overLimitState never
        // returns. The test below then closes the period at t and, if the value is still over,
        // opens a new one under the new team. A state of 0 stays 0.
        const int s = sampler.overLimitState(v, c);
        if (s != previous) {
            if (previous != 0) {
                TOverLimitPeriod &p = periods.last();
                p.End = ZTDecodeDateTime(t);
                p.Extreme = float(extreme);
                // Averages over the samples taken in the period. A period opened at 100 and closed
                // at 110, with interval 2, counts (110 - 100) / 2 = 5 samples, at 100 to 108.
                p.Average = float(sum / (double(t - openedAt) / interval));
            }
            if (s != 0) {
                // A new period starts with no end. Its extreme starts at the first value and then
                // moves by min for a low breach and by max for a high one.
                periods.append({ indicator.name, team, ZTDecodeDateTime(t), {}, 0, 0 });
                openedAt = t;
                sum = 0;
                extreme = v;
            }
            previous = s;
        }
        // The sample at a period's end belongs to the period that follows, not to both.
        if (s != 0) {
            sum += v;
            extreme = s < 0 ? std::min(extreme, v) : std::max(extreme, v);
        }
        lastSample = t;
        return true;
    };
    const auto afterChunk = [&] {
        if (progress)
            progress->pump();
    };
    const LimitSampler::WalkEnd walked = sampler.walk(
        handle, ZTEncodeDateTime(start), ZTEncodeDateTime(last), onSample, afterChunk, problem);
    // noShift makes a missing shift a failure, whatever walk() reports for a walk that onSample
    // stopped.
    if (walked != LimitSampler::WalkEnd::Completed || noShift)
        return false;
    // The next run resumes one interval after the last sample. A period still open pulls the
    // position back to its start instead, so the next run detects it again and writePeriods
    // completes its row.
    if (lastSample)
        reached = ZTDecodeDateTime(*lastSample + interval);
    if (!periods.isEmpty() && !periods.last().End.isValid())
        reached = periods.last().Start;
    return true;
}

bool DetectStatementOverLimits(TDataModule_Data &data, const QString &group,
    const QString &statement, const QString &name, const std::optional<double> &low,
    const std::optional<double> &high, const QDateTime &start, const QDateTime &end, int interval,
    QList<TOverLimitPeriod> &periods, QDateTime &reached)
{
    reached = start;
    periods.clear();
    const QString g = DetectionGroup(data, group);
    const QString text = statement.trimmed();
    // An empty statement detects nothing and is not a failure.
    if (text.isEmpty())
        return true;
    // The reason goes with the statement: its text alone does not tell a refused function or
    // the time limit from a mistake in it.
    const auto fail = [&](const QString &shown, const QString &why = {}) {
        // A statement cut short by the end of the work is no mistake in it.
        if (!data.session().unattended() && !DbWorkEnded())
            notifier().error(
                kStatementError + u'\r' + (why.isEmpty() ? shown : why + u'\r' + shown));
        return false;
    };
    // Without an assist table no connection string is built, and the failure shows the statement
    // text alone.
    const QString table = GroupTableBareName(g, KindAssist);
    DbConnection connection(
        table.isEmpty() ? QString() : data.BuildConnectionString(g, GroupColumnAssistDatabase, -1));
    if (table.isEmpty() || !connection.open())
        return fail(text);
    const Dialect &dialect = *connection.dialect();
    // The placeholders get the assist table, its time and team fields, the stretch bounds as
    // literals in the engine's dialect, and the interval.
    QStringList values(kSqlPlaceholderCount);
    values[AssistTable] = table;
    values[DateTimeField] = QStringLiteral("tm_tag");
    values[TeamField] = QStringLiteral("Team");
    values[StartTime] = dialect.dateLiteral(start);
    values[EndTime] = dialect.dateLiteral(end);
    values[Interval0] = QString::number(interval);
    const QString sql = ApplySQLPlaceholders(text, values, dialect.engine());
    // A placeholder left in the text would be an unbound parameter read as NULL.
    QSqlQuery query = NewQuery(connection);
    if (!RunUserStatement(query, sql))
        return fail(sql, UserStatementFailure(query));

    // A missing limit becomes ±kNoLimit, so only a limit that is set can be breached.
    const double lowLimit = low.value_or(-kNoLimit);
    const double highLimit = high.value_or(kNoLimit);
    ShiftRoster roster;
    roster.load(data, g);
    while (query.next()) {
        // Columns are read by position: 0 is the period's start, 1 its end, 2 its value and 3 its
        // average. A row without valid times is skipped and does not move `reached`.
        const QDateTime from = SqlDateTimeValue(query.value(0));
        const QDateTime to = SqlDateTimeValue(query.value(1));
        if (!from.isValid() || !to.isValid())
            continue;
        bool isNumber = false;
        const double v = query.value(2).toDouble(&isNumber);
        // A value that is NULL or not numeric never makes a period, but the row's end still
        // advances `reached`.
        if (isNumber && !query.isNull(2) && (v < lowLimit || v > highLimit)) {
            ShiftAt at;
            const QDateTime middle = AddWallSeconds(from, WallSecondsBetween(from, to) / 2);
            // A period whose middle the roster cannot place gets an empty team; the roster's load
            // result is not checked.
            const QString team = roster.shiftAt(middle, at) ? at.team : QString();
            periods.append({ name, team, from, to, float(v), float(query.value(3).toDouble()) });
        }
        if (to > reached)
            reached = to;
    }
    // An error that stops the rows part way fails the call, even after some periods were
    // collected.
    if (query.lastError().isValid())
        return fail(sql, UserStatementFailure(query));
    return true;
}

OverLimitRetrievalResult RetrieveOverLimits(TDataModule_Data &data, const QString &group,
    ProgressSink &shown, const RetrievalStartDateFn &askStartDate)
{
    OverLimitRetrievalResult result;
    const QString g = DetectionGroup(data, group);
    // A lost session or a transaction the engine ended stops the retrieval as the stop button
    // does, the marker left where it was.
    WorkProgress progress(shown);
    StatementStopScope stop(StopButtonOf(progress));
    QStringList unreported;
    // Every problem line goes into result.problems. Those not already shown to the user (`shown`
    // false) are also kept for the single warning that finish() gives.
    const auto report = [&](const QString &name, const QString &problem, bool shown) {
        // What the end of the work cut short: said once, at the end.
        if (progress.ended())
            return;
        const QString line = QStringLiteral("指标“%1”：%2").arg(name, problem);
        result.problems << line;
        if (!shown)
            unreported << line;
    };
    // An ended work takes precedence over the stop button: the result is not marked stopped, and
    // the end reason replaces every other line of the warning.
    const auto finish = [&] {
        if (progress.ended()) {
            result.stopped = false;
            result.lost = progress.endReason();
            unreported = QStringList { result.lost };
        } else if (progress.stopRequested()) {
            result.stopped = true;
        }
        // The unattended run says it in its line.
        if (!unreported.isEmpty() && !data.session().unattended())
            jobNotifier().warning(QStringLiteral("超标超限数据检索未完成：\n")
                + unreported.join(QStringLiteral("\n")));
        return result;
    };

    QList<LimitIndicator> rows;
    // Classes 201 to 209 are all read, though only rows of 202 and 206 are detected below. An
    // empty list returns with `ran` false and nothing said.
    if (QString why; !ReadLimitIndicators(data, g, 201, 209, rows, {}, &why)) {
        // A work that has ended fails every read: its reason is said once, by finish().
        if (!DbWorkEnded())
            unreported << IndicatorSettingsUnreadableText(g, why);
        result.problems = unreported;
        return finish();
    }
    if (rows.isEmpty())
        return result;
    // It samples and writes what a generation of the group on another workstation would.
    GroupGenerationLock lock(data, g);
    if (!lock.acquire(progress)) {
        if (!progress.stopRequested())
            unreported << lock.error();
        result.problems = unreported;
        return finish();
    }
    SISConnection sis;
    // A failed real-time connection returns at once, without finish(); the caller learns of it
    // from connectionFailed.
    if (!sis.open(data.session().unattended())) {
        result.connectionFailed = true;
        return result;
    }
    QDateTime marker;
    if (!EnsureRetrievalMarker(data, g, askStartDate) || !readMarker(data, g, marker)) {
        if (progress.ended())
            return finish();
        // noStartDate is set only when the group has indicators to detect, so a group without
        // class 202 or 206 rows returns without it.
        result.noStartDate = std::any_of(rows.begin(), rows.end(), [](const LimitIndicator &r) {
            return r.statisticClass == 202 || r.statisticClass == 206;
        });
        return result;
    }
    result.marker = marker;

    // Server time bounds every indicator's stretch, and `lowest` starts there. Each indicator
    // lowers it to where it stopped, and the marker moves to `lowest` at the end.
    const QDateTime end = GetServerTime(data, true);
    QDateTime lowest = end;
    progress.setLabel(QStringLiteral("正在处理第 0 类统计..."));
    // Assist samples from the marker to `end` are generated first, at the base interval, before
    // any period is detected.
    const AssistSamplingResult sampled
        = GenerateAssistData(data, g, true, kBaseInterval, marker, end, sis.handle(), progress);
    // No period is detected in a stretch whose samples were not stored.
    if (sampled.endsRun && !progress.ended()) {
        result.problems << sampled.problems;
        return finish();
    }
    // An ended work also reads as a stop request, so it reaches finish() here as well.
    if (progress.stopRequested())
        return finish();

    progress.setLabel(QStringLiteral("正在检索超标超限数据..."));
    // `rows` cannot be empty here, so the divisor is nonzero.
    progress.setStep(progress.maximum() / int(rows.size()));
    progress.setPosition(0);
    for (const LimitIndicator &row : rows) {
        if (row.statisticClass != 202 && row.statisticClass != 206)
            continue;
        QDateTime start;
        if (!lastStoredPosition(data, g, row.name, start)) {
            report(row.name, QStringLiteral("无法读取已检索的记录"), false);
            // An indicator whose stored position cannot be read holds the marker where it was, so
            // its whole stretch is searched again next time.
            lowest = std::min(lowest, marker);
        } else {
            // An indicator with no stored period yet, or whose last period lies before the marker,
            // starts at the marker.
            if (!start.isValid() || start < marker)
                start = marker;
            QList<TOverLimitPeriod> periods;
            QDateTime reached = start;
            if (row.statisticClass == 202) {
                QString problem;
                if (!DetectHistoryOverLimits(data, g, row, sis.handle(), start, end,
                        kHistoryInterval, periods, reached, problem, &progress))
                    report(row.name, problem, false);
                // The real-time server lost: what was detected before is not written, the
                // marker stays, and the next retrieval searches the stretch whole.
                if (progress.ended())
                    return finish();
            } else if (!DetectStatementOverLimits(data, g, row.formula, row.name, row.low, row.high,
                           start, end, kStatementInterval, periods, reached)) {
                // DetectStatementOverLimits has already notified of this failure, so the line is
                // kept but not warned of again.
                report(row.name, kStatementError, true);
            }
            // `reached` counts even after a failed detection; it stays `start` unless the
            // detection got further.
            lowest = std::min(lowest, reached);
            QString error;
            if (!periods.isEmpty()) {
                if (writePeriods(data, g, row.unit, periods, error)) {
                    result.periodsWritten += int(periods.size());
                } else {
                    report(row.name, QStringLiteral("超标记录写入失败：%1").arg(error), false);
                    // Periods that could not be written pull the marker back to this indicator's
                    // start, so they are detected again.
                    lowest = std::min(lowest, start);
                }
            }
            KillPoint(QStringLiteral("in-retrieval"));
        }
        progress.stepIt();
        progress.pump();
        // A stop leaves before the marker is written, so the marker stays where it was.
        if (progress.stopRequested())
            return finish();
    }
    // Every start is at least the old marker, and each `reached` is at least its start, so
    // `lowest` moves the marker forward or keeps it in place, never back.
    if (writeMarker(data, g, lowest))
        result.marker = lowest;
    else
        unreported << QStringLiteral("无法写入%1。").arg(kRetrievalMarkerName);
    result.ran = true;
    return finish();
}

} // namespace zendrik
