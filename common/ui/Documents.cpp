#include "common/ui/Documents.h"

#include "common/seams/Notifier.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace zendrik
{

DocumentResult OpenDocumentFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return DocumentResult::NotFound;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))
        ? DocumentResult::Opened
        : DocumentResult::NoProgram;
}

DocumentResult OpenDocument(const QString &path)
{
    const DocumentResult r = OpenDocumentFile(path);
    if (r == DocumentResult::NoProgram)
        notifier().error(
            QStringLiteral("无法打开pdf文档！\r请安装Adobe Reader或类似软件，以便打开帮助文档。"));
    return r;
}

} // namespace zendrik
