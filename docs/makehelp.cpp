// Turns the user's guide (Markdown) into a PDF: zendrik-makehelp GUIDE.md OUTPUT.pdf

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <cstdio>

namespace
{

// Writes the message, prefixed with the tool's name, to standard error in the local encoding and
// returns exit status 1, so every failure path in main can return it directly.
int fail(const QString &text)
{
    std::fprintf(stderr, "zendrik-makehelp: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// The guide is Chinese: a family that has the ideographs, else whatever the system offers.
QString cjkFamily()
{
    // A WenQuanYi family is taken first among those supporting Simplified Chinese, then the first
    // such family; with none at all the result is empty, and main stops there.
    for (const QString &family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
        if (family.contains(QLatin1String("WenQuanYi"), Qt::CaseInsensitive))
            return family;
    }
    const QStringList any = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return any.isEmpty() ? QString() : any.first();
}

} // namespace

int main(int argc, char **argv)
{
    // Without a chosen platform, the offscreen one lets the tool run where there is no display; a
    // value the caller already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Drops the program name, after which exactly the guide and the output path must remain.
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2)
        return fail(QStringLiteral("usage: zendrik-makehelp GUIDE.md OUTPUT.pdf"));

    QFile source(args[0]);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(args[0]));
    const QString markdown = QString::fromUtf8(source.readAll());

    const QString family = cjkFamily();
    if (family.isEmpty())
        return fail(QStringLiteral("no font with Chinese characters is installed"));

    // Written beside the target and renamed, so a failed run never leaves half a guide.
    QSaveFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1").arg(args[1]));
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(QStringLiteral("Zendrik 使用说明"));
        pdf.setCreator(QStringLiteral("Zendrik"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
        pdf.setResolution(300);

        QTextDocument doc;
        QFont font(family);
        font.setPointSizeF(10.5);
        doc.setDefaultFont(font);
        doc.setDefaultStyleSheet(QStringLiteral("table { border-collapse: collapse; } td, th { "
                                                "padding: 3px; border: 1px solid #888; }"));
        // The GitHub dialect renders the guide's tables, and the style sheet above gives their
        // cells padding and borders.
        doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
        doc.print(&pdf);
    }
    // A failed commit leaves the target as it was, and the temporary file is discarded.
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1").arg(args[1]));
    return 0;
}
