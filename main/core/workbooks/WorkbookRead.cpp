/*
 * Reads .xlsx and .xls workbooks into SheetCells, a sparse store of non-empty cell texts keyed by
 * 1-based row and column. WorkbookReader::open checks the file's size and first bytes, then builds
 * an XlsxSource over a libzip archive or an XlsSource over a FreeXL handle. sheetNames and
 * readSheet go through that source until close or the next open. XlsxSource loads the sheet list,
 * relations, date styles and shared strings once. It streams every part through PartReader, so
 * inflated bytes, token length, cell count and text size stay within WorkbookLimits. Dates,
 * whether stored as serial numbers, typed dates or date-like text, come out in one text form via
 * WorkbookDateTimeText and serialDateText.
 */
#include "core/workbooks/WorkbookRead.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>
#include <freexl.h>
#include <zip.h>

namespace zendrik
{

void SheetCells::set(int row, int column, const QString &text)
{
    // Empty text deletes the cell instead of storing it. m_rows and m_columns only grow, so they
    // hold the highest row and column set since the last clear.
    if (text.isEmpty()) {
        m_cells.remove(key(row, column));
        return;
    }
    m_cells.insert(key(row, column), text);
    m_rows = qMax(m_rows, row);
    m_columns = qMax(m_columns, column);
}

QString WorkbookDateTimeText(const QString &text)
{
    // Cheap test first: most cells are no date.
    const QString t = text.trimmed();
    // Example: "12-3" fails on length. A text whose first or fourth character is not a digit is
    // rejected before the regular expression runs.
    if (t.size() < 8 || t.size() > 40 || !t[0].isDigit() || !t[3].isDigit())
        return {};
    // Matches a four-digit year, month and day with dash, slash, dot or the pattern's other
    // separators. An optional time follows: hours, minutes, optional seconds and an optional
    // fraction of up to nine digits.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})[-/.\u5e74](\\d{1,2})[-/.\u6708](\\d{1,2})\u65e5?"
                       "(?:[ T]+(\\d{1,2})[:\u65f6](\\d{1,2})\u5206?"
                       "(?::?(\\d{1,2})(?:\\.(\\d{1,9}))?\u79d2?)?)?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return {};
    // Missing time groups read as 0, so a date alone becomes midnight. Out-of-range parts such as
    // month 13 or hour 25 fail the validity check and return empty.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    // A fraction of .5 or more adds one second, so 10:00:59.7 becomes 10:01:00, while .49 is
    // simply dropped.
    QDateTime at(date, time, Qt::UTC);
    // Whole seconds, as the serial numbers are rounded.
    if (m.captured(7).size() > 0 && m.captured(7)[0] >= u'5')
        at = at.addSecs(1);
    return at.toString(kWorkbookDateTimeFormat);
}

QMap<int, QMap<int, QString>> SheetCells::byRow() const
{
    QMap<int, QMap<int, QString>> rows;
    // Each key carries the row in its upper 32 bits and the column in its lower 32. The map splits
    // them back, so rows and their columns come out in ascending order.
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it)
        rows[int(it.key() >> 32)].insert(int(it.key() & 0xffffffffu), it.value());
    return rows;
}

void SheetCells::clear()
{
    m_cells.clear();
    m_rows = 0;
    m_columns = 0;
}

QString ColumnLetters(int column)
{
    QString letters;
    // Bijective base 26: 1 is A and 26 is Z. For 28 the loop yields B, then A, prepended to give
    // "AB". A column of 0 or less yields an empty string.
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters;
}

// Each file format implements this interface, and WorkbookReader owns one source at a time.
class WorkbookReader::Source
{
public:
    virtual ~Source() = default;
    virtual QStringList sheetNames() const = 0;
    virtual bool readSheet(int index, SheetCells &cells, QString &error) = 0;
};

