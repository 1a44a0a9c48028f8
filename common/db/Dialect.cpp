#include "common/db/Dialect.h"

#include "common/db/PostgresDialect.h"
#include "common/db/SqliteDialect.h"

#include <QSqlDriver>

namespace zendrik
{

QString SqlDateTimeText(const QDateTime &time)
{
    return time.isValid() ? time.toString(kSqlDateTimeFormat) : QString();
}

QDateTime SqlDateTimeValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    QString text = value.toString().trimmed();
    if (text.size() > 10 && text[10] == u'T')
        text[10] = u' ';
    for (const char *format :
        { "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm", "yyyy-MM-dd" }) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    return {};
}

namespace
{
const SqliteDialect sqliteDialect;
const PostgresDialect postgresDialect;
} // namespace

const Dialect *DialectForEngine(const QString &engine)
{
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
