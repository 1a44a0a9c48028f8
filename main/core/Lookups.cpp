/*
 * Reads group settings from the SetZendrikBase table of the configuration connection and a group's
 * shift roster from its own _ShiftList table, and places times within the roster's rotation cycle.
 * Times are handled as wall-clock milliseconds (wallMs, fromWall), so cycle offsets and rounding
 * are integer arithmetic through floorDiv. A ShiftRoster must be loaded, or built from rows,
 * before shiftAt or teams is asked. GetShiftTeams, GetShiftAt and GetTeamAt each load a fresh
 * roster on every call. Failures come back as Chinese texts for users, either returned or passed
 * to the notifier.
 */
#include "core/Lookups.h"

#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/seams/Notifier.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QSet>
#include <QSqlError>
#include <algorithm>

namespace zendrik
{

namespace
{

// Ordered as the GroupColumn values and indexed by the column argument of the lookups.
const QStringList kGroupColumns { "数据组", "描述", "主数据库", "辅助数据库", "应用", "公用",
    "创建者", "权限", "备注" };

QString bracket(const QString &name)
{
    return u'[' + name + u']';
}

// Rounds toward minus infinity for a positive b, where C++ division truncates: floorDiv(-1, 300)
// is -1 and floorDiv(-301, 300) is -2.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Times are local wall-clock times, as the tables hold them; arithmetic on them ignores
// daylight-saving jumps, like the day-count arithmetic of the original.
qint64 wallMs(const QDateTime &t)
{
    const QDateTime local = t.timeSpec() == Qt::LocalTime ? t : t.toLocalTime();
    // Rebuilding the local fields as UTC yields milliseconds in which two local times differ by
    // their wall-clock difference.
    return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
}

QDateTime fromWall(qint64 ms)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return QDateTime(utc.date(), utc.time());
}

// Team names compare as the text keys of the tables do: ASCII letters without regard to case.
QString teamKey(const QString &name)
{
    QString key = name;
    // Only A to Z are lowered; every other character keeps its case.
    for (QChar &c : key) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return key;
}

} // namespace

QString GetGroupInfo(TDataModule_Data &data, const QString &key, int column, QString *failure)
{
    const QString k = key.isEmpty() ? data.session().groupId() : key;
    if (k.isEmpty() || column < 0 || column >= kGroupColumns.size())
        return {};
    DbConnection &config = data.ADOConnection_Config();
    if (!config.open()) {
        if (failure)
            *failure = config.lastError();
        return {};
    }
    const Dialect *dialect = config.dialect();
    // Ids and descriptions are keys that ignore the case of ASCII letters.
    const QString first = dialect->sameName(bracket(kGroupColumns[column == 0 ? 1 : 0]));
    const QString other = dialect->sameName(bracket(kGroupColumns[column == 0 ? 0 : 1]));
    const QString select = QStringLiteral(" Select %1 From [SetZendrikBase] Where ")
                               .arg(bracket(kGroupColumns[column]));
    // Column 0 is first matched by description and any other column by id; the second query
    // accepts either. E.g. column 2 with key k tries [数据组] against k, then [数据组] or [描述].
    const std::pair<QString, SqlParams> lookups[] = { { select + first, { k } },
        { select + first + QStringLiteral(" or ") + other, { k, k } } };
    for (const auto &[sql, params] : lookups) {
        QSqlQuery q = NewQuery(config);
        if (!PrepareQuery(q, sql, params) || !q.exec()) {
            if (failure)
                *failure = QStringLiteral("无法读取数据组“%1”的设置：").arg(k)
                    + ReadFailureText(config, q.lastError());
            return {};
        }
        // The first query that finds a row gives the answer. When neither finds one, the result is
        // empty and `failure` is left untouched.
        if (q.next())
            return q.value(0).toString();
    }
    return {};
}

QString GroupUnavailableText(TDataModule_Data &data, const QString &group)
{
    // Nothing configured: nothing to look the group up in, and nothing to say about it here.
    if (data.ADOConnection_Config().connectionString().isEmpty())
        return {};
    QString failure;
    // A group whose description reads back non-empty counts as usable.
    if (!GetGroupInfo(data, group, GroupColumnDescription, &failure).isEmpty())
        return {};
    if (!failure.isEmpty())
        return failure;
    return GroupGoneText(group);
}

