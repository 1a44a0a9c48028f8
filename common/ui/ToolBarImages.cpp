#include "common/ui/ToolBarImages.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>

namespace zendrik
{

namespace
{

// Captions of tool-bar buttons and menu items, each with the standard icon names that show it.
const QHash<QString, QString> &imageNames()
{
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
    };
    return names;
}

// A caption may carry an accelerator ("&F") or an ellipsis.
QString plainCaption(QString caption)
{
    caption.remove(u'&');
    while (caption.endsWith(u'.') || caption.endsWith(u'…'))
        caption.chop(1);
    return caption.trimmed();
}

class ToolBarWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *bar = qobject_cast<QToolBar *>(watched))
                SetToolBarImages(bar);
        return false;
    }
};

} // namespace

QIcon ToolImage(const QString &caption)
{
    const QString name = imageNames().value(plainCaption(caption));
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

void SetToolBarImages(QToolBar *bar)
{
    if (!bar)
        return;
    bar->setIconSize(QSize(32, 32));
    for (QAction *action : bar->actions()) {
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
        if (!button)
            continue;
        if (button->icon().isNull()) {
            const QIcon icon = ToolImage(button->text());
            if (icon.isNull())
                continue;
            if (button->defaultAction())
                button->defaultAction()->setIcon(icon);
            else
                button->setIcon(icon);
        }
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
}

void InstallToolBarImages()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // Without a desktop (offscreen, a bare X server) Qt looks only in its own resources.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
             QStringLiteral("icons"), QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths << dir;
    QIcon::setThemeSearchPaths(paths);
    // A desktop without a theme of its own (or one without these names) falls back to Tango.
    QIcon::setFallbackThemeName(QStringLiteral("Tango"));
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Tango"));
    qApp->installEventFilter(new ToolBarWatcher(qApp));
}

} // namespace zendrik
