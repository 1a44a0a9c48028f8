/*
 * Workbook gathers what an xlsx file holds by running unzip -p on four of its members and parsing
 * each one with QXmlStreamReader. Shared strings and sheet names come first. Then the styles give
 * two tables: numFmtId to format code, and cellXfs position to numFmtId. The first sheet's cells
 * are then read, with their text and format resolved through those tables, along with the top-left
 * cell of its pane.
 */
#pragma once

#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>

namespace zendrik::test
{

// What a written workbook holds: its sheet names, cell texts by reference ("B3") and the
// number format of each cell.
struct Workbook {
    QStringList sheets;
    QHash<QString, QString> cells;
    QHash<QString, QString> formats;
    QString frozen; // top-left cell of the scrolling part

    // Returns the member's bytes, or an empty array when unzip cannot produce it.
    static QByteArray part(const QString &path, const char *name)
    {
        QProcess unzip;
        unzip.start(
            QStringLiteral("unzip"), { QStringLiteral("-p"), path, QString::fromLatin1(name) });
        unzip.waitForFinished();
        return unzip.readAllStandardOutput();
    }

    static Workbook read(const QString &path)
    {
        Workbook book;
        QStringList shared;
        // A cell's shared-string index is its position in this list, in document order.
        QXmlStreamReader strings(part(path, "xl/sharedStrings.xml"));
        while (!strings.atEnd())
            if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t")
                shared << strings.readElementText();
        QXmlStreamReader names(part(path, "xl/workbook.xml"));
        while (!names.atEnd())
            if (names.readNext() == QXmlStreamReader::StartElement && names.name() == u"sheet")
                book.sheets << names.attributes().value(QLatin1String("name")).toString();
        // Custom formats only. Built-in ids are absent, so their cells map to an empty format
        // string.
        QHash<int, QString> codes;
        QList<int> xfFormats;
        QXmlStreamReader styles(part(path, "xl/styles.xml"));
        // Only xf entries under cellXfs are collected, because a cell's s attribute counts
        // positions there.
        bool inXfs = false;
        while (!styles.atEnd()) {
            const auto token = styles.readNext();
            if (token == QXmlStreamReader::StartElement && styles.name() == u"numFmt")
                codes.insert(styles.attributes().value(QLatin1String("numFmtId")).toInt(),
                    styles.attributes().value(QLatin1String("formatCode")).toString());
            else if (token == QXmlStreamReader::StartElement && styles.name() == u"cellXfs")
                inXfs = true;
            else if (token == QXmlStreamReader::EndElement && styles.name() == u"cellXfs")
                inXfs = false;
            else if (inXfs && token == QXmlStreamReader::StartElement && styles.name() == u"xf")
                xfFormats << styles.attributes().value(QLatin1String("numFmtId")).toInt();
        }
        QXmlStreamReader sheet(part(path, "xl/worksheets/sheet1.xml"));
        QString ref, type, style;
        while (!sheet.atEnd()) {
            const auto token = sheet.readNext();
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (sheet.name() == u"pane")
                book.frozen = sheet.attributes().value(QLatin1String("topLeftCell")).toString();
            // A missing s attribute reads as 0. An index beyond the collected xf list uses format
            // id 0.
            if (sheet.name() == u"c") {
                ref = sheet.attributes().value(QLatin1String("r")).toString();
                type = sheet.attributes().value(QLatin1String("t")).toString();
                const int xf = sheet.attributes().value(QLatin1String("s")).toInt();
                const int id = xf < xfFormats.size() ? xfFormats[xf] : 0;
                book.formats.insert(ref, codes.value(id));
            } else if (sheet.name() == u"v") {
                const QString v = sheet.readElementText();
                book.cells.insert(ref, type == u"s" ? shared.value(v.toInt()) : v);
            }
        }
        return book;
    }
};

} // namespace zendrik::test
