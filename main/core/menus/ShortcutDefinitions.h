#pragma once

#include <QString>
#include <QStringList>

namespace zendrik
{

// The stored form of a shortcut's start or end time: at least two digits of days, "日 " and
// "hh:mm" ("2日8:30" -> "02日 08:30"); empty for an empty or unreadable text.
QString NormalizeDayTime(const QString &text);

// A monthly shortcut cannot start on day 0 of a month.
bool ShortcutStartRefused(const QString &span, const QString &start);
inline const QString kShortcutStartError
    = QStringLiteral("开始时间设置错误！时段为“月”时开始时间从1日算起（如“01日 08:00”），请改正。");

// The texts of one shortcut row that decide whether it can be stored.
struct ShortcutRowTexts {
    QString item; // 菜单项
    QString indicatorGroup; // 指标组
    QString span; // 时段
    QString start; // 开始时间
};

// What keeps `row` from being stored, in words that say which field to fill or change; empty
// when it can be stored; `field` names the column to correct. `otherItems`: the 菜单项 of the
// table's other rows; `indicatorGroups`: the group's indicator-group columns.
QString ShortcutRowProblem(const ShortcutRowTexts &row, const QStringList &otherItems,
    const QStringList &indicatorGroups, QString *field = nullptr);

// Rows a user below rights 40 sees: the public ones and those whose creator list holds the
// user's braced name.
bool ShortcutRowVisible(int rights, bool isPublic, const QString &creator, const QString &user);
// Nothing changes below rights 21; below 24 only the rows created by the user (exactly
// "{user}").
bool ShortcutRowChangeable(int rights, const QString &creator, const QString &user);

} // namespace zendrik
