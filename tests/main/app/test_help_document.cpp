#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace
{

QString squeezed(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s+")));
}

// The guide in the program folder is made from docs/guide.md by the build: every heading of
// the source must be readable as text in the PDF (not just drawn), so that a search finds it.
TEST(HelpDocument, PdfCarriesEveryHeadingOfTheGuide)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    ASSERT_FALSE(pdftotext.isEmpty()) << "pdftotext (poppler-utils) is not installed";

    QFile source(QStringLiteral(ZENDRIK_SOURCE_DIR "/docs/guide.md"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QStringList headings;
    for (const QString &line : QString::fromUtf8(source.readAll()).split(u'\n')) {
        if (line.startsWith(u'#'))
            headings << line.section(u' ', 1).trimmed();
    }
    ASSERT_GT(headings.size(), 10);

    QProcess p;
    p.start(pdftotext,
        { QStringLiteral("-enc"), QStringLiteral("UTF-8"),
            QStringLiteral(ZENDRIK_BIN_DIR "/Help.pdf"), QStringLiteral("-") });
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString text = squeezed(QString::fromUtf8(p.readAllStandardOutput()));
    for (const QString &heading : headings)
        EXPECT_TRUE(text.contains(squeezed(heading))) << heading.toStdString();
}

} // namespace
