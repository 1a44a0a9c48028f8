/*
 * Builds small spreadsheet files for tests from a list of rows of texts. writeXlsx zips three XML
 * parts with libzip. writeXls lays out the binary records of one sheet and wraps them by hand in a
 * compound file that has one FAT sector and one directory sector. Both return false when the file
 * cannot be written. In both, a row's index stays its sheet row, so an empty row or an empty text
 * leaves a gap instead of shifting the cells after it.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <zip.h>

// Small workbooks written from rows of texts (an empty text leaves its cell empty), in the two
// formats the program reads. Numbers go in as texts: the wizard reads every cell as text.
namespace tinyworkbooks
{

// Row r of the list becomes sheet row r+1 and column c gets the letter 'A'+c, so {{"ID"},{},{"1"}}
// yields cells A1 and A3 and an empty row 2. Each cell is an inline string, so no shared-string
// part is needed, and toHtmlEscaped keeps &, < and > in a text from breaking the XML.
inline bool writeXlsx(const QString &path, const QString &sheet, const QList<QStringList> &rows)
{
    QByteArray data;
    for (int r = 0; r < rows.size(); ++r) {
        data += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c].isEmpty())
                continue;
            data += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r + 1)
                + "\" t=\"inlineStr\"><is><t>" + rows[r][c].toHtmlEscaped().toUtf8()
                + "</t></is></c>";
        }
        data += "</row>";
    }
    // Only the workbook, its relationships and one worksheet are written. The sheet name is
    // escaped the same way because it lands inside an attribute.
    const QList<QPair<QByteArray, QByteArray>> parts = {
        { "xl/workbook.xml",
            "<?xml version=\"1.0\"?><workbook "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\""
                + sheet.toHtmlEscaped().toUtf8()
                + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>" },
        { "xl/_rels/workbook.xml.rels",
            "<?xml version=\"1.0\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "</Relationships>" },
        { "xl/worksheets/sheet1.xml",
            "<?xml version=\"1.0\"?><worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                + data + "</sheetData></worksheet>" },
    };
    int code = 0;
    // ZIP_TRUNCATE empties a file already at path, so a rerun replaces the workbook instead of
    // adding to it.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return false;
    for (const auto &part : parts) {
        // With a last argument of 0 libzip does not free the buffer and reads it only when
        // zip_close writes the archive, so parts must live until the return below.
        zip_source_t *src = zip_source_buffer(zip, part.second.constData(), part.second.size(), 0);
        if (zip_file_add(zip, part.first.constData(), src, ZIP_FL_OVERWRITE) < 0)
            return false;
    }
    // The archive reaches the disk only here, and a failed write shows up as a nonzero result.
    return zip_close(zip) == 0;
}

namespace detail
{

// Little-endian: put16(b, 0x1234) appends 0x34 and then 0x12.
inline void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff)).append(char(v >> 8));
}
inline void put32(QByteArray &b, quint32 v)
{
    // The low half goes first, which keeps all four bytes in little-endian order.
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}
// Each record is its type, then its body length in two bytes, then the body. writeXls relies on
// this four-byte head when it locates the sheet offset inside a record.
inline void record(QByteArray &b, quint16 type, const QByteArray &body)
{
    put16(b, type);
    put16(b, quint16(body.size()));
    b += body;
}
// Writes one two-byte little-endian unit per QChar, with no length or terminator; callers add
// those where the format needs them.
inline QByteArray utf16(const QString &s)
{
    QByteArray b;
    for (QChar c : s)
        put16(b, c.unicode());
    return b;
}
// Only the kind differs between the workbook's globals and its sheet; the rest of the body is
// fixed.
inline QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(b, 0x0600);
    put16(b, kind);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 0x06);
    return b;
}

} // namespace detail

// The old binary format: one sheet of shared strings in a compound file of one stream. A text
// "#date:<serial>" or "#datetime:<serial>" becomes a number cell in the built-in date
// (m/d/yy) or date-time (m/d/yy h:mm) format, as the spreadsheet program writes dates.
inline bool writeXls(const QString &path, const QString &sheet, const QList<QStringList> &rows)
{
    using namespace detail;
    // Each text enters the shared-string list once, in first-seen order, so a label cell's index
    // is strings.indexOf(text). Texts starting with '#' stay out because they become number cells.
    QStringList strings;
    // Starting at 1 gives a dimension at least one column wide, even for an empty row list.
    int columns = 1;
    for (const QStringList &row : rows) {
        columns = qMax(columns, int(row.size()));
        for (const QString &text : row)
            if (!text.isEmpty() && !text.startsWith('#') && !strings.contains(text))
                strings << text;
    }
    QByteArray sst;
    // Both counts include the padding string appended after the loop.
    put32(sst, quint32(strings.size() + 1));
    put32(sst, quint32(strings.size() + 1));
    for (const QString &text : strings) {
        // The length counts characters. The byte after it is 1 before two-byte characters, while
        // the padding below uses 0 followed by single bytes.
        put16(sst, quint16(text.size()));
        sst.append(char(1));
        sst += utf16(text);
    }
    // One long unused string: a stream below 4096 bytes would need the compound file's mini
    // stream, which this writer leaves out.
    put16(sst, 4000);
    sst.append(char(0));
    sst += QByteArray(4000, 'x');

    QByteArray globals;
    record(globals, 0x0809, bof(0x0005));
    QByteArray codepage;
    put16(codepage, 1200);
    record(globals, 0x0042, codepage);
    // Cell formats 0 (general), 1 (built-in format 14, a date) and 2 (22, a date and time).
    for (const quint16 format : { 0, 14, 22 }) {
        QByteArray xf;
        put16(xf, 0);
        put16(xf, format);
        xf += QByteArray(16, '\0');
        record(globals, 0x00E0, xf);
    }
    QByteArray sheetEntry;
    // The body starts four bytes past the current end because record() writes the type and length
    // first. The zero placed there is overwritten once globals is complete.
    const int sheetEntryOffset = int(globals.size()) + 4;
    put32(sheetEntry, 0); // the sheet's offset, filled in below
    sheetEntry.append(char(0)).append(char(0));
    // The name length is a single byte counted in characters.
    sheetEntry.append(char(sheet.size())).append(char(1));
    sheetEntry += utf16(sheet);
    record(globals, 0x0085, sheetEntry);
    record(globals, 0x00FC, sst);
    // The same empty-bodied record closes the cell part below, so both parts end alike.
    record(globals, 0x000A, {});

    QByteArray cells;
    record(cells, 0x0809, bof(0x0010));
    QByteArray dimension;
    // The used area runs to the row count and to the column count of the widest row.
    put32(dimension, 0);
    put32(dimension, quint32(rows.size()));
    put16(dimension, 0);
    put16(dimension, quint16(columns));
    put16(dimension, 0);
    record(cells, 0x0200, dimension);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c].isEmpty())
                continue;
            const QString &text = rows[r][c];
            // '#date:' texts get format 1 and '#datetime:' texts get format 2, the positions of
            // the format records written above. The number after the colon is stored as an
            // eight-byte double, so "#datetime:45352.5" stores 45352.5.
            if (text.startsWith("#date:") || text.startsWith("#datetime:")) {
                QByteArray number;
                put16(number, quint16(r));
                put16(number, quint16(c));
                put16(number, text.startsWith("#date:") ? 1 : 2);
                const double serial = text.section(':', 1).toDouble();
                number += QByteArray(reinterpret_cast<const char *>(&serial), 8);
                record(cells, 0x0203, number);
                continue;
            }
            QByteArray label;
            put16(label, quint16(r));
            put16(label, quint16(c));
            // Format 0 (general) and the text's index in the shared-string list.
            put16(label, 0);
            put32(label, quint32(strings.indexOf(rows[r][c])));
            record(cells, 0x00FD, label);
        }
    }
    record(cells, 0x000A, {});
    // The sheet's first record is the first byte of cells, so its offset in the stream equals the
    // size of globals. That offset goes into the placeholder reserved in the sheet entry.
    qToLittleEndian<quint32>(quint32(globals.size()), globals.data() + sheetEntryOffset);
    const QByteArray stream = globals + cells;

    // Rounds up to whole 512-byte sectors, so a 4500-byte stream needs 9.
    const int streamSectors = int((stream.size() + 511) / 512);
    // One FAT sector holds 128 four-byte links, which must cover the FAT sector, the directory
    // sector and the stream; a larger stream is refused.
    if (streamSectors + 2 > 128)
        return false;
    // The layout is header, FAT sector, directory sector, then the stream, so 4500 bytes give 512
    // * 12 = 6144. The zero fill also supplies every field not set below, including the two-byte
    // terminator after each directory name.
    QByteArray file(512 * (3 + streamSectors), '\0');
    char *h = file.data();
    const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    memcpy(h, signature.constData(), 8);
    qToLittleEndian<quint16>(0x003E, h + 0x18);
    qToLittleEndian<quint16>(0x0003, h + 0x1A);
    qToLittleEndian<quint16>(0xFFFE, h + 0x1C);
    qToLittleEndian<quint16>(9, h + 0x1E);
    qToLittleEndian<quint16>(6, h + 0x20);
    qToLittleEndian<quint32>(1, h + 0x2C); // FAT sectors
    qToLittleEndian<quint32>(1, h + 0x30); // first directory sector
    qToLittleEndian<quint32>(4096, h + 0x38);
    qToLittleEndian<quint32>(0xFFFFFFFE, h + 0x3C);
    qToLittleEndian<quint32>(0xFFFFFFFE, h + 0x44);
    // Only the first slot of the header's FAT list names a sector, sector 0.
    for (int i = 0; i < 109; ++i)
        qToLittleEndian<quint32>(i == 0 ? 0 : 0xFFFFFFFF, h + 0x4C + 4 * i);
    char *fat = h + 512;
    // Entry i describes sector i after the header: 0 is the FAT, 1 is the directory whose chain
    // ends at once, and 2 onward is the stream, each sector linking to the next. With 9 stream
    // sectors, sectors 2 to 9 point to 3 to 10 and sector 10 ends the chain; entries past the
    // stream get 0xFFFFFFFF.
    for (int i = 0; i < 128; ++i) {
        quint32 next = 0xFFFFFFFF;
        if (i == 0)
            next = 0xFFFFFFFD;
        else if (i == 1)
            next = 0xFFFFFFFE;
        else if (i < 2 + streamSectors)
            next = i + 1 < 2 + streamSectors ? quint32(i + 1) : 0xFFFFFFFE;
        qToLittleEndian<quint32>(next, fat + 4 * i);
    }
    char *dir = h + 1024;
    // Each entry is 128 bytes, four to the directory sector. The stored name length includes the
    // terminator, so "Workbook" has 16 name bytes and a length of 18.
    auto entry = [dir](int index, const QString &name, char type, quint32 child, quint32 start,
                     quint32 size) {
        char *e = dir + 128 * index;
        const QByteArray n = utf16(name);
        memcpy(e, n.constData(), size_t(n.size()));
        qToLittleEndian<quint16>(quint16(n.size() + 2), e + 0x40);
        e[0x42] = type;
        e[0x43] = 1;
        qToLittleEndian<quint32>(0xFFFFFFFF, e + 0x44);
        qToLittleEndian<quint32>(0xFFFFFFFF, e + 0x48);
        qToLittleEndian<quint32>(child, e + 0x4C);
        qToLittleEndian<quint32>(start, e + 0x74);
        qToLittleEndian<quint32>(size, e + 0x78);
    };
    // The root's child is entry 1, the Workbook stream, which starts in sector 2 right after the
    // directory.
    entry(0, QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0);
    entry(1, QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, quint32(stream.size()));
    // Slots 2 and 3 hold no stream but still get the same empty links, so every slot of the sector
    // reads alike.
    for (int i = 2; i < 4; ++i) {
        char *e = dir + 128 * i;
        for (int off : { 0x44, 0x48, 0x4C })
            qToLittleEndian<quint32>(0xFFFFFFFF, e + off);
    }
    // The stream is placed at 512 * 3, the position of sector 2 named in its directory entry.
    memcpy(h + 512 * 3, stream.constData(), size_t(stream.size()));

    QFile out(path);
    // Succeeds only when the whole buffer is written.
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

} // namespace tinyworkbooks
