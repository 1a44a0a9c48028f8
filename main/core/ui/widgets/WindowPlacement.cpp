/*
 * Shrinks only the dimensions larger than the area, then pulls the rectangle back, e.g. x 900
 * width 300 in width 1000 ends at x 700.
 */
#include "core/ui/widgets/WindowPlacement.h"

#include <QtGlobal>

namespace zendrik
{

QRect PlaceInside(const QRect &wanted, const QRect &area)
{
    QRect r(wanted.topLeft(), wanted.size().boundedTo(area.size()));
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    r.moveLeft(qMax(r.left(), area.left()));
    r.moveTop(qMax(r.top(), area.top()));
    return r;
}

} // namespace zendrik
