/*
 * Gives tool-bar buttons, rows of buttons and menu items theme icons chosen by their caption text.
 * A caption loses its accelerator marks, line breaks and trailing dots, is looked up in a fixed
 * caption-to-icon-name table, and the name is resolved through the icon theme.
 * InstallToolBarImages must run once after the application exists: it widens the theme search
 * paths, puts Tango behind the desktop theme, installs an application-wide filter that images each
 * tool bar as it is shown, and wraps the style so menu icons draw at 20 pixels.
 */
#include "common/ui/ToolBarImages.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QMenu>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>

namespace zendrik
{

namespace
{

// Captions of tool-bar buttons and menu items, each with the standard icon names that show it.
const QHash<QString, QString> &imageNames()
{
    // Built on first call; lookups are exact matches on the cleaned caption, so a caption
    // differing by one character or in letter case gets no image, and several captions share one
    // icon name.
    static const QHash<QString, QString> names {
        { QStringLiteral("退出"), QStringLiteral("system-log-out") },
        { QStringLiteral("登录/注销"), QStringLiteral("system-users") },
        { QStringLiteral("系统报告"), QStringLiteral("utilities-system-monitor") },
        { QStringLiteral("已配置功能"), QStringLiteral("applications-system") },
        { QStringLiteral("数据报表"), QStringLiteral("x-office-spreadsheet") },
        { QStringLiteral("报表数据生成"), QStringLiteral("x-office-spreadsheet") },
        { QStringLiteral("趋势图"), QStringLiteral("x-office-presentation") },
        { QStringLiteral("状态报警记录"), QStringLiteral("dialog-warning") },
        { QStringLiteral("快捷查询"), QStringLiteral("go-jump") },
        { QStringLiteral("竞赛指标查询"), QStringLiteral("x-office-document") },
        { QStringLiteral("历史计分查询"), QStringLiteral("x-office-calendar") },
        { QStringLiteral("超标台账"), QStringLiteral("dialog-error") },
        { QStringLiteral("关闭全部"), QStringLiteral("edit-clear") },
        { QStringLiteral("纵向平铺"), QStringLiteral("format-justify-fill") },
        { QStringLiteral("横向平铺"), QStringLiteral("format-justify-left") },
        { QStringLiteral("层叠"), QStringLiteral("window-new") },
        { QStringLiteral("窗口"), QStringLiteral("preferences-system-windows") },
        { QStringLiteral("关闭"), QStringLiteral("system-log-out") },
        { QStringLiteral("导出"), QStringLiteral("document-save-as") },
        { QStringLiteral("查询"), QStringLiteral("system-search") },
        { QStringLiteral("检索"), QStringLiteral("edit-find") },
        { QStringLiteral("刷新"), QStringLiteral("view-refresh") },
        { QStringLiteral("设置"), QStringLiteral("preferences-system") },
        { QStringLiteral("标准"), QStringLiteral("document-properties") },
        { QStringLiteral("确认"), QStringLiteral("emblem-important") },
        { QStringLiteral("生成"), QStringLiteral("media-playback-start") },
        { QStringLiteral("执行"), QStringLiteral("media-playback-start") },
        { QStringLiteral("打印"), QStringLiteral("document-print") },
        { QStringLiteral("保存"), QStringLiteral("document-save") },
        { QStringLiteral("新建"), QStringLiteral("document-new") },
        { QStringLiteral("删除"), QStringLiteral("edit-delete") },
        { QStringLiteral("编辑"), QStringLiteral("accessories-text-editor") },
        { QStringLiteral("计分"), QStringLiteral("accessories-calculator") },
        { QStringLiteral("配置列"), QStringLiteral("preferences-desktop") },
        { QStringLiteral("帮助"), QStringLiteral("help-browser") },
        { QStringLiteral("首行"), QStringLiteral("go-first") },
        { QStringLiteral("上一行"), QStringLiteral("go-previous") },
        { QStringLiteral("下一行"), QStringLiteral("go-next") },
        { QStringLiteral("末行"), QStringLiteral("go-last") },
        { QStringLiteral("取消"), QStringLiteral("process-stop") },
        { QStringLiteral("列趋势"), QStringLiteral("x-office-presentation") },
        { QStringLiteral("主参数"), QStringLiteral("emblem-favorite") },
        { QStringLiteral("配置表"), QStringLiteral("x-office-spreadsheet-template") },
        { QStringLiteral("参数"), QStringLiteral("document-properties") },
        { QStringLiteral("快捷"), QStringLiteral("go-jump") },
        { QStringLiteral("历史"), QStringLiteral("x-office-calendar") },
        { QStringLiteral("配置趋势"), QStringLiteral("preferences-desktop-theme") },
        { QStringLiteral("向前一幅"), QStringLiteral("media-skip-backward") },
        { QStringLiteral("向前半幅"), QStringLiteral("media-seek-backward") },
        { QStringLiteral("向后半幅"), QStringLiteral("media-seek-forward") },
        { QStringLiteral("向后一幅"), QStringLiteral("media-skip-forward") },
        { QStringLiteral("最新"), QStringLiteral("go-last") },
        { QStringLiteral("放大"), QStringLiteral("view-fullscreen") },
        { QStringLiteral("缩小"), QStringLiteral("window-new") },
        { QStringLiteral("增加组"), QStringLiteral("list-add") },
        { QStringLiteral("删除组"), QStringLiteral("list-remove") },
        { QStringLiteral("分值"), QStringLiteral("accessories-calculator") },
        { QStringLiteral("第3类设置"), QStringLiteral("edit-copy") },
        { QStringLiteral("导入"), QStringLiteral("document-open") },
        { QStringLiteral("重置"), QStringLiteral("edit-undo") },
        { QStringLiteral("全选"), QStringLiteral("edit-select-all") },
        { QStringLiteral("反选"), QStringLiteral("view-refresh") },
        { QStringLiteral("Close"), QStringLiteral("system-log-out") },
        { QStringLiteral("SaveAs"), QStringLiteral("document-save-as") },
        { QStringLiteral("Load"), QStringLiteral("document-open") },
        // Menu items of the main window.
        { QStringLiteral("本地配置"), QStringLiteral("computer") },
        { QStringLiteral("更改口令"), QStringLiteral("system-lock-screen") },
        { QStringLiteral("数据清理修复"), QStringLiteral("user-trash") },
        { QStringLiteral("用户管理"), QStringLiteral("system-config-users") },
        { QStringLiteral("系统运行日志"), QStringLiteral("text-x-generic") },
        { QStringLiteral("数据源设置"), QStringLiteral("network-server") },
        { QStringLiteral("制作分发安装包"), QStringLiteral("package-x-generic") },
        { QStringLiteral("数据组切换"), QStringLiteral("network-workgroup") },
        { QStringLiteral("快捷查询设置"),
            QStringLiteral("preferences-desktop-keyboard-shortcuts") },
        { QStringLiteral("统计功能设置"), QStringLiteral("preferences-system") },
        { QStringLiteral("值班表设置"), QStringLiteral("office-calendar") },
        { QStringLiteral("数据组设置"), QStringLiteral("network-workgroup") },
        { QStringLiteral("自动查询"), QStringLiteral("media-playback-start") },
        { QStringLiteral("运行记录"), QStringLiteral("appointment-new") },
        { QStringLiteral("定制查询"), QStringLiteral("edit-find-replace") },
        { QStringLiteral("外部程序配置"), QStringLiteral("application-x-executable") },
        { QStringLiteral("外部程序"), QStringLiteral("application-x-executable") },
        { QStringLiteral("状态报警"), QStringLiteral("dialog-warning") },
        { QStringLiteral("竞赛指标"), QStringLiteral("x-office-document") },
        { QStringLiteral("历史计分"), QStringLiteral("x-office-calendar") },
        { QStringLiteral("帮助文档"), QStringLiteral("help-browser") },
        { QStringLiteral("功能配置示例"), QStringLiteral("x-office-spreadsheet") },
        { QStringLiteral("关于"), QStringLiteral("dialog-information") },
    };
    return names;
}

// A caption may carry an accelerator ("&F"), an ellipsis or a line break.
QString plainCaption(QString caption)
{
    // Line breaks are removed, not replaced by spaces, so a caption wrapped as "数据\n报表" becomes
    // "数据报表" and matches the table, and "&Close..." becomes "Close".
    caption.remove(u'&').remove(u'\n').remove(u'\r');
    // Dots are chopped one at a time, so "...", "…" and any run of them are all removed.
    while (caption.endsWith(u'.') || caption.endsWith(u'…'))
        caption.chop(1);
    return caption.trimmed();
}

// Application-wide event filter, parented to qApp by InstallToolBarImages, that images a tool bar
// whenever it receives a Show event.
class ToolBarWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    // Runs on every Show, not only the first; buttons that already have an icon keep it, so a
    // repeated show only reapplies size and text placement. Returning false lets every object
    // still handle its own events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A record navigator keeps the glyphs of its captions.
        if (event->type() == QEvent::Show)
            if (auto *bar = qobject_cast<QToolBar *>(watched))
                if (!bar->objectName().startsWith(QLatin1String("DBNavigator")))
                    SetToolBarImages(bar);
        return false;
    }
};

