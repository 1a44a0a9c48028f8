#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace zendrik
{

// The texts of one sheet, rows and columns counted from 1 as the spreadsheet shows them.
class SheetCells
{
public:
    QString text(int row, int column) const { return m_cells.value(key(row, column)); }
    void set(int row, int column, const QString &text);
    int rowCount() const { return m_rows; } // last row holding text
    int columnCount() const { return m_columns; } // last column holding text
    qsizetype cellCount() const { return m_cells.size(); }
    // Every cell with text: row, then column, then text, in sheet order.
    QMap<int, QMap<int, QString>> byRow() const;
    void clear();

private:
    static quint64 key(int row, int column)
    {
        return (quint64(quint32(row)) << 32) | quint32(column);
    }
    QHash<quint64, QString> m_cells;
    int m_rows = 0;
    int m_columns = 0;
};

// Bounds that keep a damaged or hostile workbook from taking unbounded memory or time.
struct WorkbookLimits {
    qint64 maxFileBytes = qint64(512) << 20;
    // One unpacked part of an .xlsx, counted as it inflates. The tables that the import wizard
    // fills hold thousands of rows; 64 MB of sheet XML holds some two million cells (100,000
    // rows of 20 columns), while a bomb of a few hundred KB packed stops here at once.
    qint64 maxPartBytes = qint64(64) << 20;
    qint64 maxTextChars = qint64(64) << 20; // all cell and shared texts together
    qint64 maxCells = 8'000'000;
    int maxRows = 1'048'576;
    int maxColumns = 16'384;
};

// The one form of every date-time read from a workbook, the form the database stores.
inline const QString kWorkbookDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// `text` in that form when it holds a date or date-time ("2027/1/1 8:00", "2027-01-01",
// "2027年1月1日"), else empty.
QString WorkbookDateTimeText(const QString &text);

// Reads .xlsx (the format the program exports) and the older .xls. Cell values come as text:
// numbers as written, dates and date-times (number cells in a date format, or text holding
// one) in the form above whatever the file type, formulas by their last computed value. A file that
// cannot be read at all fails to open; a sheet damaged part way keeps the cells read before the
// damage. A sheet with a cell that no sheet can hold (past row 1,048,576 or column XFD, a
// malformed reference, a shared string that is not there) is refused whole, and so is a part
// over the limits: errorText() names the sheet and the first such cell, or the part.
class WorkbookReader
{
public:
    explicit WorkbookReader(WorkbookLimits limits = {});
    ~WorkbookReader();
    WorkbookReader(const WorkbookReader &) = delete;
    WorkbookReader &operator=(const WorkbookReader &) = delete;

    bool open(const QString &path);
    void close();
    QStringList sheetNames() const;
    // False when the sheet is damaged or over the limits; `cells` then holds what was read
    // before the damage, nothing for a sheet refused whole.
    bool readSheet(int index, SheetCells &cells);
    QString errorText() const { return m_error; }

    class Source;

private:
    WorkbookLimits m_limits;
    std::unique_ptr<Source> m_source;
    QString m_error;
};

// "A", "Z", "AA", ..., "XFD": the spreadsheet's letters of column `column` (from 1).
QString ColumnLetters(int column);

} // namespace zendrik