namespace
{

// Counts what a sheet may still take before it is over the limits.
class Budget
{
public:
    explicit Budget(const WorkbookLimits &limits)
        : m_limits(limits)
    {
    }
    // The cell is counted even when the call fails. The totals never drop, so once either exceeds
    // its limit, every later call fails too.
    bool take(qsizetype chars)
    {
        m_chars += chars;
        ++m_cells;
        return m_chars <= m_limits.maxTextChars && m_cells <= m_limits.maxCells;
    }

private:
    const WorkbookLimits &m_limits;
    qint64 m_chars = 0;
    qint64 m_cells = 0;
};

// Day 0 of the 1900 system as the spreadsheet counts it (its leap-year slip in 1900 included).
QString serialDateText(double serial, bool date1904)
{
    // Serials that are out of range, negative or non-finite come back as number text with 15
    // significant digits, not as a date.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465.0)
        return QString::number(serial, 'g', 15);
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // The serial is rounded to whole seconds before it is split. Serial 1.5 gives 129600 seconds:
    // day 1 after the base, at 12:00:00.
    qint64 seconds = qint64(std::llround(serial * 86400.0));
    // UTC: a local clock's daylight-saving gap would shift the time read.
    const QDateTime at(
        base.addDays(seconds / 86400), QTime(0, 0).addSecs(int(seconds % 86400)), Qt::UTC);
    return at.toString(kWorkbookDateTimeFormat);
}

// A number format shows a date or time when it has a date or time letter outside quotes,
// brackets and escapes.
bool isDateFormat(const QString &code)
{
    // Examples: "yyyy-mm-dd" is a date, while "0.00" and "General" are not. "[Red]0" skips the
    // bracket, a quoted d followed by 0 is not a date, and "[h]:mm" is a date through its m.
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            // An unclosed bracket ends the scan as not a date.
            if (end < 0)
                return false;
            i = end;
        } else if (QStringLiteral("dmyhsDMYHS").contains(c)) {
            return true;
        }
    }
    return false;
}

bool isBuiltInDateFormat(int id)
{
    // Ids in these ranges count as dates with no numFmt entry in the file.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36)
        || (id >= 50 && id <= 58);
}

// "B12" -> row 12, column 2; false for anything but letters followed by digits. Numbers past
// the sheet's bounds stay past them (capped, not wrapped).
bool parseReference(QStringView ref, qint64 &row, qint64 &column)
{
    // Values are capped at 2^40, so long runs of letters or digits cannot overflow. A capped value
    // stays above any sheet limit, and the caller rejects it.
    constexpr qint64 kCap = qint64(1) << 40;
    row = column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].toUpper() >= u'A' && ref[i].toUpper() <= u'Z'; ++i)
        column = qMin(kCap, column * 26 + (ref[i].toUpper().unicode() - u'A' + 1));
    const qsizetype letters = i;
    for (; i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9'; ++i)
        row = qMin(kCap, row * 10 + (ref[i].unicode() - u'0'));
    // Example: "B12" gives column 2, row 12 and true. "12", "B" and "B12x" give false. Letters are
    // case-insensitive.
    return letters > 0 && i > letters && i == ref.size();
}

// A whole number written as digits alone, capped as above; false for anything else.
bool parseNumber(QStringView text, qint64 &value)
{
    value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = qMin(qint64(1) << 40, value * 10 + (c.unicode() - u'0'));
    }
    // Empty text gives false, and "007" gives 7.
    return !text.isEmpty();
}

// One XML token (a text, a tag with its attributes) may take this much of a part: the longest
// text of a cell, 32,767 characters, is at most some 330 KB even written as character
// references. A longer one is no spreadsheet's, and the XML reader would keep all of it.
constexpr qint64 kLongestToken = qint64(1) << 20;
// The longest shared string taken, for XML readers that hand out a long text in pieces.
constexpr qsizetype kLongestSharedText = qsizetype(1) << 20;

