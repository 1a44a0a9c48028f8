#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <Qt>

class QSqlQuery;

namespace zendrik
{

// How a grid shows one field of a data set; widget-free so that windows and tests share it.
enum class FieldKind { Text, Memo, Integer, Float, DateTime, Boolean, Other };

struct FieldDisplay {
    FieldKind kind = FieldKind::Other;
    Qt::Alignment alignment = Qt::AlignCenter;
    bool hidden = false;
    QString displayFormat; // "0.##", a date-time format such as "yyyy-MM-dd hh:mm", or empty
    bool duration = false; // shown by DurationFieldGetText, right-aligned
    int maxLength = 0; // the most characters an editor takes (a text column's width); 0: any
};

// Kind of a column from its declared SQL type ("real", "datetime", "bit", "nvarchar(32)", ...).
FieldKind FieldKindFromDeclaredType(const QString &declaredType);
// Kind of a value by its type; text that reads as a stored date-time counts as one.
FieldKind FieldKindOfValue(const QVariant &value);
// Kinds of the columns of an executed query: declared types where the engine reports them,
// otherwise the field types of its record.
QList<FieldKind> QueryFieldKinds(const QSqlQuery &query);

// ID and CompleteSign hidden; the named text columns left-aligned; the rest centred.
FieldDisplay DescribeField(const QString &name, FieldKind kind);
bool IsNamedTextColumn(const QString &name);

// The display text of a value: "0.##" numbers, "yyyy-MM-dd hh:mm" date-times, "√"/"" booleans.
QString FieldDisplayText(const QVariant &value, const FieldDisplay &display);
// Text typed into a boolean cell: empty or F/Fa/Fal/Fals/False/0/N/No (trimmed, any case) is
// false, anything else true.
bool BooleanFieldSetText(const QString &text);
// An hour count (numbers) or a day count (date-time kinds) shown as "h:mm:ss", with whole hours
// past a day and "-" for negatives; "" for null.
QString DurationFieldGetText(const QVariant &value, FieldKind kind);

} // namespace zendrik
