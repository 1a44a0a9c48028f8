/*
 * Reads a group's TargetSet limit settings and judges indicator samples against them.
 * ReadLimitIndicators builds one query on the group's main database, with a placeholder for each
 * requested name, and turns each row into a LimitIndicator whose limits are optional numbers.
 * LimitSampler then classifies a sampled value and condition against the ranges held by its
 * SampledFormula base. Its walk() drives the base's sample walk and turns a sample that does not
 * evaluate into a failed walk.
 */
#include "analysis/records/LimitDetection.h"

#include "analysis/generation/OptionalNumber.h"
#include "common/db/DbMessages.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace zendrik
{

namespace
{

// Reads the column by name, so the order of the columns that Select * returns does not matter;
// OptionalNumber does the conversion.
std::optional<double> limitValue(const QSqlQuery &query, const char *column)
{
    return OptionalNumber(query.record().value(QString::fromUtf8(column)));
}

} // namespace

QString DetectionGroup(TDataModule_Data &data, const QString &group)
{
    return group.isEmpty() ? data.session().groupId() : group;
}

QString DetectionMainDatabase(TDataModule_Data &data, const QString &group)
{
    return data.BuildConnectionString(group, GroupColumnMainDatabase, -2);
}

bool ReadLimitIndicators(TDataModule_Data &data, const QString &group, int firstClass,
    int lastClass, QList<LimitIndicator> &indicators, const QStringList &names, QString *error)
{
    // The list is cleared first, so a failed read leaves it empty. When the group has no TargetSet
    // table name, the call returns false without setting `error`.
    indicators.clear();
    const QString g = DetectionGroup(data, group);
    const QString table = GroupTableName(g, KindTargetSet);
    if (table.isEmpty())
        return false;
    DbConnection connection(DetectionMainDatabase(data, g));
    QString sql = QStringLiteral(" Select * From ") + table
        + QStringLiteral(" Where [统计过程] Between ? And ?");
    // The two class bounds fill the Between's markers first. Each name then adds one marker and
    // one value in the same order, so the In list and the bound values line up.
    SqlParams params { firstClass, lastClass };
    if (!names.isEmpty()) {
        QStringList marks;
        for (const QString &name : names) {
            marks << QStringLiteral("?");
            params << name;
        }
        sql += QStringLiteral(" And [指标名称] In (") + marks.join(u',') + u')';
    }
    sql += QStringLiteral(" Order By [序号]");
    QSqlQuery query = NewQuery(connection);
    if (!PrepareQuery(query, sql, params) || !query.exec()) {
        if (error)
            *error = connection.connectionString().isEmpty()
                ? EmptyConnectionReason()
                : ReadFailureText(connection, query.lastError());
        return false;
    }
    while (query.next()) {
        const QSqlRecord r = query.record();
        LimitIndicator i;
        i.statisticClass = r.value(QStringLiteral("统计过程")).toInt();
        i.name = r.value(QStringLiteral("指标名称")).toString();
        i.unit = r.value(QStringLiteral("单位")).toString();
        i.formula = r.value(QStringLiteral("指标计算")).toString();
        i.low = limitValue(query, "低超标值");
        i.high = limitValue(query, "高超标值");
        i.validMin = limitValue(query, "取值下限");
        i.validMax = limitValue(query, "取值上限");
        i.condition = r.value(QStringLiteral("条件计算")).toString();
        i.conditionMin = limitValue(query, "条件下限");
        i.conditionMax = limitValue(query, "条件上限");
        indicators << i;
    }
    return true;
}

int LimitSampler::overLimitState(double value, double condition) const
{
    // A value or condition outside its valid range counts as no reading, not as a breach. For
    // example, with high 4 and valid max 10, a value of 5 gives 1 but 12 gives 0.
    if (value < m_validMin || value > m_validMax || condition < m_conditionMin
        || condition > m_conditionMax)
        return 0;
    return value < m_low ? -1 : value > m_high ? 1 : 0;
}

bool LimitSampler::inside(double value, double condition) const
{
    // Unlike overLimitState, which answers 0 both inside the limits and outside a valid range,
    // this returns false for a sample outside any valid range.
    return m_conditionMin <= condition && condition <= m_conditionMax && m_validMin <= value
        && value <= m_validMax && m_low <= value && value <= m_high;
}

// A point without any row yet has no value to stand for: the sample does not evaluate.
SampledFormula::WalkEnd LimitSampler::walk(ZTHandle handle, int start, int end,
    const std::function<bool(int t, double value, double condition)> &onSample,
    const std::function<void()> &afterChunk, QString &problem) const
{
    bool failedSample = false;
    bool requestFailed = false;
    const WalkEnd walked = walkSamples(
        handle, start, end,
        [&](int t, bool evaluated, double v, double c) {
            // A sample that does not evaluate writes its time into `problem` and stops the walk;
            // failedSample then makes the result Failed whatever walkSamples returned.
            if (evaluated)
                return onSample(t, v, c);
            problem = QStringLiteral("%1 的值无法计算")
                          .arg(ZTDecodeDateTime(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            failedSample = true;
            return false;
        },
        afterChunk, problem, requestFailed);
    return failedSample ? WalkEnd::Failed : walked;
}

} // namespace zendrik
