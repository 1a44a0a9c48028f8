#pragma once

#include "core/workbooks/WorkbookRead.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace zendrik
{

// What the import wizard shows of a sheet: reading stops after five empty rows below the last
// row with text and five empty columns right of the last column with text.
SheetCells VisibleSheetCells(const SheetCells &sheet);

// The title row among rows 1 to 5: the first with most texts equal to a field name (case
// ignored); the search ends at a row holding half the fields. Row 1 when none matches.
int PickTitleRow(const SheetCells &sheet, const QStringList &fields);

// `items` with those sharing the longest piece of `target` first.
QStringList SimilarityOrder(const QStringList &items, const QString &target);
// Index of the item to select in an ordered list: 0, or 1 when item 0 is `target` and
// `skipEqual`; -1 for an empty list.
int SimilarItem(const QStringList &ordered, const QString &target, bool skipEqual);

// One row of the mapping grid: a target field (empty below the fields) and its source column.
struct MappingRow {
    QString target;
    QString source;
    QString defaultValue;
};
// Rows for `fields`, with `sources` placed from the first row on.
QList<MappingRow> MappingFor(const QStringList &fields, const QStringList &sources);
// Moves every source equal to a field name (case ignored) into that field's row; unmatched
// sources go to rows below the fields; rows holding nothing disappear.
void AutoMatch(QList<MappingRow> &rows);
// The grid's editing buttons, `row` from 0.
void InsertSource(QList<MappingRow> &rows, int row);
void DeleteSource(QList<MappingRow> &rows, int row);
// Swaps with the row above (-1) or below (1); the row the source went to, or `row` unchanged.
int MoveSource(QList<MappingRow> &rows, int row, int step);

} // namespace zendrik

class QSqlRecord;
class QSqlTableModel;

namespace zendrik
{

// The rows to import: a workbook sheet below its title row, or a table of another database.
class ImportSource
{
public:
    virtual ~ImportSource() = default;
    virtual QStringList columnNames() const = 0;
    virtual int rowCount() const = 0;
    virtual QVariant value(int row, int column) const = 0; // invalid or empty: no value
    // The row's number as the user finds it in the source (a sheet's row number).
    virtual int rowNumber(int row) const { return row + 1; }
};

// The sheet rows below `titleRow`, columns named by the title row's texts.
class SheetImportSource : public ImportSource
{
public:
    SheetImportSource(const SheetCells &sheet, int titleRow);
    QStringList columnNames() const override { return m_names; }
    int rowCount() const override;
    QVariant value(int row, int column) const override;
    int rowNumber(int row) const override { return m_titleRow + 1 + row; }

private:
    const SheetCells &m_sheet;
    int m_titleRow;
    QStringList m_names;
};

// A source row left out, and why, in words for the user.
struct ImportRefusal {
    int row = 0; // as rowNumber() gives it
    QString column; // the source column (or target field) at fault; empty when not one
    QString reason;
};

struct ImportCounts {
    int succeeded = 0;
    int failed = 0;
    int deleted = -1; // rows the clearing deleted; -1 when the table was not cleared
    QList<ImportRefusal> refused;
    QString error; // why nothing was imported, when the import as a whole failed
};

// Adds one record to `target` per source row: a mapped field takes the source value, an
// unmapped one its default value when the mapping has one, else the table's default. A record
// the database refuses, or whose value does not fit its field's type (a number, a date-time,
// which goes in as "yyyy-MM-dd hh:mm:ss"), is counted, named in `refused` and left out; the
// import goes on. `clearFirst`: every row of the target table is deleted first, in the same
// transaction as the rows that go in, so that a failed import keeps the old rows.
// `check` sees each record before it goes in (fields left out are null) and may tidy it; a
// record it finds a problem with is counted as failed, as the editor would have refused it.
using RecordCheck = std::function<QString(QSqlRecord &record)>;
ImportCounts ImportRecords(QSqlTableModel &target, const QList<MappingRow> &mapping,
    const ImportSource &source, bool clearFirst, const std::function<void()> &pump = {},
    const RecordCheck &check = {});

} // namespace zendrik
