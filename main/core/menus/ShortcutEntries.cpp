/*
 * Reads a group's saved shortcut queries from its MenuSet table for the menus, and packs each
 * entry into a hint text that a menu item keeps until it is clicked. LoadGroupShortcuts queries
 * the group's main database and skips items the per-user settings hide. fromHint rebuilds only the
 * group id and menu item from that text.
 */
#include "core/menus/ShortcutEntries.h"

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QSqlQuery>

namespace zendrik
{

QString ShortcutEntry::hint() const
{
    // Group "G1" with item "日报" gives "G1\r日报".
    return groupId + u'\r' + menuItem;
}

ShortcutEntry ShortcutEntry::fromHint(const QString &hint)
{
    ShortcutEntry entry;
    const qsizetype cr = hint.indexOf(u'\r');
    entry.groupId = cr < 0 ? hint : hint.left(cr);
    entry.menuItem = cr < 0 ? QString() : hint.mid(cr + 1);
    // The hint carries no description, so the rebuilt caption is the bare menu item.
    entry.caption = entry.menuItem;
    return entry;
}

bool LoadGroupShortcuts(
    TDataModule_Data &data, const QString &group, bool withPrefix, QList<ShortcutEntry> &entries)
{
    entries.clear();
    const QString table = GroupTableName(group, KindMenuSet);
    const QString description = GetGroupInfo(data, group, GroupColumnDescription);
    // The description is also the key under which the per-user settings are looked up, so a group
    // without one yields nothing.
    if (table.isEmpty() || description.isEmpty())
        return false;
    DbConnection connection(data.BuildConnectionString(group, GroupColumnMainDatabase, -2));
    if (!connection.open())
        return false;
    QSqlQuery q = NewQuery(connection);
    // The creator condition is the dialect's contains expression with one placeholder. It is bound
    // below to the pattern for "{user}", so only rows whose creator text holds the braced name
    // pass.
    const QString sql = QStringLiteral(" Select [菜单项] ") + QStringLiteral(" From ") + table
        + QStringLiteral(" Where ") + QStringLiteral("([应用]=1)") + QStringLiteral(" and ")
        + QStringLiteral("(([公用]=1) or (%1))")
              .arg(connection.dialect()->containsText(QStringLiteral("[创建者]")))
        + QStringLiteral(" Order By ") + QStringLiteral("[菜单项]");
    if (!PrepareQuery(q, sql, { LikeContainsPattern(u'{' + data.session().userName() + u'}') })
        || !q.exec())
        return false;
    while (q.next()) {
        const QString item = q.value(0).toString();
        // Hidden items are skipped, and the result is still true when every item is hidden.
        if (!userconfig::useMenu(description, item))
            continue;
        entries << ShortcutEntry { group, item,
            withPrefix ? userconfig::useMenuKey(description, item) : item };
    }
    return true;
}

} // namespace zendrik
