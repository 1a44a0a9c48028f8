#include "core/menus/ShortcutDefinitions.h"

#include "common/text/TextRoutines.h"
#include "core/groups/GroupAdmin.h"

#include <QTime>
#include <cmath>

namespace zendrik
{

QString NormalizeDayTime(const QString &text)
{
    const double v = ParseDayTime(text);
    if (v < 0)
        return {};
    qint64 ms = std::llround(v * 86400000.0);
    const qint64 days = ms / 86400000;
    ms %= 86400000;
    return (days < 10 ? QStringLiteral("0") : QString()) + QString::number(days)
        + QStringLiteral("日 ") + QTime::fromMSecsSinceStartOfDay(int(ms)).toString("hh:mm");
}

bool ShortcutStartRefused(const QString &span, const QString &start)
{
    const double v = ParseDayTime(start);
    return span == QStringLiteral("月") && v >= 0 && v < 1;
}

bool ShortcutRowVisible(int rights, bool isPublic, const QString &creator, const QString &user)
{
    return rights >= 40 || isPublic || HasBracedName(creator, user);
}

bool ShortcutRowChangeable(int rights, const QString &creator, const QString &user)
{
    return rights >= 21 && (rights >= 24 || IsCreator(creator, user));
}

} // namespace zendrik
