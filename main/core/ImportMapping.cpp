/*
 * Pairs the fields of a SQL table with the columns of an imported sheet, then writes the sheet's
 * rows into the table through that pairing. First the shown area of the sheet and its title row
 * are chosen. SheetImportSource then gives the rows below the title with 0-based indexes.
 * MappingFor builds the MappingRow list and AutoMatch tidies it; InsertSource, DeleteSource and
 * MoveSource move sources between rows, leaving each target in place. ImportRecords reads the list
 * and the source, inserts one row per source row and counts successes and failures.
 */
#include "core/ImportMapping.h"

namespace zendrik
{

// Keeps the cells reachable across gaps of at most five empty rows or columns. A row more than six
// past the last row that showed a cell ends the scan. Within a row, a cell more than six past the
// widest column so far ends that row. lastColumn only grows, so a wide row widens the limit for
// every later row. E.g. with lastRow 1, row 7 is read and row 8 stops the scan.
SheetCells VisibleSheetCells(const SheetCells &sheet)
{
    SheetCells shown;
    int lastRow = 1; // the grid starts two rows and two columns wide
    int lastColumn = 1;
    const QMap<int, QMap<int, QString>> rows = sheet.byRow();
    for (auto row = rows.begin(); row != rows.end(); ++row) {
        if (row.key() > lastRow + 6)
            break;
        bool any = false;
        for (auto cell = row->begin(); cell != row->end(); ++cell) {
            if (cell.key() > lastColumn + 6)
                break;
            shown.set(row.key(), cell.key(), cell.value());
            lastColumn = qMax(lastColumn, cell.key());
            any = true;
        }
        if (any)
            lastRow = row.key();
    }
    return shown;
}

// Returns the first of rows 1 to 5 with the most non-empty cells equal to a field name, ignoring
// case, or row 1 when none match. The scan stops at the first row matching at least half the
// fields, e.g. 2 of 4.
int PickTitleRow(const SheetCells &sheet, const QStringList &fields)
{
    int best = 1;
    int bestCount = 0;
    for (int row = 1; row <= 5; ++row) {
        int count = 0;
        for (int column = 1; column <= sheet.columnCount(); ++column) {
            const QString text = sheet.text(row, column);
            if (!text.isEmpty() && fields.contains(text, Qt::CaseInsensitive))
                ++count;
        }
        if (count > bestCount) {
            best = row;
            bestCount = count;
        }
        if (count > 0 && count * 2 >= fields.size())
            break;
    }
    return best;
}

// For every substring of the target of length 2 and up, shortest first, moves the items containing
// it (case-sensitively) ahead of the rest, keeping order otherwise. Longer shared pieces therefore
// decide. E.g. target "abc" turns [xbc, abz, abc] into [abz, abc, xbc] after "ab" and into [abc,
// xbc, abz] after "bc".
QStringList SimilarityOrder(const QStringList &items, const QString &target)
{
    QStringList ordered = items;
    for (qsizetype length = 2; length <= target.size(); ++length) {
        for (qsizetype start = 0; start + length <= target.size(); ++start) {
            const QString piece = target.mid(start, length);
            QStringList first;
            QStringList rest;
            for (const QString &item : std::as_const(ordered))
                (item.contains(piece) ? first : rest) << item;
            ordered = first + rest;
        }
    }
    return ordered;
}

// Returns -1 for an empty list, otherwise 0. It returns 1 instead when skipEqual is set, the first
// item equals the target and a second item exists.
int SimilarItem(const QStringList &ordered, const QString &target, bool skipEqual)
{
    if (ordered.isEmpty())
        return -1;
    return skipEqual && ordered.size() > 1 && ordered[0] == target ? 1 : 0;
}

QList<MappingRow> MappingFor(const QStringList &fields, const QStringList &sources)
{
    QList<MappingRow> rows;
    for (qsizetype i = 0; i < qMax(fields.size(), sources.size()); ++i)
        rows.append({ fields.value(i), sources.value(i), {} });
    return rows;
}

void AutoMatch(QList<MappingRow> &rows)
{
    // A swap puts a row's old source into the matched row, which may already have been visited in
    // this pass; the second pass checks such rows again. E.g. [(A,"b"),(B,"a")]: row B finds "b"
    // in row 0 and swaps, giving [(A,"a"),(B,"b")].
    for (int pass = 0; pass < 2; ++pass) {
        for (MappingRow &r : rows)
            r.source = r.source.trimmed();
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (!rows[i].target.isEmpty()) {
                qsizetype match = -1;
                for (qsizetype j = 0; j < rows.size() && match < 0; ++j) {
                    if (rows[j].source.compare(rows[i].target, Qt::CaseInsensitive) == 0)
                        match = j;
                }
                if (match >= 0) {
                    std::swap(rows[i].source, rows[match].source);
                } else if (!rows[i].source.isEmpty()) {
                    rows.append({ {}, rows[i].source, {} });
                    rows[i].source.clear();
                }
            } else if (rows[i].source.isEmpty()) {
                rows.removeAt(i);
            }
        }
    }
}

// Shifts the sources from `row` down one place and leaves `row` without a source. When the last
// source is in use, an empty row is appended first so that source is not dropped.
void InsertSource(QList<MappingRow> &rows, int row)
{
    if (row < 0 || row >= rows.size())
        return;
    if (!rows.last().source.isEmpty())
        rows.append(MappingRow {});
    for (qsizetype i = rows.size() - 1; i > row; --i)
        rows[i].source = rows[i - 1].source;
    rows[row].source.clear();
}