// One part of the package, unpacked piece by piece into the XML reader so that memory stays
// bounded whatever the part claims or holds: the bytes are counted as they are inflated, not
// taken from the size that the package declares.
class PartReader
{
public:
    PartReader(zip_t *zip, const QString &name, qint64 limit)
        : m_limit(limit)
    {
        const QByteArray n = name.toUtf8();
        // ZIP_FL_NOCASE matches the part name regardless of case. A part that cannot be opened
        // leaves m_file null, which isOpen reports and feed treats as the end.
        m_file = zip_fopen(zip, n.constData(), ZIP_FL_NOCASE);
        // A part that says it is too large is refused before anything is inflated; one that
        // says less than it holds is stopped by the count in feed().
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (m_file && zip_stat(zip, n.constData(), ZIP_FL_NOCASE, &stat) == 0
            && (stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(m_limit))
            m_failed = m_overLimit = true;
    }
    ~PartReader()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    PartReader(const PartReader &) = delete;
    PartReader &operator=(const PartReader &) = delete;

    bool isOpen() const { return m_file != nullptr; }

    QXmlStreamReader::TokenType next()
    {
        // fed counts the bytes added while the reader waits to finish one token. A single token
        // longer than kLongestToken therefore stops reading even when the part is under its limit.
        qint64 fed = 0;
        for (;;) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            // Only a premature-end error asks for more input. Any real token, or any other error,
            // is returned as it is, and when feed has nothing more, the Invalid token goes back to
            // the caller.
            if (t != QXmlStreamReader::Invalid
                || xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || !feed(fed))
                return t;
        }
    }
    // The whole part was read without damage.
    bool ok() const { return !m_failed && !xml.hasError(); }
    // Also once reading failed, so that no loop over the tokens waits for more.
    bool atEnd() const { return xml.atEnd() || m_failed; }
    // Reading stopped at the bound of the part's size or of one token.
    bool overLimit() const { return m_overLimit; }

    QXmlStreamReader xml;

private:
    bool feed(qint64 &fed)
    {
        if (!m_file || m_failed)
            return false;
        char buffer[64 * 1024];
        const zip_int64_t n = zip_fread(m_file, buffer, sizeof buffer);
        // A negative count is a read error and marks the part failed; zero means the data has
        // ended.
        if (n < 0)
            m_failed = true;
        if (n <= 0)
            return false;
        m_read += n;
        fed += n;
        // m_read is the whole part's inflated total, and fed is the current token's. Either going
        // past its bound marks the part failed and over the limit.
        if (m_read > m_limit || fed > kLongestToken) {
            m_failed = m_overLimit = true;
            return false;
        }
        xml.addData(QByteArray(buffer, qsizetype(n)));
        return true;
    }

    zip_file_t *m_file = nullptr;
    qint64 m_limit;
    qint64 m_read = 0;
    bool m_failed = false;
    bool m_overLimit = false;
};

// Where the text of <t> runs is, phonetic guides left out.
struct TextRuns {
    // depth counts open t elements. Text is taken only while one is open and no rPh is, so
    // phonetic readings are left out.
    bool phonetic = false;
    int depth = 0;
    void start(QStringView name)
    {
        if (name == u"rPh")
            phonetic = true;
        else if (name == u"t" && !phonetic)
            ++depth;
    }
    void end(QStringView name)
    {
        if (name == u"rPh")
            phonetic = false;
        else if (name == u"t" && depth > 0)
            --depth;
    }
    bool inText() const { return depth > 0; }
};

QString attribute(const QXmlStreamReader &xml, QLatin1StringView name)
{
    // Matches on the attribute's local name, so a prefixed r:id is found by "id". No match gives
    // an empty string.
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == name)
            return a.value().toString();
    }
    return {};
}

class XlsxSource : public WorkbookReader::Source
{
public:
    // Takes ownership of the zip handle; the destructor discards it whether or not load succeeded.
    XlsxSource(zip_t *zip, const WorkbookLimits &limits)
        : m_zip(zip)
        , m_limits(limits)
    {
    }
    ~XlsxSource() override { zip_discard(m_zip); }

