#pragma once

#include <QList>
#include <QString>

namespace zendrik
{

class TDataModule_Data;

// One saved competition query of a group, as a menu offers it.
struct ShortcutEntry {
    QString groupId;
    QString menuItem; // 菜单项, the row's key in the group's MenuSet table
    QString caption; // "{description}." + menuItem in the main window, the bare menuItem elsewhere

    // Group id, a carriage return and the menu item: what a menu item carries to its click.
    QString hint() const;
    // The reverse of hint(); a text without a carriage return is all group id.
    static ShortcutEntry fromHint(const QString &hint);
};

// The group's MenuSet rows in use and public or created by the session's user, in 菜单项
// order, less those this workstation user hid (per-user UseMenu). `withPrefix` puts the braced
// group description in front of each caption. False (entries empty) when the group or its
// table cannot be read.
bool LoadGroupShortcuts(
    TDataModule_Data &data, const QString &group, bool withPrefix, QList<ShortcutEntry> &entries);

} // namespace zendrik
