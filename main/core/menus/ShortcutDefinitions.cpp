/*
 * Checks and normalizes the texts of a shortcut row before it is stored, and decides from a user's
 * rights which rows are shown and which may be changed. Day-times are read by ParseDayTime as a
 * day count with a fraction, and a negative result means unreadable. ShortcutRowProblem tests the
 * fields in order (menu item, indicator group, period, start) and returns only the first failure.
 * Through `field` it names the column to correct.
 */
#include "core/menus/ShortcutDefinitions.h"

#include "common/text/TextRoutines.h"
#include "core/groups/GroupAdmin.h"

#include <QRegularExpression>
#include <QTime>
#include <cmath>

namespace zendrik
{

QString NormalizeDayTime(const QString &text)
{
    const double v = ParseDayTime(text);
    if (v < 0)
        return {};
    // The value is rounded to whole milliseconds before it is cut into days and time of day: 2.5
    // gives 216000000 ms, which is 2 days and 43200000 ms, written "02日 12:00".
    qint64 ms = std::llround(v * 86400000.0);
    const qint64 days = ms / 86400000;
    ms %= 86400000;
    // Only single-digit day counts are padded; 10 and above are written as they are.
    return (days < 10 ? QStringLiteral("0") : QString()) + QString::number(days)
        + QStringLiteral("日 ") + QTime::fromMSecsSinceStartOfDay(int(ms)).toString("hh:mm");
}

bool ShortcutStartRefused(const QString &span, const QString &start)
{
    const double v = ParseDayTime(start);
    // A start below one day is day 0. "00日 08:00" is refused for "月" but accepted for "周". An
    // unreadable start (negative) is not refused here.
    return span == QStringLiteral("月") && v >= 0 && v < 1;
}

namespace
{

// "月", "周" or a whole number of hours from 1 to 744: what a shortcut's period is read as.
bool SpanReadable(const QString &span)
{
    if (span == QStringLiteral("月") || span == QStringLiteral("周"))
        return true;
    // At most three digits, so signs, spaces and "0744" are not read. The caller passes the text
    // already trimmed.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (!digits.match(span).hasMatch())
        return false;
    const int hours = span.toInt();
    return hours >= 1 && hours <= 744;
}

} // namespace

QString ShortcutRowProblem(const ShortcutRowTexts &row, const QStringList &otherItems,
    const QStringList &indicatorGroups, QString *field)
{
    // Sets the column name only when the caller asked for it, then hands the message through
    // unchanged.
    const auto in = [field](const char16_t *name, const QString &text) {
        if (field)
            *field = QString::fromUtf16(name);
        return text;
    };
    const QString item = row.item.trimmed();
    if (item.isEmpty())
        return in(u"菜单项", QStringLiteral("“菜单项”不能为空，请输入快捷查询菜单的名称！"));
    if (IndexOfText(item, otherItems) >= 0)
        return in(u"菜单项", QStringLiteral("菜单项“%1”已存在，请换一个名称！").arg(item));
    const QString group = row.indicatorGroup.trimmed();
    // The empty-list case is tested before the empty field, so a group without indicator groups
    // gets the message that says where to add them.
    if (indicatorGroups.isEmpty())
        return in(u"指标组",
            QStringLiteral("本组的指标设置中还没有分组，“指标组”无从选择：请先在指标设置中添加"
                           "分组，再定义快捷查询！"));
    if (group.isEmpty())
        return in(
            u"指标组", QStringLiteral("“指标组”不能为空，请从下拉列表中选择指标设置中的分组！"));
    if (IndexOfText(group, indicatorGroups) < 0)
        return in(u"指标组",
            QStringLiteral("指标组“%1”不是指标设置中的分组，请从下拉列表中选择！").arg(group));
    const QString span = row.span.trimmed();
    if (span.isEmpty())
        return in(
            u"时段", QStringLiteral("“时段”不能为空，请选择“月”、“周”或填写1～744之间的小时数！"));
    if (!SpanReadable(span))
        return in(u"时段",
            QStringLiteral("时段“%1”无效，请选择“月”、“周”或填写1～744之间的小时数！").arg(span));
    if (ShortcutStartRefused(span, row.start))
        return in(u"开始时间", kShortcutStartError);
    return {};
}

bool ShortcutRowVisible(int rights, bool isPublic, const QString &creator, const QString &user)
{
    // At rights 40 and above every row is visible. Below that, a private row shows only through
    // the creator check: rights 39, not public, depends on `creator` alone.
    return rights >= 40 || isPublic || HasBracedName(creator, user);
}

bool ShortcutRowChangeable(int rights, const QString &creator, const QString &user)
{
    // Rights 20 changes nothing, 23 changes only the user's own rows, and 24 changes any row.
    return rights >= 21 && (rights >= 24 || IsCreator(creator, user));
}

} // namespace zendrik
