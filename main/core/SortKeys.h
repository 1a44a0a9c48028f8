#pragma once

#include <QList>
#include <QString>

namespace zendrik
{

struct SortKey {
    QString field;
    bool descending = false;
    bool operator==(const SortKey &) const = default;
};
using SortKeys = QList<SortKey>;

// A click on a column title: the field becomes the first key, ascending on the first click and
// then toggling; the other keys keep their order behind it. With `removeOnly` the field just
// leaves the keys. Field names are matched whole and without regard to case.
SortKeys ToggleSortKey(SortKeys keys, const QString &field, bool removeOnly);

// "B DESC,A ASC"
QString SortKeysText(const SortKeys &keys);

} // namespace zendrik