void DeleteSource(QList<MappingRow> &rows, int row)
{
    if (row < 0 || row >= rows.size())
        return;
    for (qsizetype i = row; i + 1 < rows.size(); ++i)
        rows[i].source = rows[i + 1].source;
    rows.last().source.clear();
    while (!rows.isEmpty() && rows.last().target.isEmpty() && rows.last().source.isEmpty())
        rows.removeLast();
}

// Returns the row that now holds the moved source, or `row` unchanged when either index is out of
// range.
int MoveSource(QList<MappingRow> &rows, int row, int step)
{
    const int to = row + step;
    if (row < 0 || row >= rows.size() || to < 0 || to >= rows.size())
        return row;
    std::swap(rows[row].source, rows[to].source);
    return to;
}

} // namespace zendrik

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace zendrik
{

SheetImportSource::SheetImportSource(const SheetCells &sheet, int titleRow)
    : m_sheet(sheet)
    , m_titleRow(titleRow)
{
    for (int c = 1; c <= sheet.columnCount(); ++c)
        m_names << sheet.text(titleRow, c);
}

int SheetImportSource::rowCount() const
{
    return qMax(0, m_sheet.rowCount() - m_titleRow);
}

// Row 0, column 0 of a sheet titled on row 2 is sheet cell (3, 1).
QVariant SheetImportSource::value(int row, int column) const
{
    return m_sheet.text(m_titleRow + 1 + row, column + 1);
}

ImportCounts ImportRecords(QSqlTableModel &target, const QList<MappingRow> &mapping,
    const ImportSource &source, bool clearFirst, const std::function<void()> &pump,
    const RecordCheck &check)
{
    ImportCounts counts;
    const QSqlRecord fields = target.record();
    // Under manual submit, the removal of all rows goes out in a single submitAll; the model's own
    // strategy is then restored.
    if (clearFirst) {
        const QSqlTableModel::EditStrategy strategy = target.editStrategy();
        target.setEditStrategy(QSqlTableModel::OnManualSubmit);
        target.removeRows(0, target.rowCount());
        target.submitAll();
        target.setEditStrategy(strategy);
    }
    // Source column of each target field; -1 none.
    QList<int> sourceOf(fields.count(), -1);
    // The mapping holds the names trimmed.
    QStringList names = source.columnNames();
    for (QString &name : names)
        name = name.trimmed();
    // When several rows give a field a source, the last one wins. A source name missing from the
    // trimmed column names gives -1, so that field falls back to defaults.
    for (int f = 0; f < fields.count(); ++f) {
        for (const MappingRow &row : mapping) {
            if (row.target == fields.fieldName(f) && !row.source.isEmpty())
                sourceOf[f] = int(names.indexOf(row.source));
        }
    }
    QSqlDatabase db = target.database();
    QSqlDriver *driver = db.driver();
    const QString table = driver->escapeIdentifier(target.tableName(), QSqlDriver::TableName);
    const bool batch = db.transaction();
    const bool savepoints = batch && driver->dbmsType() == QSqlDriver::PostgreSQL;
    for (int r = 0; r < source.rowCount(); ++r) {
        QSqlRecord record = fields;
        record.clearValues();
        for (int f = 0; f < fields.count(); ++f) {
            QVariant value;
            if (sourceOf[f] >= 0) {
                value = source.value(r, sourceOf[f]);
            } else {
                for (const MappingRow &row : mapping) {
                    if (row.target == fields.fieldName(f) && row.source.isEmpty()
                        && !row.defaultValue.isEmpty())
                        value = row.defaultValue;
                }
            }
            // Values with empty text stay null, and null fields are left out of the INSERT, so the
            // database's own defaults fill them.
            if (value.isValid() && !value.toString().isEmpty())
                record.setValue(f, value);
        }
        if (check && !check(record).isEmpty()) {
            ++counts.failed;
            continue;
        }
        QStringList columns;
        QVariantList values;
        for (int f = 0; f < record.count(); ++f) {
            if (record.isNull(f))
                continue;
            columns << driver->escapeIdentifier(record.fieldName(f), QSqlDriver::FieldName);
            values << record.value(f);
        }
        QSqlQuery q(db);
        // A record with no values still inserts a row, built only from the table's defaults.
        const QString sql = columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, columns.join(u','),
                      QStringList(columns.size(), QStringLiteral("?")).join(u','));
        bool ok = q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        // PostgreSQL aborts the whole transaction at a refused row; each row gets its own
        // savepoint there, so that the rows before and after it stay.
        QSqlQuery mark(db);
        if (savepoints)
            mark.exec(QStringLiteral("SAVEPOINT import_row"));
        ok = ok && q.exec();
        if (savepoints)
            mark.exec(ok ? QStringLiteral("RELEASE SAVEPOINT import_row")
                         : QStringLiteral("ROLLBACK TO SAVEPOINT import_row"));
        (ok ? counts.succeeded : counts.failed)++;
        if (pump && r % 200 == 0)
            pump();
    }
    // A failed commit undoes every insert, so every row is then counted as failed.
    if (batch && !db.commit()) {
        db.rollback();
        counts.failed += counts.succeeded;
        counts.succeeded = 0;
    }
    target.select();
    return counts;
}

} // namespace zendrik
