/*
 * Builds and handles the main window's menus that come from configuration: the configured-function
 * popup, the per-group shortcut menu and the external-program menu, plus the three dialogs that
 * edit what they list. Every function entry, custom query and shortcut ends in
 * ConfiguredFunctionClick, which opens a group window through OpenGroupWindow and then drives it
 * to the requested view. The function and shortcut menus read the group list straight from
 * ComboBox_Group, so they show stale groups until rebuilt after LoadGroupList. Each action carries
 * its code or encoded hint in data() and its group in the tool tip, and each lambda captures its
 * group and position by value.
 */
#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/competition/CompetitionWindow.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "analysis/ui/alarms/RunRecordsWindow.h"
#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "analysis/ui/report/ReportWindow.h"
#include "common/ui/ToolBarImages.h"
#include "core/menus/ConfiguredFunctions.h"
#include "core/menus/ExternalPrograms.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/menus/ShortcutEntries.h"
#include "core/Unit_Data.h"
#include "core/ui/groups/WorkstationChoiceDialog.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/menus/ShortcutDefinitionsWindow.h"
#include "core/ui/queries/CustomQueryWindow.h"
#include "core/ui/menus/ExternalProgramsEditor.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>

namespace zendrik
{

namespace
{

// Returns the selector's item texts in list order, which are group descriptions; an empty selector
// gives an empty list.
QStringList listedGroups(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

// Dereferences the actions and the tool button without a null check, so they must already exist.
// Each call adds another connection, so running it twice would open each dialog twice per click.
void TForm_Main::connectConfigurationMenus()
{
    connect(N_SetClient, &QAction::triggered, this, &TForm_Main::N_SetClientClick);
    connect(N_SetShortcut, &QAction::triggered, this, &TForm_Main::N_SetShortcutClick);
    connect(N_SetProgram, &QAction::triggered, this, &TForm_Main::N_SetProgramClick);
    N_OldFunction->setEnabled(true);
    N_ShortCut->setEnabled(true);
    ToolButton_OldSetFunction->setEnabled(true);
}

// Only these codes have a window here; any other code gets false, which disables its menu entry
// and makes ConfiguredFunctionClick ignore it.
bool TForm_Main::ConfiguredFunctionAvailable(int code)
{
    switch (code) {
    case FunctionReport:
    case FunctionStateAlarm:
    case FunctionOverLimit:
    case FunctionRunRecord:
    case FunctionCustomQueries:
    case FunctionCustomQuery:
    case FunctionContest:
    case FunctionScore:
    case FunctionTrendChart:
        return true;
    }
    return false;
}

void TForm_Main::ConfiguredFunctionClick(int code, const QString &group, const QString &detail)
{
    // An empty group or an unavailable code returns before any window is opened.
    if (group.isEmpty() || !ConfiguredFunctionAvailable(code))
        return;
    switch (code) {
    case FunctionReport:
        // OpenGroupWindow can return null, so a window is driven only after this check.
        if (auto *w = OpenGroupWindow<TForm_Target>(group))
            w->GenerateOrQuery(false, true, group);
        break;
    case FunctionStateAlarm:
        OpenGroupWindow<TForm_StateRecord>(group);
        break;
    case FunctionOverLimit:
        OpenGroupWindow<TForm_Alarm>(group);
        break;
    case FunctionRunRecord:
        OpenGroupWindow<TForm_RunRecord>(group);
        break;
    case FunctionTrendChart:
        OpenGroupWindow<TForm_Chart>(group);
        break;
    case FunctionContest:
        // A shortcut entry names its query; the function entry runs the competition query.
        if (auto *w = OpenGroupWindow<TForm_Contest>(group)) {
            if (detail.isEmpty())
                w->ToolButton_ContestClick();
            else
                w->ShortCutQuery(detail, 0);
        }
        break;
    // Score opens the same window class as the competition entry, then runs its score button
    // handler.
    case FunctionScore:
        if (auto *w = OpenGroupWindow<TForm_Contest>(group))
            w->ToolButton_ScoreClick(false);
        break;
    case FunctionCustomQuery:
        // `detail` is the query's position as a decimal string: "2" picks the third of the
        // window's queryItems(). A non-number reads as 0, and an out-of-range position yields
        // null, so nothing runs.
        if (auto *w = OpenGroupWindow<TForm_MyQuery>(group))
            if (QAction *query = w->queryItems().value(detail.toInt(), nullptr))
                w->N_MyQueryClick(query);
        break;
    }
}

void TForm_Main::BuildConfiguredFunctionMenu()
{
    PopupMenu_OldFunction->clear();
    // clear() does not delete the sub-menus created by addMenu, which stay children of the popup.
    // They are deleted here, or each rebuild would leave one behind per custom-query entry.
    qDeleteAll(PopupMenu_OldFunction->findChildren<QMenu *>(Qt::FindDirectChildrenOnly));
    const QList<ConfiguredMenuEntry> entries
        = BuildConfiguredFunctionEntries(m_data, listedGroups(ComboBox_Group));
    for (const ConfiguredMenuEntry &entry : entries) {
        if (entry.separatorBefore)
            PopupMenu_OldFunction->addSeparator();
        QAction *a = nullptr;
        // A custom-query entry becomes a sub-menu whose items carry FunctionCustomQuery and their
        // position. The sub-menu's own action carries FunctionCustomQueries, set below.
        if (entry.code == FunctionCustomQueries) {
            QMenu *sub = PopupMenu_OldFunction->addMenu(entry.caption);
            a = sub->menuAction();
            for (int i = 0; i < entry.subEntries.size(); ++i) {
                QAction *query = sub->addAction(entry.subEntries.at(i));
                query->setIcon(ToolImage(ConfiguredFunctionCaption(entry.code)));
                query->setData(FunctionCustomQuery);
                query->setToolTip(entry.group);
                const QString group = entry.group;
                // The copied group and `i` are captured by value, so the item keeps its position
                // even after `entry` goes out of scope.
                connect(query, &QAction::triggered, this, [this, group, i] {
                    ConfiguredFunctionClick(FunctionCustomQuery, group, QString::number(i));
                });
            }
            SetMenuImages(sub);
        } else {
            a = PopupMenu_OldFunction->addAction(entry.caption);
            // An unavailable code stays listed, disabled.
            a->setEnabled(ConfiguredFunctionAvailable(entry.code));
            const int code = entry.code;
            const QString group = entry.group;
            connect(a, &QAction::triggered, this,
                [this, code, group] { ConfiguredFunctionClick(code, group); });
        }
        a->setIcon(ToolImage(ConfiguredFunctionCaption(entry.code)));
        a->setData(entry.code);
        a->setToolTip(entry.group);
        // Qt places menu columns itself; the break stays on the entry for whoever draws it.
        a->setProperty("columnBreak", entry.columnBreak);
    }
}

// Each item's hint holds the group and the menu item, and ShortcutItemClick decodes it with
// ShortcutEntry::fromHint. All items follow FunctionContest's availability, since each opens the
// competition window.
void TForm_Main::AddGroupShortcutItems(const QString &group, QMenu *parent)
{
    QList<ShortcutEntry> entries;
    LoadGroupShortcuts(m_data, group, true, entries);
    for (const ShortcutEntry &entry : entries) {
        QAction *a = parent->addAction(entry.caption);
        a->setIcon(ToolImage(QStringLiteral("快捷查询")));
        a->setToolTip(entry.hint());
        a->setData(entry.hint());
        a->setEnabled(ConfiguredFunctionAvailable(FunctionContest));
        connect(a, &QAction::triggered, this, [this, a] { ShortcutItemClick(a); });
    }
}

void TForm_Main::BuildShortcutMenu()
{
    // Groups whose description maps to no id are skipped; the rest add their items in selector
    // order.
    N_ShortCutMenu->clear();
    for (const QString &description : listedGroups(ComboBox_Group)) {
        const QString group = GetGroupInfo(m_data, description, GroupColumnId);
        if (!group.isEmpty())
            AddGroupShortcutItems(group, N_ShortCutMenu);
    }
}

void TForm_Main::ShortcutItemClick(QAction *sender)
{
    const ShortcutEntry entry = ShortcutEntry::fromHint(sender->data().toString());
    ConfiguredFunctionClick(FunctionContest, entry.groupId, entry.menuItem);
}

void TForm_Main::RebuildExternalProgramMenu()
{
    // Removes actions from the front until two remain. With three programs listed, the menu has
    // five actions, and three are removed. deleteLater defers deletion until control returns to
    // the event loop.
    while (N_exe->actions().size() > 2) {
        QAction *first = N_exe->actions().first();
        N_exe->removeAction(first);
        first->deleteLater();
    }
    // New entries go before the first remaining action; on a menu with no actions this is null,
    // and insertAction then appends.
    const QAction *separator = N_exe->actions().value(0);
    // Inserting each entry before the same anchor keeps the entries in the order listed.
    for (const auto &[title, command] : ExternalProgramEntries()) {
        auto *a = new QAction(title, N_exe);
        a->setIcon(ToolImage(N_exe->title()));
        a->setToolTip(command);
        a->setData(command);
        connect(a, &QAction::triggered, this, [this, a] { N_exeClick(a); });
        N_exe->insertAction(const_cast<QAction *>(separator), a);
    }
}

void TForm_Main::N_exeClick(QAction *sender)
{
    StartExternalProgram(sender->data().toString());
}

void TForm_Main::N_SetClientClick()
{
    TForm_ClientSet dialog(this, m_data);
    // Only an accepted dialog runs RefreshAll, which closes the group windows and reloads the
    // groups.
    if (execDialog(dialog) == QDialog::Accepted)
        RefreshAll();
}

void TForm_Main::N_SetShortcutClick()
{
    // Does nothing while the session has no current group.
    if (m_data.session().groupId().isEmpty())
        return;
    QString group;
    {
        TForm_MenuDY dialog(this, m_data);
        execDialog(dialog);
        group = dialog.group();
    }
    CloseGroupWindows(group);
    BuildShortcutMenu();
}

void TForm_Main::N_SetProgramClick()
{
    TForm_SetProgram dialog(this, m_data.session().rights());
    if (execDialog(dialog) == QDialog::Accepted)
        RebuildExternalProgramMenu();
}

} // namespace zendrik
