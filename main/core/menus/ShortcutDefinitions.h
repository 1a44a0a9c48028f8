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
inline const QString kShortcutStartError = QStringLiteral("开始时间设置错误！");

// Rows a user below rights 40 sees: the public ones and those whose creator list holds the
// user's braced name.
bool ShortcutRowVisible(int rights, bool isPublic, const QString &creator, const QString &user);
// Nothing changes below rights 21; below 24 only the rows created by the user (exactly
// "{user}").
bool ShortcutRowChangeable(int rights, const QString &creator, const QString &user);

} // namespace zendrik