QStringList FillGroupList(TDataModule_Data &data, int column, bool all, QString *failure)
{
    if (column < 0 || column >= kGroupColumns.size())
        return {};
    DbConnection &config = data.ADOConnection_Config();
    if (!config.open()) {
        if (failure)
            *failure = config.lastError();
        return {};
    }
    const Dialect *dialect = config.dialect();
    QString sql
        = QStringLiteral(" Select %1 From [SetZendrikBase]").arg(bracket(kGroupColumns[column]));
    SqlParams params;
    // Keeps groups with [应用]=1 that are public or, for a named user, created by or permitted to
    // that user; with no user name, only public groups pass.
    if (!all) {
        sql += QStringLiteral(" Where [应用]=1 and ([公用]=1");
        const QString user = data.session().userName();
        if (!user.isEmpty()) {
            sql += QStringLiteral(" or %1 or %2")
                       .arg(dialect->containsText(QStringLiteral("[创建者]")),
                           dialect->containsText(QStringLiteral("[权限]")));
            // The braces must be part of the match, so a user name contained in a longer name
            // inside braces does not match.
            const QString pattern = LikeContainsPattern(u'{' + user + u'}');
            params << pattern << pattern;
        }
        sql += u')';
    }
    sql += QStringLiteral(" Order By [描述]");

    QStringList list;
    QSqlQuery q = NewQuery(config);
    if (!PrepareQuery(q, sql, params) || !q.exec()) {
        if (failure)
            *failure = ReadFailureText(config, q.lastError());
        return list;
    }
    while (q.next())
        list << q.value(0).toString();
    return list;
}

ShiftRoster::ShiftRoster(QList<ShiftRow> rows)
    : m_rows(std::move(rows))
{
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const ShiftRow &a, const ShiftRow &b) {
        return wallMs(a.startTime) < wallMs(b.startTime);
    });
}

bool ShiftRoster::load(TDataModule_Data &data, const QString &group)
{
    // Rows are cleared first, so every false return leaves the roster empty.
    m_rows.clear();
    const QString g = group.isEmpty() ? data.session().groupId() : group;
    if (g.isEmpty())
        return false;
    m_loadError.clear();
    const QString connectionString = data.BuildConnectionString(g, 2, 0);
    DbConnection connection(connectionString);
    QSqlQuery q = NewQuery(connection);
    if (!connection.dialect()) {
        // The group's settings could not be read, or its database could not be opened: the
        // roster is not there to be wrong.
        m_loadError = connectionString.isEmpty() ? EmptyConnectionReason() : connection.lastError();
        if (m_loadError.isEmpty())
            m_loadError = GroupGoneText(g);
        return false;
    }
    const QString sql
        = QStringLiteral(
            " Select [序号],[班组],[班次],[开始时间],[结束时间] From %1 Order By [开始时间]")
              .arg(connection.dialect()->quoteIdentifier(g + QStringLiteral("_ShiftList")));
    if (!ExecQuery(q, sql)) {
        // The table is made with the group: one that is not there or may not be read is a
        // database to mend, not a roster to set up.
        m_loadError = ReadFailureText(connection, q.lastError());
        return false;
    }
    QList<ShiftRow> rows;
    while (q.next()) {
        ShiftRow row;
        // A null 序号 leaves order unset, and teams() skips such rows.
        if (!q.value(0).isNull())
            row.order = q.value(0).toInt();
        row.team = q.value(1).toString();
        row.shift = q.value(2).toString();
        row.startTime = SqlDateTimeValue(q.value(3));
        row.endTime = SqlDateTimeValue(q.value(4));
        // A row without a valid start or end makes the roster wrong: false, with loadError empty
        // and no rows kept.
        if (!row.startTime.isValid() || !row.endTime.isValid())
            return false;
        rows << row;
    }
    *this = ShiftRoster(std::move(rows));
    return true;
}

QString IndicatorSettingsUnreadableText(const QString &group, const QString &why)
{
    return QStringLiteral("无法读取数据组“%1”的指标设置：%2").arg(group, why);
}

QString RosterUnreadableText(const QString &group, const QString &loadError)
{
    return QStringLiteral("无法读取数据组“%1”的值班表：%2").arg(group, loadError);
}

bool ShiftRoster::isValid() const
{
    return !m_rows.isEmpty() && wallMs(m_rows.back().endTime) > wallMs(m_rows.front().startTime);
}

