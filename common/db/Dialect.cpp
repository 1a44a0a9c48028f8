#include "common/db/Dialect.h"

#include "common/db/SqliteDialect.h"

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

const Dialect *DialectForEngine(const QString &engine)
{
    static const SqliteDialect sqlite;
    if (engine.isEmpty() || engine.compare(sqlite.engineName(), Qt::CaseInsensitive) == 0)
        return &sqlite;
    return nullptr;
}

} // namespace zendrik
