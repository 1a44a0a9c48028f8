/*
 * Supports the chart windows: it stores line settings as attribute text, thins point lists to what
 * a pixel column can show, and reads chart sets and report-table data for column trends, row
 * trends and correlations. ChartAttributes keeps one text line per key, in the form
 * {key}{Ty}/value/{GR}/value/…, with the values escaped so that "/" and "}" only ever delimit.
 * ChartSource opens one connection to the group's database on first use and reuses it. For as long
 * as it lives, it caches per-day UTC offsets and per-span row conditions, and the methods that
 * report failure keep its text in m_error. Time values are milliseconds since the epoch held in a
 * double, and NaN marks a missing value.
 */
#include "analysis/chart/ChartLines.h"

#include "analysis/generation/TargetHours.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/text/NumberText.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"

#include <QRegularExpression>
#include <QSqlError>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zendrik
{

namespace
{

// Indexed by line kind; the X side of a correlation is stored under the Y side's word.
const QStringList kKindWords
    = { QStringLiteral("列趋势"), QStringLiteral("行趋势"), QStringLiteral("相关图") };
const QString kDateTimeText = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// NaN marks a missing value, so a plotted line breaks there and ChartPixelColumns keeps it as a
// gap.
constexpr double kNull = std::numeric_limits<double>::quiet_NaN();

// The attribute values are cut at "/" and keys at "}": both are kept out of stored values.
QString EscapeValue(QString text)
{
    // % is escaped first, so a % already in the text cannot later pass for an escape: "50%2F"
    // becomes "50%252F", and UnescapeValue, which turns %25 back last, gives "50%2F" again.
    return text.replace(u'%', QStringLiteral("%25"))
        .replace(u'/', QStringLiteral("%2F"))
        .replace(u'}', QStringLiteral("%7D"));
}

QString UnescapeValue(QString text)
{
    return text.replace(QStringLiteral("%2F"), QStringLiteral("/"))
        .replace(QStringLiteral("%7D"), QStringLiteral("}"))
        .replace(QStringLiteral("%25"), QStringLiteral("%"));
}

// Keys holding "DT" carry time bounds, written as local date-time text; all other bounds are
// written as plain numbers.
QString BoundText(const QString &key, double value)
{
    if (key.contains(QStringLiteral("DT")))
        return ChartTimeOf(value).toString(kDateTimeText);
    return FormatGeneralFloat(value);
}

double BoundValue(const QString &key, const QString &text)
{
    if (key.contains(QStringLiteral("DT"))) {
        const QDateTime t = QDateTime::fromString(text, kDateTimeText);
        return t.isValid() ? ChartTimeValue(t) : 0;
    }
    return text.toDouble();
}

// NULL and text that is not a number both become NaN, so they break the line instead of plotting
// 0.
double ValueOf(const QVariant &v)
{
    if (v.isNull())
        return kNull;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : kNull;
}

} // namespace

void InitChartLineSet(TChartLineSet &record)
{
    record = TChartLineSet();
}

// Kinds outside the list give empty text.
QString ChartKindWord(int kind)
{
    if (kind == LineKindCorrelationX)
        kind = LineKindCorrelationY;
    return kind >= 0 && kind < kKindWords.size() ? kKindWords[kind] : QString();
}

// Gives -1 for a word not in the list; surrounding spaces are ignored.
int ChartKindOfWord(const QString &word)
{
    return int(kKindWords.indexOf(word.trimmed()));
}

double ChartTimeValue(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch());
}

// Rounds to the nearest millisecond, which undoes ChartTimeValue.
QDateTime ChartTimeOf(double value)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value)));
}

// Any earlier line of the key is dropped, so a key holds one line. The kind and color go as
// decimal integers, and the bounds go through BoundText.
void ChartAttributes::write(const QString &key, const TChartLineSet &r)
{
    remove(key);
    auto pair = [](const char *name, const QString &value) {
        return u'{' + QLatin1String(name) + QStringLiteral("}/") + EscapeValue(value) + u'/';
    };
    m_lines << u'{' + key + u'}' + pair("Ty", QString::number(r.LineKind)) + pair("GR", r.LineGroup)
            + pair("PN", r.LineName) + pair("ED", r.LineIndicator) + pair("EU", r.LineUnit)
            + pair("LowLimit", BoundText(key, r.LowBound))
            + pair("HighLimit", BoundText(key, r.HighBound))
            + pair("LineColor", QString::number(r.LineColor)) + pair("LineRemark", r.LineRemark);
}