    bool load(QString &error)
    {
        // Order matters. readWorkbook fills the sheet list, readRelations maps relation ids to
        // part paths and readStyles marks date styles. Shared strings must be in m_shared before
        // readSheet resolves any s cell. A missing relations or styles part just leaves its table
        // empty.
        if (!readWorkbook() || m_sheets.isEmpty()) {
            error = QStringLiteral("工作簿目录损坏");
            return false;
        }
        readRelations();
        readStyles();
        if (!readSharedStrings(error))
            return false;
        return true;
    }

    QStringList sheetNames() const override
    {
        QStringList names;
        for (const Sheet &s : m_sheets)
            names << s.name;
        return names;
    }

    bool readSheet(int index, SheetCells &cells, QString &error) override
    {
        cells.clear();
        if (index < 0 || index >= m_sheets.size())
            return false;
        // The sheet's relation id picks its part. Without a mapping, the part is assumed to be
        // sheetN.xml, numbered from 1.
        QString part = m_targets.value(m_sheets[index].relation);
        if (part.isEmpty())
            part = QStringLiteral("xl/worksheets/sheet%1.xml").arg(index + 1);
        PartReader in(m_zip, part, m_limits.maxPartBytes);
        if (!in.isOpen()) {
            error = QStringLiteral("找不到工作表");
            return false;
        }
        const QString &sheet = m_sheets[index].name;
        // A cell the sheet cannot hold: the sheet is refused whole, not read without it.
        const auto refuse = [&](const QString &why) {
            cells.clear();
            error = QStringLiteral("工作表“%1”%2，该表无法导入。请用电子表格程序检查该表，另存后"
                                   "再导入。")
                        .arg(sheet, why);
            return false;
        };
        // Builds the error for a position past maxRows or maxColumns, naming the last allowed
        // column in letters.
        const auto outside = [&](const QString &where) {
            return refuse(QStringLiteral("的单元格 %1 超出工作表的范围（最多 %2 行、%3 列，即 A 至 "
                                         "%4 列）")
                              .arg(where)
                              .arg(m_limits.maxRows)
                              .arg(m_limits.maxColumns)
                              .arg(ColumnLetters(m_limits.maxColumns)));
        };
        const auto cellName = [](qint64 r, qint64 c) {
            // Column numbers over 1,000,000 are shown as ? instead of being spelled out in
            // letters.
            return (c <= 1'000'000 ? ColumnLetters(int(c)) : QStringLiteral("?"))
                + QString::number(r);
        };
        Budget budget(m_limits);
        qint64 row = 0;
        qint64 column = 0;
        // type, style and value belong to the cell being read and are reset at each c element.
        QString type;
        int style = -1;
        QString value;
        bool inValue = false;
        TextRuns runs;
        while (!in.atEnd()) {
            const QXmlStreamReader::TokenType t = in.next();
            if (t == QXmlStreamReader::Invalid)
                break;
            const QStringView name = in.xml.name();
            if (t == QXmlStreamReader::StartElement) {
                if (name == u"row") {
                    const QString r = attribute(in.xml, QLatin1StringView("r"));
                    qint64 number = 0;
                    // A row without r follows the previous one. An r that is not plain digits, or
                    // is 0, refuses the sheet. Example: rows without r after r="5" become 6, 7 and
                    // so on.
                    if (r.isEmpty())
                        number = row + 1;
                    else if (!parseNumber(r, number) || number < 1)
                        return refuse(QStringLiteral("的行号“%1”不是有效的行号").arg(r));
                    if (number > m_limits.maxRows)
                        return outside(QStringLiteral("A%1").arg(number));
                    row = number;
                    column = 0;
                } else if (name == u"c") {
                    const QString ref = attribute(in.xml, QLatin1StringView("r"));
                    qint64 r = row;
                    // A cell without r takes the next column in the current row. A cell with r
                    // takes its own position, which becomes the current one for the cells after
                    // it.
                    qint64 c = column + 1;
                    if (!ref.isEmpty() && !parseReference(ref, r, c))
                        return refuse(
                            QStringLiteral("的单元格引用“%1”不是有效的单元格位置").arg(ref));
                    // Any cell outside 1..maxRows or 1..maxColumns refuses the whole sheet instead
                    // of being dropped.
                    if (r < 1 || r > m_limits.maxRows || c < 1 || c > m_limits.maxColumns)
                        return outside(ref.isEmpty() ? cellName(r, c) : ref);
                    row = r;
                    column = c;
                    type = attribute(in.xml, QLatin1StringView("t"));
                    const QString s = attribute(in.xml, QLatin1StringView("s"));
                    style = s.isEmpty() ? -1 : s.toInt();
                    value.clear();
                } else if (name == u"v") {
                    inValue = true;
                } else {
                    // Other elements, among them t and rPh inside inline strings, only move the
                    // TextRuns state.
                    runs.start(name);
                }
            } else if (t == QXmlStreamReader::EndElement) {
                runs.end(name);
                if (name == u"v") {
                    inValue = false;
                } else if (name == u"c") {
                    // An s cell must point into m_shared; a bad index refuses the sheet instead of
                    // importing an empty cell.
                    if (type == u"s" && !sharedIndexValid(value))
                        return refuse(
                            QStringLiteral("的单元格 %1 引用的共享字符串（序号 %2）不存在")
                                .arg(cellName(row, column), value.trimmed()));
                    const QString text = cellText(type, style, value);
                    if (!text.isEmpty()) {
                        // Empty texts do not draw on the budget. A cell over budget ends reading
                        // with an error.
                        if (!budget.take(text.size())) {
                            error = QStringLiteral("工作表超出读取限制");
                            return false;
                        }
                        cells.set(int(row), int(column), text);
                    }
                }
            } else if (t == QXmlStreamReader::Characters && (inValue || runs.inText())) {
                // Text is gathered from v and from t runs outside rPh. Characters can arrive in
                // several pieces, so they are appended.
                value += in.xml.text();
                // Past twice the cell text limit, the buffer is cut back to 32767 characters,
                // which bounds memory for one cell's value.
                if (value.size() > 32767 * 2)
                    value.truncate(32767);
            }
        }
        // The limit check comes first, so a part stopped by its bounds reports the size error
        // rather than damage. A damaged part returns false but keeps the cells read before the
        // damage.
        if (in.overLimit()) {
            cells.clear();
            error = tooLarge(part);
            return false;
        }
        if (!in.ok()) {
            error = QStringLiteral("工作表“%1”的数据已损坏，只读出了损坏之前的部分。请用电子表格"
                                   "程序打开并另存该文件后再导入。")
                        .arg(sheet);
            return false;
        }
        return true;
    }

private:
    struct Sheet {
        QString name;
        QString relation;
    };

