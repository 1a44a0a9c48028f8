/*
 * Works out how a grid shows each column of a query and turns stored values into display text.
 * QueryFieldKinds finds a declared type per column: first from SQLite's statement handle when the
 * driver hands one out, then from the dialect's declaredType, and otherwise from the record's
 * value types. FieldKindFromDeclaredType and kindOfMetaType map those onto FieldKind.
 * DescribeField derives format, alignment and hiding from the kind and the column name, and
 * FieldDisplayText, or DurationFieldGetText for duration fields, renders each value from that
 * FieldDisplay.
 */
#include "common/db/FieldDisplay.h"

#include "common/db/Dialect.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <cmath>
#include <sqlite3.h>

namespace zendrik
{

namespace
{

const QString kFloatFormat = QStringLiteral("0.##");
// Also the format FieldDisplayText falls back on when a DateTime display carries none of its own.
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm");

// A QString value maps to Text, never Memo: the value's type says nothing of its column's width.
FieldKind kindOfMetaType(int id)
{
    switch (id) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldKind::Float;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return FieldKind::Integer;
    case QMetaType::Bool:
        return FieldKind::Boolean;
    case QMetaType::QDateTime:
        return FieldKind::DateTime;
    case QMetaType::QString:
        return FieldKind::Text;
    default:
        return FieldKind::Other;
    }
}

bool truthy(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        const QString t = value.toString().trimmed();
        bool isNumber = false;
        const double d = t.toDouble(&isNumber);
        return isNumber ? d != 0 : t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    }
    default:
        return value.toDouble() != 0;
    }
}

// Rounds to two places, then strips trailing zeros and the point: 3.10 gives "3.1", 2.004 gives
// "2", and -0.001 gives "-0.00", stripped to "-0", which is then turned into "0".
QString floatText(double v)
{
    QString text = QString::number(v, 'f', 2);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == u"-0")
        text = QStringLiteral("0");
    return text;
}

} // namespace

FieldKind FieldKindOfValue(const QVariant &value)
{
    const FieldKind kind = kindOfMetaType(value.metaType().id());
    // Only texts of at least 16 characters are tried as date-times, so short texts such as numbers
    // or names are never parsed.
    if (kind == FieldKind::Text && value.toString().size() >= 16
        && SqlDateTimeValue(value).isValid())
        return FieldKind::DateTime;
    return kind;
}

FieldKind FieldKindFromDeclaredType(const QString &declaredType)
{
    QString t = declaredType.trimmed().toLower();
    // "max" is looked for before the parenthesis is cut off, so "nvarchar(max)" comes out Memo
    // while "nvarchar(32)" comes out Text.
    const bool unbounded = t.contains(QStringLiteral("max"));
    const qsizetype paren = t.indexOf(u'(');
    if (paren >= 0)
        t = t.left(paren).trimmed();
    if (t.isEmpty())
        return FieldKind::Other;
    if (t == u"text" || t == u"ntext" || t == u"clob" || t == u"memo")
        return FieldKind::Memo;
    if (t.contains(QStringLiteral("char")))
        return unbounded ? FieldKind::Memo : FieldKind::Text;
    if (t == u"bit" || t == u"bool" || t == u"boolean")
        return FieldKind::Boolean;
    if (t == u"datetime" || t == u"smalldatetime" || t == u"datetime2" || t == u"timestamp")
        return FieldKind::DateTime;
    if (t == u"real" || t == u"float" || t == u"double" || t == u"double precision")
        return FieldKind::Float;
    if (t == u"int" || t == u"integer" || t == u"tinyint" || t == u"smallint" || t == u"bigint")
        return FieldKind::Integer;
    return FieldKind::Other;
}

QList<FieldKind> QueryFieldKinds(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    // Stays null unless the driver's handle is a sqlite3_stmt*, so for other engines the loop
    // below goes straight to the dialect.
    sqlite3_stmt *stmt = nullptr;
    if (const QSqlResult *result = query.result()) {
        const QVariant h = result->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
            stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
    }
    const Dialect *dialect = DialectForDriver(query.driver());
    QList<FieldKind> kinds;
    for (int i = 0; i < record.count(); ++i) {
        // sqlite3_column_decltype gives null for an expression column, which then falls back to
        // the dialect and the record's own type; the count check guards against a record wider
        // than the statement.
        const char *sqliteType
            = stmt && i < sqlite3_column_count(stmt) ? sqlite3_column_decltype(stmt, i) : nullptr;
        // On PostgreSQL booleanType() is SMALLINT, so every smallint column, declared as one or
        // not, is taken as Boolean below.
        const QString declared = sqliteType ? QString::fromUtf8(sqliteType)
            : dialect                       ? dialect->declaredType(record.field(i))
                                            : QString();
        // An engine without a boolean type of its own keeps booleans in the type it names.
        if (dialect && !declared.isEmpty()
            && declared.compare(dialect->booleanType(), Qt::CaseInsensitive) == 0)
            kinds << FieldKind::Boolean;
        else
            kinds << (declared.isEmpty() ? kindOfMetaType(record.field(i).metaType().id())
                                         : FieldKindFromDeclaredType(declared));
    }
    return kinds;
}

