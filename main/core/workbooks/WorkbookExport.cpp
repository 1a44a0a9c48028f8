/*
 * Writes grid records into an .xlsx workbook through libxlsxwriter, one sheet per request. Each
 * sheet gets a merged title row, a bold header row and one row per record. ExportSheetsToWorkbook
 * builds the workbook in a temporary file beside the target, calls writeSheet for each sheet in
 * turn, and renames the file over the target only after workbook_close succeeds. writeSheet reads
 * values and display texts from WorkbookRows and writes each as a number, boolean, date or text
 * cell, taking its format from Sheet, which caches one format per distinct look. Progress steps
 * once for the title, once for the header and once per record, and a stop request ends the current
 * sheet and skips the later ones.
 */
#include "core/workbooks/WorkbookExport.h"

#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/text/NumberText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <QtNumeric>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace zendrik
{

namespace
{

constexpr double kTitleSize = 18;
constexpr int kMaxCellText = 32767; // the format's limit per cell
// Used when a float's general rendering differs from its display text: one or two decimals,
// negatives in red.
const char *const kRoundedFloat = "0.0#_ ;[Red]-0.0# ";
const char *const kNegative = "[Red]General";
const char *const kDateTimeFormat = "yyyy-mm-dd hh:mm:ss";

QByteArray utf8(const QString &text)
{
    // Cuts the text to kMaxCellText UTF-16 units before encoding, so no cell gets more than the
    // limit; the tail is dropped.
    return text.left(kMaxCellText).toUtf8();
}

lxw_format_alignments horizontal(int alignment)
{
    // Only xlLeft and xlRight map to their own sides; xlCenter and any other value centre the
    // cell.
    switch (alignment) {
    case xlLeft:
        return LXW_ALIGN_LEFT;
    case xlRight:
        return LXW_ALIGN_RIGHT;
    default:
        return LXW_ALIGN_CENTER;
    }
}

bool isNumberType(const QVariant &v)
{
    // Checks the stored type only. A string holding digits is not a number here; writeSheet parses
    // such text separately.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Columns the spreadsheet sizes to their contents; text keeps the grid's width.
bool fitsToContents(FieldKind kind)
{
    return kind != FieldKind::Text && kind != FieldKind::Memo;
}

// Width in character cells; ideographs take two.
int textWidth(const QString &text)
{
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x2E80 ? 2 : 1;
    return width;
}

QDateTime dateTimeOf(const QVariant &v)
{
    // Typed date-times pass straight through, and a date becomes the start of its day. Text is
    // trimmed and tried against the four patterns in order. If none matches, the result is an
    // invalid QDateTime, which writeSheet takes as "not a date".
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString text = v.toString().trimmed();
    for (const char *f :
        { "yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd" }) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(f));
        if (t.isValid())
            return t;
    }
    return {};
}

// Lives for one writeSheet call and keeps a reference to its request, so it must not outlive it.
class Sheet
{
public:
    Sheet(lxw_workbook *book, const WorkbookExport &request)
        : m_book(book)
        , m_request(request)
    {
    }

    // One format per distinct look; the workbook owns them.
    lxw_format *cellFormat(int column, const char *numberFormat = nullptr, bool red = false)
    {
        // The key is built from the column's alignment, the number format and the red flag, not
        // from the column index. Columns that look alike therefore share one format; two
        // left-aligned text columns reuse one entry.
        const QString key = QStringLiteral("c%1|%2|%3")
                                .arg(m_request.columns[column].alignment)
                                .arg(QString::fromLatin1(numberFormat ? numberFormat : ""))
                                .arg(red);
        if (lxw_format *f = m_formats.value(key))
            return f;
        lxw_format *f = baseFormat();
        format_set_align(f, horizontal(m_request.columns[column].alignment));
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (numberFormat)
            format_set_num_format(f, numberFormat);
        if (red)
            format_set_font_color(f, LXW_COLOR_RED);
        m_formats.insert(key, f);
        return f;
    }

    // Creates a fresh format with the request's font name and size. A blank name or a size of 0 or
    // less leaves the library default. The title uses it uncached; cells get it through
    // cellFormat.
    lxw_format *baseFormat()
    {
        lxw_format *f = workbook_add_format(m_book);
        if (!m_request.fonts.name.isEmpty())
            format_set_font_name(f, m_request.fonts.name.toUtf8().constData());
        if (m_request.fonts.size > 0)
            format_set_font_size(f, m_request.fonts.size);
        return f;
    }

private:
    lxw_workbook *m_book;
    const WorkbookExport &m_request;
    QHash<QString, lxw_format *> m_formats;
};

} // namespace