    bool sharedIndexValid(const QString &value) const
    {
        qint64 i = 0;
        // The index must be plain digits below m_shared's size; a sign or a negative value fails
        // parseNumber.
        return parseNumber(QStringView(value).trimmed(), i) && i < m_shared.size();
    }

    QString cellText(const QString &type, int style, const QString &value) const
    {
        // Shared strings are looked up by index. Booleans become "0" or "1", with anything other
        // than 0 counting as 1.
        if (type == u"s") {
            bool ok = false;
            const int i = value.trimmed().toInt(&ok);
            return ok && i >= 0 && i < m_shared.size() ? m_shared[i] : QString();
        }
        if (type == u"b")
            return value.trimmed() == u"0" ? QStringLiteral("0") : QStringLiteral("1");
        if (type == u"d") {
            // Typed d values are cut to their first 19 characters before matching, which drops
            // fractions and zone suffixes. A value that does not match is kept, trimmed.
            const QString at = WorkbookDateTimeText(value.left(19));
            return at.isEmpty() ? value.trimmed() : at;
        }
        if (type.isEmpty() || type == u"n") {
            // Plain numbers become dates only when their style index marks a date format in
            // m_dateStyles. Text that does not parse as a number is kept as it is.
            if (style >= 0 && style < m_dateStyles.size() && m_dateStyles[style]) {
                bool ok = false;
                const double serial = value.toDouble(&ok);
                if (ok)
                    return serialDateText(serial, m_date1904);
            }
            return value.trimmed();
        }
        // str, inlineStr and error values keep their untrimmed text unless they match as a
        // date-time.
        const QString at = WorkbookDateTimeText(value); // str, inlineStr, e
        return at.isEmpty() ? value : at;
    }

