#include "common/ui/Documents.h"

#include "common/seams/Notifier.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

namespace zendrik
{

namespace
{

// The desktop starts xdg-open even when no program takes the type, and that then fails out of
// sight: ask the desktop's type associations first. Unknown (no xdg-mime) counts as yes.
bool desktopHasProgramFor(const QFileInfo &file)
{
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    QProcess query;
    query.start(
        QStringLiteral("xdg-mime"), { QStringLiteral("query"), QStringLiteral("default"), type });
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit)
        return true;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

DocumentResult OpenDocumentFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return DocumentResult::NotFound;
    if (!desktopHasProgramFor(info))
        return DocumentResult::NoProgram;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))
        ? DocumentResult::Opened
        : DocumentResult::NoProgram;
}

// No "内存不足或DDE事务失败！" box: the desktop opens documents without DDE and reports no
// such fault, so a failure here is a missing viewer, which restarting the computer (what that
// box asks) would not mend.
DocumentResult OpenDocument(const QString &path)
{
    const DocumentResult r = OpenDocumentFile(path);
    if (r == DocumentResult::NoProgram)
        notifier().error(
            QStringLiteral("无法打开pdf文档！\r请安装Adobe Reader或类似软件，以便打开帮助文档。\r"
                           "在本系统上可安装PDF阅读器，例如：sudo apt install evince"));
    return r;
}

} // namespace zendrik
