/*
 * Holds the date-time and error helpers that dialect code shares, and the lookup of one of two
 * static dialect objects by engine name or by driver type. It also gives the base Dialect's SQL
 * text, written in information_schema and Interval syntax. The helpers report failure by writing
 * to an optional error pointer and returning false, the same way FailWith does. The base methods
 * that do not apply to every engine either succeed without doing anything or return empty.
 */
#include "common/db/Dialect.h"

#include "common/db/PostgresDialect.h"
#include "common/db/SqliteDialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace zendrik
{

QString SqlDateTimeText(const QDateTime &time)
{
    return time.isValid() ? time.toString(kSqlDateTimeFormat) : QString();
}

// Takes a QDateTime as it is; any other value is read as text. A null value or unreadable text
// gives an invalid QDateTime.
QDateTime SqlDateTimeValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    QString text = value.toString().trimmed();
    // A 'T' between the date and the time, as ISO text has, becomes a space so that the formats
    // below can match.
    if (text.size() > 10 && text[10] == u'T')
        text[10] = u' ';
    // The formats are tried in order, and the first valid parse wins.
    for (const char *format :
        { "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm", "yyyy-MM-dd" }) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    return {};
}

bool FailWith(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool ExecOrFail(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    return FailWith(error, q.lastError().text());
}

namespace
{
// These two objects live for the whole program, so the pointers handed out by the lookups never
// dangle.
const SqliteDialect sqliteDialect;
const PostgresDialect postgresDialect;
} // namespace

const Dialect *DialectForEngine(const QString &engine)
{
    // An empty engine name means SQLite, like kDefaultEngine. An unknown name gives null, which
    // DbMessages treats as a dialect that keeps its databases in a folder.
    if (engine.isEmpty() || engine.compare(sqliteDialect.engineName(), Qt::CaseInsensitive) == 0)
        return &sqliteDialect;
    if (engine.compare(postgresDialect.engineName(), Qt::CaseInsensitive) == 0)
        return &postgresDialect;
    return nullptr;
}

const Dialect *DialectForDriver(const QSqlDriver *driver)
{
    if (!driver)
        return nullptr;
    switch (driver->dbmsType()) {
    case QSqlDriver::SQLite:
        return &sqliteDialect;
    case QSqlDriver::PostgreSQL:
        return &postgresDialect;
    default:
        return nullptr;
    }
}

} // namespace zendrik

namespace zendrik
{

QString Dialect::tableSummary(const QString &table, const QString &timeColumn) const
{
    const QString time = quoteIdentifier(timeColumn);
    return QStringLiteral("Select Count(*), min(%1), max(%1) From %2")
        .arg(time, quoteIdentifier(table));
}

QString Dialect::listTables() const
{
    return QStringLiteral("Select table_name From information_schema.tables Where table_type = "
                          "'BASE TABLE' And table_schema = current_schema Order By table_name");
}

QString Dialect::wholeMonthCondition(const QString &startColumn, const QString &endColumn) const
{
    const QString s = quoteIdentifier(startColumn);
    const QString e = quoteIdentifier(endColumn);
    // Adding 12 hours lets a value just before midnight still count as the first of the month. The
    // span must also be longer than 25 days.
    return QStringLiteral("(Extract(Day From %1 + Interval '12 hours') = 1 And Extract(Day From %2 "
                          "+ Interval '12 hours') = 1 And %2 - %1 > Interval '25 days')")
        .arg(s, e);
}

QString Dialect::wallSeconds(const QString &column) const
{
    // Gives whole seconds since the epoch, rounded down.
    return QStringLiteral("Cast(Floor(Extract(Epoch From %1)) As BigInt)")
        .arg(quoteIdentifier(column));
}

// The base check always reports success.
bool Dialect::checkIntegrity(QSqlDatabase &, QString *) const
{
    return true;
}

bool Dialect::shrink(QSqlDatabase &, QString *error) const
{
    if (error)
        *error = QStringLiteral("该数据库类型不支持压缩。");
    return false;
}

QStringList Dialect::databaseNames(QSqlDatabase &db, const ConnectionInfo &) const
{
    QStringList names;
    QSqlQuery q(db);
    // Lists schemas but leaves out the pg_ system ones, where the backslash makes the underscore
    // literal in LIKE, as well as information_schema and zendrik_server. A failed query gives an
    // empty list.
    if (!q.exec(QStringLiteral("Select schema_name From information_schema.schemata Where "
                               "schema_name Not Like 'pg\\_%' And schema_name <> "
                               "'information_schema' And schema_name <> 'zendrik_server' "
                               "Order By schema_name")))
        return names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// The base methods succeed without doing anything, so callers need no engine test.
bool Dialect::grantReading(
    const ConnectionInfo &, const QString &, const QString &, const QString &, QString *) const
{
    return true;
}

bool Dialect::setLoginPassword(
    const ConnectionInfo &, const QString &, const QStringList &, const QString &, QString *) const
{
    return true;
}

QVariant Dialect::dateValue(const QDateTime &time) const
{
    // An invalid time becomes a null variant typed as a string, so the bound parameter is NULL as
    // text.
    return time.isValid() ? QVariant(SqlDateTimeText(time))
                          : QVariant(QMetaType(QMetaType::QString));
}

QString Dialect::limitOne(const QString &select) const
{
    // Trimming first keeps any trailing blanks out of the joined statement.
    return select.trimmed() + QStringLiteral(" limit 1");
}

QString Dialect::dropColumn(const QString &table, const QString &column) const
{
    return QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
        .arg(quoteIdentifier(table), quoteIdentifier(column));
}

QString Dialect::declaredType(const QSqlField &) const
{
    return {};
}

QString Dialect::addColumn(const QString &table, const QString &column, const QString &type) const
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3 NULL")
        .arg(quoteIdentifier(table), quoteIdentifier(column), type);
}

} // namespace zendrik