    bool readWorkbook()
    {
        PartReader in(m_zip, QStringLiteral("xl/workbook.xml"), m_limits.maxPartBytes);
        if (!in.isOpen())
            return false;
        while (!in.atEnd()) {
            if (in.next() != QXmlStreamReader::StartElement)
                continue;
            // At most 4096 sheets are listed; later entries are ignored.
            if (in.xml.name() == u"sheet" && m_sheets.size() < 4096) {
                m_sheets.append({ attribute(in.xml, QLatin1StringView("name")),
                    attribute(in.xml, QLatin1StringView("id")) });
            } else if (in.xml.name() == u"workbookPr") {
                const QString v = attribute(in.xml, QLatin1StringView("date1904"));
                // date1904 accepts 1 or true in any case. Anything else, or no attribute, means
                // the 1900 system.
                m_date1904 = v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
            }
        }
        return in.ok();
    }

    void readRelations()
    {
        PartReader in(m_zip, QStringLiteral("xl/_rels/workbook.xml.rels"), m_limits.maxPartBytes);
        while (in.isOpen() && !in.atEnd()) {
            if (in.next() != QXmlStreamReader::StartElement || in.xml.name() != u"Relationship")
                continue;
            QString target = attribute(in.xml, QLatin1StringView("Target"));
            // A leading slash means a path from the package root; anything else is taken relative
            // to xl/. So worksheets/sheet1.xml becomes xl/worksheets/sheet1.xml.
            target = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            if (m_targets.size() < 4096)
                m_targets.insert(attribute(in.xml, QLatin1StringView("Id")), target);
        }
    }

