#pragma once

#include "common/db/Dialect.h"

// Statements that both engines write alike once names are quoted their way; the dialects
// answer their intents with these.
namespace zendrik::standardsql
{

// A date-time bound as its whole-seconds text; a null text for an invalid one.
inline QVariant DateText(const QDateTime &time)
{
    return time.isValid() ? QVariant(SqlDateTimeText(time))
                          : QVariant(QMetaType(QMetaType::QString));
}

inline QString LimitOne(const QString &select)
{
    return select.trimmed() + QStringLiteral(" limit 1");
}

inline QString DropColumn(const Dialect &dialect, const QString &table, const QString &column)
{
    return QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
        .arg(dialect.quoteIdentifier(table), dialect.quoteIdentifier(column));
}

inline QString AddColumn(
    const Dialect &dialect, const QString &table, const QString &column, const QString &type)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3 NULL")
        .arg(dialect.quoteIdentifier(table), dialect.quoteIdentifier(column), type);
}

} // namespace zendrik::standardsql