// Only the newest line of the key is searched, and only after its head. A missing attribute gives
// empty text, and a value without a closing "/" runs to the end of the line.
QString ChartAttributes::read(const QString &key, const QString &attribute) const
{
    const QString head = u'{' + key + u'}';
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        if (!m_lines[i].startsWith(head))
            continue;
        const QString marker = u'{' + attribute + QStringLiteral("}/");
        const qsizetype at = m_lines[i].indexOf(marker, head.size());
        if (at < 0)
            return {};
        const qsizetype from = at + marker.size();
        const qsizetype to = m_lines[i].indexOf(u'/', from);
        return UnescapeValue(m_lines[i].mid(from, to < 0 ? -1 : to - from));
    }
    return {};
}

// An absent key gives a default record; an unreadable color becomes clNone rather than 0.
TChartLineSet ChartAttributes::record(const QString &key) const
{
    TChartLineSet r;
    if (!contains(key))
        return r;
    r.LineKind = read(key, QStringLiteral("Ty")).toInt();
    r.LineGroup = read(key, QStringLiteral("GR"));
    r.LineName = read(key, QStringLiteral("PN"));
    r.LineIndicator = read(key, QStringLiteral("ED"));
    r.LineUnit = read(key, QStringLiteral("EU"));
    r.LowBound = BoundValue(key, read(key, QStringLiteral("LowLimit")));
    r.HighBound = BoundValue(key, read(key, QStringLiteral("HighLimit")));
    bool ok = false;
    r.LineColor = read(key, QStringLiteral("LineColor")).toInt(&ok);
    if (!ok)
        r.LineColor = clNone;
    r.LineRemark = read(key, QStringLiteral("LineRemark"));
    return r;
}

bool ChartAttributes::contains(const QString &key) const
{
    // The closing brace of the head keeps key "A" from matching a line of key "AB".
    const QString head = u'{' + key + u'}';
    for (const QString &line : m_lines)
        if (line.startsWith(head))
            return true;
    return false;
}

void ChartAttributes::remove(const QString &key)
{
    const QString head = u'{' + key + u'}';
    m_lines.removeIf([&](const QString &line) { return line.startsWith(head); });
}

// Returns the list unchanged while it has at most four points per pixel of width, or when the
// range is empty or reversed. Otherwise each run of consecutive non-NaN points in one pixel column
// is cut to its first, lowest, highest and last point, in their own order, so the drawn shape of
// the column stays the same. NaN points pass through to keep the gaps.
QList<QPointF> ChartPixelColumns(
    const QList<QPointF> &points, double x0, double x1, double width, double offset)
{
    if (double(points.size()) <= 4 * width || !(x1 > x0))
        return points;
    QList<QPointF> out;
    out.reserve(qsizetype(4 * width) + 16);
    // With width 200 over x0 0 and x1 1000, scale is 0.2, and at offset 0 the points at x 0 to
    // 4.99 share column 0.
    const double scale = width / (x1 - x0);
    const auto column = [&](const QPointF &p) { return std::floor((p.x() - x0) * scale + offset); };
    qsizetype i = 0;
    const qsizetype n = points.size();
    while (i < n) {
        if (std::isnan(points[i].y())) {
            out << points[i++];
            continue;
        }
        // One run: the points of a pixel column up to the next gap.
        const double c = column(points[i]);
        qsizetype j = i, lo = i, hi = i;
        while (j < n && !std::isnan(points[j].y()) && column(points[j]) == c) {
            if (points[j].y() < points[lo].y())
                lo = j;
            if (points[j].y() > points[hi].y())
                hi = j;
            ++j;
        }
        // For a run of indices 10 to 15 with its lowest at 13 and its highest at 11, this keeps
        // 10, 11, 13 and 15. An index equal to the one before it is skipped, so a run of one point
        // gives one point.
        const qsizetype keep[] = { i, std::min(lo, hi), std::max(lo, hi), j - 1 };
        for (int k = 0; k < 4; ++k)
            if (k == 0 || keep[k] != keep[k - 1])
                out << points[keep[k]];
        i = j;
    }
    return out;
}

