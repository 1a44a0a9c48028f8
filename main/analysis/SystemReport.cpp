/*
 * Rebuilds the day's system hints, the SysHint rows of the config database, for a list of groups.
 * BuildSystemReport uses one Rebuild in a fixed order. It loads the hints already stored for
 * today, adds or updates frequent-alarm hints from each group's state records, and writes every
 * changed row back. It then adds warning hints (overdue reports, unconfirmed alarms, overdue
 * retrieval, unprocessed over-limit records), which stay in the returned report but are not
 * written here. A group whose tables another session holds is remembered and left alone
 * afterwards, and an unreachable group database ends every remaining pass.
 */
#include "SystemReport.h"

#include "analysis/generation/TargetHours.h"
#include "analysis/records/OverLimitRetrieval.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace zendrik
{

namespace
{

// A hint code is category × 10000 + the group's position in the list: category 3 with index 2
// gives 30002. AddSystemReportRow recovers the category by dividing by this factor.
constexpr int kCategoryFactor = 10000;
// Users with rights of 20 or more are shown every unconfirmed alarm as confirmable.
constexpr int kManagerRights = 20;
// Five days, in seconds.
constexpr qint64 kRetrievalOverdueSeconds = 5LL * 86400;

QString dayText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Runs `sql` and hands every row to `row`; false when it cannot run.
template <class F> bool eachRow(DbConnection &c, const QString &sql, const SqlParams &params, F row)
{
    QSqlQuery q = NewQuery(c);
    if (!PrepareQuery(q, sql, params) || !q.exec())
        return false;
    while (q.next())
        row(q);
    return true;
}

class Rebuild
{
public:
    Rebuild(TDataModule_Data &data, int rights)
        : m_data(data)
        , m_rights(rights)
    {
        // The day and both windows are fixed once, from GetServerTime, so every pass of one
        // rebuild uses the same bounds; both windows start at midnight.
        m_now = GetServerTime(data, false);
        m_today = m_now.date();
        const QDateTime midnight(m_today, QTime(0, 0));
        m_t30 = SqlDateTimeText(midnight.addDays(-30));
        m_t7 = SqlDateTimeText(midnight.addDays(-7));
    }

    void loadStored(const QList<SystemReportGroup> &groups)
    {
        // With no groups the In list would be empty, which is not valid SQL, so nothing is read.
        if (groups.isEmpty())
            return;
        QStringList marks;
        SqlParams params { dayText(m_today) };
        for (const SystemReportGroup &g : groups) {
            marks << QStringLiteral("?");
            params << g.id;
        }
        eachRow(m_data.ADOConnection_Config(),
            QStringLiteral(" Select [ID],[Code],[日期],[数据组],[指标名称],[内容] From [SysHint]"
                           " Where [日期] = ? And [数据组] In (%1)")
                .arg(marks.join(u',')),
            params, [this](QSqlQuery &q) {
                // Loaded rows are not pending, so writePending leaves them alone unless a pass
                // overwrites them. The stored date column is not read, because the query already
                // matched today.
                SystemReportRow row;
                row.id = q.value(0).toLongLong();
                row.code = q.value(1).toInt();
                row.date = m_today;
                row.group = q.value(3).toString();
                row.indicator = q.value(4).toString();
                row.text = q.value(5).toString();
                report.rows << row;
            });
    }

    // False when the group's database cannot be reached.
    bool frequencyPass(int index, const SystemReportGroup &g)
    {
        DbConnection c(m_data.BuildConnectionString(g.id, 2, -2));
        if (!c.open())
            return false;
        const auto held = [&] { return heldByAnother(c, g); };
        const QString states = GroupTableName(g.id, KindStateRecord);
        const QString target = GroupTableName(g.id, KindTarget);
        QStringList indicators;
        // Records of one indicator whose name was respelt in letter case count together.
        if (!eachRow(c,
                QStringLiteral(" Select Min([指标名称]) From ") + states
                    + QStringLiteral(" Where [开始时间] > ? Group By ")
                    + c.dialect()->nameKey(QStringLiteral("[指标名称]"))
                    + QStringLiteral(" Having Count(*) >= 2"),
                { m_t30 }, [&](QSqlQuery &q) { indicators << q.value(0).toString(); })) {
            held();
            return true;
        }
        const QString sameName = c.dialect()->sameName(QStringLiteral("[指标名称]"));
        for (const QString &name : indicators) {
            const QString column = c.dialect()->quoteIdentifier(name);
            const QString sql
                = QStringLiteral(" Select (Select Count(*) From %1 Where %4 And [开始时间] > ?),"
                                 " (Select Count(*) From %1 Where %4 And [开始时间] > ?),"
                                 " (Select Count(%3) From %2 Where [开始时间] > ?),"
                                 " (Select Count(%3) From %2 Where [开始时间] > ?)")
                      .arg(states, target, column, sameName);
            // The four counts are the indicator's state records over 30 days and over 7 days, then
            // the non-null values of its column in the target table over 30 days and over 7 days.
            int counts[4] = { 0, 0, 0, 0 };
            bool read = false;
            // sameName supplies the name placeholder, which comes before the time in each state
            // subquery; this is why the parameters alternate as name, t30, name, t7 before the two
            // target times.
            eachRow(c, sql, { name, m_t30, name, m_t7, m_t30, m_t7 }, [&](QSqlQuery &q) {
                for (int i = 0; i < 4; ++i)
                    counts[i] = q.value(i).toInt();
                read = true;
            });
            // Once another session holds the tables, the group's remaining indicators are skipped,
            // because each further statement would wait as long again.
            if (held())
                return true;
            if (!read)
                continue;
            if (const auto message
                = FrequentAlarmMessage(counts[0], counts[1], counts[2], counts[3]))
                report.AddSystemReportRow(HintFrequentAlarms * kCategoryFactor + index, g.id,
                    g.description, name, *message, m_today);
        }
        return true;
    }

    void writePending()
    {
        DbConnection &config = m_data.ADOConnection_Config();
        // A pending row with an id is updated, and one without an id is inserted. A write that
        // fails stays pending.
        for (SystemReportRow &row : report.rows) {
            if (!row.pending)
                continue;
            const SqlParams values { row.code, dayText(row.date), row.group, row.indicator,
                row.text };
            bool ok;
            if (row.id != 0) {
                ok = ExecuteSQL(config,
                    QStringLiteral(" Update [SysHint] Set [Code] = ?, [日期] = ?, [数据组] = ?,"
                                   " [指标名称] = ?, [内容] = ? Where [ID] = ?"),
                    SqlParams(values) << row.id);
            } else {
                ok = ExecuteSQL(config,
                    QStringLiteral(
                        " Insert Into [SysHint] ([Code],[日期],[数据组],[指标名称],[内容])"
                        " Values (?,?,?,?,?)"),
                    values);
            }
            row.pending = !ok;
        }
    }

    // False when the group's database cannot be reached.
    bool warningPass(int index, const SystemReportGroup &g)
    {
        // A group locked out in the frequency pass gets no warnings at all.
        if (m_held.contains(g.id))
            return true;
        DbConnection c(m_data.BuildConnectionString(g.id, 2, -2));
        if (!c.open())
            return false;
        const auto held = [&] { return heldByAnother(c, g); };
        const QString settings = GroupTableName(g.id, KindTargetSet);
        const auto add = [&](int category, const QString &message) {
            report.AddSystemReportRow(
                category * kCategoryFactor + index, g.id, g.description, {}, message, m_today);
        };

        // Report lateness is checked only when the settings hold a class between 1 and 89, other
        // than 4 and 5; it uses the latest complete target record.
        if (QueryRecordCount(c,
                QStringLiteral(" Select [序号] From ") + settings
                    + QStringLiteral(" Where [统计过程] Between 1 And 89"
                                     " And [统计过程] Not In (4,5)"))
            > 0) {
            eachRow(c,
                c.dialect()->limitOne(QStringLiteral(" Select [开始时间],[时段(h)] From ")
                    + GroupTableName(g.id, KindTarget)
                    + QStringLiteral(" Where %1 Order By [开始时间] Desc")
                          .arg(TargetHours::anyCompleteCondition())),
                {}, [&](QSqlQuery &q) {
                    if (ReportOverdue(SqlDateTimeValue(q.value(0)), q.value(1).toInt(), m_now))
                        add(HintReportOverdue,
                            QStringLiteral("未及时更新报表数据，请执行报表数据生成！"));
                });
        }
        if (held())
            return true;

        const QString team = GetTeamAt(m_data, g.id, m_now);
        int n = 0, m = 0;
        eachRow(c,
            QStringLiteral(" Select [班组] From ") + GroupTableName(g.id, KindStateRecord)
                + QStringLiteral(" Where [已确认] <> 1"),
            {}, [&](QSqlQuery &q) {
                ++n;
                const QString t = q.value(0).toString();
                // An alarm with no team, or with the team on duty now, counts as confirmable by
                // this user. For example, 5 unconfirmed alarms of which 2 qualify show "2条可确认" at
                // rights 10, and 5 at rights 20.
                if (t.isEmpty() || t == team)
                    ++m;
            });
        if (n > 0)
            add(HintUnconfirmedAlarms,
                QStringLiteral("有 %1 条未确认的运行状态报警（%2条可确认），请及时检查处理！")
                    .arg(n)
                    .arg(m_rights >= kManagerRights ? n : m));
        if (held())
            return true;

        // Over-limit checks apply only to groups whose settings hold class 202 or 206.
        if (QueryRecordCount(c,
                QStringLiteral(" Select [序号] From ") + settings
                    + QStringLiteral(" Where [统计过程] In (202,206)"))
            > 0) {
            const QString ledger = GroupTableName(g.id, KindOverLimit);
            QVariant marker;
            QueryScalar(c,
                QStringLiteral(" Select [开始时间] From ") + ledger
                    + QStringLiteral(" Where [指标名称] = ?"),
                marker, { kRetrievalMarkerName });
            if (held())
                return true;
            const QDateTime reached = SqlDateTimeValue(marker);
            // A missing marker, or one older than five days, raises the hint. For example, a
            // marker six days old is 518400 s behind now, which exceeds 432000.
            if (!reached.isValid() || reached.secsTo(m_now) > kRetrievalOverdueSeconds)
                add(HintRetrievalOverdue,
                    QStringLiteral("未及时更新超标超限数据，请执行超标超限检索！"));
            int open = 0, ours = 0;
            // A record is open when its reason or its entry person is blank and a team is set;
            // `ours` counts the open records of the team on duty.
            eachRow(c,
                QStringLiteral(" Select [班组] From ") + ledger
                    + QStringLiteral(" Where (Coalesce([超标原因],'') = ''"
                                     " Or Coalesce([录入人员],'') = '')"
                                     " And Coalesce([班组],'') <> ''"),
                {}, [&](QSqlQuery &q) {
                    ++open;
                    if (q.value(0).toString() == team)
                        ++ours;
                });
            if (open > 0)
                add(HintUnprocessedOverLimits,
                    QStringLiteral(
                        "有 %1 条超标超限数据未处理（%2：%3条），请及时填写原因并分配责任！")
                        .arg(open)
                        .arg(team)
                        .arg(ours));
        }
        return true;
    }

    SystemReport report;

private:
    // A statement on the group's tables gave up waiting for another session's lock: its
    // other statements would wait as long again, so the group's hints are left as they were.
    bool heldByAnother(DbConnection &c, const SystemReportGroup &g)
    {
        // Without a dialect the group is never marked as held.
        if (c.dialect() && c.dialect()->lockWaitRanOut(c.database()))
            m_held.insert(g.id);
        return m_held.contains(g.id);
    }

    TDataModule_Data &m_data;
    int m_rights;
    QDateTime m_now;
    QDate m_today;
    QString m_t30, m_t7;
    QSet<QString> m_held; // groups whose tables another session holds
};

} // namespace

void SystemReport::AddSystemReportRow(int code, const QString &group,
    const QString &groupDescription, const QString &indicator, const QString &message,
    const QDate &date)
{
    SystemReportRow *row = nullptr;
    // Only a frequent-alarm hint reuses an existing row with the same group and indicator, case
    // ignored, so a hint stored today keeps its id and is updated. Every other hint is appended.
    if (code / kCategoryFactor == HintFrequentAlarms)
        for (SystemReportRow &r : rows)
            if (r.group.compare(group, Qt::CaseInsensitive) == 0
                && r.indicator.compare(indicator, Qt::CaseInsensitive) == 0) {
                row = &r;
                break;
            }
    if (!row) {
        rows << SystemReportRow {};
        // The pointer is used only before the next append.
        row = &rows.last();
    }
    row->code = code;
    row->date = date;
    row->group = group;
    row->indicator = indicator;
    // For example, description "G1" with indicator "A" gives "G1：A " followed by the message;
    // without an indicator it is "G1：" followed by the message.
    row->text = groupDescription + QStringLiteral("：")
        + (indicator.isEmpty() ? QString() : indicator + u' ') + message;
    row->pending = true;
}

std::optional<QString> FrequentAlarmMessage(int a30, int b7, int c30, int d7)
{
    // No target values in 30 days, or fewer than 2 alarms in 7 days, gives no hint. For example, 6
    // alarms against 24 values (0.25) gives the 30-day message; 3 against 24 (0.125), with 3
    // alarms against 5 values in 7 days (0.6), gives the 7-day message.
    if (c30 <= 0 || b7 < 2)
        return std::nullopt;
    if (double(a30) / c30 >= 0.2)
        return QStringLiteral("在30天内产生 %1 条运行状态报警，请检查原因！").arg(a30);
    if (d7 > 0 && double(b7) / d7 >= 0.5)
        return QStringLiteral("在7天内产生 %1 条运行状态报警，请检查原因！").arg(b7);
    return std::nullopt;
}

bool ReportOverdue(const QDateTime &start, int hours, const QDateTime &now)
{
    // hours / 8 days: three periods.
    return start.isValid() && hours > 0 && start.secsTo(now) > qint64(hours) * 3 * 3600;
}

SystemReport BuildSystemReport(
    TDataModule_Data &data, const QList<SystemReportGroup> &groups, int rights)
{
    Rebuild rebuild(data, rights);
    rebuild.loadStored(groups);
    bool reached = true;
    // The first unreachable group stops this loop, and also the warning loop that follows.
    for (int i = 0; i < groups.size() && reached; ++i)
        reached = rebuild.frequencyPass(i, groups[i]);
    // Only frequent-alarm hints are written, because the warnings are added after this call.
    rebuild.writePending();
    for (int i = 0; i < groups.size() && reached; ++i)
        reached = rebuild.warningPass(i, groups[i]);
    // The stable sort keeps the order of rows within one group.
    std::stable_sort(rebuild.report.rows.begin(), rebuild.report.rows.end(),
        [](const SystemReportRow &a, const SystemReportRow &b) {
            return a.group.compare(b.group, Qt::CaseInsensitive) < 0;
        });
    return rebuild.report;
}

} // namespace zendrik
