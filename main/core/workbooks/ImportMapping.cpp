/*
 * Holds the import wizard's logic. It chooses which sheet cells to show and which row holds
 * titles, orders candidate sources by similarity, and builds and edits the MappingRow list, whose
 * editing helpers move only sources and leave targets in place. ImportRecords then inserts the
 * rows of an ImportSource into a QSqlTableModel's table. It converts each value to its field's
 * kind, lets an optional check refuse a record, and reports each refused row by the user's row
 * number and column.
 */
#include "core/workbooks/ImportMapping.h"

#include <cmath>

namespace zendrik
{

SheetCells VisibleSheetCells(const SheetCells &sheet)
{
    SheetCells shown;
    int lastRow = 1; // the grid starts two rows and two columns wide
    int lastColumn = 1;
    const QMap<int, QMap<int, QString>> rows = sheet.byRow();
    for (auto row = rows.begin(); row != rows.end(); ++row) {
        // byRow() is ordered by key, so the first row more than six past the last row with a shown
        // cell ends the scan: with text in rows 1 and 9 only, 9 > 7 and row 9 is left out.
        if (row.key() > lastRow + 6)
            break;
        bool any = false;
        for (auto cell = row->begin(); cell != row->end(); ++cell) {
            // The column limit grows across rows; a row whose cells all lie beyond it does not
            // advance lastRow.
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
        // Ties keep the earlier row, as only a larger count replaces the best.
        if (count > bestCount) {
            best = row;
            bestCount = count;
        }
        // With 4 fields, a row matching 2 stops the search (2 * 2 >= 4). With an empty field list
        // count stays 0, so the guard keeps the loop from stopping and row 1 comes back.
        if (count > 0 && count * 2 >= fields.size())
            break;
    }
    return best;
}

QStringList SimilarityOrder(const QStringList &items, const QString &target)
{
    QStringList ordered = items;
    // Each piece stably moves the items containing it to the front, and later pieces (longer, or
    // further right) override earlier ones. For target "abc" and items [xbc, abz, q]: "ab" gives
    // [abz, xbc, q], "bc" gives [xbc, abz, q], and "abc" matches nothing, so xbc comes first.
    // Matching is case-sensitive, and a target shorter than 2 leaves the order unchanged.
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

int SimilarItem(const QStringList &ordered, const QString &target, bool skipEqual)
{
    if (ordered.isEmpty())
        return -1;
    // A one-item list yields 0 even when that item equals the target.
    return skipEqual && ordered.size() > 1 && ordered[0] == target ? 1 : 0;
}

QList<MappingRow> MappingFor(const QStringList &fields, const QStringList &sources)
{
    QList<MappingRow> rows;
    // value() past the end gives an empty string: 3 fields and 5 sources make 5 rows, the last two
    // with an empty target.
    for (qsizetype i = 0; i < qMax(fields.size(), sources.size()); ++i)
        rows.append({ fields.value(i), sources.value(i), {} });
    return rows;
}

void AutoMatch(QList<MappingRow> &rows)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (MappingRow &r : rows)
            r.source = r.source.trimmed();
        // Walking backwards lets removeAt drop a row without shifting rows not yet visited;
        // appended rows lie beyond the start index and are not visited in this pass.
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (!rows[i].target.isEmpty()) {
                qsizetype match = -1;
                for (qsizetype j = 0; j < rows.size() && match < 0; ++j) {
                    // The first source equal to the field, ignoring case, is taken. Rows (Name,
                    // "Age "), (Age, "name") trim to "Age" and "name"; row 1 finds "Age" in row 0
                    // and swaps, so row 0 then holds "name" and matches itself.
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

void InsertSource(QList<MappingRow> &rows, int row)
{
    if (row < 0 || row >= rows.size())
        return;
    // A blank row is appended when the last source is in use, so the shift below drops nothing:
    // [a, b, c] with insertion at 1 becomes [a, "", b, c].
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
    // After the shift, trailing rows with neither target nor source are removed: targets [X, ""]
    // with sources [a, b], deleting at 0, leave the single row (X, b).
    rows.last().source.clear();
    while (!rows.isEmpty() && rows.last().target.isEmpty() && rows.last().source.isEmpty())
        rows.removeLast();
}

int MoveSource(QList<MappingRow> &rows, int row, int step)
{
    const int to = row + step;
    // The code does not limit step to ±1; any target row outside the list leaves everything
    // unchanged.
    if (row < 0 || row >= rows.size() || to < 0 || to >= rows.size())
        return row;
    std::swap(rows[row].source, rows[to].source);
    return to;
}

} // namespace zendrik

#include "common/db/Dialect.h"
#include "common/db/FieldDisplay.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace zendrik
{

SheetImportSource::SheetImportSource(const SheetCells &sheet, int titleRow)
    : m_sheet(sheet)
    , m_titleRow(titleRow)
{
    // Sheet rows and columns count from 1, source rows and columns from 0.
    for (int c = 1; c <= sheet.columnCount(); ++c)
        m_names << sheet.text(titleRow, c);
}

int SheetImportSource::rowCount() const
{
    // A title row at or below the sheet's last row leaves no rows.
    return qMax(0, m_sheet.rowCount() - m_titleRow);
}

QVariant SheetImportSource::value(int row, int column) const
{
    // Source row 0, column 0 is sheet row titleRow + 1, column 1, the same number rowNumber()
    // reports.
    return m_sheet.text(m_titleRow + 1 + row, column + 1);
}

namespace
{

// Why a value cannot go into a field of `kind`; empty when it can. A date-time is put into the
// stored form on the way.
QString ValueProblem(QVariant &value, FieldKind kind)
{
    const QString text = value.toString().trimmed();
    switch (kind) {
    case FieldKind::Integer: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        // Parsing as a double accepts "12.0" as 12 and refuses "1.5". The bound stays below 2^53
        // (about 9.007e15), so every accepted whole number converts exactly.
        if (!ok || number != std::trunc(number) || std::abs(number) > 9.0e15)
            return QStringLiteral("“%1”不是整数，请填写整数").arg(text);
        value = qint64(number);
        return {};
    }
    case FieldKind::Float: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return QStringLiteral("“%1”不是数值，请填写数字").arg(text);
        value = number;
        return {};
    }
    case FieldKind::DateTime: {
        // A date-time value, such as one from a database source, goes straight to the stored text;
        // any other value is parsed from its text, and an empty result means it could not be read.
        if (value.metaType().id() == QMetaType::QDateTime) {
            value = SqlDateTimeText(value.toDateTime());
            return {};
        }
        const QString at = WorkbookDateTimeText(text);
        if (at.isEmpty())
            return QStringLiteral("“%1”不是日期时间，请写成 yyyy-MM-dd hh:mm:ss").arg(text);
        value = at;
        return {};
    }
    default:
        return {};
    }
}

// The database's refusal of a row in words for the user, and the field it names.
ImportRefusal DatabaseRefusal(const QString &error, const QSqlRecord &fields)
{
    ImportRefusal refusal;
    QString longest;
    for (int f = 0; f < fields.count(); ++f) {
        const QString name = fields.fieldName(f);
        // The longest field name found in the message wins, so a message naming user_id points at
        // user_id rather than at a field id.
        if (name.size() > longest.size() && error.contains(name, Qt::CaseInsensitive))
            longest = name;
    }
    refusal.column = longest;
    const QString e = error.toLower();
    // The lowercased message is matched against keyword groups in order, and the first group found
    // decides the reason.
    if (e.contains(QLatin1String("not null")) || e.contains(QLatin1String("null value")))
        refusal.reason = QStringLiteral("不能为空，请填写");
    else if (e.contains(QLatin1String("unique")) || e.contains(QLatin1String("duplicate")))
        refusal.reason = QStringLiteral("与已有的行重复，请改用另一个值");
    else if (e.contains(QLatin1String("check")) || e.contains(QLatin1String("too long")))
        refusal.reason = QStringLiteral("超出允许的长度或取值，请改正");
    else
        refusal.reason = QStringLiteral("数据库拒绝：") + error.trimmed();
    return refusal;
}

} // namespace

ImportCounts ImportRecords(QSqlTableModel &target, const QList<MappingRow> &mapping,
    const ImportSource &source, bool clearFirst, const std::function<void()> &pump,
    const RecordCheck &check)
{
    ImportCounts counts;
    const QSqlRecord fields = target.record();
    // Source column of each target field; -1 none.
    QList<int> sourceOf(fields.count(), -1);
    // The mapping holds the names trimmed.
    QStringList names = source.columnNames();
    for (QString &name : names)
        name = name.trimmed();
    for (int f = 0; f < fields.count(); ++f) {
        for (const MappingRow &row : mapping) {
            // When several mapping rows name a field, the last one with a source wins; a source
            // name missing from the columns gives -1, leaving the field unmapped.
            if (row.target == fields.fieldName(f) && !row.source.isEmpty())
                sourceOf[f] = int(names.indexOf(row.source));
        }
    }
    // The column a user looks for in the source: the mapped one, else the field.
    const auto columnOf = [&](const QString &field) {
        const int f = fields.indexOf(field);
        // For a field the mapping has no column for, the field's own name is reported.
        return f >= 0 && sourceOf[f] >= 0 ? names.value(sourceOf[f]) : field;
    };
    const auto refuse = [&](int r, const QString &column, const QString &reason) {
        ++counts.failed;
        counts.refused.append({ source.rowNumber(r), column, reason });
    };
    QSqlDatabase db = target.database();
    QSqlDriver *driver = db.driver();
    const QString table = driver->escapeIdentifier(target.tableName(), QSqlDriver::TableName);
    QList<FieldKind> kinds;
    {
        QSqlQuery shape(db);
        // The query returns no rows, only the column types. If it fails, kinds stays empty and
        // every field is treated as Other, so values go in unconverted.
        if (shape.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table)))
            kinds = QueryFieldKinds(shape);
    }
    const bool batch = db.transaction();
    if (clearFirst) {
        // The whole table, not the rows a grid happened to load; undone with the import.
        QSqlQuery clear(db);
        // Clearing is only done inside a transaction; without one, nothing is imported.
        if (!batch || !clear.exec(QStringLiteral("DELETE FROM %1").arg(table))) {
            counts.error = QStringLiteral("清空目标数据表失败，未导入任何行：")
                + (batch ? clear.lastError().text() : db.lastError().text());
            if (batch)
                db.rollback();
            // Every source row counts as failed.
            counts.failed = source.rowCount();
            return counts;
        }
        // Qt reports -1 here when the driver cannot tell the count.
        counts.deleted = clear.numRowsAffected();
    }
    const bool savepoints = batch && driver->dbmsType() == QSqlDriver::PostgreSQL;
    for (int r = 0; r < source.rowCount(); ++r) {
        // The callback runs at rows 0, 200, 400 and so on.
        if (pump && r % 200 == 0)
            pump();
        // A cleared copy of the field list starts every field as null. Fields never set stay null,
        // are left out of the INSERT, and so take the table's default.
        QSqlRecord record = fields;
        record.clearValues();
        QString problem;
        QString problemField;
        // The loop stops at the first value that does not fit, and problemField then names that
        // field.
        for (int f = 0; f < fields.count() && problem.isEmpty(); ++f) {
            QVariant value;
            if (sourceOf[f] >= 0) {
                value = source.value(r, sourceOf[f]);
            } else {
                // A default applies only from a mapping row without a source; the last such row
                // wins.
                for (const MappingRow &row : mapping) {
                    if (row.target == fields.fieldName(f) && row.source.isEmpty()
                        && !row.defaultValue.isEmpty())
                        value = row.defaultValue;
                }
            }
            // Empty text counts as no value, so the field stays null.
            if (!value.isValid() || value.toString().isEmpty())
                continue;
            problem = ValueProblem(value, kinds.value(f, FieldKind::Other));
            problemField = fields.fieldName(f);
            record.setValue(f, value);
        }
        if (!problem.isEmpty()) {
            refuse(r, columnOf(problemField), problem);
            continue;
        }
        if (check) {
            const QString refused = check(record);
            if (!refused.isEmpty()) {
                refuse(r, {}, refused);
                continue;
            }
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
        // A record with no values still inserts a row made entirely of defaults.
        const QString sql = columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, columns.join(u','),
                      QStringList(columns.size(), QStringLiteral("?")).join(u','));
        // A failed prepare makes ok false, so exec is skipped and the row is refused with the
        // query's error.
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
        if (ok) {
            ++counts.succeeded;
        } else {
            const ImportRefusal why = DatabaseRefusal(q.lastError().text(), fields);
            refuse(r, why.column.isEmpty() ? QString() : columnOf(why.column), why.reason);
        }
    }
    // A failed commit undoes every row, so each success becomes a failure: 10 succeeded and 2
    // failed become 0 and 12. The deleted count becomes 0 when the table was cleared, else -1.
    if (batch && !db.commit()) {
        counts.error
            = QStringLiteral("保存导入的行失败，目标数据表未改变：") + db.lastError().text();
        db.rollback();
        counts.failed += counts.succeeded;
        counts.succeeded = 0;
        counts.deleted = clearFirst ? 0 : -1;
    }
    // The model reselects so it shows the table as it now stands.
    target.select();
    return counts;
}

} // namespace zendrik