QString ChartNumberText(double value)
{
    QString text = QString::number(std::round(value * 100) / 100, 'f', 2);
    static const QRegularExpression zeros(QStringLiteral("\\.?0+$"));
    text.remove(zeros);
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

// Points must be sorted by x. Gives the index of the last point with x at or below the value, or
// -1 when all points lie after it.
qsizetype LastPointAtOrBefore(const QList<QPointF> &points, double x)
{
    const auto it = std::upper_bound(
        points.begin(), points.end(), x, [](double v, const QPointF &p) { return v < p.x(); });
    return qsizetype(it - points.begin()) - 1;
}

// Reads the numbers in square brackets: "[3],[x],[ 5 ]" gives 3 and 5, and the unreadable item is
// skipped.
QList<int> RowTrendNumbers(const QString &indicatorList)
{
    QList<int> out;
    static const QRegularExpression item(QStringLiteral("\\[([^\\]]*)\\]"));
    for (auto it = item.globalMatch(indicatorList); it.hasNext();) {
        bool ok = false;
        const int n = it.next().captured(1).trimmed().toInt(&ok);
        if (ok)
            out << n;
    }
    return out;
}

ChartSource::ChartSource(TDataModule_Data &data, const QString &group)
    : m_data(data)
    , m_group(group)
{
}

ChartSource::~ChartSource() = default;

// Text of the form yyyy-MM-dd hh:mm:ss, with a space or T at position 10, is split at fixed
// positions. Any other value, or an invalid date or time, goes through SqlDateTimeValue.
double ChartSource::timeValue(const QVariant &value)
{
    const QString text = value.toString();
    const QStringView v(text);
    QDate date;
    QTime time;
    if (v.size() >= 19 && (v[10] == u' ' || v[10] == u'T')) {
        date = QDate(v.mid(0, 4).toInt(), v.mid(5, 2).toInt(), v.mid(8, 2).toInt());
        time = QTime(v.mid(11, 2).toInt(), v.mid(14, 2).toInt(), v.mid(17, 2).toInt());
    }
    if (!date.isValid() || !time.isValid())
        return ChartTimeValue(SqlDateTimeValue(value));
    // A local-time conversion per row costs more than reading the row: the offset from UTC
    // is looked up once a day, and only a day on which it changes converts each time.
    auto it = m_dayOffsets.constFind(date);
    if (it == m_dayOffsets.cend()) {
        const int first = QDateTime(date, QTime(0, 0)).offsetFromUtc();
        const int last = QDateTime(date, QTime(23, 59, 59)).offsetFromUtc();
        // A day whose offsets at 00:00 and 23:59:59 differ is marked kNoOffset, and each time on
        // it is converted in full.
        it = m_dayOffsets.insert(date, first == last ? first : kNoOffset);
    }
    if (*it == kNoOffset)
        return ChartTimeValue(QDateTime(date, time));
    // The local time is read as if it were UTC and the offset is taken off: at an offset of 28800
    // s, 08:00 local gives the value of 00:00 UTC.
    return double(QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(*it) * 1000);
}

// The connection object is built once; a closed one is reopened, and a failed open leaves the
// reason in m_error.
bool ChartSource::open()
{
    if (!m_connection)
        m_connection = std::make_unique<DbConnection>(m_data.BuildConnectionString(m_group, 2, -2));
    if (m_connection->isOpen())
        return true;
    if (m_connection->open() && m_connection->dialect())
        return true;
    m_error = m_connection->lastError();
    return false;
}

// The condition for a span's own rows is built once per span and kept for the object's life,
// including when the held spans could not be read.
QString ChartSource::spanRows(int span)
{
    auto it = m_spanRows.constFind(span);
    if (it != m_spanRows.cend())
        return it.value();
    // Unreadable, the spans held are taken as none: the condition still keeps other spans'
    // complete rows out, and the query that follows says why it failed.
    QList<int> held;
    if (m_connection && m_connection->isOpen())
        HeldSpans(*m_connection, GroupTableName(m_group, KindTarget), held);
    return *m_spanRows.insert(span, TargetHours(span, held).ownCondition());
}

bool ChartSource::fail(QSqlQuery &q)
{
    m_error = q.lastError().text();
    return false;
}

// Needs an open connection, so callers call open first.
QString ChartSource::quoted(const QString &column) const
{
    return m_connection->dialect()->quoteIdentifier(column);
}

QString ChartSource::sameName(const QString &column)
{
    // Without a connection the statement fails anyway.
    return open() ? m_connection->dialect()->sameName(column) : column + QStringLiteral(" = ?");
}

// Callers bind the user's name in braces as the first parameter, ahead of their own.
QString VisibleChartSetRows(const Dialect &dialect)
{
    // The creator compared as every rights test compares a user's name.
    return QStringLiteral("([公用] = 1 Or %1)").arg(dialect.sameName(QStringLiteral("[创建者]")));
}

QString ChartSource::visibleRows()
{
    // Without a connection the statement fails anyway.
    return open() ? VisibleChartSetRows(*m_connection->dialect())
                  : QStringLiteral("([公用] = 1 Or [创建者] = ?)");
}

// The X side of a correlation reads the X columns, and any other kind reads the Y columns.
// Parameters go in the order of their placeholders: the user name for visibleRows, the kind word,
// then each given filter. The first matching row fills the record. With no match, or no
// connection, the name falls back to the indicator and the bounds, color and remark are reset,
// while group and unit keep what they held.
bool ChartSource::LookUpChartSet(TChartLineSet &record)
{
    const bool xSide = record.LineKind == LineKindCorrelationX;
    const QString prefix = xSide ? QStringLiteral("X") : QStringLiteral("Y");
    QString sql = QStringLiteral(" Select [分组],[标识],[%1指标],[%1单位],[%1下限],[%1上限],[颜色],"
                                 "[备注] From ")
                      .arg(prefix)
        + GroupTableName(m_group, KindChartSet) + QStringLiteral(" Where ") + visibleRows()
        + QStringLiteral(" And [类型] = ?");
    SqlParams params
        = { u'{' + m_data.session().userName() + u'}', ChartKindWord(record.LineKind) };
    if (!record.LineGroup.isEmpty()) {
        sql += QStringLiteral(" And [分组] = ?");
        params << record.LineGroup;
    }
    if (!record.LineName.isEmpty()) {
        sql += QStringLiteral(" And ") + sameName(QStringLiteral("[标识]"));
        params << record.LineName;
    }
    if (!record.LineIndicator.isEmpty()) {
        sql += QStringLiteral(" And [%1指标] = ?").arg(prefix);
        params << record.LineIndicator;
    }
    // A user's own line (公用 empty) comes before a shared one of the same name.
    sql += QStringLiteral(" Order By [公用] Nulls First,[序号] Nulls First");
    if (open()) {
        QSqlQuery q = NewQuery(*m_connection);
        if (PrepareQuery(q, sql, params) && q.exec() && q.next()) {
            record.LineGroup = q.value(0).toString();
            record.LineName = q.value(1).toString();
            record.LineIndicator = q.value(2).toString();
            record.LineUnit = q.value(3).toString();
            record.LowBound = q.value(4).toDouble();
            record.HighBound = q.value(5).toDouble();
            record.LineColor = q.value(6).isNull() ? clNone : q.value(6).toInt();
            record.LineRemark = q.value(7).toString();
            return true;
        }
    }
    if (record.LineName.isEmpty())
        record.LineName = record.LineIndicator;
    record.LowBound = 0;
    record.HighBound = 0;
    record.LineColor = clNone;
    record.LineRemark.clear();
    return false;
}

// Names come in 序号 order, nulls first, then by ID. A name seen again, such as a user's own line
// beside a shared one, is listed once.
QStringList ChartSource::ListChartSetNames(int kind, const QString &group)
{
    QStringList names;
    if (!open())
        return names;
    QString sql = QStringLiteral(" Select [标识] From ") + GroupTableName(m_group, KindChartSet)
        + QStringLiteral(" Where ") + visibleRows() + QStringLiteral(" And [类型] = ?");
    SqlParams params = { u'{' + m_data.session().userName() + u'}', ChartKindWord(kind) };
    if (!group.isEmpty()) {
        sql += QStringLiteral(" And [分组] = ?");
        params << group;
    }
    sql += QStringLiteral(" Order By [序号] Nulls First,[ID]");
    QSqlQuery q = NewQuery(*m_connection);
    if (!PrepareQuery(q, sql, params) || !q.exec()) {
        fail(q);
        return names;
    }
    while (q.next())
        if (!names.contains(q.value(0).toString()))
            names << q.value(0).toString();
    return names;
}

// An empty group gives no members rather than every line of the kind.
QStringList ChartSource::groupMembers(int kind, const QString &group)
{
    return group.isEmpty() ? QStringList() : ListChartSetNames(kind, group);
}

// The empty third column lets readEntries read groups and lines alike; rows without a group are
// left out.
QList<StoredChartEntry> ChartSource::storedGroups()
{
    return readEntries(QStringLiteral(" Select Distinct [类型],[分组],'' From ")
        + GroupTableName(m_group, KindChartSet) + QStringLiteral(" Where ") + visibleRows()
        + QStringLiteral(" And [分组] Is Not Null And [分组] <> '' Order By [类型],[分组]"));
}

QList<StoredChartEntry> ChartSource::storedLines()
{
    return readEntries(QStringLiteral(" Select [类型],[分组],[标识] From ")
        + GroupTableName(m_group, KindChartSet) + QStringLiteral(" Where ") + visibleRows()
        + QStringLiteral(" Order By [序号] Nulls First,[ID]"));
}

// The only parameter is the user name for visibleRows; a kind word not in the list gives kind -1.
QList<StoredChartEntry> ChartSource::readEntries(const QString &sql)
{
    QList<StoredChartEntry> out;
    if (!open())
        return out;
    QSqlQuery q = NewQuery(*m_connection);
    if (!PrepareQuery(q, sql, { u'{' + m_data.session().userName() + u'}' }) || !q.exec()) {
        fail(q);
        return out;
    }
    while (q.next())
        out << StoredChartEntry { ChartKindOfWord(q.value(0).toString()), q.value(1).toString(),
            q.value(2).toString() };
    return out;
}

// Gives the 时段(h) of the newest complete row of any span, or def when there is none or the query
// fails.
int ChartSource::GetLatestSpan(int def)
{
    if (!open())
        return def;
    QSqlQuery q = NewQuery(*m_connection);
    if (ExecQuery(q,
            QStringLiteral(" Select [时段(h)] From ") + GroupTableName(m_group, KindTarget)
                + QStringLiteral(" Where %1 Order By [开始时间] Desc")
                      .arg(TargetHours::anyCompleteCondition()))
        && q.next())
        return q.value(0).toInt();
    return def;
}

// Gives the newest start among the span's own rows, or an invalid time when there is none or the
// query fails.
QDateTime ChartSource::latestRecordTime(int span)
{
    if (!open())
        return {};
    QSqlQuery q = NewQuery(*m_connection);
    if (PrepareQuery(q,
            QStringLiteral(" Select Max([开始时间]) From ") + GroupTableName(m_group, KindTarget)
                + QStringLiteral(" Where ") + spanRows(span))
        && q.exec() && q.next())
        return SqlDateTimeValue(q.value(0));
    return {};
}

// Report columns are those with 统计过程 from 1 to 89, in 序号 order; without allClasses, classes 4 and
// 5 are left out.
QList<ReportColumn> ChartSource::reportColumns(bool allClasses)
{
    QList<ReportColumn> out;
    if (!open())
        return out;
    QSqlQuery q = NewQuery(*m_connection);
    if (!ExecQuery(q,
            QStringLiteral(" Select [序号],[指标名称],[单位] From ")
                + GroupTableName(m_group, KindTargetSet)
                + QStringLiteral(" Where [统计过程] Between 1 And 89")
                + (allClasses ? QString() : QStringLiteral(" And [统计过程] Not In (4,5)"))
                + QStringLiteral(" Order By [序号]"))) {
        fail(q);
        return out;
    }
    while (q.next())
        out << ReportColumn { q.value(0).toInt(), q.value(1).toString(), q.value(2).toString() };
    return out;
}

// Gives 0 both for no rows and for a failure; only a failure sets m_error.
int ChartSource::countRows(int span, const QDateTime &a, const QDateTime &b)
{
    if (!open())
        return 0;
    QSqlQuery q = NewQuery(*m_connection);
    if (PrepareQuery(q,
            QStringLiteral(" Select Count(*) From ") + GroupTableName(m_group, KindTarget)
                + QStringLiteral(" Where [开始时间] Between ? And ? And ") + spanRows(span),
            { SqlDateTimeText(a), SqlDateTimeText(b) })
        && q.exec() && q.next())
        return q.value(0).toInt();
    fail(q);
    return 0;
}

QList<QDateTime> ChartSource::rowTimes(int span, const QDateTime &a, const QDateTime &b)
{
    QList<QDateTime> out;
    if (!open())
        return out;
    QSqlQuery q = NewQuery(*m_connection);
    if (PrepareQuery(q,
            QStringLiteral(" Select [开始时间] From ") + GroupTableName(m_group, KindTarget)
                + QStringLiteral(" Where [开始时间] Between ? And ? And ") + spanRows(span)
                + QStringLiteral(" Order By [开始时间]"),
            { SqlDateTimeText(a), SqlDateTimeText(b) })
        && q.exec())
        while (q.next())
            out << SqlDateTimeValue(q.value(0));
    return out;
}

// Points are appended to out, with x the start's time value and y NaN where the cell is NULL or
// not a number. The forward-only query reads the rows in one pass.
bool ChartSource::columnPoints(
    const QString &column, int span, const QDateTime &a, const QDateTime &b, ChartPoints &out)
{
    if (!open())
        return false;
    QSqlQuery q = NewQuery(*m_connection);
    q.setForwardOnly(true);
    if (!PrepareQuery(q,
            QStringLiteral(" Select [开始时间],") + quoted(column) + QStringLiteral(" From ")
                + GroupTableName(m_group, KindTarget)
                + QStringLiteral(" Where [开始时间] Between ? And ? And ") + spanRows(span)
                + QStringLiteral(" Order By [开始时间]"),
            { SqlDateTimeText(a), SqlDateTimeText(b) })
        || !q.exec())
        return fail(q);
    while (q.next())
        out.points << QPointF(timeValue(q.value(0)), ValueOf(q.value(1)));
    return true;
}

bool ChartSource::rowPoints(
    const QString &indicatorList, int span, const QDateTime &time, ChartPoints &out)
{
    // Read across all classes, so any number in the list can find its column; reportColumns opens
    // the connection itself.
    const QList<ReportColumn> columns = reportColumns(true);
    if (!open())
        return false;
    // Classes 4 and 5 are never computed, so the report table holds a column of theirs only
    // when it was made under another class: one missing column must not lose the whole row.
    QStringList present;
    if (!GetTableFieldNames(*m_connection, GroupTableName(m_group, KindTarget), present)) {
        m_error = m_connection->lastError();
        return false;
    }
    QStringList names;
    // Numbers keep the list's order. A number with no report column, or whose column the table
    // lacks, is dropped: "[2],[7]" with column 7 missing gives one point at x 0, labeled with
    // column 2's name.
    for (int n : RowTrendNumbers(indicatorList))
        for (const ReportColumn &c : columns)
            if (c.order == n) {
                if (present.contains(c.name, Qt::CaseInsensitive))
                    names << c.name;
                break;
            }
    if (names.isEmpty())
        return true;
    QStringList fields;
    for (const QString &n : names)
        fields << quoted(n);
    QSqlQuery q = NewQuery(*m_connection);
    if (!PrepareQuery(q,
            QStringLiteral(" Select ") + fields.join(u',') + QStringLiteral(" From ")
                + GroupTableName(m_group, KindTarget) + QStringLiteral(" Where [开始时间] = ? And ")
                + spanRows(span),
            { SqlDateTimeText(time) })
        || !q.exec())
        return fail(q);
    // Without a row at that start the points still come, all NaN, so the labels stay.
    const bool found = q.next();
    for (qsizetype i = 0; i < names.size(); ++i) {
        out.points << QPointF(double(i), found ? ValueOf(q.value(int(i))) : kNull);
        out.labels << names[i];
    }
    return true;
}

// Only rows with both values present are read. x is the X column, y is the Y column, and each
// label is the row's start to the minute.
bool ChartSource::correlationPoints(const QString &xColumn, const QString &yColumn, int span,
    const QDateTime &a, const QDateTime &b, ChartPoints &out)
{
    if (!open())
        return false;
    QSqlQuery q = NewQuery(*m_connection);
    q.setForwardOnly(true);
    if (!PrepareQuery(q,
            QStringLiteral(" Select [开始时间],") + quoted(xColumn) + u',' + quoted(yColumn)
                + QStringLiteral(" From ") + GroupTableName(m_group, KindTarget)
                + QStringLiteral(" Where [开始时间] Between ? And ? And ") + spanRows(span)
                + QStringLiteral(" And ") + quoted(xColumn) + QStringLiteral(" Is Not Null And ")
                + quoted(yColumn) + QStringLiteral(" Is Not Null Order By [开始时间]"),
            { SqlDateTimeText(a), SqlDateTimeText(b) })
        || !q.exec())
        return fail(q);
    while (q.next()) {
        out.points << QPointF(q.value(1).toDouble(), q.value(2).toDouble());
        out.labels << SqlDateTimeValue(q.value(0)).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    }
    return true;
}

} // namespace zendrik