    void readStyles()
    {
        PartReader in(m_zip, QStringLiteral("xl/styles.xml"), m_limits.maxPartBytes);
        QSet<int> dateFormats;
        bool inCellXfs = false;
        while (in.isOpen() && !in.atEnd()) {
            const QXmlStreamReader::TokenType t = in.next();
            // The end of cellXfs is checked before the start-element filter, which would otherwise
            // skip it.
            if (t == QXmlStreamReader::EndElement && in.xml.name() == u"cellXfs")
                inCellXfs = false;
            if (t != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = in.xml.name();
            if (name == u"numFmt") {
                if (isDateFormat(attribute(in.xml, QLatin1StringView("formatCode"))))
                    dateFormats.insert(attribute(in.xml, QLatin1StringView("numFmtId")).toInt());
            } else if (name == u"cellXfs") {
                inCellXfs = true;
            } else if (name == u"xf" && inCellXfs && m_dateStyles.size() < 65536) {
                const int id = attribute(in.xml, QLatin1StringView("numFmtId")).toInt();
                m_dateStyles.append(isBuiltInDateFormat(id) || dateFormats.contains(id));
            }
        }
    }

    bool readSharedStrings(QString &error)
    {
        const QString part = QStringLiteral("xl/sharedStrings.xml");
        PartReader in(m_zip, part, m_limits.maxPartBytes);
        // A workbook without shared strings is accepted; any s cell then fails sharedIndexValid.
        if (!in.isOpen())
            return true;
        const auto overLimit = [&] {
            error = tooLarge(part);
            return false;
        };
        qint64 chars = 0;
        QString current;
        bool inItem = false;
        TextRuns runs;
        while (!in.atEnd()) {
            const QXmlStreamReader::TokenType t = in.next();
            if (t == QXmlStreamReader::Invalid)
                break;
            const QStringView name = in.xml.name();
            if (t == QXmlStreamReader::StartElement) {
                // Each si is one string, and its text runs are concatenated into current.
                if (name == u"si") {
                    inItem = true;
                    current.clear();
                } else if (inItem) {
                    runs.start(name);
                }
            } else if (t == QXmlStreamReader::EndElement) {
                runs.end(name);
                if (name == u"si") {
                    inItem = false;
                    m_shared.append(current);
                    // maxCells caps the number of strings, maxTextChars their total characters and
                    // kLongestSharedText any one string.
                    if (m_shared.size() > m_limits.maxCells)
                        return overLimit();
                }
            } else if (t == QXmlStreamReader::Characters && runs.inText()) {
                const QStringView text = in.xml.text();
                chars += text.size();
                if (chars > m_limits.maxTextChars
                    || current.size() + text.size() > kLongestSharedText)
                    return overLimit();
                current += text;
            }
        }
        if (in.overLimit())
            return overLimit();
        // A damaged shared-strings part is an error, unlike missing styles or relations.
        if (!in.ok())
            error
                = QStringLiteral("工作簿的共享字符串（%1）已损坏，无法读取。请用电子表格程序打开并"
                                 "另存该文件后再导入。")
                      .arg(part);
        return in.ok();
    }

    QString tooLarge(const QString &part) const
    {
        // Reports the limit in MB: maxPartBytes shifted right by 20.
        return QStringLiteral("工作簿的部件 %1 解压后超过 %2 MB 或其中一段文字过长，超出读取上限，"
                              "文件无法导入。请确认文件来源，或把要导入的数据另存为较小的工作簿。")
            .arg(part)
            .arg(m_limits.maxPartBytes >> 20);
    }

    zip_t *m_zip;
    const WorkbookLimits &m_limits;
    QList<Sheet> m_sheets;
    QHash<QString, QString> m_targets;
    QList<bool> m_dateStyles;
    QStringList m_shared;
    bool m_date1904 = false;
};

class XlsSource : public WorkbookReader::Source
{
public:
    // Takes ownership of the FreeXL handle, which the destructor closes.
    XlsSource(const void *handle, const WorkbookLimits &limits)
        : m_handle(handle)
        , m_limits(limits)
    {
    }
    ~XlsSource() override { freexl_close(m_handle); }

    bool load()
    {
        unsigned int count = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            return false;
        // At most 4096 names are read, and a failure on any one of them fails the load.
        for (unsigned int i = 0; i < count && i < 4096; ++i) {
            const char *name = nullptr;
            if (freexl_get_worksheet_name(m_handle, (unsigned short)i, &name) != FREEXL_OK)
                return false;
            m_names << QString::fromUtf8(name ? name : "");
        }
        return !m_names.isEmpty();
    }

    QStringList sheetNames() const override { return m_names; }

