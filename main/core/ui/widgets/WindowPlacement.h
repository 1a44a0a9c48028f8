#pragma once

#include <QRect>

namespace zendrik
{

// `wanted` moved (and, only where it is larger, shrunk) so that it lies wholly inside `area`:
// a window keeps its size and comes back from beyond the right or bottom edge first.
QRect PlaceInside(const QRect &wanted, const QRect &area);

} // namespace zendrik