QString WorkbookFilePath(const QString &typed)
{
    const QString name = typed.trimmed();
    // Examples: " data.xls " becomes "data.xlsx", "report" becomes "report.xlsx", and "a.XLSX"
    // stays as it is. Blank input gives an empty string with no suffix.
    if (name.isEmpty() || name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return name;
    if (name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return name + QLatin1Char('x');
    return name + QStringLiteral(".xlsx");
}

namespace
{

// One sheet named after the request's title; false when the user stopped the export.
bool writeSheet(lxw_workbook *book, const WorkbookExport &request, const WorkbookRows &rows,
    ProgressSink &progress, WorkbookExportResult &result)
{
    const int count = rows.count();
    progress.setLabel(QStringLiteral("正在导出数据..."));
    progress.pump();
    // The title, the header and each record take one step each. With a maximum of 100 and 8
    // records the step is 100 / 10 = 10. The +2 also keeps the divisor above zero for an empty
    // set.
    progress.setStep(progress.maximum() / (count + 2));

    const QByteArray sheetName = request.title.toUtf8();
    lxw_worksheet *sheet = nullptr;
    // A title that fails validation is reported, and the sheet takes the library's default name,
    // so the export goes on.
    const lxw_error nameError = workbook_validate_sheet_name(book, sheetName.constData());
    if (nameError == LXW_NO_ERROR) {
        sheet = workbook_add_worksheet(book, sheetName.constData());
    } else {
        notifier().error(QString::fromUtf8(lxw_strerror(nameError)));
        sheet = workbook_add_worksheet(book, nullptr);
    }

    Sheet formats(book, request);
    const QList<WorkbookColumn> &columns = request.columns;
    const int columnCount = int(columns.size());

    lxw_format *titleFormat = formats.baseFormat();
    format_set_font_size(titleFormat, kTitleSize);
    format_set_align(titleFormat, LXW_ALIGN_CENTER);
    format_set_align(titleFormat, LXW_ALIGN_VERTICAL_CENTER);
    // The row height is 1.4 times the title's point size: 25.2 for the 18-point title.
    worksheet_set_row(sheet, 0, kTitleSize * 1.4, nullptr);
    const QByteArray title = utf8(request.title);
    // Merging needs at least two columns; with one or none, the title goes into A1 alone.
    if (columnCount > 1)
        worksheet_merge_range(
            sheet, 0, 0, 0, lxw_col_t(columnCount - 1), title.constData(), titleFormat);
    else
        worksheet_write_string(sheet, 0, 0, title.constData(), titleFormat);
    progress.stepIt();

    // The header format is built from the title font fields, not from baseFormat, so it ignores
    // the sheet-wide font.
    lxw_format *headerFormat = workbook_add_format(book);
    if (!request.fonts.titleName.isEmpty())
        format_set_font_name(headerFormat, request.fonts.titleName.toUtf8().constData());
    if (request.fonts.titleSize > 0)
        format_set_font_size(headerFormat, request.fonts.titleSize);
    format_set_bold(headerFormat);
    format_set_font_color(headerFormat, lxw_color_t(request.fonts.titleColor));
    format_set_align(headerFormat, LXW_ALIGN_CENTER);
    format_set_align(headerFormat, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(headerFormat);
    // Holds the widest shown text per column, in character cells. Header texts are not counted.
    QList<int> fitted(columnCount, 0);
    for (int i = 0; i < columnCount; ++i) {
        const QString &header = request.displayFormat ? columns[i].label : columns[i].field;
        worksheet_write_string(sheet, 1, lxw_col_t(i), utf8(header).constData(), headerFormat);
    }
    progress.stepIt();

    lxw_row_t row = 2;
    bool stopped = false;
    for (int r = 0; r < count; ++r) {
        for (int i = 0; i < columnCount; ++i) {
            const QVariant value = rows.value(r, i);
            const lxw_col_t col = lxw_col_t(i);
            const FieldKind kind = columns[i].kind;
            const bool isFloat = kind == FieldKind::Float;
            bool isNumber = false;
            // Typed numbers convert directly; anything else is parsed from its text. Parsed text
            // stays a number only in Float and Integer columns, so "12" in a Text column is
            // written as text.
            const double number = isNumberType(value) ? value.toDouble(&isNumber)
                                                      : value.toString().toDouble(&isNumber);
            // Infinity and NaN have no number form in the file: the spreadsheet would call it
            // corrupt. They go in as text.
            isNumber = isNumber && qIsFinite(number)
                && (isNumberType(value) || kind == FieldKind::Float || kind == FieldKind::Integer);
            // Only Float columns turn red when negative; a negative Integer uses the plain format.
            const bool negative = isFloat && isNumber && number < 0;
            // Date parsing is tried only for DateTime columns or date-typed values, so a date-like
            // string in a Text column stays text.
            const QDateTime when = kind == FieldKind::DateTime
                    || value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate
                ? dateTimeOf(value)
                : QDateTime();
            QString shown;
            // Display mode writes every non-empty display text as a string, numbers included; only
            // the red flag comes from the value.
            if (request.displayFormat) {
                shown = rows.displayText(r, i);
                if (!shown.isEmpty())
                    worksheet_write_string(sheet, row, col, utf8(shown).constData(),
                        formats.cellFormat(i, nullptr, negative));
            } else if (value.isNull() || !value.isValid()) {
            } else if (value.typeId() == QMetaType::Bool) {
                worksheet_write_boolean(sheet, row, col, value.toBool(), formats.cellFormat(i));
                shown = value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (isNumber) {
                const char *numberFormat = nullptr;
                // Two decimals are forced only when the general rendering differs from the grid's
                // display text. Otherwise negative floats get the red General format, and other
                // numbers get no number format.
                if (isFloat && FormatGeneralFloat(number) != rows.displayText(r, i))
                    numberFormat = kRoundedFloat;
                else if (negative)
                    numberFormat = kNegative;
                worksheet_write_number(
                    sheet, row, col, number, formats.cellFormat(i, numberFormat));
                // shown mirrors what the chosen format will display, for the width fit.
                shown = numberFormat == kRoundedFloat ? QString::number(number, 'f', 2)
                                                      : FormatGeneralFloat(number);
            } else if (when.isValid()) {
                // Only whole seconds are carried; milliseconds are dropped.
                lxw_datetime at { when.date().year(), when.date().month(), when.date().day(),
                    when.time().hour(), when.time().minute(), double(when.time().second()) };
                worksheet_write_datetime(
                    sheet, row, col, &at, formats.cellFormat(i, kDateTimeFormat));
                // The width comes from the 19-character format string, since every date cell shows
                // that many characters. The column ends up at least 20 wide.
                shown = QString::fromLatin1(kDateTimeFormat);
            } else {
                shown = value.toString();
                worksheet_write_string(
                    sheet, row, col, utf8(shown).constData(), formats.cellFormat(i));
            }
            fitted[i] = qMax(fitted[i], textWidth(shown));
        }
        ++row;
        ++result.rows;
        progress.stepIt();
        progress.pump();
        // The stop is checked after a whole record, so result.rows counts complete rows only. The
        // stopped sheet still gets its column widths and frozen panes.
        if (progress.stopRequested()) {
            stopped = true;
            break;
        }
    }

    for (int i = 0; i < columnCount; ++i) {
        double width = columns[i].width;
        // Text and Memo columns keep the grid width unless it is 0 or less; other columns grow to
        // fit. Example: an Integer column of width 5 whose widest value shows 8 cells becomes 9
        // wide. A column with nothing written gets LXW_DEF_COL_WIDTH.
        if (fitsToContents(columns[i].kind) || width <= 0)
            width = qMax(width, fitted[i] > 0 ? fitted[i] + 1.0 : LXW_DEF_COL_WIDTH);
        // The column format is set as well, so cells without their own format keep the column's
        // alignment and font.
        worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), width, formats.cellFormat(i));
    }
    // Keeps the title and header rows and the first two columns in view while scrolling.
    worksheet_freeze_panes(sheet, 2, 2);
    return !stopped;
}

} // namespace

WorkbookExportResult ExportToWorkbook(
    const WorkbookExport &request, const WorkbookRows &rows, ProgressSink &progress)
{
    return ExportSheetsToWorkbook(request.path, { { request, &rows } }, progress);
}

WorkbookExportResult ExportSheetsToWorkbook(
    const QString &path, const QList<WorkbookSheet> &sheets, ProgressSink &progress)
{
    WorkbookExportResult result;
    const QFileInfo target(path);
    // Written beside the target and renamed over it: a failed run leaves the old file whole.
    const QString temporary = target.dir().filePath(
        QStringLiteral(".%1.%2.tmp")
            .arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    // encodeName gives the file-system form of the name for libxlsxwriter and std::rename. The
    // random UUID keeps exports into one folder from sharing a temporary file.
    const QByteArray temporaryName = QFile::encodeName(temporary);

    // With constant_memory off, the library keeps the whole workbook in memory and writes the file
    // at workbook_close. Column settings can therefore follow the rows.
    lxw_workbook_options options {};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_FALSE;
    lxw_workbook *book = workbook_new_opt(temporaryName.constData(), &options);
    // A null book is reported as the library's allocation-failure message after the path.
    if (!book) {
        result.error = QStringLiteral("%1\n%2").arg(
            path, QString::fromUtf8(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED)));
        return result;
    }

    // result is shared across sheets, so result.rows totals every sheet. A stop ends the loop, but
    // the sheets written so far are still saved.
    for (const WorkbookSheet &sheet : sheets) {
        if (!writeSheet(book, sheet.request, *sheet.rows, progress, result))
            break;
    }

    // workbook_close writes and frees the book. On failure the temporary file is removed and the
    // target stays as it was.
    const lxw_error saved = workbook_close(book);
    if (saved != LXW_NO_ERROR) {
        QFile::remove(temporary);
        result.error = QStringLiteral("%1\n%2").arg(path, QString::fromUtf8(lxw_strerror(saved)));
        return result;
    }
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        // errno is read at once, before QFile::remove can change it.
        const int code = errno;
        QFile::remove(temporary);
        result.error = QStringLiteral("%1\n%2").arg(path, QString::fromLocal8Bit(strerror(code)));
        return result;
    }
    // saved is true even after a stop; the file then holds the rows written before it.
    result.saved = true;
    return result;
}

} // namespace zendrik