    bool readSheet(int index, SheetCells &cells, QString &error) override
    {
        cells.clear();
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (index < 0 || index >= m_names.size()
            || freexl_select_active_worksheet(m_handle, (unsigned short)index) != FREEXL_OK
            || freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK) {
            error = QStringLiteral("找不到工作表");
            return false;
        }
        Budget budget(m_limits);
        // Rows and columns past the limits are left out silently here, unlike the .xlsx reader,
        // which refuses such a sheet. FreeXL counts from 0 and SheetCells from 1, hence the +1
        // below.
        const unsigned int lastRow = qMin(rows, unsigned(m_limits.maxRows));
        const unsigned int lastColumn = qMin(unsigned(columns), unsigned(m_limits.maxColumns));
        for (unsigned int r = 0; r < lastRow; ++r) {
            for (unsigned int c = 0; c < lastColumn; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(m_handle, r, (unsigned short)c, &cell) != FREEXL_OK) {
                    error = QStringLiteral("工作表数据损坏");
                    return false;
                }
                const QString text = cellText(cell);
                if (text.isEmpty())
                    continue;
                if (!budget.take(text.size())) {
                    error = QStringLiteral("工作表超出读取限制");
                    return false;
                }
                cells.set(int(r) + 1, int(c) + 1, text);
            }
        }
        return true;
    }

private:
    static QString cellText(const FreeXL_CellValue &cell)
    {
        switch (cell.type) {
        case FREEXL_CELL_INT:
            return QString::number(cell.value.int_value);
        case FREEXL_CELL_DOUBLE:
            // Doubles keep 15 significant digits, so 0.1 is written as 0.1.
            return QString::number(cell.value.double_value, 'g', 15);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: {
            const QString text
                = cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
            // Date cells and text cells both go through WorkbookDateTimeText, so a date-like text
            // comes out in the same form as a date cell.
            const QString at = WorkbookDateTimeText(text);
            return at.isEmpty() ? text : at;
        }
        case FREEXL_CELL_TIME: // a time alone is day 0 of the calendar, as in .xlsx
            return cell.value.text_value ? WorkbookDateTimeText(
                       QStringLiteral("1899-12-30 ") + QString::fromUtf8(cell.value.text_value))
                                         : QString();
        default:
            return {};
        }
    }

    const void *m_handle;
    const WorkbookLimits &m_limits;
    QStringList m_names;
};

} // namespace

// Sources hold a reference to m_limits, which lives as long as the reader that owns them.
WorkbookReader::WorkbookReader(WorkbookLimits limits)
    : m_limits(limits)
{
}

WorkbookReader::~WorkbookReader() = default;

void WorkbookReader::close()
{
    m_source.reset();
}

bool WorkbookReader::open(const QString &path)
{
    // Closes first, so a failed open leaves no earlier workbook readable.
    close();
    m_error.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("无法读取文件");
        return false;
    }
    // The size is checked before any parsing.
    if (file.size() > m_limits.maxFileBytes) {
        m_error = QStringLiteral("文件过大");
        return false;
    }
    // Eight bytes decide the format by signature. The file is closed again, and the libraries
    // reopen it by its encoded name.
    const QByteArray magic = file.read(8);
    file.close();
    const QByteArray local = QFile::encodeName(path);
    // The zip signature leads to the .xlsx reader. The source owns the archive from here on, so a
    // failed load discards the archive along with the source.
    if (magic.startsWith("PK\x03\x04")) {
        int code = 0;
        zip_t *zip = zip_open(local.constData(), ZIP_RDONLY, &code);
        if (!zip) {
            m_error = QStringLiteral("文件不是完整的工作簿");
            return false;
        }
        auto source = std::make_unique<XlsxSource>(zip, m_limits);
        if (!source->load(m_error))
            return false;
        m_source = std::move(source);
        return true;
    }
    // The other signature leads to FreeXL. A handle left by a failed open is closed here, since no
    // source owns it yet.
    if (magic.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        const void *handle = nullptr;
        if (freexl_open(local.constData(), &handle) != FREEXL_OK) {
            if (handle)
                freexl_close(handle);
            m_error = QStringLiteral("文件不是完整的工作簿");
            return false;
        }
        auto source = std::make_unique<XlsSource>(handle, m_limits);
        if (!source->load()) {
            m_error = QStringLiteral("工作簿目录损坏");
            return false;
        }
        m_source = std::move(source);
        return true;
    }
    m_error = QStringLiteral("文件不是工作簿");
    return false;
}

QStringList WorkbookReader::sheetNames() const
{
    // Stays empty until an open succeeds.
    return m_source ? m_source->sheetNames() : QStringList();
}

bool WorkbookReader::readSheet(int index, SheetCells &cells)
{
    // Clears both outputs first, so a reader with no open workbook returns false with an empty
    // error.
    cells.clear();
    m_error.clear();
    return m_source && m_source->readSheet(index, cells, m_error);
}

} // namespace zendrik
