#include "common/db/ColumnWidths.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zendrik
{

QHash<QString, int> TextColumnWidths(DbConnection &connection, const QString &table)
{
    QHash<QString, int> widths;
    if (!connection.open())
        return widths;
    QSqlDatabase db = connection.database();
    if (db.driverName() != QLatin1String("QSQLITE")) {
        const QSqlRecord record = db.record(connection.dialect()->storedName(table));
        for (int i = 0; i < record.count(); ++i) {
            // Only string fields with a positive length count, so a field whose length the driver
            // reports as 0 or -1 is left out.
            if (record.field(i).metaType().id() == QMetaType::QString
                && record.field(i).length() > 0)
                widths.insert(record.fieldName(i), record.field(i).length());
        }
        return widths;
    }
    // SQLite keeps the declared type as written; its driver reports no length.
    static const QRegularExpression declared(
        QStringLiteral("char\\s*\\(\\s*(\\d+)\\s*\\)"), QRegularExpression::CaseInsensitiveOption);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(") + connection.dialect()->quoteIdentifier(table)
            + u')'))
        return widths;
    while (q.next()) {
        // Column 2 of table_info is the declared type and column 1 the name: "NVARCHAR(10)"
        // matches "char(10)" regardless of case and gives 10, while "TEXT" does not match.
        const QRegularExpressionMatch m = declared.match(q.value(2).toString());
        if (m.hasMatch())
            widths.insert(q.value(1).toString(), m.captured(1).toInt());
    }
    return widths;
}

QString TextWidthProblem(const QSqlRecord &record, const QHash<QString, int> &widths)
{
    for (int i = 0; i < record.count(); ++i) {
        // A column missing from `widths` gives 0 and is never checked; null values are skipped
        // too.
        const int width = widths.value(record.fieldName(i), 0);
        // QString::size counts UTF-16 units, so a character outside the Basic Multilingual Plane
        // counts as two.
        if (width > 0 && !record.isNull(i) && record.value(i).toString().size() > width)
            return QStringLiteral("“%1”最多%2个字符，请删减后再保存！")
                .arg(record.fieldName(i))
                .arg(width);
    }
    return {};
}

} // namespace zendrik
