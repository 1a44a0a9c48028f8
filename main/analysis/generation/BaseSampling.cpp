#include "analysis/generation/BaseSampling.h"
#include "analysis/generation/AssistRowWriter.h"
#include "analysis/generation/KillPoint.h"
#include "analysis/generation/ReportPeriods.h"
#include "analysis/generation/StatisticMethod.h"

#include "common/db/Connection.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/db/UserStatements.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/ztaccess/HistoryWalk.h"
#include "core/ExpressionsParse.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupTables.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string_view>

namespace zendrik
{

namespace
{

const QString kTmTag = QStringLiteral("tm_tag");
const QString kTeam = QStringLiteral("Team");
constexpr int kSamplesPerProgressStep = 1440;
// The rights-dependent login of the engine's own statements.
constexpr int kSessionLevel = -2;

struct Indicator {
    QString name; // 指标名称, the Assist column
    HistoryPoint point;
};

QString effectiveGroup(TDataModule_Data &data, const QString &group)
{
    return group.isEmpty() ? data.session().groupId() : group;
}

QString assistConnectionString(TDataModule_Data &data, const QString &group)
{
    return data.BuildConnectionString(group, 3, kSessionLevel);
}

int defaultKind(const QString &method)
{
    switch (StatisticMethodIndex(method)) {
    case MethodMaximum:
        return 9;
    case MethodMinimum:
        return 10;
    default:
        return 11;
    }
}

QString classZeroSelect(const QString &group)
{
    return QStringLiteral(" Select * From ") + GroupTableName(group, KindTargetSet)
        + QStringLiteral(" Where [统计过程]=0 Order By [序号]");
}

// The class-0 rows as the sampler uses them. Rows it cannot use are listed in `skipped`.
bool readIndicators(TDataModule_Data &data, const QString &group, QList<Indicator> &indicators,
    QStringList &problems, QStringList &skipped)
{
    DbConnection main(data.BuildConnectionString(group, 2, kSessionLevel));
    QSqlQuery query = NewQuery(main);
    if (!PrepareQuery(query, classZeroSelect(group), {}) || !query.exec()) {
        // A work that has ended says so once, at its end.
        if (!DbWorkEnded())
            problems << IndicatorSettingsUnreadableText(
                group, ReadFailureText(main, query.lastError()));
        return false;
    }
    while (query.next()) {
        const QSqlRecord row = query.record();
        Indicator indicator;
        indicator.name = row.value(QStringLiteral("指标名称")).toString();
        QString text = row.value(QStringLiteral("指标计算")).toString();
        QStringList points;
        QList<int> kinds, shifts;
        const QString nameProblem = SqlNameProblem(indicator.name);
        if (!nameProblem.isEmpty()) {
            skipped << QStringLiteral("指标“%1”：%2").arg(indicator.name, nameProblem);
            continue;
        }
        // Only the first point item counts for a base value; its arithmetic and shift do not.
        if (!ParseFormula(text, points, kinds, shifts,
                defaultKind(row.value(QStringLiteral("统计方法")).toString()))
            || points.isEmpty()) {
            skipped << QStringLiteral("指标“%1”的指标计算中没有可采样的测点，未采样。")
                           .arg(indicator.name);
            continue;
        }
        indicator.point = { points.first(), kinds.first(), 0 };
        indicators << indicator;
    }
    return true;
}

// Adds the missing Assist columns. The columns are read on `assist` first: once they are made,
// no other connection is opened. False, with why in `problems`, when a column is still missing
// or the columns cannot be read: the samples would be stored without it.
bool EnsureAssistFields(TDataModule_Data &data, DbConnection &assist, const QString &group,
    const QList<Indicator> &indicators, QStringList &problems)
{
    QStringList names, present;
    for (const Indicator &i : indicators)
        names << i.name;
    if (GetTableFieldNames(assist, GroupTableName(group, KindAssist), present)
        && std::all_of(names.cbegin(), names.cend(),
            [&](const QString &name) { return ContainsColumnName(present, name); }))
        return true;
    // What the column upkeep would say goes into the sampling's own account.
    CollectedMessages said;
    if (AddMissingRealColumns(data, group, KindAssist, names))
        return true;
    problems << said.take();
    QStringList columns;
    if (!GetTableFieldNames(data, group, KindAssist, columns))
        return false;
    for (const QString &name : std::as_const(names)) {
        if (!ContainsColumnName(columns, name))
            problems << QStringLiteral("数据表%1缺少指标“%2”的字段，无法采样。")
                            .arg(GroupTableName(group, KindAssist), name);
    }
    return false;
}

// The one INSERT of a sample, made from the group's stored template.
QString assistInsertStatement(
    TDataModule_Data &data, const QString &group, const QList<Indicator> &indicators)
{
    const QString table = GroupTableBareName(group, KindAssist);
    QString types = "@" + kTmTag + " DATETIME,@" + kTeam + " tinyint";
    QString fields = QuoteName(kTmTag) + "," + QuoteName(kTeam);
    // Positional markers: every engine's driver binds them.
    QString params = QStringLiteral("?,?");
    for (int i = 0; i < indicators.size(); ++i) {
        types += QStringLiteral(",@P%1 real").arg(i);
        fields += "," + QuoteName(indicators[i].name);
        params += QStringLiteral(",?");
    }
    return FillTemplate(GetCreateCode(data, QStringLiteral("CreateProcedure")),
        { { ":ProcName:", table + "_Proc" }, { ":Assist:", table }, { ":ParamTypeList:", types },
            { ":FieldList:", fields }, { ":ParamList:", params } });
}

// Library times and the stored text of tm_tag, converted without asking the system's time zone
// for every row (a local QDateTime does so at each construction). That holds over a stretch
// with one UTC offset; across a daylight-saving change every row takes the long way.
class StoredTimes
{
public:
    StoredTimes(const QDateTime &from, const QDateTime &to)
        : m_offset(WallSeconds(from) - ZTEncodeDateTime(from))
        , m_fixed(m_offset == WallSeconds(to) - ZTEncodeDateTime(to))
    {
    }
    // The text of library time t in `out`, "yyyy-MM-dd hh:mm:ss".
    std::string_view text(int t, std::array<char, 20> &out) const
    {
        if (!m_fixed) {
            const QByteArray text = SqlDateTimeText(ZTDecodeDateTime(t)).toLatin1();
            const size_t n = std::min<size_t>(text.size(), out.size());
            std::copy_n(text.constData(), n, out.begin());
            return { out.data(), n };
        }
        const qint64 wall = qint64(t) + m_offset;
        const qint64 day = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
        const int second = int(wall - day * 86400);
        int y = 0, m = 0, d = 0;
        QDate::fromJulianDay(day + kEpochDay).getDate(&y, &m, &d);
        const auto put = [&](int at, int value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10)
                out[at + i] = char('0' + value % 10);
        };
        put(0, y, 4);
        out[4] = '-';
        put(5, m, 2);
        out[7] = '-';
        put(8, d, 2);
        out[10] = ' ';
        put(11, second / 3600, 2);
        out[13] = ':';
        put(14, second / 60 % 60, 2);
        out[16] = ':';
        put(17, second % 60, 2);
        return { out.data(), 19 };
    }
    // Wall-clock seconds minus library time at library time t.
    qint64 offset(qint64 t) const
    {
        return m_fixed ? m_offset : WallSeconds(ZTDecodeDateTime(int(t))) - t;
    }
    // The library time of a stored value; empty when it is no date-time.
    std::optional<qint64> time(const QVariant &raw) const
    {
        if (m_fixed && raw.metaType().id() == QMetaType::QString) {
            const QString text = raw.toString();
            if (const std::optional<qint64> wall = wallSeconds(text))
                return *wall - m_offset;
        }
        const QDateTime t = SqlDateTimeValue(raw);
        return t.isValid() ? std::optional<qint64>(ZTEncodeDateTime(t)) : std::nullopt;
    }
    // The same for stored text in UTF-8.
    std::optional<qint64> time(std::string_view text) const
    {
        if (m_fixed) {
            if (const std::optional<qint64> wall = wallSeconds(text))
                return *wall - m_offset;
        }
        return time(QVariant(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    }

private:
    static constexpr qint64 kEpochDay = 2440588; // Julian day of 1970-01-01
    // "yyyy-MM-dd hh:mm:ss" as seconds from 1970-01-01 00:00; empty for any other text. Read
    // by hand: the gap search reads every stored sample of the stretch.
    static char16_t unit(QChar c) { return c.unicode(); }
    static char16_t unit(char c) { return char16_t(static_cast<unsigned char>(c)); }
    template <class Text> static std::optional<qint64> wallSeconds(const Text &text)
    {
        const auto at = [&](int i) { return unit(text[i]); };
        if (text.size() != 19 || at(4) != u'-' || at(7) != u'-' || at(10) != u' ' || at(13) != u':'
            || at(16) != u':')
            return std::nullopt;
        bool ok = true;
        const auto number = [&](int from, int digits) {
            int value = 0;
            for (int i = from; i < from + digits; ++i) {
                const char16_t c = at(i);
                ok = ok && c >= u'0' && c <= u'9';
                value = value * 10 + (c - u'0');
            }
            return value;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        if (!ok || !date.isValid() || !time.isValid())
            return std::nullopt;
        return (date.toJulianDay() - kEpochDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
    }
    qint64 m_offset;
    bool m_fixed;
};

// A point counts for a sample with a good row near it whose value a real column can hold.
bool hasSample(const HistoryPointState &p)
{
    return p.error == 0 && p.valid && !std::isnan(p.value);
}

class AssistSampler
{
public:
    AssistSampler(TDataModule_Data &data, DbConnection assist, const QString &group, int interval,
        ZTHandle handle, ProgressSink &progress, QList<Indicator> indicators,
        AssistSamplingResult &result)
        : m_data(data)
        , m_group(group)
        , m_interval(interval)
        , m_handle(handle)
        , m_progress(progress)
        , m_indicators(std::move(indicators))
        , m_result(result)
        , m_assist(std::move(assist))
        , m_insert(m_assist)
    {
    }

    bool prepare();
    // Opens the transaction that the first chunk's rows join: deletions before it (the grid
    // clean-up) reach the disk with them, or not at all.
    void beginTransaction();
    DbConnection &connection() { return m_assist; }
    enum class SegmentEnd { Done, Ended, Stopped, Failed };
    SegmentEnd SampleAssistSegment(const QDateTime &start, const QDateTime &end);
    // Columns of the indicators whose history the server could read.
    QStringList checkedColumns() const;
    void reportWriteErrors();
    void commitChunk();

private:
    bool onChunk(const std::vector<HistoryPointState> &points);
    bool onSample(int t, const std::vector<HistoryPointState> &points);
    bool store(int t, int team, const std::vector<HistoryPointState> &points);

    TDataModule_Data &m_data;
    QString m_group;
    int m_interval;
    ZTHandle m_handle;
    ProgressSink &m_progress;
    QList<Indicator> m_indicators;
    AssistSamplingResult &m_result;
    DbConnection m_assist;
    AssistRowWriter m_insert; // after the connection: it goes first
    std::vector<double> m_values;
    ShiftRoster m_roster;
    QStringList m_teams;
    QSet<int> m_failedPoints;
    bool m_inChunk = false; // a transaction is open
    bool m_chunkOpen = false; // and holds a chunk's rows
    qint64 m_chunkEnd = 0; // of the chunk being sampled
    std::optional<StoredTimes> m_times;
    // Per segment.
    qint64 m_samples = 0;
    bool m_haveShift = false;
    int m_shiftEnd = 0;
    int m_teamIndex = -1;
    bool m_shiftLost = false;
    int m_writeErrors = 0;
    QSqlError m_firstWriteError;
    bool m_notStored = false; // a sample or a chunk could not be stored: the sampling ends
    QString m_lostError; // the session is gone: why
};

bool AssistSampler::prepare()
{
    if (!m_roster.load(m_data, m_group) || (m_teams = m_roster.teams()).isEmpty()) {
        if (!m_roster.loadError().isEmpty()) {
            m_result.problems << QStringLiteral("无法读取数据表%1：%2")
                                     .arg(GroupTableName(m_group, KindShiftList),
                                         m_roster.loadError());
        } else {
            m_result.skipped << kShiftListError;
            m_result.noRoster = true;
        }
        return false;
    }
    const QStringList statements
        = SplitSQLScript(assistInsertStatement(m_data, m_group, m_indicators));
    if (!m_assist.open()) {
        m_result.problems << QStringLiteral("无法建立数据表%1的写入语句：%2")
                                 .arg(GroupTableName(m_group, KindAssist), m_assist.lastError());
        return false;
    }
    // The statement comes from the stored template: a fault there is mended in the template.
    if (statements.size() != 1 || !m_insert.prepare(statements.first())) {
        m_result.problems << QStringLiteral("无法建立数据表%1的写入语句：%2")
                                 .arg(GroupTableName(m_group, KindAssist),
                                     m_assist.sessionLost()
                                         ? StatementFailureText(m_assist, m_insert.sqlError())
                                         : TemplateFailureText(m_data,
                                             QStringLiteral("CreateProcedure"),
                                             statements.size() != 1
                                                 ? QStringLiteral("模板应为一条插入语句")
                                                 : m_insert.error()));
        return false;
    }
    m_values.resize(m_indicators.size());
    return true;
}

void AssistSampler::beginTransaction()
{
    if (!m_inChunk)
        m_inChunk = m_assist.database().transaction();
}

void AssistSampler::commitChunk()
{
    m_chunkOpen = false;
    if (!m_inChunk)
        return;
    m_inChunk = false;
    QSqlDatabase db = m_assist.database();
    // A chunk with a sample it could not store, or of a work that has ended (its lock may be
    // another's by now), is not committed: the rerun samples it whole.
    if (!m_notStored && !DbWorkEnded() && !m_assist.sessionLost() && db.commit())
        return;
    const QSqlError why = db.lastError();
    if (!m_assist.sessionLost())
        db.rollback();
    if (m_notStored)
        return;
    m_notStored = true;
    if (m_assist.sessionLost() || DbWorkEnded()) {
        // The chunk's rows went with the session.
        m_lostError = DbWorkEnded() ? DbWorkEndReason() : StatementFailureText(m_assist, why);
        return;
    }
    m_writeErrors++;
    m_firstWriteError = why;
}

bool AssistSampler::onChunk(const std::vector<HistoryPointState> &points)
{
    // A chunk's rows reach the disk together: a run killed inside a chunk leaves none of it.
    // The first chunk joins the transaction of the clean-up before it.
    if (m_chunkOpen)
        commitChunk();
    if (m_notStored)
        return false;
    beginTransaction();
    m_chunkOpen = true;
    for (int i = 0; i < int(points.size()); ++i) {
        if (points[i].error == 0)
            continue;
        if (!m_failedPoints.contains(i)) {
            m_failedPoints.insert(i);
            m_result.problems << QStringLiteral(
                "测点“%1”（指标“%2”）无法读取历史数据（错误码 %3）。")
                                     .arg(
                                         m_indicators[i].point.name.toUpper(), m_indicators[i].name)
                                     .arg(points[i].error);
        }
    }
    return true;
}

bool AssistSampler::onSample(int t, const std::vector<HistoryPointState> &points)
{
    if (!m_haveShift || t >= m_shiftEnd) {
        ShiftAt shift;
        const QDateTime at = ZTDecodeDateTime(t);
        if (!m_roster.shiftAt(at, shift)) {
            m_result.skipped << QStringLiteral("值班表中没有%1的班次，该时段采样中止。")
                                    .arg(at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            m_shiftLost = true;
            return false;
        }
        m_haveShift = true;
        m_shiftEnd = ZTEncodeDateTime(shift.endTime);
        m_teamIndex = -1;
        for (int i = 0; i < m_teams.size(); ++i) {
            if (m_teams[i].compare(shift.team, Qt::CaseInsensitive) == 0) {
                m_teamIndex = i;
                break;
            }
        }
    }
    int valid = 0;
    for (const HistoryPointState &p : points)
        valid += hasSample(p) ? 1 : 0;
    if (m_teamIndex >= 0 && 2 * valid > int(points.size()))
        store(t, m_teamIndex, points);
    if (m_samples == 0)
        KillPoint(QStringLiteral("in-sampling"));
    // The chunk's last sample: its rows go now, not after the next chunk's history request,
    // which the transaction would otherwise wait through idle.
    if (qint64(t) + std::max(2, m_interval) >= m_chunkEnd)
        commitChunk();
    if (m_notStored)
        return false;
    if (m_samples++ % kSamplesPerProgressStep == 0) {
        m_progress.stepIt();
        m_progress.pump();
        if (m_progress.stopRequested())
            return false;
    }
    return true;
}

bool AssistSampler::store(int t, int team, const std::vector<HistoryPointState> &points)
{
    for (int i = 0; i < int(points.size()); ++i)
        m_values[i] = hasSample(points[i]) ? double(ClampToReal(points[i].value))
                                           : std::numeric_limits<double>::quiet_NaN();
    std::array<char, 20> time;
    // A time that already has a row keeps it.
    const AssistRowWriter::Outcome outcome = m_insert.write(m_times->text(t, time), team, m_values);
    if (outcome == AssistRowWriter::Outcome::Lost) {
        m_notStored = true;
        m_lostError = m_insert.error();
    } else if (outcome == AssistRowWriter::Outcome::Failed) {
        // The chunk's transaction is rolled back (an engine may have ended it already, and then
        // the work with it): nothing of the chunk is kept.
        m_assist.transactionEnded(m_insert.sqlError().databaseText());
        m_notStored = true;
        m_writeErrors++;
        m_firstWriteError = m_insert.sqlError();
    }
    return outcome == AssistRowWriter::Outcome::Stored;
}

AssistSampler::SegmentEnd AssistSampler::SampleAssistSegment(
    const QDateTime &start, const QDateTime &end)
{
    QList<HistoryPoint> points;
    for (const Indicator &i : m_indicators)
        points << i.point;
    HistoryWalkOptions options;
    options.start = ZTEncodeDateTime(start);
    // A sample at the segment's end is taken too.
    options.end = ZTEncodeDateTime(end) + m_interval;
    options.interval = m_interval;
    options.rule = BadRowRule::SkipRow;
    m_times.emplace(start, end);
    m_samples = 0;
    m_haveShift = false;
    m_shiftLost = false;
    const HistoryWalkResult walk = WalkHistory(
        m_handle, points, options,
        [this](int t, const std::vector<HistoryPointState> &p) { return onSample(t, p); },
        [this](int, int c1, const std::vector<HistoryPointState> &p) {
            m_chunkEnd = c1;
            return onChunk(p);
        });
    commitChunk();
    if (m_notStored) {
        m_result.endsRun = true;
        // An ended work is said once, by the run.
        if (!m_lostError.isEmpty() && !DbWorkEnded())
            m_result.problems << QStringLiteral("采样写入数据表%1中止：%2")
                                     .arg(GroupTableName(m_group, KindAssist), m_lostError);
        return SegmentEnd::Failed;
    }
    if (walk.end == HistoryWalkEnd::RequestFailed) {
        m_result.problems
            << QStringLiteral("读取实时数据库历史数据失败（错误码 %1），采样中止。").arg(walk.code);
        return SegmentEnd::Failed;
    }
    if (walk.end == HistoryWalkEnd::Stopped)
        return m_shiftLost ? SegmentEnd::Ended : SegmentEnd::Stopped;
    return SegmentEnd::Done;
}

QStringList AssistSampler::checkedColumns() const
{
    QStringList columns;
    for (int i = 0; i < m_indicators.size(); ++i) {
        if (!m_failedPoints.contains(i))
            columns << m_indicators[i].name;
    }
    return columns;
}

void AssistSampler::reportWriteErrors()
{
    if (m_writeErrors > 0 && !DbWorkEnded())
        m_result.problems << QStringLiteral("采样写入数据表%1失败，采样已中止，未存入的时段不用于"
                                            "计算；请排除原因后重新运行：%2")
                                 .arg(GroupTableName(m_group, KindAssist),
                                     StatementFailureText(m_assist, m_firstWriteError));
}

int wallSecondsBetween(const QDateTime &from, const QDateTime &to)
{
    return ZTEncodeDateTime(to) - ZTEncodeDateTime(from);
}

} // namespace

float ClampToReal(double value)
{
    if (std::fabs(value) < 1e-37)
        return 0.0f;
    if (value > 3e38)
        value = 3e38;
    else if (value < -3e38)
        value = -3e38;
    return static_cast<float>(value);
}

bool GetAssistFieldNames(TDataModule_Data &data, const QString &group, QStringList &names)
{
    names = QStringList { kTmTag, kTeam };
    const QString g = effectiveGroup(data, group);
    DbConnection main(data.BuildConnectionString(g, 2, kSessionLevel));
    QSqlQuery query = NewQuery(main);
    if (!PrepareQuery(query, classZeroSelect(g), {}) || !query.exec())
        return false;
    while (query.next())
        names << query.record().value(QStringLiteral("指标名称")).toString();
    return true;
}

namespace
{

// Calls `take` with the library time of every tm_tag in [s, e) in order (empty when the value
// is no date-time). On SQLite through its C interface on the connection's handle, inside its
// transaction: the Qt layer made a string and a variant of each of the stretch's rows.
template <class Take>
bool readStoredTimes(DbConnection &assist, const QString &table, const QDateTime &s,
    const QDateTime &e, const StoredTimes &times, Take &take, QString &why)
{
    const QString sql
        = " Select [tm_tag] From " + table + " Where [tm_tag]>=? And [tm_tag]<? Order By [tm_tag]";
    if (sqlite3 *handle = SqliteHandle(assist.database())) {
        const QByteArray text = assist.dialect()->nativeSql(sql).toUtf8();
        sqlite3_stmt *select = nullptr;
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &select, nullptr)
            != SQLITE_OK) {
            why = QString::fromUtf8(sqlite3_errmsg(handle));
            return false;
        }
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owner(
            select, sqlite3_finalize);
        const QByteArray from = SqlDateTimeText(s).toUtf8(), to = SqlDateTimeText(e).toUtf8();
        sqlite3_bind_text(select, 1, from.constData(), int(from.size()), SQLITE_STATIC);
        sqlite3_bind_text(select, 2, to.constData(), int(to.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            switch (sqlite3_column_type(select, 0)) {
            case SQLITE_TEXT:
                take(times.time(
                    std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)),
                        size_t(sqlite3_column_bytes(select, 0)))));
                break;
            case SQLITE_INTEGER:
                take(times.time(QVariant(qint64(sqlite3_column_int64(select, 0)))));
                break;
            case SQLITE_FLOAT:
                take(times.time(QVariant(sqlite3_column_double(select, 0))));
                break;
            default:
                take(std::nullopt);
                break;
            }
        }
        if (rc != SQLITE_DONE)
            why = QString::fromUtf8(sqlite3_errmsg(handle));
        return rc == SQLITE_DONE;
    }
    QSqlQuery query = NewQuery(assist);
    if (!PrepareQuery(query, sql, { SqlDateTimeText(s), SqlDateTimeText(e) }) || !query.exec()) {
        why = query.lastError().text();
        return false;
    }
    while (query.next())
        take(times.time(query.value(0)));
    return true;
}

// FindAssistGaps on `assist`, inside the transaction open there, if any; `why` the reason of a
// failure.
bool findAssistGaps(DbConnection &assist, const QString &g, int interval, QList<QDateTime> &starts,
    QList<QDateTime> &ends, QString &why)
{
    if (starts.size() != 1 || ends.size() != 1)
        return false;
    if (!assist.open()) {
        why = assist.lastError();
        return false;
    }
    interval = std::max(2, interval);
    const QDateTime s = AssistGridStart(starts.first(), interval);
    const QDateTime e = ends.first();
    const QString table = GroupTableName(g, KindAssist);
    const StoredTimes times(s, e);
    const qint64 s0 = ZTEncodeDateTime(s);
    const qint64 e0 = ZTEncodeDateTime(e);
    const qint64 wall0 = WallSeconds(s);
    QList<qint64> rows;
    bool offGrid = false;
    const auto take = [&](const std::optional<qint64> &time) {
        // On the grid by the wall clock, as the statement below tells it.
        if (time && (*time + times.offset(*time) - wall0) % interval == 0)
            rows << *time;
        else
            offGrid = true;
    };
    if (!readStoredTimes(assist, table, s, e, times, take, why))
        return false;
    // Rows off the grid go in one statement: a run killed in the middle deletes all or none.
    const QString seconds = assist.dialect()->wallSeconds(kTmTag);
    if (offGrid
        && !ExecuteSQL(assist,
            " Delete From " + table + " Where [tm_tag]>=? And [tm_tag]<? And (" + seconds
                + " Is Null Or (" + seconds + "-?)%?<>0)",
            { SqlDateTimeText(s), SqlDateTimeText(e), wall0, interval }, &why))
        return false;

    QList<qint64> gapStarts { s0 };
    QList<qint64> gapEnds { e0 };
    const double half = interval / 2.0;
    for (const qint64 r : std::as_const(rows)) {
        if (r - gapStarts.last() > half) {
            gapEnds.last() = r;
            gapStarts << 0;
            gapEnds << e0;
        }
        gapStarts.last() = r + interval;
    }
    if (e0 - gapStarts.last() > half) {
        gapEnds.last() = e0;
    } else {
        gapStarts.removeLast();
        gapEnds.removeLast();
    }
    const auto dateTime = [&](qint64 t) {
        return t == s0 ? s : t == e0 ? e : ZTDecodeDateTime(int(t));
    };
    starts.clear();
    ends.clear();
    for (int i = 0; i < gapStarts.size(); ++i) {
        starts << dateTime(gapStarts[i]);
        ends << dateTime(gapEnds[i]);
    }
    return true;
}

} // namespace

bool FindAssistGaps(TDataModule_Data &data, const QString &group, int interval,
    QList<QDateTime> &starts, QList<QDateTime> &ends)
{
    const QString g = effectiveGroup(data, group);
    DbConnection assist(assistConnectionString(data, g));
    QString why;
    return findAssistGaps(assist, g, interval, starts, ends, why);
}

QDateTime AssistGridStart(const QDateTime &time, int interval)
{
    if (!time.isValid())
        return time;
    interval = std::max(2, interval);
    const qint64 wall = WallSeconds(time);
    const qint64 off = ((wall % interval) + interval) % interval;
    return off == 0 && time.timeSpec() == Qt::LocalTime ? time : AddWallSeconds(time, -off);
}

int DeleteIncompleteAssistRows(TDataModule_Data &data, const QString &group, const QDateTime &start,
    const QDateTime &end, const QStringList &columns)
{
    const QString g = effectiveGroup(data, group);
    QStringList nullTests { QuoteName(kTmTag) + " Is Null", QuoteName(kTeam) + " Is Null" };
    for (const QString &c : columns) {
        if (!SqlNameProblem(c).isEmpty())
            return -1;
        nullTests << QuoteName(c) + " Is Null";
    }
    DbConnection assist(assistConnectionString(data, g));
    QSqlQuery query = NewQuery(assist);
    if (!PrepareQuery(query,
            " Delete From " + GroupTableName(g, KindAssist)
                + " Where [tm_tag]>=? And [tm_tag]<? And (" + nullTests.join(" Or ") + ")",
            { SqlDateTimeText(start), SqlDateTimeText(end) })
        || !query.exec())
        return -1;
    return query.numRowsAffected();
}

AssistSamplingResult GenerateAssistData(TDataModule_Data &data, const QString &group,
    bool keepExisting, int interval, const QDateTime &start, const QDateTime &end, ZTHandle handle,
    ProgressSink &progress)
{
    AssistSamplingResult result;
    if (progress.stopRequested()) {
        result.stopped = true;
        return result;
    }
    const QString g = effectiveGroup(data, group);
    interval = std::max(2, interval);
    // Samples lie on the group's grid whatever start was asked for: a stretch laid from the
    // asked time would delete the stored samples beside its grid and sample them again.
    const QDateTime from = AssistGridStart(start, interval);
    QList<Indicator> indicators;
    DbConnection assist(assistConnectionString(data, g));
    if (!readIndicators(data, g, indicators, result.problems, result.skipped)
        || (!indicators.isEmpty()
            && !EnsureAssistFields(data, assist, g, indicators, result.problems))) {
        result.endsRun = true;
        indicators.clear();
    }

    if (!indicators.isEmpty() && !handle) {
        // Said the way a failed connection is said, silent in the unattended run.
        result.problems << kSISConnectionError;
        if (!data.session().unattended())
            notifier().error(kSISConnectionError);
        return result;
    }
    if (!indicators.isEmpty()) {
        AssistSampler sampler(
            data, std::move(assist), g, interval, handle, progress, indicators, result);
        bool failed = !sampler.prepare();
        // No sample finds its team without a roster: nothing to sample, not a failure.
        if (result.noRoster)
            failed = false;
        const bool prepared = !failed && !result.noRoster;
        for (int pass = 0; pass < 2 && prepared && !failed && !result.stopped; ++pass) {
            QList<QDateTime> starts { from };
            QList<QDateTime> ends { end };
            if (keepExisting) {
                sampler.beginTransaction();
                QString why;
                const bool read
                    = findAssistGaps(sampler.connection(), g, interval, starts, ends, why);
                if (!read) {
                    sampler.commitChunk();
                    result.problems
                        << QStringLiteral("无法读取数据表%1的已有采样：%2")
                               .arg(GroupTableName(g, KindAssist),
                                   StatementFailureText(sampler.connection(), QSqlError(why)));
                    failed = true;
                    break;
                }
            }
            double totalDays = 0;
            for (int i = 0; i < starts.size(); ++i)
                totalDays += wallSecondsBetween(starts[i], ends[i]) / 86400.0;
            if (starts.isEmpty() || totalDays <= 0) {
                sampler.commitChunk();
                break;
            }
            progress.setPosition(0);
            progress.setStep(int(std::floor(progress.maximum() / totalDays * interval / 60.0)));
            for (int i = 0; i < starts.size() && !failed; ++i) {
                failed = sampler.SampleAssistSegment(starts[i], ends[i])
                    == AssistSampler::SegmentEnd::Failed;
                progress.pump();
                if (progress.stopRequested()) {
                    result.stopped = true;
                    break;
                }
            }
            if (pass > 0 || failed || result.stopped)
                break;
            const int deleted
                = DeleteIncompleteAssistRows(data, g, from, end, sampler.checkedColumns());
            if (deleted < 0)
                result.problems << QStringLiteral("无法删除数据表%1中不完整的采样。")
                                       .arg(GroupTableName(g, KindAssist));
            if (deleted == 0)
                break;
        }
        sampler.reportWriteErrors();
        if (failed)
            result.endsRun = true;
    }
    // An ended work is said once, by the job that ran the sampling; the unattended run says
    // what went wrong in its line.
    if ((!result.problems.isEmpty() || !result.skipped.isEmpty()) && !DbWorkEnded()
        && !data.session().unattended())
        notifier().warning(QStringLiteral("基础数据采样未完成：\n")
            + (result.problems + result.skipped).join(QStringLiteral("\n")));
    return result;
}

} // namespace zendrik