// Menu images are 20 pixels, the tool bars' 32.
class MenuImageStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override
    {
        // Only the small-icon metric of menus changes; tool bars, buttons and every other metric
        // keep the base style's values.
        if (metric == PM_SmallIconSize && qobject_cast<const QMenu *>(widget))
            return 20;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

QIcon ToolImage(const QString &caption)
{
    // The cleaned caption picks the theme name; an unknown caption gives an empty name and a null
    // icon without any theme lookup, and a name no searched theme has also comes back null.
    const QString name = imageNames().value(plainCaption(caption));
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

void SetToolBarImages(QToolBar *bar)
{
    if (!bar)
        return;
    bar->setIconSize(QSize(32, 32));
    for (QAction *action : bar->actions()) {
        // Actions shown by anything other than a tool button, such as separators and embedded
        // widgets, are skipped.
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
        if (!button)
            continue;
        // A button with no icon whose caption has no image is left wholly untouched, text
        // placement included; a button that already has an icon keeps it but is still sized and
        // given text under the icon.
        if (button->icon().isNull()) {
            const QIcon icon = ToolImage(button->text());
            if (icon.isNull())
                continue;
            // A button showing an action takes its icon from that action, so the icon goes on the
            // action, and other widgets showing the same action get it too.
            if (button->defaultAction())
                button->defaultAction()->setIcon(icon);
            else
                button->setIcon(icon);
        }
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
}

// Unlike SetToolBarImages, a button that already has an icon is skipped entirely, while a caption
// without an image still gets a null icon and the 32-pixel size; text placement is left to the
// caller.
void SetButtonImages(const QList<QAbstractButton *> &buttons)
{
    for (QAbstractButton *button : buttons) {
        if (!button->icon().isNull())
            continue;
        button->setIcon(ToolImage(button->text()));
        button->setIconSize(QSize(32, 32));
    }
}

// Walks the menu tree depth first; items that already have an icon keep it, but their sub-menus
// are still visited. The menu must not be null.
void SetMenuImages(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (action->icon().isNull())
            action->setIcon(ToolImage(action->text()));
        if (QMenu *sub = action->menu())
            SetMenuImages(sub);
    }
}

// The menu proxy is built on a fresh instance of the current style, made by name, because a
// QProxyStyle owns its base style; if no style of that name can be created, menus keep the default
// icon size.
void InstallToolBarImages()
{
    // The guard is set only once a QApplication exists, so a call made too early does nothing and
    // a later call still installs everything.
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // Without a desktop (offscreen, a bare X server) Qt looks only in its own resources.
    QStringList paths = QIcon::themeSearchPaths();
    // Each icons directory under the standard data locations is appended once, after Qt's own
    // paths, so the installed Tango and desktop themes are found even without a desktop session.
    for (const QString &dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
             QStringLiteral("icons"), QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths << dir;
    QIcon::setThemeSearchPaths(paths);
    // A desktop without a theme of its own (or one without these names) falls back to Tango.
    QIcon::setFallbackThemeName(QStringLiteral("Tango"));
    // An empty theme name or plain hicolor is replaced by Tango as the main theme; any other
    // desktop theme stays first, with Tango behind it.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Tango"));
    // Parented to qApp, the filter lives as long as the application.
    qApp->installEventFilter(new ToolBarWatcher(qApp));
    // For the whole program: a style given to single menus went with the first of them freed.
    if (QStyle *same = QStyleFactory::create(QApplication::style()->name()))
        QApplication::setStyle(new MenuImageStyle(same));
}

} // namespace zendrik