bool IsNamedTextColumn(const QString &name)
{
    static const QStringList columns { QStringLiteral("测点名称"), QStringLiteral("指标名称"),
        QStringLiteral("条件测点"), QStringLiteral("条件名称"), QStringLiteral("分数计算"),
        QStringLiteral("计分系数"), QStringLiteral("状态分析"), QStringLiteral("报表名称"),
        QStringLiteral("菜单项"), QStringLiteral("备注"), QStringLiteral("权限"),
        QStringLiteral("分组"), QStringLiteral("标识"), QStringLiteral("X指标"),
        QStringLiteral("Y指标"), QStringLiteral("超标原因"), QStringLiteral("报警描述"),
        QStringLiteral("指标计算"), QStringLiteral("条件计算"), QStringLiteral("CreateCode"),
        QStringLiteral("数据表") };
    return columns.contains(name, Qt::CaseInsensitive);
}

FieldDisplay DescribeField(const QString &name, FieldKind kind)
{
    FieldDisplay d;
    d.kind = kind;
    if (kind == FieldKind::Float)
        d.displayFormat = kFloatFormat;
    else if (kind == FieldKind::DateTime)
        d.displayFormat = kDateTimeFormat;
    const bool textual = kind == FieldKind::Text || kind == FieldKind::Memo;
    // Only Text and Memo columns on the list are left-aligned; a numeric column with a listed name
    // stays centred.
    d.alignment = textual && IsNamedTextColumn(name) ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                     : Qt::Alignment(Qt::AlignCenter);
    d.hidden = name.compare(QStringLiteral("ID"), Qt::CaseInsensitive) == 0
        || name.compare(QStringLiteral("CompleteSign"), Qt::CaseInsensitive) == 0;
    return d;
}

QString FieldDisplayText(const QVariant &value, const FieldDisplay &display)
{
    // A duration field skips the null check below, since DurationFieldGetText handles null itself.
    if (display.duration)
        return DurationFieldGetText(value, display.kind);
    if (value.isNull())
        return {};
    switch (display.kind) {
    case FieldKind::Float: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok ? floatText(v) : value.toString();
    }
    case FieldKind::DateTime: {
        const QDateTime t = SqlDateTimeValue(value);
        const QString &format
            = display.displayFormat.isEmpty() ? kDateTimeFormat : display.displayFormat;
        // Text that does not read as a date-time is shown as it stands, not blanked.
        return t.isValid() ? t.toString(format) : value.toString();
    }
    case FieldKind::Boolean:
        // A false value and a null both show as empty text.
        return truthy(value) ? QStringLiteral("√") : QString();
    default:
        return value.toString();
    }
}

bool BooleanFieldSetText(const QString &text)
{
    // The prefixes of "False" plus 0, N and No; anything else that is not empty, such as "T",
    // "yes" or "2", is true.
    static const QStringList falseTexts { "F", "Fa", "Fal", "Fals", "False", "0", "N", "No" };
    const QString t = text.trimmed();
    return !(t.isEmpty() || falseTexts.contains(t, Qt::CaseInsensitive));
}

QString DurationFieldGetText(const QVariant &value, FieldKind kind)
{
    if (value.isNull())
        return {};
    double days = 0;
    if (kind == FieldKind::DateTime) {
        // A date-time holds days since the start of the day count (1899-12-30).
        const QDateTime t = SqlDateTimeValue(value);
        if (!t.isValid())
            return value.toString();
        // Example: a stored 1899-12-31 06:00 lies 1.25 days after the origin, which shows as
        // "30:00:00". Both ends are taken as UTC, so no time-zone shift enters.
        static const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
        const QDateTime wall(t.date(), t.time(), Qt::UTC);
        days = origin.msecsTo(wall) / 86400000.0;
    } else if (kind == FieldKind::Float || kind == FieldKind::Integer) {
        bool ok = false;
        // Numbers are hours: 1.5 becomes 0.0625 days, 5400000 ms, shown as "1:30:00".
        days = value.toDouble(&ok) / 24.0;
        if (!ok)
            return value.toString();
    } else {
        return value.toString();
    }
    // The magnitude is rounded to whole milliseconds and then truncated to whole seconds, so
    // 59.9996 seconds shows as 0:01:00 but 59.4 seconds as 0:00:59.
    const qint64 ms = std::llround(std::fabs(days) * 86400000.0);
    const qint64 secs = ms / 1000;
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(secs / 3600)
                             .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(secs % 60, 2, 10, QLatin1Char('0'));
    // The sign comes from the unrounded count, so a tiny negative count such as -0.0000001 hours
    // shows as "-0:00:00".
    return days < 0 ? u'-' + text : text;
}

} // namespace zendrik