bool ShiftRoster::shiftAt(const QDateTime &time, ShiftAt &result) const
{
    if (!isValid() || !time.isValid())
        return false;
    const qint64 first = wallMs(m_rows.front().startTime);
    const qint64 last = wallMs(m_rows.back().endTime);
    const qint64 cycle = last - first;
    const qint64 t = wallMs(time);
    // Because last - cycle is first, offset is the whole number of cycles from the first start to
    // `time`, so inCycle lies in [first, last). E.g. with a day shift 08:00-20:00 and a night
    // shift 20:00-08:00, a time four days later at 09:00 gets a four-day offset and matches the
    // day shift, reported on that later day.
    const qint64 offset = floorDiv(t - last + cycle, cycle) * cycle;
    const qint64 inCycle = t - offset;
    // Adds half a second of slack on both sides of every shift, so a time a fraction of a second
    // before a start still falls in that shift.
    constexpr qint64 margin = 500;
    // From the last row back, so a time on a boundary belongs to the later shift.
    for (auto it = m_rows.crbegin(); it != m_rows.crend(); ++it) {
        const qint64 start = wallMs(it->startTime);
        const qint64 end = wallMs(it->endTime);
        if (inCycle >= start - margin && inCycle < end + margin) {
            result.team = it->team;
            result.shift = it->shift;
            result.startTime = fromWall(start + offset);
            result.endTime = fromWall(end + offset);
            return true;
        }
    }
    return false;
}

QStringList ShiftRoster::teams() const
{
    QSet<QString> distinct;
    QList<ShiftRow> numbered;
    for (const ShiftRow &row : m_rows) {
        distinct.insert(teamKey(row.team));
        if (row.order)
            numbered << row;
    }
    std::stable_sort(numbered.begin(), numbered.end(),
        [](const ShiftRow &a, const ShiftRow &b) { return *a.order < *b.order; });
    const qsizetype n = distinct.size();
    // Requires one numbered row per distinct team, counted by teamKey, and the largest 序号 equal to
    // that count; e.g. four teams need four numbered rows, the highest numbered 4.
    if (numbered.isEmpty() || numbered.size() != n || *numbered.back().order != n)
        return {};
    QStringList names;
    QSet<QString> seen;
    for (const ShiftRow &row : numbered) {
        // A team listed twice would be scored twice and another team not at all.
        if (seen.contains(teamKey(row.team)))
            return {};
        seen.insert(teamKey(row.team));
        names << row.team;
    }
    return names;
}

int GetShiftTeams(TDataModule_Data &data, QStringList &teams, const QString &group)
{
    teams.clear();
    ShiftRoster roster;
    if (roster.load(data, group))
        teams = roster.teams();
    if (teams.isEmpty()) {
        // A roster the server could not give is not a wrong roster; inside a job whose work has
        // ended, the job says why.
        if (DbWorkEnded())
            return -1;
        // A load error means the table could not be read; none means it was read but did not yield
        // a valid team list.
        if (!roster.loadError().isEmpty())
            notifier().error(RosterUnreadableText(
                group.isEmpty() ? data.session().groupId() : group, roster.loadError()));
        else
            notifier().error(kShiftListError);
        return -1;
    }
    return int(teams.size());
}

bool GetShiftAt(
    TDataModule_Data &data, const QString &group, const QDateTime &time, ShiftAt &result)
{
    ShiftRoster roster;
    // Each call reads the roster table again, whereas a kept ShiftRoster answers repeated shiftAt
    // calls without reading.
    return roster.load(data, group) && roster.shiftAt(time, result);
}

QString GetTeamAt(TDataModule_Data &data, const QString &group, const QDateTime &time)
{
    ShiftAt at;
    return GetShiftAt(data, group, time, at) ? at.team : QString();
}

QDateTime RoundServerTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    // Seconds are floored, dropping milliseconds; the time then goes down to a multiple of 300
    // seconds and back one more step. E.g. 10:07:42.6 and 10:05:00 both give 10:00:00.
    const qint64 secs = floorDiv(wallMs(time), 1000);
    return fromWall((floorDiv(secs, 300) * 300 - 300) * 1000);
}

QDateTime GetServerTime(TDataModule_Data &data, bool roundDown)
{
    const QDateTime now = data.ServerNow();
    return roundDown ? RoundServerTime(now) : now;
}

} // namespace zendrik
