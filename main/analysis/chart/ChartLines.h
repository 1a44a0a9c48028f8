#pragma once

#include "common/db/Connection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <memory>

namespace zendrik
{

class TDataModule_Data;

// A colour as the chart settings store it: 0x00BBGGRR, or clNone for "automatic".
inline constexpr int clNone = 0x1FFFFFFF;

// The kinds of a line setting; in a time record LineKind holds the span in hours instead.
enum ChartLineKind {
    LineKindEmpty = -1,
    LineKindColumn = 0,
    LineKindRow = 1,
    LineKindCorrelationY = 2,
    LineKindCorrelationX = 3,
};

// One trend-line setting as the report window, the trend chart and its settings editor pass
// it between them.
struct TChartLineSet {
    int LineKind = LineKindEmpty;
    QString LineGroup;
    QString LineName;
    QString LineIndicator;
    QString LineUnit;
    double LowBound = 0;
    double HighBound = 0;
    int LineColor = clNone;
    QString LineRemark;

    // A lower bound not below the upper one means an automatic axis.
    bool fixedRange() const { return HighBound > LowBound; }
    bool operator==(const TChartLineSet &) const = default;
};

void InitChartLineSet(TChartLineSet &record);

// The ChartSet words of the kinds: "列趋势", "行趋势", "相关图" (both correlation sides).
QString ChartKindWord(int kind);
// 0, 1 or 2 for the three words; -1 otherwise.
int ChartKindOfWord(const QString &word);

// Date-time as a chart's time axis holds it (milliseconds), and back.
double ChartTimeValue(const QDateTime &time);
QDateTime ChartTimeOf(double value);

// The attribute lines a chart keeps for its lines and its window: per key a line of nine
// attributes (Ty, GR, PN, ED, EU, LowLimit, HighLimit, LineColor, LineRemark).
class ChartAttributes
{
public:
    // Replaces every line of the key. Under a key holding "DT" the bounds are date-times.
    void write(const QString &key, const TChartLineSet &record);
    // The attribute of the last line of the key; empty when absent.
    QString read(const QString &key, const QString &attribute) const;
    // The record of a key as written (kind -1 when the key is absent).
    TChartLineSet record(const QString &key) const;
    bool contains(const QString &key) const;
    void remove(const QString &key);
    void clear() { m_lines.clear(); }
    QString text() const { return m_lines.join(u'\n'); }

private:
    QStringList m_lines;
};

// One report indicator: its number in TargetSet, name and unit.
struct ReportColumn {
    int order = 0;
    QString name;
    QString unit;
};

// A stored setting as the chart's menus list it.
struct StoredChartEntry {
    int kind = 0; // 0 column, 1 row, 2 correlation
    QString group; // 分组
    QString name; // 标识
};

// Points of a line and the label of each (row trends: the column name; correlations: the row
// time). A NULL value is a point with a NaN y.
struct ChartPoints {
    QList<QPointF> points;
    QStringList labels;
};

// The report rows and saved line settings of one group, read for the trend chart. Every value
// compared in a Where clause is bound. Reads return false with error() on failure.
// The chart settings a user sees: the public ones and his own, the creator (a parameter, in
// braces) compared as the engine compares names.
QString VisibleChartSetRows(const Dialect &dialect);

class ChartSource
{
public:
    ChartSource(TDataModule_Data &data, const QString &group);
    ~ChartSource();

    QString error() const { return m_error; }

    // The first visible ChartSet row of the record's kind (and, where given, group, name and
    // indicator) fills the record; false (and defaults filled) when there is none.
    bool LookUpChartSet(TChartLineSet &record);
    // Names of the visible settings of a kind (0, 1, or 2/3), of one 分组 when given.
    QStringList ListChartSetNames(int kind, const QString &group);
    // Distinct (kind, 分组) pairs with a 分组, and every visible setting, for the menus.
    QList<StoredChartEntry> storedGroups();
    QList<StoredChartEntry> storedLines();
    // The names of the settings of one kind and 分组.
    QStringList groupMembers(int kind, const QString &group);

    // 时段(h) of the newest finished row; `def` when there is none.
    int GetLatestSpan(int def);
    // Newest 开始时间 of rows of the span or running rows; invalid when none.
    QDateTime latestRecordTime(int span);

    // Report indicators (classes 1 to 89 but 4 and 5), by 序号; with `allClasses` classes 4
    // and 5 too.
    QList<ReportColumn> reportColumns(bool allClasses = false);

    // Rows of the span (or running rows) in [a, b].
    int countRows(int span, const QDateTime &a, const QDateTime &b);
    QList<QDateTime> rowTimes(int span, const QDateTime &a, const QDateTime &b);
    // The column's values over [a, b]: x the time (ChartTimeValue), y the value.
    bool columnPoints(
        const QString &column, int span, const QDateTime &a, const QDateTime &b, ChartPoints &out);
    // The listed indicators ("[n]" items, any class 1 to 89) of the row at `time`: x 0, 1, ...;
    // unknown items, items that are not numbers and indicators without a column are skipped.
    bool rowPoints(const QString &indicatorList, int span, const QDateTime &time, ChartPoints &out);
    // (x, y) of the rows in [a, b] where both are not NULL, labelled by their time.
    bool correlationPoints(const QString &xColumn, const QString &yColumn, int span,
        const QDateTime &a, const QDateTime &b, ChartPoints &out);

private:
    bool open();
    // `column` = ?, compared as the table's keys compare names.
    QString sameName(const QString &column);
    QString visibleRows();
    // (kind word, 分组, 标识) rows of a statement over the visible settings.
    QList<StoredChartEntry> readEntries(const QString &sql);
    QString quoted(const QString &column) const;
    bool fail(QSqlQuery &q);
    // The condition on 时段(h) of the rows of `span` (complete, pending or running): rows of
    // other spans that share the table stay out of its lines.
    QString spanRows(int span);
    // The chart's x of a stored 开始时间.
    double timeValue(const QVariant &value);

    TDataModule_Data &m_data;
    QString m_group;
    std::unique_ptr<DbConnection> m_connection;
    QString m_error;
    static constexpr int kNoOffset = 1 << 30;
    QHash<QDate, int> m_dayOffsets;
    QHash<int, QString> m_spanRows; // by span, for the source's life
};

// The points of a line as drawn `width` pixel columns wide over [x0, x1], x0 lying `offset`
// (0 to 1) into its pixel: where a column holds more than four points, its first, lowest,
// highest and last in their order, so that the picture stays the same. NaN points (gaps) are
// kept.
QList<QPointF> ChartPixelColumns(
    const QList<QPointF> &points, double x0, double x1, double width, double offset = 0);

// A value as the chart's range labels write it ("0.##").
QString ChartNumberText(double value);

// The index of the last point at or before x (points ascending in x); -1 when none.
qsizetype LastPointAtOrBefore(const QList<QPointF> &points, double x);

// The numbers of a row-trend indicator list "[1][12]", in order; items that are not numbers
// are skipped.
QList<int> RowTrendNumbers(const QString &indicatorList);

} // namespace zendrik
