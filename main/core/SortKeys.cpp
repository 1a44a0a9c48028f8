/*
 * Builds the sort-key list that a click on a column title produces, and writes that list out as
 * comma-separated "field ASC/DESC" text.
 */
#include "SortKeys.h"

namespace zendrik
{

SortKeys ToggleSortKey(SortKeys keys, const QString &field, bool removeOnly)
{
    bool wasAscending = false;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys.at(i).field.compare(field, Qt::CaseInsensitive) == 0) {
            // The key's direction flips. Example: if B was ascending, wasAscending is true and B
            // returns first as B DESC. If no key matches, the flag stays false, so the field comes
            // back ascending.
            wasAscending = !keys.at(i).descending;
            keys.removeAt(i);
            break;
        }
    }
    if (!removeOnly)
        keys.prepend(SortKey { field, wasAscending });
    return keys;
}

QString SortKeysText(const SortKeys &keys)
{
    QStringList parts;
    for (const SortKey &k : keys)
        parts << k.field + (k.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return parts.join(u',');
}

} // namespace zendrik
